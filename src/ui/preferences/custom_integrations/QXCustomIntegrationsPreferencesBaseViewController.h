#pragma once

#include "ui/preferences/custom_integrations/QXCustomIntegrationsConsoleViewController.h"

#include <Foundation/URL.h>
#include <QXCoreUI/QXPreferencePaneViewController.h>

#include <memory>
#include <string>
#include <vector>

class CustomIntegration;

// The base of the custom-integrations settings pane: what every form of the pane does
// with an integration file that the user opens.
class QXCustomIntegrationsPreferencesBaseViewController : public QXPreferencePaneViewController {
public:
    // The log console of custom integrations.
    using ConsoleViewController = QXCustomIntegrationsConsoleViewController;

    static inline const std::string identifier = "com.quarnby.preferences.custom.integration";
    std::string paneIdentifier() const override { return identifier; }

    // Imports the file into the engine's registry; a file that gives no integration is
    // reported application-modally.
    void importIntegration(const URL& from);

    // The integrations imported while the pane lives; the pane lists them.
    const std::vector<std::shared_ptr<CustomIntegration>>& importedIntegrations() const { return _imported; }

protected:
    // A newly imported integration, for the pane to show.
    virtual void didImportIntegration(const std::shared_ptr<CustomIntegration>& integration);

private:
    std::vector<std::shared_ptr<CustomIntegration>> _imported;
};
