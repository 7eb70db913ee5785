// The menu-bar popover's content: its rows in one column, its size, the empty-queue view,
// the link-processing notice, the menu and its commands.
#include "ProgressTestSupport.h"

#include "MainInterface.h"
#include "QXAppDelegate.h"
#include "ui/status_bar/QXStatusBarItem.h"
#include "ui/status_bar/QXStatusBarItemPopoverContentViewController.h"
#include "ui/status_bar/QXStatusBarItemView.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSCollectionView.h>
#include <AppKit/NSImageView.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSPopover.h>
#include <AppKit/NSProgressIndicator.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSWindow.h>
#include <AppKit/TerminalMenuKey.h>
#include <Foundation/RunLoop.h>
#include <QXAboutWindow/QXAboutWindowController.h>
#include <QXCore/QXPreferences.h>
#include <QXCoreUI/QXViewAnimation.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <testing/MainLoopWait.h>
#include <testing/ManualClock.h>
#include <testing/RecordingWorkspace.h>
#include <testing/ScriptedPresenter.h>
#include <testing/SystemVersion.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Controller = QXStatusBarItemPopoverContentViewController;
using State = QXDownloader::State;

// Fixture for the popover's content without a menu-bar item. queue() fills the shared engine and
// load() builds popover and content, in either order, so tests can cover both rows found at
// loading and rows that arrive later. Changes made straight on the engine need a runPending()
// before the rows are read.
class StatusBarPopoverTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = platform::testing::ManualClock::install();
        presenter = platform::testing::ScriptedPresenter::install();
        // The test sets every state itself.
        QXPreferencesTavroCore::setAutomaticallyStartsDownloads(false);
        engine = QXDownloadsController::shared();
        manager = QXProgressManager::shared();
    }

    // A popover with its content loaded, as the menu-bar item makes it.
    std::shared_ptr<Controller> load(OperatingSystemVersion system = {15, 0, 0}) {
        // Installed before the controller is made, because its layout depends on the system
        // version: the heights for 26 differ from those for 15.
        version = platform::testing::SystemVersion::install(system);
        popover = std::make_shared<NSPopover>();
        auto content = Controller::make();
        // Set before the view loads, so that loading can already reach the popover and give it a
        // size. The link is weak; the fixture's member keeps the popover alive.
        content->enclosingPopover = popover;
        // Called for its effect: asking for the view loads it.
        content->view();
        popover->setContentViewController(content);
        return content;
    }
    // Adds one batch and lets the main run loop finish its pending work, so the rows are up to
    // date on return. Names restart at clip0.mp4 on each call, so two calls give two downloads of
    // the same name, which must still be separate rows.
    std::vector<std::shared_ptr<TestDownloader>> queue(std::size_t count) {
        std::vector<std::shared_ptr<TestDownloader>> added;
        // The engine takes a vector of the base type, and a vector of derived pointers does not
        // convert to it, so the batch is kept twice.
        std::vector<std::shared_ptr<QXDownloader>> all;
        for (std::size_t i = 0; i < count; ++i) {
            added.push_back(TestDownloader::make("clip" + std::to_string(i) + ".mp4"));
            all.push_back(added.back());
        }
        engine->addDownloaders(all);
        NSRunLoop::main().runPending();
        return added;
    }
    // Reads the queue manager's own list, which shows identity and order; the collection view is
    // checked apart from it by its item count.
    static std::vector<std::shared_ptr<QXDownloader>> rows(const Controller& content) {
        return content._queueManager->_downloaders();
    }

    std::shared_ptr<platform::testing::ManualClock> clock;
    std::shared_ptr<platform::testing::ScriptedPresenter> presenter;
    std::shared_ptr<platform::testing::SystemVersion> version;
    std::shared_ptr<QXDownloadsController> engine;
    std::shared_ptr<QXProgressManager> manager;
    std::shared_ptr<NSPopover> popover;
};

