// The "While Away" panel: when it opens by itself, what its rows do, and what it shows.
#include "../AppTestSupport.h"

#include "QXAppDelegate.h"
#include "ui/guided_extraction/QXGuidedExtractionWindowController.h"

#include <AppKit/NSPanel.h>
#include <AppKit/NSScreen.h>
#include <SwiftUI/NSHostingView.h>
#include <TavroCore/SuppressedActionsLog.h>
#include <TavroCore/SuppressedActionsLogManager.h>
#include <testing/MainLoopWait.h>
#include <testing/SystemVersion.h>
#include <testing/ViewInspector.h>

using ActionType = SuppressedAction::ActionType;
using platform::testing::NodeQuery;
using platform::testing::ViewInspector;

namespace {

const URL clip = *URL::fromString("http://127.0.0.1:9/clip.mp4");
const URL page = *URL::fromString("https://example.com/watch?v=1&session=abc");

const std::shared_ptr<NSPanel>& panel() {
    return QXAppDelegate::_suppressedActionsPanel;
}

void record(ActionType type, const URL& link) {
    SuppressedActionsLog(type, link);
}

} // namespace

struct SuppressedActionsPanelTest : AppTest {
    void SetUp() override {
        AppTest::SetUp();
        delegate = QXAppDelegate::make();
        delegate->awakeFromNib();
    }
    ViewInspector view() const { return ViewInspector::of(*panel()); }
    std::shared_ptr<QXAppDelegate> delegate;
};

TEST_F(SuppressedActionsPanelTest, ALaunchWithEntriesShowsThePanelAfterHalfASecondCentredAndFloating) {
    record(ActionType::unsupportedLink, page);
    markIntroductionShown();
    delegate->applicationDidFinishLaunching(
        NSNotification{NSApplication::didFinishLaunchingNotification, nullptr, {}});
    platform::testing::advance(0.49);
    EXPECT_FALSE(panel());
    platform::testing::advance(0.02);
    ASSERT_TRUE(panel());
    EXPECT_TRUE(panel()->isVisible());
    EXPECT_TRUE(panel()->isKeyWindow());
    EXPECT_EQ(panel()->title(), "While Away");
    EXPECT_EQ(panel()->styleMask(), 155u);
    EXPECT_TRUE(panel()->isFloatingPanel());
    EXPECT_FALSE(panel()->isExcludedFromWindowsMenu());
    EXPECT_EQ(panel()->frameAutosaveName(), "com.quarnby.tavro.suppressed.actions");
    auto screen = NSScreen::main()->frame();
    EXPECT_EQ(panel()->frame(),
              NSMakeRect((screen.width() - 260) / 2, (screen.height() - 480) / 2, 260, 480));
    auto host = std::dynamic_pointer_cast<NSHostingView>(panel()->contentView());
    ASSERT_TRUE(host);
    EXPECT_EQ(host->sizingOptions(), NSHostingView::minSize);

    // Showing it again while it is up changes nothing.
    auto shown = presenter->shownWindowContents().size();
    auto same = panel();
    delegate->showSuppressedActionsLog();
    EXPECT_EQ(panel(), same);
    EXPECT_EQ(presenter->shownWindowContents().size(), shown);

    // The first entry of the run brings the closed panel back; later ones leave it closed.
    panel()->performClose();
    record(ActionType::loginPrompt, page);
    EXPECT_TRUE(panel()->isVisible());
    EXPECT_EQ(panel(), same);
    panel()->performClose();
    record(ActionType::duplicateDownloadPrompt, clip);
    EXPECT_FALSE(panel()->isVisible());
    EXPECT_EQ(view().rows().size(), 3u);
}

TEST_F(SuppressedActionsPanelTest, AnEmptyLogWaitsForTheFirstEntry) {
    delegate->setupUIFeedbackProvider();
    platform::testing::advance(5);
    EXPECT_FALSE(panel());
    std::thread([] { record(ActionType::unsupportedLink, page); }).join();
    ASSERT_TRUE(platform::testing::runMainLoopUntil([] { return panel() != nullptr; }));
    EXPECT_TRUE(panel()->isVisible());
    EXPECT_EQ(view().rows().size(), 1u);
}

TEST_F(SuppressedActionsPanelTest, BeforeVersion14ThereIsNoPanel) {
    platform::testing::SystemVersion::install({13, 6, 0});
    record(ActionType::unsupportedLink, page);
    delegate->setupUIFeedbackProvider();
    platform::testing::advance(1);
    record(ActionType::unsupportedLink, page);
    platform::testing::advance(1);
    EXPECT_FALSE(panel());
}

TEST_F(SuppressedActionsPanelTest, ThePanelReopensWhereTheUserLeftIt) {
    delegate->showSuppressedActionsLog();
    panel()->setFrame(NSMakeRect(40, 50, 300, 600));
    panel()->close();
    QXAppDelegate::_suppressedActionsPanel.reset(); // as a new run would start
    delegate->showSuppressedActionsLog();
    EXPECT_EQ(panel()->frame(), NSMakeRect(40, 50, 300, 600));
}

