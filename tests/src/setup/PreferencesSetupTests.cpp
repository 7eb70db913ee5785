/*
 * Checks what the app delegate builds for the settings window, plus the privacy rules, the support
 * dialog at launch and the two emptiness transformers. A fixture test starts with a delegate that
 * has run awakeFromNib, calls setupPreferences or the launch callback, and then reads the result
 * through shared objects, not through the delegate. Pane order is compared as identifiers with one
 * table, and tests that pick a pane by position rely on that same order. Conditions such as the
 * system version have to be in place before setup, since a second setup builds nothing anew.
 */
#include "QXAppDelegate.h"
#include "ui/preferences/QXHistoryPreferencesViewController.h"
#include "ui/preferences/QXIsEmptyTransformer.h"
#include "ui/preferences/QXIsNotEmptyTransformer.h"
#include "ui/preferences/custom_integrations/CustomIntegrationsPreferencesController.h"
#include "ui/preferences/custom_integrations/QXCustomIntegrationsPreferencesViewController.h"

#include <AppKit/NSApplication.h>
#include <Foundation/UserDefaults.h>
#include <QXCoreUI/QXPreferencePanesWindowController.h>
#include <SornelCore/SRPrivacyPoliciesProvider.h>
#include <SornelUI/Bundle+SornelUI.h>
#include <SornelUI/SRPrivacyPolicyPreferencesViewController.h>
#include <SornelUI/SRSupportDialogWindowController.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <testing/ManualClock.h>
#include <testing/ScriptedPresenter.h>
#include <testing/SystemVersion.h>
#include <testing/TestUpdateChannel.h>

#include <gtest/gtest.h>

namespace {

// Outer entries are sections, inner ones the panes in display order: 5 + 3 + 7 = 15. Positions
// used below follow from this table: the history pane is flat index 3, and the privacy pane is 5 +
// 3 + 3 = 11. Moving a pane here means changing those numbers too.
const std::vector<std::vector<std::string>> designedSections{
    {"QXGeneralPreferencesViewController", "QXAppearancePreferencesViewController",
     "com.quarnby.destination.settings.pane", "SRHistoryPreferencesViewController",
     "QXBrowserExtensionsController"},
    {"QXPostprocessingPreferencesViewController", "QXSubtitlesPreferencesViewController",
     "QXNetworkPreferencesViewController"},
    {"QXSupportedSitesViewController", "com.quarnby.preferences.custom.integration",
     "QXSearchEnginesViewController", "SRPrivacyPolicyPreferencesViewController",
     "QXAdvancedPreferencesViewController", "QXUpdatesViewController",
     "QXExperimentalFeaturesViewController"},
};

struct PreferencesSetupTest : ::testing::Test {
    // Stops short of setupPreferences so that a test can first change what setup depends on, such
    // as the system version.
    void SetUp() override {
        delegate = QXAppDelegate::make();
        delegate->awakeFromNib();
    }
    // Fetched anew on each call, so a test would notice if setup replaced the window. The helpers
    // below dereference the result unchecked, so call them after setupPreferences.
    std::shared_ptr<QXPreferencePanesWindowController> settings() const {
        return QXPreferencePanesWindowController::shared();
    }
    // Rebuilds the nesting of the window as plain strings, so a mismatch prints readable names. It
    // also expects sections without a title; that check is not fatal, and the comparison of
    // identifiers still runs.
    std::vector<std::vector<std::string>> sectionIdentifiers() const {
        std::vector<std::vector<std::string>> result;
        for (const auto& section : settings()->sections()) {
            EXPECT_FALSE(section.title);
            // The reference stays valid because nothing else is appended to the outer vector until
            // the next pass.
            auto& identifiers = result.emplace_back();
            for (const auto& pane : section.panes)
                identifiers.push_back(pane->paneIdentifier());
        }
        return result;
    }
    // Section 2, position 1, which is flat index 9. With at(), a missing section or pane throws
    // and fails the test instead of reading out of bounds.
    std::shared_ptr<QXPreferencePaneViewController> customIntegrationsPane() const {
        return settings()->sections().at(2).panes.at(1);
    }
    std::shared_ptr<QXAppDelegate> delegate;
};

} // namespace

