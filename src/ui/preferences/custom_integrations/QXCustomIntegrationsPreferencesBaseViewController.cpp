/*
 * Imports an integration file through the shared registry: a null result ends in a modal alert,
 * any other goes to the virtual didImportIntegration(), which logs it and adds it to the list.
 */
#include "ui/preferences/custom_integrations/QXCustomIntegrationsPreferencesBaseViewController.h"

#include <AppKit/NSAlert.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCore/QXLog.h>
#include <QXCoreUI/NSAlert+QXCoreUI.h>
#include <TavroCore/CustomIntegrationRegistry.h>

void QXCustomIntegrationsPreferencesBaseViewController::importIntegration(const URL& from) {
    auto integration = CustomIntegrationRegistry::shared()->importIntegration(from);
    if (!integration) {
        auto alert = std::make_shared<NSAlert>();
        alert->setMessageText(Localized("Could not import integration."));
        alert->setInformativeText(Localized("Please verify that the file is in correct format."));
        addOKButton(*alert);
        alert->runModal();
        return;
    }
    didImportIntegration(integration);
}

// An override must call this version, or importedIntegrations() misses the integration.
void QXCustomIntegrationsPreferencesBaseViewController::didImportIntegration(
    const std::shared_ptr<CustomIntegration>& integration) {
    QXLog("Imported the custom integration {}", integration->name);
    _imported.push_back(integration);
}
