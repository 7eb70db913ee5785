// The menu-bar item: its progress on the item's length and drawing, showing and hiding,
// the popover on clicks (with its retry while the item has no window), the menu, drops.
#include "ProgressTestSupport.h"

#include "ui/status_bar/QXStatusBarItem.h"
#include "ui/status_bar/QXStatusBarItemPopoverContentViewController.h"
#include "ui/status_bar/QXStatusBarItemView.h"
#include "ui/util/QXTavroDockProgress.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSDraggingSession.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSStatusBar.h>
#include <AppKit/NSStringDrawing.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NotificationCenter.h>
#include <Foundation/RunLoop.h>
#include <QXCore/QXPreferences.h>
#include <QXCoreUI/NSStatusItem+QXCoreUI.h>
#include <QXCoreUI/QXViewAnimation.h>
#include <testing/ManualClock.h>
#include <testing/RecordingLogSink.h>
#include <testing/ScriptedPresenter.h>
#include <testing/SystemVersion.h>

#include <gtest/gtest.h>

#include <optional>

namespace {

using Kind = NSDrawingCommand::Kind;
using State = QXDownloader::State;

// The bar thickness the tests expect. An item that draws no percentage is a square of this side,
// and one that draws it is 30 points longer, so 52.
constexpr CGFloat thickness = 22.0;
const std::string noWindowLine = "Attempting to show popover when there's no window.";

// Fixture for the shared menu-bar item. Tests drive it by the visibility preference, by writes to
// the view's progress, by events, or by calling the progress manager the way the engine would, and
// then read back the recorded drawing, the log or the presenter. A test that needs a window, a
// length or a click must call showInMenuBar(true) first, because the status item does not exist
// until then.
class StatusBarItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The doubles go in before the first shared() call, so code those calls run already meets
        // the manual clock, the scripted presenter, the recording log and system version 15.
        clock = platform::testing::ManualClock::install();
        presenter = platform::testing::ScriptedPresenter::install();
        log = platform::testing::RecordingLogSink::install();
        version = platform::testing::SystemVersion::install({15, 0, 0});
        engine = QXDownloadsController::shared();
        manager = QXProgressManager::shared();
        item = QXStatusBarItem::shared();
        // One pointer is enough for a whole test: hiding and showing replace the status item but
        // keep this view.
        view = item->_itemView;
    }

    // updateVisibility() takes no argument, so the preference has to be written before the call.
    // Passing true twice is not a no-op: the second call puts a new status item in place of the
    // first.
    void showInMenuBar(bool shown) {
        QXPreferences::shared()->setBoolean(shown, "QXShowTavroInMenuBar");
        item->updateVisibility();
    }
    // State and progress are set before the downloader is added, so it enters the queue already
    // running; 5 of 10 makes a progress of 0.5.
    std::shared_ptr<TestDownloader> runningInQueue(std::int64_t completed, std::int64_t total) {
        auto d = TestDownloader::make();
        d->setState(State::downloading);
        d->setProgress(completed, total);
        engine->addDownloaders({d});
        return d;
    }
    // Draws the view anew on each call and keeps the text commands in drawing order. With the flag
    // on, the flag is therefore entry 0 and a percentage entry 1.
    std::vector<NSDrawingCommand> texts() {
        std::vector<NSDrawingCommand> found;
        for (auto& command : view->recordDisplay())
            if (command.kind == Kind::text)
                found.push_back(command);
        return found;
    }
    // The colour the icon was tinted with: what its tinted image fills over itself.
    std::optional<NSColor> iconTint() {
        // The tint sits one level down: the view's drawing has an image command, and that image's
        // own recorded drawing has the fill. The first fill found is the answer; nullopt means the
        // icon was not drawn or was not filled.
        for (auto& command : view->recordDisplay())
            if (command.kind == Kind::image && command.image && command.image->name() == "StatusBarItemIcon")
                for (auto& inner : command.image->recordedDrawing())
                    if (inner.kind == Kind::fill)
                        return inner.color;
        return std::nullopt;
    }
    // Takes a point in the view's coordinates and converts it to the window's, which is what a
    // mouse event carries. The item must be in the bar, or there is no window to send the event
    // to.
    NSEvent click(NSPoint point, NSEvent::EventType type = NSEvent::EventType::leftMouseUp) {
        return NSEvent::mouseEvent(type, view->convertToView(point, nullptr), {}, view->window());
    }

    std::shared_ptr<platform::testing::ManualClock> clock;
    std::shared_ptr<platform::testing::ScriptedPresenter> presenter;
    std::shared_ptr<platform::testing::RecordingLogSink> log;
    std::shared_ptr<platform::testing::SystemVersion> version;
    std::shared_ptr<QXDownloadsController> engine;
    std::shared_ptr<QXProgressManager> manager;
    std::shared_ptr<QXStatusBarItem> item;
    std::shared_ptr<QXStatusBarItemView> view;
};

