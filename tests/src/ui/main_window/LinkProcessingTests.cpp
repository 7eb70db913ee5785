// The main window while links are processed: the indicator with its explanation, and what
// becomes of the links that no downloader took.
#include "ProgressTestSupport.h"

#include "MainInterface.h"
#include "QXAppDelegate.h"
#include "ui/guided_extraction/QXGuidedExtractionWindowController.h"
#include "ui/main_window/QXDropZoneView.h"
#include "ui/main_window/QXMainWindowQueueManager.h"
#include "ui/preferences/custom_integrations/CustomIntegrationOnlineRegistryBrowserViewController.h"
#include "ui/preferences/custom_integrations/CustomIntegrationsOnlineRegistry.h"
#include "ui/preferences/custom_integrations/QXCustomIntegrationsPreferencesBaseViewController.h"
#include "ui/support/QXURLReportingController.h"
#include <Foundation/UserDefaults.h>
#include <TavroCore/UGECore.h>

#include <AppKit/NSControl.h>
#include <AppKit/NSProgressIndicator.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSWindow.h>
#include <Foundation/RunLoop.h>
#include <Foundation/UUID.h>
#include <QXCore/HelpBookManager.h>
#include <QXCoreUI/QXPreferencePanesWindowController.h>
#include <QXCoreUI/QXSystemNotificationCenter.h>
#include <QXCoreUI/QXTextPopover.h>
#include <QXCoreUI/QXView.h>
#include <QXCoreUI/QXViewAnimation.h>
#include <SornelCore/SRAnalytics.h>
#include <SornelUI/SRSupportDialogWindowController.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <TavroCore/SuppressedActionsLogManager.h>
#include <testing/ManualClock.h>
#include <testing/ScriptedPresenter.h>

#include <gtest/gtest.h>

namespace {

using Entry = CustomIntegrationsOnlineRegistry::Entry;
using Presenter = platform::testing::ScriptedPresenter;

// Both kinds of alert carry this message. The informative text, the buttons and the checkbox tell
// them apart.
const std::string skipped = "Some links were skipped because Tavro doesn't recognize them.";
// Expected for a single link that an entry of the registry matches.
const std::string installText = "Nevertheless, there is a community-provided custom integration available "
                                "that can handle this link. Would you like to install it?";
// Expected for several links, or for a single link that no entry matches.
const std::string generalText =
    "But do not give up! Tavro has two more tricks up its sleeve: you can either try a user-guided "
    "extraction, where you load the link in Tavro's browser and Tavro detects supported media and links; or "
    "you can request support for the links using the Support button in the top-right corner.";
// In the cases below this checkbox comes only with the general text and a single link. The install
// offer and the alerts for several links have none.
const std::string checkboxTitle = "Always Open Unsupported Links in User-Guided Extraction";
// The titles are compared as a list, so their order matters as much as their wording.
const std::vector<std::string> installButtons{"Install Custom Integration...", "Try User-Guided Extraction",
                                              "Ignore"};
const std::vector<std::string> generalButtons{"Try User-Guided Extraction", "Request Support...", "Ignore"};
// Used when one link is reported. With more links the message lists the others, while the first
// one travels as the URL of the support pane.
const std::string shortSupportMessage = "Hello,\n\nthis link doesn't seem to be supported by Tavro. Please, "
                                        "add support for this site.\n\nBest regards,\n\n";

// The first two pages match the entries "first" and "second" below, and the third is on another
// host and matches neither, so a case picks its outcome by its choice of page.
const std::string page1 = "https://videos.example/watch/1";
const std::string page2 = "https://videos.example/watch/2";
const std::string page3 = "https://other.example/clip?id=3";

// Builds the whole main interface for a test, but loads no link: the tests tell the progress
// manager directly that processing has begun or ended, and then look at the alerts, the windows
// and the preferences.
class LinkProcessingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock and the presenter are in place before the interface is built, so its
        // animations and alerts can be controlled from the start.
        clock = platform::testing::ManualClock::install();
        presenter = Presenter::install();
        QXPreferencesTavroCore::setAutomaticallyStartsDownloads(false);
        // The extraction window's first-run welcome was seen long ago.
        UserDefaults::standard()->set(PropertyListValue(true), "QXGuidedExtractionFirstRun_D3_b2");
        // The fixture holds the built objects for as long as the test runs.
        objects = MainInterface::build(*NSApp());
        delegate = QXAppDelegate::sharedDelegate();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // delegate and the manager without checking them again.
        ASSERT_TRUE(delegate);
        manager = delegate->queueManager;
        ASSERT_TRUE(manager);
        // An alert comes as a sheet on a visible window. The case without a visible window orders
        // it out again.
        manager->window->makeKeyAndOrderFront();
    }
    // An answer left over means that an expected alert did not come, which fails the test even if
    // the rest of it passed.
    void TearDown() override { EXPECT_TRUE(presenter->unusedAnswers().empty()); }

    // Work done in one turn of the main loop can queue more for the next, so a single turn might
    // stop halfway.
    void settle() {
        for (int i = 0; i < 3; ++i)
            NSRunLoop::main().runPending();
    }
    // The engine's end of link processing, as the progress manager hears it.
    void endProcessing(const std::vector<std::string>& links) {
        // Each link is reported as failed, without a second value. An empty list stands for
        // processing that left no link over.
        std::vector<QXDownloadsController::ProcessedURL> failed;
        for (const auto& link : links)
            failed.push_back({*URL::fromString(link), std::nullopt});
        QXProgressManager::shared()->downloadsControllerDidEndProcessingLinks(*engine, failed);
        settle();
    }
    // Gives no value when there is no extraction controller or it has no page loaded. It reads the
    // stored instance directly, so that asking does not itself bring up an extraction window.
    std::optional<std::string> extractionPage() const {
        const auto& extraction = QXGuidedExtractionWindowController::_shared;
        if (!extraction || !UGECore::shared()->currentURL())
            return std::nullopt;
        return UGECore::shared()->currentURL()->absoluteString();
    }

    std::shared_ptr<platform::testing::ManualClock> clock;
    std::shared_ptr<Presenter> presenter;
    std::vector<std::shared_ptr<void>> objects;
    std::shared_ptr<QXAppDelegate> delegate;
    std::shared_ptr<QXMainWindowQueueManager> manager;
    std::shared_ptr<QXDownloadsController> engine = QXDownloadsController::shared();
};

