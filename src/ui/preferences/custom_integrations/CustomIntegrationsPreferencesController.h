#pragma once

#include "ui/preferences/custom_integrations/QXCustomIntegrationsPreferencesBaseViewController.h"

#include <memory>
#include <vector>

// The declarative form of the custom-integrations settings pane. For now it lists the
// integrations imported while it lives.
class CustomIntegrationsPreferencesController final
    : public QXCustomIntegrationsPreferencesBaseViewController {
public:
    const std::vector<std::shared_ptr<CustomIntegration>>& importedIntegrations() const { return _imported; }

protected:
    void didImportIntegration(const std::shared_ptr<CustomIntegration>& integration) override {
        _imported.push_back(integration);
    }

private:
    std::vector<std::shared_ptr<CustomIntegration>> _imported;
};