TEST_F(StatusBarItemTest, StartsHiddenAtNinetyNinePercentWithTheBarsThickness) {
    EXPECT_EQ(item->defaultWidth, thickness);
    EXPECT_EQ(view->frame(), NSMakeRect(0, 0, thickness, thickness));
    // No status item exists until the preference is applied, although the view and its popover are
    // already there.
    EXPECT_FALSE(item->statusBarItem);
    EXPECT_EQ(view->_progress(), 0.99);
    EXPECT_EQ(view->_popover->behavior(), NSPopover::Behavior::transient);
    auto content = std::dynamic_pointer_cast<QXStatusBarItemPopoverContentViewController>(
        view->_popover->contentViewController());
    ASSERT_TRUE(content);
    // The popover owns its content, and the content points back through a weak pointer, so the two
    // do not keep each other alive.
    EXPECT_EQ(content->enclosingPopover.lock(), view->_popover);
    // The content is loaded ahead of the first showing, which lets a right click use its menu
    // while the popover has never been open.
    EXPECT_TRUE(content->isViewLoaded());
    EXPECT_EQ(view->registeredDraggedTypes(),
              (std::vector{NSPasteboard::PasteboardType::url, NSPasteboard::PasteboardType::string}));
}

// One write and what must follow: the value kept after clamping to 0...1, the item's length,
// whether the icon has the active colour, and the text drawn. No percentage means that no text may
// be drawn.
struct ProgressCase {
    double written;
    double stored;
    CGFloat length;
    bool active;
    std::optional<std::string> percentage;
};

// One sequence on one item: each write after the one before.
TEST_F(StatusBarItemTest, ProgressSetsTheLengthTheTintAndThePercentage) {
    showInMenuBar(true);
    ASSERT_TRUE(item->statusBarItem);
    // The order matters, since lengths are compared with the write before. Progress counts as
    // active strictly between 0 and 1, so 0.004 is active yet reads 0%. The percentage is cut, not
    // rounded: 0.999 gives 99.9 and is drawn as 99%.
    const std::vector<ProgressCase> cases{
        {1.5, 1.0, thickness, false, std::nullopt},  {-0.2, 0.0, thickness, false, std::nullopt},
        {0.5, 0.5, thickness + 30, true, "50%"},     {1.0, 1.0, thickness, false, std::nullopt},
        {0.999, 0.999, thickness + 30, true, "99%"}, {0.004, 0.004, thickness + 30, true, "0%"},
    };
    auto icon = NSImage::imageNamed("StatusBarItemIcon");
    ASSERT_TRUE(icon);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        // Cleared first, so the flag checked below can come only from this write. It must be set
        // even by a write that keeps the width, such as the second, which goes from 1.0 to 0.0 at
        // 22 points.
        view->setNeedsDisplay(false);
        view->_setProgress(c.written);
        EXPECT_EQ(view->_progress(), c.stored);
        EXPECT_EQ(item->statusBarItem->length(), c.length);
        EXPECT_EQ(recordedLengthAnimations(*item->statusBarItem).back(), c.length);
        EXPECT_EQ(view->frame().width(), c.length);
        EXPECT_TRUE(view->needsDisplay());
        EXPECT_EQ(iconTint(), c.active ? NSColor::named("StatusBarActiveColor") : NSColor::textColor());
        auto drawn = texts();
        if (!c.percentage) {
            EXPECT_TRUE(drawn.empty());
            continue;
        }
        // Stops the test before drawn[0] is read from an empty list. The flag is off here, so the
        // percentage is the sole text.
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].text, *c.percentage);
        EXPECT_EQ(drawn[0].color, NSColor::named("StatusBarActiveColor"));
        EXPECT_EQ(drawn[0].font, NSFont::monospacedDigitSystemFont(11, NSFont::Weight::medium));
        // Centred in what the icon's own width leaves of the item.
        auto size = NSStringSize(*c.percentage, {drawn[0].font});
        CGFloat w = icon->size().width;
        // The icon's width is read from the image. For an icon 22 points wide in an item of 52,
        // the middle would be 22 + 30 / 2 = 37.
        EXPECT_EQ(drawn[0].rect.midX(), w + (c.length - w) / 2);
        EXPECT_EQ(drawn[0].rect.size, size);
    }
    // Only writes that change the width move the item.
    EXPECT_EQ(recordedLengthAnimations(*item->statusBarItem),
              (std::vector<CGFloat>{thickness, thickness + 30, thickness, thickness + 30}));
}