TEST_F(SuppressedActionsPanelTest, EachRowButtonDoesWhatTheQuestionWouldHaveAndTheEntryStays) {
    QXPreferencesTavroCore::setRunInAutomatedMode(true);
    record(ActionType::duplicateDownloadPrompt, clip);
    record(ActionType::duplicateDownloadPrompt, page); // no downloader takes it
    record(ActionType::loginPrompt, page);
    record(ActionType::unsupportedLink, page);
    delegate->showSuppressedActionsLog();
    auto rows = view().rows();
    ASSERT_EQ(rows.size(), 4u);

    rows[0].find({.symbol = "link"}).tap();
    auto queued = QXDownloadsController::shared()->downloaders();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0]->url(), clip);
    rows[1].find({.symbol = "link"}).tap();
    EXPECT_EQ(QXDownloadsController::shared()->downloaders().size(), 1u);

    // The login is asked from a worker, although automated mode is on.
    presenter->answerNextAlert("Log In to example.com", "Done");
    rows[2].find({.symbol = "key"}).tap();
    EXPECT_TRUE(presenter->shownAlerts().empty());
    ASSERT_TRUE(platform::testing::runMainLoopUntil([&] { return presenter->shownAlerts().size() == 1; }));

    rows[3].find({.symbol = "network"}).tap();
    auto extraction = QXGuidedExtractionWindowController::_shared;
    ASSERT_TRUE(extraction);
    EXPECT_EQ(extraction->loadedURL(), page);
    EXPECT_TRUE(extraction->window()->isKeyWindow());

    EXPECT_EQ(SuppressedActionsLogManager::shared()->list().size(), 4u);
    EXPECT_EQ(view().rows().size(), 4u);
}

TEST_F(SuppressedActionsPanelTest, RemoveTakesOnlyItsOwnRowAndClearEmptiesTheList) {
    record(ActionType::duplicateDownloadPrompt, page);
    record(ActionType::unsupportedLink, page);
    record(ActionType::loginPrompt, clip);
    delegate->showSuppressedActionsLog();

    view().row("Unsupported link ignored").find({.symbol = "xmark.circle.fill"}).tap();
    const auto& log = SuppressedActionsLogManager::shared()->list();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].type, ActionType::duplicateDownloadPrompt);
    EXPECT_EQ(log[1].type, ActionType::loginPrompt);
    EXPECT_EQ(view().rows().size(), 2u);

    view().find({.text = "Clear"}).tap();
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(view().rows().empty());
    EXPECT_TRUE(panel()->isVisible());
    EXPECT_TRUE(view().contains({.text = "You are running Tavro in automated mode."}));
    EXPECT_TRUE(view().contains({.text = "Clear"}));
}

TEST_F(SuppressedActionsPanelTest, ThePanelShowsItsTwoEntriesAsThisTree) {
    record(ActionType::duplicateDownloadPrompt, clip);
    record(ActionType::loginPrompt, page);
    delegate->showSuppressedActionsLog();
    ASSERT_FALSE(presenter->shownWindowContents().empty());
    const auto& shown = presenter->shownWindowContents().back();
    EXPECT_EQ(shown.windowTitle, "While Away");
    EXPECT_EQ(
        shown.tree,
        "VStack [alignment: leading, frame: minWidth 260]\n"
        "  VStack [alignment: leading, spacing: 8, padding]\n"
        "    Text \"You are running Tavro in automated mode.\" [bold, lineLimit: none]\n"
        "    Text \"Automated mode is meant for operating Tavro without user interaction. The following "
        "actions were ignored as a result.\" [font: subheadline, lineLimit: none]\n"
        "  Overlay [alignment: bottom]\n"
        "    List [listStyle: sidebar alternatesRowBackgrounds, defaultMinListRowHeight: 48, frame: "
        "minHeight 120, safeAreaPadding: bottom 32]\n"
        "      HStack [padding: horizontal 4, frame: height 48]\n"
        "        VStack [alignment: leading]\n"
        "          Text \"Duplicate download prompt\" [bold]\n"
        "          Text \"http://127.0.0.1:9/clip.mp4\" [font: subheadline]\n"
        "        Spacer\n"
        "        Button [buttonStyle: automatic]\n"
        "          Image symbol: link\n"
        "        Button [buttonStyle: borderless]\n"
        "          Image symbol: xmark.circle.fill\n"
        "      HStack [padding: horizontal 4, frame: height 48]\n"
        "        VStack [alignment: leading]\n"
        "          Text \"Login prompt ignored\" [bold]\n"
        "          Text \"https://example.com/watch?v=1&session=abc\" [font: subheadline]\n"
        "        Spacer\n"
        "        Button [buttonStyle: automatic]\n"
        "          Image symbol: key\n"
        "        Button [buttonStyle: borderless]\n"
        "          Image symbol: xmark.circle.fill\n"
        "    HStack [padding: vertical, padding: horizontal 8, frame: height 32, background: thinMaterial]\n"
        "      Spacer\n"
        "      Button [controlSize: small]\n"
        "        Label \"Clear\" symbol: xmark.circle\n");
}