TEST_F(StatusBarPopoverTest, RowsMirrorTheWholeQueueInOneColumn) {
    auto before = queue(2); // queued before the popover loads
    auto content = load();
    auto list = content->_collectionView.lock();
    ASSERT_TRUE(list);
    EXPECT_EQ(content->_queueManager->collectionView, list);
    // This one arrives after loading, so it reaches the rows by a live update and not by the first
    // fill.
    auto after = queue(1);
    // The engine reports restored downloads once more after a delegate is set: no twins.
    manager->downloadsControllerDidAddDownloader(*engine, before[0]);
    EXPECT_EQ(rows(*content), (std::vector<std::shared_ptr<QXDownloader>>{before[0], before[1], after[0]}));
    ASSERT_EQ(list->numberOfItems(0), 3);

    popover->show({}, std::make_shared<NSView>(NSMakeRect(0, 0, 22, 22)), NSRectEdge::maxY);
    // The frames are read from a finished layout, so it is forced here instead of waiting for a
    // display pass.
    list->layoutSubtreeIfNeeded();
    for (long i = 0; i < 3; ++i) {
        auto frame = list->frameForItem(IndexPath::forItem(i));
        // Equal left edges for the three rows are what makes it one column.
        EXPECT_EQ(frame.minX(), list->frameForItem(IndexPath::forItem(0)).minX());
        EXPECT_EQ(frame.height(), 96);
    }
    // Taking out the middle row shows that the neighbours keep their order and that the list's
    // count follows.
    engine->removeDownloaders({before[1]});
    NSRunLoop::main().runPending();
    EXPECT_EQ(rows(*content), (std::vector<std::shared_ptr<QXDownloader>>{before[0], after[0]}));
    EXPECT_EQ(list->numberOfItems(0), 2);
}

// One layout: system, thumbnail setting and queue length, with the popover height and the count of
// realised rows they must give.
struct SizeCase {
    const char* name;
    OperatingSystemVersion system;
    bool noThumbnails;
    std::size_t downloads;
    CGFloat height;
    std::size_t visibleRows; // of the 641 points the list has at the limit
};
void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.name;
}

class PopoverSizes : public StatusBarPopoverTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(PopoverSizes, FollowTheRowsUpToTheLimit) {
    // Written in both directions, so a case without the setting does not inherit it from the one
    // before. Setting and queue come before load(), so the size is checked as loading leaves it.
    QXPreferences::shared()->setBoolean(GetParam().noThumbnails, "QXDisableThumbnails");
    queue(GetParam().downloads);
    auto content = load(GetParam().system);
    EXPECT_EQ(popover->contentSize(), (NSSize{340, GetParam().height}));
    EXPECT_TRUE(popover->animates());
    EXPECT_EQ(content->view()->frame().height(), GetParam().height);
    // The empty view is hidden as soon as there is one download.
    EXPECT_EQ(content->_noDownloadsView.lock()->isHidden(), GetParam().downloads > 0);
    // Shown, it keeps the size, and the content fills the popover's window.
    popover->show({}, std::make_shared<NSView>(NSMakeRect(0, 0, 22, 22)), NSRectEdge::maxY);
    EXPECT_EQ(popover->window()->frame().size, (NSSize{340, GetParam().height}));
    EXPECT_EQ(content->view()->frame().size, (NSSize{340, GetParam().height}));
    // The list realises the rows that fit.
    auto list = content->_collectionView.lock();
    list->layoutSubtreeIfNeeded();
    // A row that is cut off at the edge counts as visible: 641 / 96 is about 6.7, giving 7 rows,
    // and 641 / 68 is about 9.4, giving 10.
    EXPECT_EQ(list->indexPathsForVisibleItems().size(), GetParam().visibleRows);
}