// What the user sees and chooses, and where the links end up.
struct UnsupportedCase {
    // Also becomes the name of the generated test, so it has to be unique and made of letters and
    // digits.
    std::string name;
    std::vector<std::string> links{};
    std::vector<Entry> registry{};
    // The defaults describe a quiet outcome: no alert, no extraction, no report and the setting
    // off. A case names only what differs, which is why "NoLinks" needs nothing but its name.
    bool settingOn = false;
    bool windowVisible = true;
    // The alert's answer; none when no alert may come.
    std::optional<std::string> button{};
    // Has an effect only together with a button, because the answer to the alert carries it.
    bool tick = false;

    // This and the next two fields are compared only when an alert is expected.
    std::string informativeText{};
    std::vector<std::string> buttons{};
    // No value means that the alert must show no checkbox at all.
    std::optional<std::string> checkbox{};
    std::optional<std::string> extraction{};
    std::optional<std::string> reportedMessage{}; // reported with the first link
    // Has to be given again where settingOn is true, since the default would expect the setting to
    // have been turned off.
    bool settingAfter = false;
};

// The open parenthesis makes this an invalid regular expression. Such an entry must be passed over
// without ending the search through the rest.
const Entry broken{"broken", "Broken", "(unclosed"};
const Entry first{"first", "First", "^https://videos\\.example/watch/"};
// Matches page1 only if case is ignored and the pattern may match in the middle of the link.
const Entry second{"second", "Second", "VIDEOS\\.EXAMPLE"};

