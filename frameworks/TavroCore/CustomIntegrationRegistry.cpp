/*
 * Imports integrations from JSON files and lists those imported. An import checks the definition,
 * gives it a fresh identifier, writes it to the integrations folder and only then adds it to the
 * list, so a failed write leaves the list unchanged. The mutex guards the list alone.
 */
#include <TavroCore/CustomIntegrationRegistry.h>

#include <Foundation/FileManager.h>
#include <Foundation/Paths.h>
#include <Foundation/UUID.h>
#include <QXCore/QXLog.h>
#include <TavroCore/QXDownloader.h>

const std::shared_ptr<CustomIntegrationRegistry>& CustomIntegrationRegistry::shared() {
    static const std::shared_ptr<CustomIntegrationRegistry>& registry =
        *new std::shared_ptr<CustomIntegrationRegistry>(std::make_shared<CustomIntegrationRegistry>());
    return registry;
}

std::string CustomIntegrationRegistry::integrationsDirectory() {
    return platform::Paths::applicationSupportDirectory() + "/Custom Integrations";
}

std::shared_ptr<QXDownloader> CustomIntegrationRegistry::downloader(const URL&) const {
    // Integrations do not run yet: no link matches one.
    return nullptr;
}

namespace {
// A missing pattern and one that is not a string both give an empty string, so neither stops an
// import.
std::string urlRegexOf(const JSON& definition) {
    auto pattern = definition.find("urlRegex");
    return pattern != definition.end() && pattern->is_string() ? pattern->get<std::string>() : std::string();
}
} // namespace

CustomIntegration::CustomIntegration(std::string identifier, std::string name, std::string urlRegex,
                                     JSON definition)
    : identifier(std::move(identifier)), name(std::move(name)), urlRegex(std::move(urlRegex)),
      definition(std::move(definition)) {
    // The parameter was moved from, so the code must be read from the member.
    if (auto code = this->definition.find("code"); code != this->definition.end() && code->is_string())
        _code = code->get<std::string>();
}

void CustomIntegration::setCode(std::string code) {
    // Observers are told before the value changes; the definition then follows, so that both hold
    // the same code.
    objectWillChange().send();
    _code = std::move(code);
    if (definition.is_object())
        definition["code"] = _code;
}

std::shared_ptr<CustomIntegration> CustomIntegrationRegistry::importIntegration(const URL& from) {
    JSON definition;
    try {
        // Only local files are read; other links end here without a log line.
        if (!from.isFileURL())
            return nullptr;
        definition = JSONSerialization::jsonObject(dataContentsOfURL(from));
    } catch (const NSError& error) {
        QXLog("Could not read the custom integration {}: {}", from.absoluteString(),
              error.localizedDescription());
        return nullptr;
    }
    if (!definition.is_object() || !definition.contains("name") || !definition["name"].is_string() ||
        definition["name"].get<std::string>().empty())
        return nullptr;
    // Each import gets a new UUID, so importing one file twice gives two entries and two files.
    auto integration = std::make_shared<CustomIntegration>(
        UUID().uuidString(), definition["name"].get<std::string>(), urlRegexOf(definition), definition);
    try {
        auto folder = integrationsDirectory();
        FileManager::defaultManager()->createDirectory(folder, true);
        platform::writeFileAtomically(folder + "/" + integration->identifier + ".tci",
                                      dataFromString(definition.dump(2)));
    } catch (const NSError& error) {
        QXLog("Could not save the custom integration {}: {}", integration->name,
              error.localizedDescription());
        return nullptr;
    }
    // Taken after the file work, so readers of the list never wait for the disk.
    std::lock_guard lock(_mutex);
    _integrations.push_back(integration);
    return integration;
}

std::vector<std::shared_ptr<CustomIntegration>> CustomIntegrationRegistry::integrations() const {
    // The caller gets a copy of the list, but the integrations in it are shared.
    std::lock_guard lock(_mutex);
    return _integrations;
}
