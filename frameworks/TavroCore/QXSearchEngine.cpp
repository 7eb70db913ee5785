/*
 * Keeps one process-wide list of search engines behind a mutex. The first request fills it from
 * the list file in the main bundle's resources, unless a list was set before that, in which case
 * the file is not read. Callers get a copy of the list, while the engine objects in it are shared.
 * The enabled flag is not held in the engine: it is read from and written to the shared
 * preferences each time.
 */
#include <TavroCore/QXSearchEngine.h>

#include <Foundation/Bundle.h>
#include <QXCore/QXPreferences.h>
#include <TavroCore/QXWebSearchEngine.h>

#include <optional>

namespace {

std::mutex listMutex;

// The outer optional tells a list not read yet from one that is empty, so an empty result is not
// read again. Hold listMutex while using the reference.
std::optional<std::vector<std::shared_ptr<QXSearchEngine>>>& list() {
    static std::optional<std::vector<std::shared_ptr<QXSearchEngine>>> engines;
    return engines;
}

QXPreferences::Key enabledKey(const std::string& identifier) {
    return "QXSearchEngineEnabled." + identifier;
}

} // namespace

QXSearchEngine::QXSearchEngine(std::string identifier, std::string name)
    : _identifier(std::move(identifier)), _name(std::move(name)) {}

bool QXSearchEngine::isEnabled() const {
    return QXPreferences::shared()->boolean(enabledKey(_identifier), true);
}

void QXSearchEngine::setIsEnabled(bool enabled) {
    QXPreferences::shared()->setBoolean(enabled, enabledKey(_identifier));
}

std::vector<std::shared_ptr<QXSearchEngine>> QXSearchEngine::availableSearchEngines() {
    std::lock_guard lock(listMutex);
    if (!list()) {
        std::vector<std::shared_ptr<QXSearchEngine>> engines;
        for (auto& engine : QXWebSearchEngine::enginesListedIn(Bundle::main()->resourcePath() + "/" +
                                                               QXWebSearchEngine::listFileName))
            engines.push_back(std::move(engine));
        list() = std::move(engines);
    }
    return *list();
}

void QXSearchEngine::setAvailableSearchEngines(std::vector<std::shared_ptr<QXSearchEngine>> engines) {
    std::lock_guard lock(listMutex);
    list() = std::move(engines);
}
