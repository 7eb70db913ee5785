/*
 * Holds the registry's entries in memory and tests links against an entry's pattern. initialize()
 * leaves the list alone and only logs, whether or not a location is set; setEntries() replaces the
 * list as a whole.
 */
#include "ui/preferences/custom_integrations/CustomIntegrationsOnlineRegistry.h"

#include <Foundation/Bundle.h>
#include <Foundation/MainThread.h>
#include <QXCore/QXLog.h>
#include <QXCore/QXRegex.h>

bool CustomIntegrationsOnlineRegistry::Entry::canHandleURL(const URL& url) const {
    // The pattern is compiled anew on each call, and an exception from a malformed one passes on
    // to the caller.
    QXRegex regex(supportedURLRegex, QXRegex::caseInsensitive, matchTimeLimit);
    return regex.matches(url.absoluteString());
}

const std::shared_ptr<CustomIntegrationsOnlineRegistry>& CustomIntegrationsOnlineRegistry::shared() {
    static const auto registry = std::make_shared<CustomIntegrationsOnlineRegistry>();
    return registry;
}

void CustomIntegrationsOnlineRegistry::initialize() {
    platform::assertMainThread();
    auto location = Bundle::main()->objectForInfoDictionaryKey(registryLocationKey);
    // A missing key, a value that is not a string and an empty string all count as no location.
    if (!location || !location->stringValue() || location->stringValue()->empty()) {
        QXLog("Not loading the online registry of custom integrations: no registry location is set");
        return;
    }
    QXLog("Not loading the online registry of custom integrations at {}: this build cannot read it",
          *location->stringValue());
}

void CustomIntegrationsOnlineRegistry::setEntries(std::vector<Entry> entries) {
    platform::assertMainThread();
    _entries = std::move(entries);
}