// The three values take the item through lengths 22, 52 and 22, so the fixed positions below show
// that icon and flag stay in the left square when the item grows.
TEST_F(StatusBarItemTest, DrawsTheIconInsetInItsSquareAndTheFlagOverItAtEveryProgress) {
    showInMenuBar(true);
    // The flag setting belongs to the Dock progress object, and the menu-bar view follows it too.
    QXTavroDockProgress::tavroDockIconProgress()->setShowFlag(true);
    for (double p : {0.0, 0.5, 1.0}) {
        SCOPED_TRACE(p);
        view->_setProgress(p);
        auto list = view->recordDisplay();
        auto icon = std::find_if(list.begin(), list.end(), [](auto& c) { return c.kind == Kind::image; });
        ASSERT_NE(icon, list.end());
        // Three points of inset on each side of the 22-point square leave 22 - 2 * 3 = 16.
        EXPECT_EQ(icon->rect, NSMakeRect(3, 3, 16, 16));
        auto drawn = texts();
        ASSERT_FALSE(drawn.empty());
        EXPECT_EQ(drawn[0].text, "\U0001F1FA\U0001F1E6");
        EXPECT_EQ(drawn[0].font, NSFont::systemFont(11));
        EXPECT_EQ(drawn[0].rect.midX(), 11);
        // The flag is drawn at all three values; the percentage joins it at 0.5 alone, after the
        // flag.
        EXPECT_EQ(drawn.size(), p == 0.5 ? 2u : 1u);
    }
    // The setting lives on a shared object, so it is put back for tests that run later in the same
    // process and count texts.
    QXTavroDockProgress::tavroDockIconProgress()->setShowFlag(false);
}

