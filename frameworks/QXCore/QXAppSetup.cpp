/*
 * Answers questions about the running build from the main bundle's Info.plist, the compile mode
 * and two settings kept for the process. A missing or wrongly typed plist value falls back to a
 * default instead of failing. The debug override is atomic and the state provider is guarded by a
 * mutex, so both can be set and read from different threads.
 */
#include <QXCore/QXAppSetup.h>

#include <Foundation/Bundle.h>
#include <QXCore/QXApplicationStateProvider.h>

#include <atomic>
#include <mutex>

namespace {
std::mutex stateProviderMutex;
std::shared_ptr<QXApplicationStateProvider> stateProvider;
// -1 means no override, 0 forces debug mode off and 1 forces it on.
std::atomic<int> debugModeOverride{-1};
} // namespace

std::string QXAppSetup::application() {
    return Bundle::main()->bundleIdentifier().value_or(Bundle::applicationIdentifier);
}

bool QXAppSetup::isRunningInDebugMode() {
    if (auto forced = debugModeOverride.load(); forced >= 0)
        return forced == 1;
#ifndef NDEBUG
    return true;
#else
    return false;
#endif
}

void QXAppSetup::overrideRunningInDebugMode(std::optional<bool> debugMode) {
    debugModeOverride = debugMode ? (*debugMode ? 1 : 0) : -1;
}

bool QXAppSetup::isBetaBuild() {
    auto value = Bundle::main()->objectForInfoDictionaryKey("QXBetaBuild");
    return value && value->boolValue() && *value->boolValue();
}

std::shared_ptr<QXApplicationStateProvider> QXAppSetup::applicationStateProvider() {
    // The caller gets its own shared_ptr, which keeps the provider alive even if another one is
    // set meanwhile.
    std::lock_guard lock(stateProviderMutex);
    return stateProvider;
}

void QXAppSetup::setApplicationStateProvider(std::shared_ptr<QXApplicationStateProvider> provider) {
    std::lock_guard lock(stateProviderMutex);
    stateProvider = std::move(provider);
}

QXAppSetup::BuildType QXAppSetup::buildType() {
    auto value = Bundle::main()->objectForInfoDictionaryKey("QXBuildType");
    // The match is exact: "Direct" or a value that is not a string counts as a system package.
    if (value && value->stringValue() && *value->stringValue() == "direct")
        return BuildType::directDistribution;
    return BuildType::systemPackage;
}

std::string QXAppSetup::productWebPage() {
    auto value = Bundle::main()->objectForInfoDictionaryKey("QXProductWebPage");
    if (value && value->stringValue() && !value->stringValue()->empty())
        return *value->stringValue();
    return "https://www.quarnby.com/tavro/";
}