// Together the cases fix an order of decisions. A single link with a matching entry gets the
// install offer even with the setting on; a single link without a match opens directly if the
// setting is on; otherwise the general alert asks. Two or more links go straight to the general
// alert, whatever the registry and the setting say, and the extraction then takes the first of
// them.
const std::vector<UnsupportedCase> unsupportedCases{
    {.name = "NoLinks"},
    {.name = "SettingOnOpensTheOneLinkInTheExtraction",
     .links = {page3},
     .registry = {first},
     .settingOn = true,
     .extraction = page3,
     .settingAfter = true},
    {.name = "OneLinkTwoEntriesOffersTheFirstAfterABrokenOne",
     .links = {page1},
     .registry = {broken, first, second},
     .settingOn = true,
     .button = "Ignore",
     .informativeText = installText,
     .buttons = installButtons,
     .settingAfter = true},
    {.name = "TheInstallOfferCanTryTheExtraction",
     .links = {page1},
     .registry = {second},
     .button = "Try User-Guided Extraction",
     .informativeText = installText,
     .buttons = installButtons,
     .extraction = page1},
    {.name = "TwoLinksIgnoreTheRegistryAndTheSetting",
     .links = {page1, page2},
     .registry = {first},
     .settingOn = true,
     .button = "Try User-Guided Extraction",
     .informativeText = generalText,
     .buttons = generalButtons,
     .extraction = page1,
     .settingAfter = true},
    {.name = "TheCheckboxWithIgnoreStillTurnsTheSettingOn",
     .links = {page3},
     .registry = {first},
     .button = "Ignore",
     .tick = true,
     .informativeText = generalText,
     .buttons = generalButtons,
     .checkbox = checkboxTitle,
     .settingAfter = true},
    {.name = "OneLinkRequestsSupportWithTheShortMessage",
     .links = {page3},
     .windowVisible = false,
     .button = "Request Support...",
     .informativeText = generalText,
     .buttons = generalButtons,
     .checkbox = checkboxTitle,
     .reportedMessage = shortSupportMessage},
    {.name = "ThreeLinksRequestSupportListingTheOthers",
     .links = {page3, page1, page2},
     .button = "Request Support...",
     .informativeText = generalText,
     .buttons = generalButtons,
     .reportedMessage = "Hello,\n\nthis link and a few others don't seem to be supported by Tavro:\n\n" +
                        page1 + "\n" + page2 +
                        "\n\n Please, add support for this site.\n\nBest regards,\n\n"},
};

// GoogleTest finds this function by the type of its argument and prints the case by name instead
// of as raw bytes.
void PrintTo(const UnsupportedCase& c, std::ostream* out) {
    *out << c.name;
}

// Only tests of this class run once per case; those on the plain fixture run once.
class UnsupportedLinksTest : public LinkProcessingTest,
                             public ::testing::WithParamInterface<UnsupportedCase> {};