TEST_F(StatusBarItemTest, HidingAndShowingLeaveOneItemThatTakesTheCurrentProgress) {
    auto d = runningInQueue(5, 10);
    showInMenuBar(true);
    // Held weakly, so the test itself does not keep the old status item alive and expired() tells
    // whether the item let it go.
    std::weak_ptr<NSStatusItem> first = item->statusBarItem;
    showInMenuBar(true);
    // The newer item, with the same view, is the only one in the bar.
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(NSStatusBar::system()->statusItems(), (std::vector{item->statusBarItem}));
    EXPECT_EQ(item->statusBarItem->view(), view);
    EXPECT_EQ(view->window(), item->statusBarItem->window());
    // 5 of 10 is active progress, so the replacement item must also have the longer length, 22 +
    // 30.
    EXPECT_EQ(view->_progress(), 0.5);
    EXPECT_EQ(item->statusBarItem->length(), thickness + 30);

    // Hidden: out of the window and of the manager's lists; pushes no longer reach it.
    showInMenuBar(false);
    EXPECT_FALSE(item->statusBarItem);
    EXPECT_TRUE(NSStatusBar::system()->statusItems().empty());
    EXPECT_FALSE(view->window());
    // The downloader moves to 9 of 10 and the manager is told by hand, as the engine would tell
    // it. The hidden view must stay at 0.5, which shows that it has left the manager's lists.
    d->setProgress(9, 10);
    manager->downloadsControllerDownloaderDidUpdateProgress(*engine, d, d->progress());
    EXPECT_EQ(view->_progress(), 0.5);
    manager->downloadsControllerWillStartProcessingLinks(*engine);
    EXPECT_FALSE(animation(*view).isPulsating());

    // No push follows this call, so the 0.9 has to be fetched while the item is being shown. The
    // pulse below then shows that the view is back on the manager's lists.
    showInMenuBar(true);
    EXPECT_EQ(view->_progress(), 0.9);
    EXPECT_EQ(item->statusBarItem->length(), thickness + 30);
    manager->downloadsControllerWillStartProcessingLinks(*engine);
    EXPECT_TRUE(animation(*view).isPulsating());
    manager->downloadsControllerDidEndProcessingLinks(*engine, {});
    EXPECT_FALSE(animation(*view).isPulsating());
}

TEST_F(StatusBarItemTest, ClicksInsideTogglePopoverAndResigningActiveClosesIt) {
    showInMenuBar(true);
    auto window = view->window();
    ASSERT_TRUE(window);
    // Press and release go through the window, so its event routing is covered as well. The later
    // clicks call mouseUp directly.
    window->sendEvent(click({5, 5}, NSEvent::EventType::leftMouseDown));
    window->sendEvent(click({5, 5}));
    ASSERT_TRUE(view->_popover->isShown());
    EXPECT_EQ(view->_popover->positioningView(), view);
    EXPECT_EQ(view->_popover->preferredEdge(), NSRectEdge::maxY);
    EXPECT_FALSE(view->_popover->window()->canBecomeMainWindow());

    view->mouseUp(click({5, 5}));
    EXPECT_FALSE(view->_popover->isShown());
    // The popover is closed at this point, so a release that wrongly counted as a click would open
    // it.
    view->mouseUp(click({40, 5})); // released outside the bounds
    EXPECT_FALSE(view->_popover->isShown());

    // The accessibility press takes the same toggle as a click and reports that it was handled.
    EXPECT_TRUE(view->accessibilityPerformPress());
    EXPECT_TRUE(view->_popover->isShown());
    // Posted by hand, so the test does not depend on the application really losing focus.
    NotificationCenter::defaultCenter().post(NSApplication::didResignActiveNotification, nullptr);
    EXPECT_FALSE(view->_popover->isShown());
}

TEST_F(StatusBarItemTest, WithoutAWindowTheShowIsTriedOnceMoreASecondLater) {
    // Nothing has been shown yet, so the view has no window and the popover cannot open at once.
    view->_togglePopover();
    EXPECT_FALSE(view->_popover->isShown());
    platform::testing::advance(0.5);
    showInMenuBar(true); // the item arrives in time
    // 0.5 + 0.5 reaches the one-second retry. The window arrived halfway, so this second try opens
    // the popover and nothing is logged.
    platform::testing::advance(0.5);
    EXPECT_TRUE(view->_popover->isShown());
    EXPECT_FALSE(log->contains({noWindowLine}));

    // The popover is open, so this toggle closes it. Otherwise the toggle after hiding would be a
    // close and start no retry.
    view->_togglePopover();
    showInMenuBar(false);
    view->_togglePopover();
    // At 0.99 seconds the retry is not yet due; the next 0.02 brings the clock to 1.01, past it.
    // With still no window, the retry logs the line and leaves the popover closed.
    platform::testing::advance(0.99);
    EXPECT_FALSE(log->contains({noWindowLine}));
    platform::testing::advance(0.02);
    EXPECT_FALSE(view->_popover->isShown());
    EXPECT_TRUE(log->contains({noWindowLine}));
}

