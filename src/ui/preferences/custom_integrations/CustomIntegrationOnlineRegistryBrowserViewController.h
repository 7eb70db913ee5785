#pragma once

#include "ui/preferences/custom_integrations/CustomIntegrationsOnlineRegistry.h"

#include <AppKit/NSViewController.h>

#include <optional>
#include <vector>

// The browser of the online registry, shown as a sheet from the custom-integrations pane.
class CustomIntegrationOnlineRegistryBrowserViewController : public NSViewController {
public:
    using Entry = CustomIntegrationsOnlineRegistry::Entry;

    // Selected once the list has loaded, then forgotten.
    std::optional<Entry> _selectEntryAfterRefresh;

    // Loads the list from the registry (after the view loads, on the main queue).
    void refresh();
    const std::vector<Entry>& listedEntries() const { return _listed; }
    const std::optional<Entry>& selectedEntry() const { return _selected; }

protected:
    void viewDidLoad() override;

private:
    std::vector<Entry> _listed;
    std::optional<Entry> _selected;
};