TEST_F(PreferencesSetupTest, TheWindowHoldsFifteenPanesInThreeSectionsInTheirOrder) {
    delegate->setupPreferences();
    ASSERT_TRUE(settings());
    EXPECT_EQ(sectionIdentifiers(), designedSections);
    EXPECT_EQ(settings()->panes().size(), 15u);
    EXPECT_EQ(settings()->selectedPane(), settings()->panes().front());
    // The system stands in for the current generation, which has the declarative pane.
    EXPECT_TRUE(std::dynamic_pointer_cast<CustomIntegrationsPreferencesController>(customIntegrationsPane()));

    // The fourth pane of the first section; the cast also proves the concrete class behind the
    // identifier.
    auto history = std::dynamic_pointer_cast<QXHistoryPreferencesViewController>(settings()->panes()[3]);
    ASSERT_TRUE(history);
    EXPECT_EQ(history->nibName(), "QXHistoryPreferencesViewController");
    EXPECT_EQ(history->nibBundle(), Bundle::main());
    // The outlets are weak, and lock() gives null while nothing is connected. Setup is therefore
    // expected to create the pane without connecting its views.
    EXPECT_FALSE(history->_syncButton.lock());
    EXPECT_FALSE(history->_syncView.lock());
    // Flat index 11: eight panes in the first two sections, then the fourth of the third section.
    // Its nib comes from the SornelUI bundle, unlike the history pane, which uses the main bundle.
    auto privacy =
        std::dynamic_pointer_cast<SRPrivacyPolicyPreferencesViewController>(settings()->panes()[11]);
    ASSERT_TRUE(privacy);
    EXPECT_EQ(privacy->nibName(), "SRPrivacyPolicyPreferencesViewController");
    EXPECT_EQ(privacy->nibBundle(), BundleSornelUI::sornelUI());
}

// The parameter pairs a system version with whether the declarative pane is expected on it.
struct CustomIntegrationsPaneTest : PreferencesSetupTest,
                                    ::testing::WithParamInterface<std::pair<OperatingSystemVersion, bool>> {};

TEST_P(CustomIntegrationsPaneTest, FollowsTheSystemVersion) {
    auto [version, declarative] = GetParam();
    // Must precede setupPreferences: the pane's class is settled when the panes are built, and a
    // later call does not rebuild them.
    platform::testing::SystemVersion::install(version);
    delegate->setupPreferences();
    // Both classes answer with the same identifier, so the table holds for either version and only
    // the casts below tell them apart.
    EXPECT_EQ(sectionIdentifiers(), designedSections);
    EXPECT_EQ(settings()->panes().size(), 15u);
    // The two checks are opposites, so exactly one cast may succeed. For 13.6.9 declarative is
    // false: this cast must give null and the next one a pane.
    EXPECT_EQ(std::dynamic_pointer_cast<CustomIntegrationsPreferencesController>(customIntegrationsPane()) !=
                  nullptr,
              declarative);
    EXPECT_EQ(std::dynamic_pointer_cast<QXCustomIntegrationsPreferencesViewController>(
                  customIntegrationsPane()) != nullptr,
              !declarative);
}

// 13.6.9 and 14.0.0 sit on either side of the switch to the declarative pane; 26.0.0 shows that
// later versions stay on the new side.
INSTANTIATE_TEST_SUITE_P(Versions, CustomIntegrationsPaneTest,
                         ::testing::Values(std::pair(OperatingSystemVersion{13, 6, 9}, false),
                                           std::pair(OperatingSystemVersion{14, 0, 0}, true),
                                           std::pair(OperatingSystemVersion{26, 0, 0}, true)),
                         [](const auto& info) {
                             // Gives names such as Major13. Names must be unique within the suite,
                             // so a second version with the same major number would need more than
                             // this in its name.
                             return "Major" + std::to_string(info.param.first.majorVersion);
                         });

TEST_F(PreferencesSetupTest, SettingUpTwiceBuildsThePanesOnce) {
    delegate->setupPreferences();
    auto first = settings();
    // A copy that keeps the first panes alive, so a rebuilt pane could not happen to reuse an old
    // address and pass the comparison below.
    auto panes = first->panes();
    // The emptied list serves as a marker: if the second setup did its work again, the two rules
    // would be back.
    SRPrivacyPoliciesProvider::setPrivacyPolicies({});
    delegate->setupPreferences();
    EXPECT_EQ(settings(), first);
    // Compares shared pointers, so new panes with equal identifiers would still fail.
    EXPECT_EQ(settings()->panes(), panes);
    EXPECT_TRUE(SRPrivacyPoliciesProvider::privacyPolicies().empty());
}