TEST_P(UnsupportedLinksTest, TheLinksGoWhereTheUserAndTheSettingsSay) {
    const auto& c = GetParam();
    // The registry and the setting are both filled in before processing ends, because that is when
    // the decision falls.
    CustomIntegrationsOnlineRegistry::shared()->setEntries(c.registry);
    QXPreferencesTavroCore::setAutomaticallyOpenUnsupportedLinksInUGE(c.settingOn);
    if (!c.windowVisible)
        manager->window->orderOut();
    // An answer is prepared only where an alert is expected, so that TearDown can take an unused
    // one as an error.
    if (c.button)
        presenter->answerNextAlert(skipped, *c.button).tickingSuppressionButton(c.tick);

    endProcessing(c.links);

    if (c.button) {
        ASSERT_EQ(presenter->shownAlerts().size(), 1u);
        const auto& shown = presenter->shownAlerts().front();
        EXPECT_EQ(shown.alert.messageText, skipped);
        EXPECT_EQ(shown.alert.informativeText, c.informativeText);
        EXPECT_EQ(shown.buttonTitles(), c.buttons);
        // Compares two optional values, so an unexpected checkbox fails just like a missing one.
        EXPECT_EQ(shown.suppressionTitle, c.checkbox);
        // With the window ordered out there is nothing to attach a sheet to, and the alert has to
        // stand alone.
        EXPECT_EQ(shown.isSheet(), c.windowVisible);
        if (shown.isSheet()) {
            EXPECT_EQ(shown.alert.sheetParent, manager->window);
        }
    } else {
        EXPECT_TRUE(presenter->shownAlerts().empty());
    }
    // No value on both sides also counts as equal, so this line checks as well that no page was
    // opened where none is expected.
    EXPECT_EQ(extractionPage(), c.extraction);
    const auto& requests = SRSupportDialogWindowController::shared()->requests();
    if (c.reportedMessage) {
        ASSERT_EQ(requests.size(), 1u);
        // The request holds its pane by a more general type. The cast proves that it is the
        // reporting pane and gives access to its URL.
        auto pane = std::dynamic_pointer_cast<QXURLReportingController>(requests[0].pane);
        ASSERT_TRUE(pane);
        EXPECT_EQ(pane->url(), URL::fromString(c.links.front()));
        EXPECT_EQ(requests[0].message, *c.reportedMessage);
        EXPECT_TRUE(requests[0].allowsSendingUnmodifiedMessage);
        // The request must also have become the selected one, not merely have been added to the
        // dialog.
        EXPECT_EQ(SRSupportDialogWindowController::shared()->selectedSupportController(), pane);
    } else {
        EXPECT_TRUE(requests.empty());
    }
    // Checked in every case, so an alert answered without the tick must leave the setting as it
    // was.
    EXPECT_EQ(QXPreferencesTavroCore::automaticallyOpenUnsupportedLinksInUGE(), c.settingAfter);
    // The log of suppressed actions belongs to automated mode, and no choice in these cases
    // reports an event.
    EXPECT_TRUE(SuppressedActionsLogManager::shared()->list().empty());
    EXPECT_TRUE(SRAnalytics::shared()->reportedEvents().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, UnsupportedLinksTest, ::testing::ValuesIn(unsupportedCases),
                         [](const auto& info) { return info.param.name; });

TEST_F(LinkProcessingTest, AutomatedModeAnnouncesOnceAndLogsEveryLinkInOrder) {
    QXPreferencesTavroCore::setRunInAutomatedMode(true);
    // On its own this setting could open a link in the extraction. Automated mode has to win over
    // it.
    QXPreferencesTavroCore::setAutomaticallyOpenUnsupportedLinksInUGE(true);
    endProcessing({page3, page1, page2});

    EXPECT_TRUE(presenter->shownAlerts().empty());
    EXPECT_FALSE(extractionPage());
    auto notices = presenter->shownNotifications();
    // Three links give a single notice, while the log below keeps an entry for each of them.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].title, "Link ignored");
    EXPECT_EQ(notices[0].subtitle, "Automated mode enabled");
    EXPECT_EQ(notices[0].categoryIdentifier, QXSystemNotificationCenter::categoryIdentifier);
    // The identifier differs from run to run, so only its form is checked.
    EXPECT_TRUE(UUID::fromString(notices[0].identifier));
    std::vector<std::string> logged;
    for (const auto& action : SuppressedActionsLogManager::shared()->list()) {
        EXPECT_EQ(action.type, SuppressedAction::ActionType::unsupportedLink);
        logged.push_back(action.link.absoluteString());
    }
    EXPECT_EQ(logged, (std::vector<std::string>{page3, page1, page2}));
}

TEST_F(LinkProcessingTest, InstallingOpensTheRegistryBrowserOnTheFirstMatchingEntry) {
    // The answer leads to a pane of the settings window, so the preferences are set up beforehand.
    delegate->setupPreferences();
    // The link matches both "first" and "second", and the invalid entry stands before them. The
    // browser must therefore open on "first", neither on the top of the list nor on the last
    // match.
    CustomIntegrationsOnlineRegistry::shared()->setEntries({broken, first, second});
    presenter->answerNextAlert(skipped, "Install Custom Integration...");
    endProcessing({page1});

    auto settings = QXPreferencePanesWindowController::shared();
    auto pane = settings->selectedPane();
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->paneIdentifier(), QXCustomIntegrationsPreferencesBaseViewController::identifier);
    EXPECT_TRUE(settings->window()->isVisible());
    // The browser is presented by the pane itself, so it is looked for there.
    ASSERT_EQ(pane->presentedViewControllers().size(), 1u);
    auto browser = std::dynamic_pointer_cast<CustomIntegrationOnlineRegistryBrowserViewController>(
        pane->presentedViewControllers()[0]);
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->selectedEntry(), first);
    // Installing is the choice that reports an event, and it reports exactly one.
    EXPECT_EQ(SRAnalytics::shared()->reportedEvents(),
              (std::vector<std::string>{"tavro.custom.integration.import"}));
    EXPECT_FALSE(extractionPage());
}

