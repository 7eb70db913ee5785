#include "ui/preferences/custom_integrations/CustomIntegrationOnlineRegistryBrowserViewController.h"

#include <Foundation/DispatchQueue.h>

#include <algorithm>

void CustomIntegrationOnlineRegistryBrowserViewController::viewDidLoad() {
    // The list loads after the browser is shown, as a load from the network would.
    std::weak_ptr<NSResponder> weak = weak_from_this();
    DispatchQueue::main().async([weak] {
        if (auto self =
                std::static_pointer_cast<CustomIntegrationOnlineRegistryBrowserViewController>(weak.lock()))
            self->refresh();
    });
}

void CustomIntegrationOnlineRegistryBrowserViewController::refresh() {
    _listed = CustomIntegrationsOnlineRegistry::shared()->entries();
    if (!_selectEntryAfterRefresh)
        return;
    auto wanted = std::find_if(_listed.begin(), _listed.end(), [&](const Entry& entry) {
        return entry.identifier == _selectEntryAfterRefresh->identifier;
    });
    // An entry the list lacks stays wanted for the next refresh.
    if (wanted == _listed.end())
        return;
    _selected = *wanted;
    _selectEntryAfterRefresh.reset();
}