// On 15 the height is 27 above the list, the rows, and 32 below: three rows of 96 give 27 + 288 +
// 32 = 347. Without thumbnails a row is 68. Seven rows would need 731 and are held at 700, which
// leaves the list 700 - 27 - 32 = 641. On 26 the top is 2 points taller, and the extra 14 below
// come only with rows, so the empty popover grows from 207 to just 209.
INSTANTIATE_TEST_SUITE_P(
    Heights, PopoverSizes,
    ::testing::Values(SizeCase{"Empty", {15, 0, 0}, false, 0, 207.0, 0},
                      SizeCase{"EmptyOnGlass", {26, 0, 0}, false, 0, 209.0, 0},
                      SizeCase{"ThreeRows", {15, 0, 0}, false, 3, 347.0, 3},
                      SizeCase{"ThreeRowsWithoutThumbnails", {15, 0, 0}, true, 3, 27.0 + 3 * 68.0 + 32.0, 3},
                      // The footer's 32 points plus 14 below the list.
                      SizeCase{"ThreeRowsOnGlass", {26, 0, 0}, false, 3, 29.0 + 288.0 + 46.0, 3},
                      SizeCase{"SevenRowsReachTheLimit", {15, 0, 0}, false, 7, 700.0, 7},
                      SizeCase{"ManyRowsStayAtTheLimit", {15, 0, 0}, true, 40, 700.0, 10}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatusBarPopoverTest, TheEmptyViewFollowsAddsAndRemoves) {
    auto content = load();
    auto empty = content->_noDownloadsView.lock();
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->isHidden());
    // With no types registered, the image view does not take drags itself and leaves them to a
    // registered view further up.
    EXPECT_TRUE(content->_noDownloadsImageView.lock()->registeredDraggedTypes().empty());
    auto added = queue(2);
    EXPECT_TRUE(empty->isHidden());
    EXPECT_EQ(popover->contentSize().height, 27.0 + 2 * 96.0 + 32.0);
    engine->removeDownloaders({added[0]});
    NSRunLoop::main().runPending();
    // One download is left, so the empty view must stay hidden until the second removal.
    EXPECT_TRUE(empty->isHidden());
    engine->removeDownloaders({added[1]});
    NSRunLoop::main().runPending();
    EXPECT_FALSE(empty->isHidden());
    EXPECT_EQ(popover->contentSize().height, 207.0);
}

TEST_F(StatusBarPopoverTest, ClearFinishedRemovesOnlyDownloadsThatFinishedWithoutAnError) {
    auto d = queue(5);
    // The engine prepares what it is given first.
    ASSERT_TRUE(platform::testing::runMainLoopUntil([&] {
        return std::all_of(d.begin(), d.end(), [](auto& x) { return x->state() == State::prepared; });
    }));
    // The two successes stand first and last, with a failure, a running and a paused download
    // between them, so the result also shows that the survivors keep their order.
    d[0]->succeed();
    d[1]->fail(QXError::ErrorType(5));
    d[2]->setState(State::downloading);
    d[3]->setState(State::paused);
    d[4]->succeed();
    NSRunLoop::main().runPending();
    auto content = load();
    ASSERT_EQ(rows(*content).size(), 5u);
    // Called directly with no sender and no scripted alert answer, unlike the menu's command for
    // inactive downloads, which asks first.
    content->clearFinishedDownloader(nullptr);
    NSRunLoop::main().runPending();
    // The removal has to reach the engine's queue and not just the rows, so both are compared.
    EXPECT_EQ(engine->downloaders(), (std::vector<std::shared_ptr<QXDownloader>>{d[1], d[2], d[3]}));
    EXPECT_EQ(rows(*content), (std::vector<std::shared_ptr<QXDownloader>>{d[1], d[2], d[3]}));
}

TEST_F(StatusBarPopoverTest, TheNoticeShowsWhileLinksAreProcessed) {
    auto content = load();
    auto indicator = content->_linkProcessingIndicatorView.lock();
    auto label = content->_linkProcessingLabel.lock();
    auto spinner = content->_linkProcessingProgressView.lock();
    auto image = content->_noDownloadsImageView.lock();
    ASSERT_TRUE(indicator && label && spinner && image);
    EXPECT_TRUE(indicator->isHidden());
    // The manager is called as the engine would call it, and passes the news on to the loaded
    // content.
    manager->downloadsControllerWillStartProcessingLinks(*engine);
    EXPECT_FALSE(indicator->isHidden());
    EXPECT_EQ(recordedAnimations(*indicator).back().name, "fadeIn");
    EXPECT_TRUE(animation(*label).isPulsating());
    EXPECT_TRUE(animation(*image).isPulsating());
    EXPECT_TRUE(spinner->isAnimating());
    manager->downloadsControllerDidEndProcessingLinks(*engine, {});
    // The notice is checked after a second on the manual clock, which gives a timed disappearance
    // room to end.
    platform::testing::advance(1.0);
    EXPECT_TRUE(indicator->isHidden());
    EXPECT_FALSE(animation(*label).isPulsating());
    EXPECT_FALSE(animation(*image).isPulsating());
    EXPECT_FALSE(spinner->isAnimating());
}