TEST_F(PreferencesSetupTest, ThePrivacyPaneListsTheAnalyticsAndSiteStatisticsRules) {
    delegate->setupPreferences();
    const auto& rules = SRPrivacyPoliciesProvider::privacyPolicies();
    // Fatal on mismatch, because the lines below index the list directly.
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[1].title, "Send Anonymous Site Statistics");
    EXPECT_FALSE(rules[1].flag);
    EXPECT_EQ(rules[1].keyPath.name, "sendAnonymousStatistics");
    EXPECT_FALSE(rules[1].keyPath.get());
    // Writes through the rule's key path and then reads the preference itself, proving that the
    // switch is bound to the stored setting and not to a copy. The value goes from false to true.
    rules[1].keyPath.set(true);
    EXPECT_TRUE(QXPreferencesTavroCore::sendAnonymousStatistics());
    EXPECT_TRUE(rules[1].keyPath.get());
    // Guards against both rules being bound to one preference, where switching one would switch
    // the other.
    EXPECT_NE(rules[0].keyPath.name, rules[1].keyPath.name);
}

TEST_F(PreferencesSetupTest, LaunchSetsUpTheSupportDialogAndTheSettingsWindow) {
    platform::testing::ManualClock::install();
    auto presenter = platform::testing::ScriptedPresenter::install();
    frameworks::testing::TestUpdateChannel::install();
    UserDefaults::standard()->set(PropertyListValue(true), "QXTavro4FirstLaunch");
    // Neither setup method is called directly here: the launch callback alone must lead to the
    // three support panes and the fifteen settings panes.
    delegate->applicationDidFinishLaunching(
        NSNotification{NSApplication::didFinishLaunchingNotification, nullptr, {}});
    EXPECT_EQ(SRSupportDialogWindowController::shared()->supportControllers().size(), 3u);
    ASSERT_TRUE(settings());
    EXPECT_EQ(settings()->panes().size(), 15u);
}

// Needs no delegate, so it uses no fixture: the transformers must be found by name without any app
// setup.
TEST(ValueTransformerTest, EmptinessTransformersAnswerForListsAndEverythingElse) {
    using Value = std::optional<PropertyListValue>;
    struct Case {
        const char* name;
        Value value;
        bool isEmpty;
        bool isNotEmpty;
    };
    // Just an array with at least one element counts as not empty. Text, even "text", and
    // dictionaries are treated like a missing value and give isEmpty true.
    std::vector<Case> cases{
        {"nothing", std::nullopt, true, false},
        {"empty list", PropertyListValue(PropertyListValue::Array{}), true, false},
        {"list of one", PropertyListValue(PropertyListValue::Array{PropertyListValue("a")}), false, true},
        {"text", PropertyListValue("text"), true, false},
        {"empty text", PropertyListValue(""), true, false},
        {"empty dictionary", PropertyListValue(PropertyListValue::Dictionary{}), true, false},
    };
    auto isEmpty = NSValueTransformer::valueTransformer("QXIsEmptyTransformer");
    auto isNotEmpty = NSValueTransformer::valueTransformer("QXIsNotEmptyTransformer");
    // The lookup by name returns the base type; the casts make sure that each name leads to its
    // own class, and stop the test before a null pointer is used.
    ASSERT_TRUE(std::dynamic_pointer_cast<QXIsEmptyTransformer>(isEmpty));
    ASSERT_TRUE(std::dynamic_pointer_cast<QXIsNotEmptyTransformer>(isNotEmpty));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The result is an optional holding a boolean, so even for a missing input the transformer
        // must answer with a value and not with nothing.
        EXPECT_EQ(isEmpty->transformedValue(c.value), Value(PropertyListValue(c.isEmpty)));
        EXPECT_EQ(isNotEmpty->transformedValue(c.value), Value(PropertyListValue(c.isNotEmpty)));
    }
}