TEST_F(StatusBarItemTest, RightClickAndForceClickPopUpThePopoversMenuInTheSmallFont) {
    showInMenuBar(true);
    auto content = std::static_pointer_cast<QXStatusBarItemPopoverContentViewController>(
        view->_popover->contentViewController());
    auto menu = content->_menu.lock();
    ASSERT_TRUE(menu);
    // A dismissal is queued ahead of each menu, because a menu that pops up holds the caller until
    // it closes.
    presenter->dismissNextMenu();
    view->window()->sendEvent(click({5, 5}, NSEvent::EventType::rightMouseUp));
    presenter->dismissNextMenu();
    // The second argument is the pressure stage. Stage 1 must show nothing and stage 2 the menu,
    // so with the right click the count is two; a menu at stage 1 would make it three.
    view->pressureChange(NSEvent::pressureEvent({5, 5}, 1, view->window())); // a firm press is no force click
    view->pressureChange(NSEvent::pressureEvent({5, 5}, 2, view->window()));
    ASSERT_EQ(presenter->shownMenus().size(), 2u);
    for (auto& shown : presenter->shownMenus()) {
        EXPECT_EQ(shown.menu, menu);
        EXPECT_EQ(shown.view, view);
        EXPECT_EQ(shown.location, (NSPoint{-4, -6}));
        EXPECT_FALSE(shown.positioningItem);
    }
    EXPECT_EQ(menu->font(), NSFont::systemFont(11));
    EXPECT_FALSE(view->_popover->isShown());
}

// A way to fill the pasteboard and the raw drag operation expected on entry. The name labels the
// case in the test output.
struct DropCase {
    const char* name;
    std::function<void(NSPasteboard&)> fill;
    std::uint64_t entered;
};
// Without this, GoogleTest would print the parameter as raw bytes.
void PrintTo(const DropCase& c, std::ostream* os) {
    *os << c.name;
}

// The fixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class StatusBarDrops : public StatusBarItemTest, public ::testing::WithParamInterface<DropCase> {};

// The item and the popover's background take the same drops.
TEST_P(StatusBarDrops, AcceptTextAndReadableLinksForCopying) {
    showInMenuBar(true);
    // A pasteboard of its own keeps each case apart from the general pasteboard and from the other
    // cases.
    auto pasteboard = NSPasteboard::withUniqueName();
    GetParam().fill(*pasteboard);
    NSDraggingInfo drag(pasteboard, {NSDragOperation::every}, {5, 5}, view->window(), 1);
    auto background = view->_popover->contentViewController()->view();
    EXPECT_EQ(background->registeredDraggedTypes(),
              (std::vector{NSPasteboard::PasteboardType::url, NSPasteboard::PasteboardType::string}));
    // The cast gives both entries the type the braced list needs, so view and background go
    // through the same checks.
    for (const auto& target : {std::static_pointer_cast<NSView>(view), background}) {
        EXPECT_EQ(target->draggingEntered(drag).rawValue, GetParam().entered);
        // Text without a link passes entry; the funnel finds nothing in it.
        EXPECT_FALSE(target->performDragOperation(drag));
    }
}

// Entry is decided by the pasteboard's type, not its text: a plain string is offered a copy even
// without a link, while a string under another type is refused like an empty pasteboard.
INSTANTIATE_TEST_SUITE_P(Pasteboards, StatusBarDrops,
                         ::testing::Values(DropCase{"Empty", [](NSPasteboard&) {}, NSDragOperation::none},
                                           DropCase{"PlainText",
                                                    [](NSPasteboard& p) {
                                                        p.clearContents();
                                                        p.setString("no link in here",
                                                                    NSPasteboard::PasteboardType::string);
                                                    },
                                                    NSDragOperation::copy},
                                           DropCase{"OtherType",
                                                    [](NSPasteboard& p) {
                                                        p.clearContents();
                                                        p.setString(
                                                            "x", NSPasteboard::PasteboardType{"public.rtf"});
                                                    },
                                                    NSDragOperation::none}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