// Positions are counted from the end, so items put in front of this group do not disturb the test.
// From n - 6 on, the order is separator, Debug, separator, About, one item not checked here, Quit.
TEST_F(StatusBarPopoverTest, TheMenuKeepsDebugBetweenSeparatorsBeforeItsLastThreeItems) {
    auto content = load();
    auto menu = content->_menu.lock();
    ASSERT_TRUE(menu);
    auto n = menu->numberOfItems();
    // Keeps n - 6 from going below zero.
    ASSERT_GE(n, 6);
    EXPECT_TRUE(menu->item(n - 6)->isSeparatorItem());
    EXPECT_EQ(menu->item(n - 5)->title(), "Debug");
    ASSERT_TRUE(menu->item(n - 5)->submenu());
    EXPECT_EQ(menu->item(n - 5)->submenu()->item(0)->title(), "Enable Debug Logging");
    EXPECT_EQ(menu->item(n - 3)->title(), "About Tavro");
    EXPECT_TRUE(menu->item(n - 4)->isSeparatorItem());
    EXPECT_EQ(menu->item(n - 1)->title(), "Quit Tavro");
    EXPECT_EQ(content->_checkForUpdatesMenuItem.lock()->menu(), menu);

    // The menu button shows the same menu.
    presenter->dismissNextMenu();
    content->_menuButton.lock()->performClick();
    ASSERT_EQ(presenter->shownMenus().size(), 1u);
    EXPECT_EQ(presenter->shownMenus()[0].menu, menu);
}

// With the application's delegate, as at launch: the commands it carries out, and the
// terminal's menu key, which opens this menu when there is no Dock icon.
TEST_F(StatusBarPopoverTest, CommandsReachTheApplicationAndTheMenuKeyFindsTheMenuWithoutTheDock) {
    // The result is kept in a local so that what it holds lives until the test ends.
    auto objects = MainInterface::build(*NSApp());
    auto delegate = QXAppDelegate::sharedDelegate();
    ASSERT_TRUE(delegate);
    auto workspace = platform::testing::RecordingWorkspace::install();
    // The menu comes from the shared item's view, not from load(), because the menu key must find
    // this very menu.
    auto view = QXStatusBarItem::shared()->_itemView;
    auto menu = view->_menu();
    ASSERT_TRUE(menu);
    // Runs the first item whose title matches exactly and returns what its action reports. An
    // unknown title records a failure naming it and returns false, so the test goes on.
    auto choose = [&](const std::string& title) {
        for (const auto& item : menu->items())
            if (item->title() == title)
                return item->performAction();
        ADD_FAILURE() << "no item " << title;
        return false;
    };

    queue(1)[0]->succeed();
    // The answer is scripted before the command runs, because the alert waits for one. The
    // finished download counts as inactive, so confirming empties the queue.
    presenter->answerNextAlert("Are you sure you want to remove inactive downloads from the queue?",
                               "Remove");
    EXPECT_TRUE(choose("Clear Inactive Downloads..."));
    EXPECT_TRUE(engine->downloaders().empty());
    EXPECT_TRUE(choose("About Tavro"));
    EXPECT_TRUE(QXAboutWindowController::shared()->window()->isVisible());
    EXPECT_TRUE(choose("Release Notes"));
    // The recording workspace notes the page, so the test can read the address that was asked for.
    ASSERT_EQ(workspace->openedURLs().size(), 1u);
    EXPECT_EQ(workspace->openedURLs()[0].absoluteString(), "https://www.quarnby.com/tavro/releasenotes/");
    EXPECT_TRUE(NSApp()->isActive());

    EXPECT_EQ(platform::TerminalMenuKey::menu(), NSApp()->mainMenu());
    // An accessory application has no Dock icon, and the menu key then gives the item's menu in
    // place of the main menu.
    NSApp()->setActivationPolicy(NSApplication::ActivationPolicy::accessory);
    EXPECT_EQ(platform::TerminalMenuKey::menu(), menu);
    // The policy belongs to the whole application, so it is set back for the tests that follow.
    NSApp()->setActivationPolicy(NSApplication::ActivationPolicy::regular);
}

} // namespace