TEST_F(LinkProcessingTest, TheIndicatorShowsWhileLinksAreProcessedAndAClickExplainsTheQueue) {
    // The manager refers to these views weakly, so they are locked once and held for the rest of
    // the test.
    auto container = manager->_windowLoadingIndicatorView.lock();
    auto spinner = manager->_loadingIndicatorView.lock();
    auto label = manager->_loadingIndicatorLabel.lock();
    ASSERT_TRUE(container && spinner && label);
    EXPECT_TRUE(container->isHidden());
    EXPECT_EQ(label->stringValue(), "Processing Links...");

    QXProgressManager::shared()->downloadsControllerWillStartProcessingLinks(*engine);
    // Moves the clock by exactly the length of the fade, after which the indicator must be fully
    // opaque.
    platform::testing::advance(QXViewAnimation::fadeDuration);
    EXPECT_FALSE(container->isHidden());
    EXPECT_EQ(container->alphaValue(), 1.0);
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_TRUE(animation(*label).isPulsating());

    // The click lands on the control that covers the whole indicator.
    std::shared_ptr<NSControl> cover;
    // The cover has no name to look it up by, so it is recognized as the control whose frame
    // equals the bounds of the container.
    for (const auto& subview : container->subviews())
        if (auto control = std::dynamic_pointer_cast<NSControl>(subview);
            control && control->frame() == container->bounds())
            cover = control;
    ASSERT_TRUE(cover);
    cover->sendAction();
    auto popovers = QXTextPopover::shownPopovers();
    ASSERT_EQ(popovers.size(), 1u);
    EXPECT_EQ(popovers[0]->text(),
              "Tavro is loading links previously added to the queue. Please wait for it to "
              "finish processing the queue or reset the queue manually.");
    EXPECT_EQ(popovers[0]->popover().positioningView(), container);
    EXPECT_EQ(popovers[0]->popover().preferredEdge(), NSRectEdge::minY);
    std::vector<std::string> pages;
    // The viewer takes the place of a real help window and keeps just the last part of the page's
    // path, so the test does not depend on where the help book lies.
    HelpBookManager::shared()->setViewer([&](const URL& page) { pages.push_back(page.lastPathComponent()); });
    ASSERT_EQ(popovers[0]->actionButtons().size(), 1u);
    EXPECT_EQ(popovers[0]->actionButtons()[0]->title(), "Reset Queue...");
    popovers[0]->actionButtons()[0]->performClick();
    EXPECT_EQ(pages, (std::vector<std::string>{"reporting.html"}));

    // Ending without any failed link brings no alert, but it must still take the indicator away.
    endProcessing({});
    platform::testing::advance(QXViewAnimation::fadeDuration);
    EXPECT_TRUE(container->isHidden());
    EXPECT_FALSE(spinner->isAnimating());
    EXPECT_FALSE(animation(*label).isPulsating());
    // Pulsating changes the opacity of the label, so stopping it must also restore the full value.
    EXPECT_EQ(label->alphaValue(), 1.0);
}

TEST_F(LinkProcessingTest, AfterProcessingTheListShowsWithDownloadsAndFadesOutWithout) {
    auto scrollView = manager->collectionView->enclosingScrollView();
    // A queue emptied while the links were processed falls back to the drop zone.
    manager->_canvas->setMode(SRDropZoneView::Mode::behindContent);
    // Shows the list although the engine has no downloads, as if the queue had been emptied during
    // processing. The end of processing has to correct this by itself.
    scrollView->setHidden(false);
    endProcessing({});
    platform::testing::advance(QXViewAnimation::fadeDuration);
    EXPECT_EQ(manager->_canvas->mode(), SRDropZoneView::Mode::empty);
    EXPECT_TRUE(scrollView->isHidden());

    // With a download the list comes back, whatever the alert is waiting for.
    engine->addDownloaders({TestDownloader::make()});
    // Lets the effects of the addition finish first. Otherwise they, and not the end of
    // processing, could bring the list back after it is hidden below.
    settle();
    scrollView->setHidden(true);
    manager->_canvas->setMode(SRDropZoneView::Mode::empty);
    presenter->answerNextAlert(skipped, "Ignore");
    endProcessing({page3});
    platform::testing::advance(QXViewAnimation::fadeDuration);
    EXPECT_EQ(manager->_canvas->mode(), SRDropZoneView::Mode::behindContent);
    EXPECT_FALSE(scrollView->isHidden());
    EXPECT_EQ(scrollView->alphaValue(), 1.0);
    // The keyboard focus must return to the list together with its visibility.
    EXPECT_EQ(manager->window->firstResponder(), manager->collectionView);
}

} // namespace
