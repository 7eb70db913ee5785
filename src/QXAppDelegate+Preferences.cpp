/*
 * Builds the shared preferences window with all its panes, once. setupPreferences first registers
 * the privacy rules, then picks the pane variants and hands the grouped list to
 * QXPreferencePanesWindowController, which keeps the result. Separately from that call, two value
 * transformers are registered as the program's constants are initialised, so that interface files
 * loaded later can find them.
 */
#include "QXAppDelegate.h"

#include "ui/preferences/QXAdvancedPreferencesViewController.h"
#include "ui/preferences/QXAppearancePreferencesViewController.h"
#include "ui/preferences/QXBrowserExtensionsController.h"
#include "ui/preferences/QXExperimentalFeaturesViewController.h"
#include "ui/preferences/QXFilePreferencesViewController.h"
#include "ui/preferences/QXGeneralPreferencesViewController.h"
#include "ui/preferences/QXHistoryPreferencesViewController.h"
#include "ui/preferences/QXIsEmptyTransformer.h"
#include "ui/preferences/QXIsNotEmptyTransformer.h"
#include "ui/preferences/QXNetworkPreferencesViewController.h"
#include "ui/preferences/QXPostprocessingPreferencesViewController.h"
#include "ui/preferences/QXSearchEnginesViewController.h"
#include "ui/preferences/QXSubtitlesPreferencesViewController.h"
#include "ui/preferences/QXUpdatesViewController.h"
#include "ui/preferences/custom_integrations/CustomIntegrationsPreferencesController.h"
#include "ui/preferences/custom_integrations/QXCustomIntegrationsPreferencesViewController.h"
#include "ui/preferences/supported_sites/QXSupportedSitesViewController.h"

#include <Foundation/Bundle.h>
#include <Foundation/ProcessInfo.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCoreUI/QXPreferencePanesWindowController.h>
#include <SornelCore/SRPrivacyPoliciesProvider.h>
#include <SornelUI/Bundle+SornelUI.h>
#include <SornelUI/SRPrivacyPolicyPreferencesViewController.h>
#include <SornelUI/SRPrivacyPolicyRule+SornelUI.h>
#include <TavroCore/QXPreferences+TavroCore.h>

namespace {

// Interface files find the transformers of their bindings by name.
[[maybe_unused]] const bool transformersRegistered = [] {
    // The registration hangs on the initialisation of a constant, so no setup method has to
    // remember to call it before the first interface file with such a binding is loaded.
    NSValueTransformer::setValueTransformer(std::make_shared<QXIsEmptyTransformer>(),
                                            QXIsEmptyTransformer::name);
    NSValueTransformer::setValueTransformer(std::make_shared<QXIsNotEmptyTransformer>(),
                                            QXIsNotEmptyTransformer::name);
    // The value carries no information; it is there so that the lambda can initialise something.
    return true;
}();

} // namespace

void QXAppDelegate::setupPreferences() {
    // An existing controller means the work was done, so further calls return before they replace
    // the privacy rules or build a second set of panes.
    if (QXPreferencePanesWindowController::shared())
        return;

    // Set before the privacy pane is created below. The second rule bundles a key with the getter
    // and setter of the same preference, so all three have to change together if that preference
    // is renamed.
    SRPrivacyPoliciesProvider::setPrivacyPolicies(
        {SRPrivacyPolicyRuleSornelUI::analyticsRule(),
         {Localized("Send Anonymous Site Statistics"),
          {"sendAnonymousStatistics", &QXPreferencesTavroCore::sendAnonymousStatistics,
           &QXPreferencesTavroCore::setSendAnonymousStatistics},
          Localized(
              "An anonymous statistic is maintained containting data about from which sites users download "
              "content. This allows us to put more focus on improving support for sites that are more "
              "commonly used by Tavro's user base. During the data collection no personal information is "
              "transmitted or stored."),
          false}});

    // Declared as the common base class so that either variant can take the same place in the list
    // below. Version 14.0.0 itself already gets the newer controller, while 13.6 gets the older
    // one.
    std::shared_ptr<QXPreferencePaneViewController> customIntegrations;
    if (ProcessInfo::processInfo()->isOperatingSystemAtLeast({14, 0, 0}))
        customIntegrations = std::make_shared<CustomIntegrationsPreferencesController>();
    else
        customIntegrations = std::make_shared<QXCustomIntegrationsPreferencesViewController>();

    auto history = std::make_shared<QXHistoryPreferencesViewController>("QXHistoryPreferencesViewController",
                                                                        Bundle::main());
    // Unlike the history pane, whose interface file is looked up in the application's bundle, this
    // one comes from the SornelUI bundle; with the wrong bundle the file would not be found.
    auto privacy = std::make_shared<SRPrivacyPolicyPreferencesViewController>(
        "SRPrivacyPolicyPreferencesViewController", BundleSornelUI::sornelUI());

    // Three groups of five, three and seven panes. Both the grouping and the order inside a group
    // are given by this list alone, so a new pane is added by placing it here.
    QXPreferencePanesWindowController::createSharedController({
        {{std::make_shared<QXGeneralPreferencesViewController>(),
          std::make_shared<QXAppearancePreferencesViewController>(),
          std::make_shared<QXFilePreferencesViewController>(), history,
          std::make_shared<QXBrowserExtensionsController>()},
         std::nullopt},
        {{std::make_shared<QXPostprocessingPreferencesViewController>(),
          std::make_shared<QXSubtitlesPreferencesViewController>(),
          std::make_shared<QXNetworkPreferencesViewController>()},
         std::nullopt},
        {{std::make_shared<QXSupportedSitesViewController>(), customIntegrations,
          std::make_shared<QXSearchEnginesViewController>(), privacy,
          std::make_shared<QXAdvancedPreferencesViewController>(),
          std::make_shared<QXUpdatesViewController>(),
          std::make_shared<QXExperimentalFeaturesViewController>()},
         std::nullopt},
    });
}
