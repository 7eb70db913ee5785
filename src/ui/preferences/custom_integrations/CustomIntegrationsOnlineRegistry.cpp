#include "ui/preferences/custom_integrations/CustomIntegrationsOnlineRegistry.h"

#include <Foundation/MainThread.h>
#include <QXCore/QXRegex.h>

bool CustomIntegrationsOnlineRegistry::Entry::canHandleURL(const URL& url) const {
    QXRegex regex(supportedURLRegex, QXRegex::caseInsensitive, matchTimeLimit);
    return regex.matches(url.absoluteString());
}

const std::shared_ptr<CustomIntegrationsOnlineRegistry>& CustomIntegrationsOnlineRegistry::shared() {
    static const auto registry = std::make_shared<CustomIntegrationsOnlineRegistry>();
    return registry;
}

void CustomIntegrationsOnlineRegistry::setEntries(std::vector<Entry> entries) {
    platform::assertMainThread();
    _entries = std::move(entries);
}
