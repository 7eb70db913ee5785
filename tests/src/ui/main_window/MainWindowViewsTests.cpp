// The main window and the small views of its interface: drops and pastes into the list,
// clicks routed to tables and plain controls, and the clip view's edge shadows.
#include "ui/QXCollectionView.h"
#include "ui/main_window/QXEventIgnoringImageView.h"
#include "ui/main_window/QXEventIgnoringView.h"
#include "ui/main_window/QXMainWindow.h"
#include "ui/main_window/QXShadowedClipView.h"
#include "ui/main_window/WindowDraggingVisualEffectView.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSControl.h>
#include <AppKit/NSDraggingSession.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSLayoutConstraint.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSTableView.h>
#include <AppKit/NSWindow.h>
#include <TavroCore/QXDownloadsController.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <testing/ManualClock.h>
#include <testing/ScriptedEvents.h>
#include <testing/ScriptedPresenter.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Type = NSEvent::EventType;

// Fills a pasteboard of its own for each call. The static counter gives every call a new name
// ("test 1", "test 2"), so what one case puts on its pasteboard cannot turn up in the next. The
// fill callback runs after the contents are cleared, and may leave the pasteboard without any
// types.
std::shared_ptr<NSPasteboard> pasteboardWith(const std::function<void(NSPasteboard&)>& fill) {
    static int count = 0;
    auto pasteboard = NSPasteboard::withName("test " + std::to_string(++count));
    pasteboard->clearContents();
    fill(*pasteboard);
    return pasteboard;
}

// Base fixture: before each test it installs a manual clock and a scripted presenter and keeps
// both alive as members, so time moves when a test advances it.
class ViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = platform::testing::ManualClock::install();
        presenter = platform::testing::ScriptedPresenter::install();
        // Set before any link can be dropped or pasted, so that a link taken in by a test does not
        // start downloading as a side effect.
        QXPreferencesTavroCore::setAutomaticallyStartsDownloads(false);
    }
    std::shared_ptr<platform::testing::ManualClock> clock;
    std::shared_ptr<platform::testing::ScriptedPresenter> presenter;
};

// MARK: The list takes links

struct DragCase {
    std::string name;
    std::function<void(NSPasteboard&)> fill;
    // Held as a raw value, because it is compared with the rawValue of the operation the list
    // returns.
    std::uint64_t operation;
};

// The answer depends on the types the pasteboard offers and not on whether the text parses as a
// link: "not even a link" still gets copy. Entering and updating must agree.
TEST_F(ViewsTest, TheListAcceptsTextAndReadableLinksAsCopyAndRefusesTheRest) {
    using Type = NSPasteboard::PasteboardType;
    const std::vector<DragCase> cases{
        {"no types", [](NSPasteboard&) {}, NSDragOperation::none},
        {"plain text", [](NSPasteboard& p) { p.setString("not even a link", Type::string); },
         NSDragOperation::copy},
        {"a link", [](NSPasteboard& p) { p.setString("https://example.com/a.mp4", Type::URL); },
         NSDragOperation::copy},
        {"a file", [](NSPasteboard& p) { p.setString("file:///tmp/list.csv", Type::fileURL); },
         NSDragOperation::copy},
        {"image data only", [](NSPasteboard& p) { p.setData(dataFromString("\x89PNG"), {"public.png"}); },
         NSDragOperation::none},
    };
    // One list serves all the cases. The last case expects none straight after a copy, so an
    // answer remembered from the previous drag would fail here.
    auto list = std::make_shared<QXCollectionView>(NSMakeRect(0, 0, 300, 300));
    for (const auto& c : cases) {
        // The drag permits every operation, so a none comes from the list's own choice and not
        // from the permitted mask.
        NSDraggingInfo info(pasteboardWith(c.fill), {NSDragOperation::every}, {10, 10}, nullptr, 1);
        EXPECT_EQ(list->draggingEntered(info).rawValue, c.operation) << c.name;
        EXPECT_EQ(list->draggingUpdated(info).rawValue, c.operation) << c.name;
    }
}

// Checks the returned flag alone: true for a string holding a link, false for a pasteboard with
// nothing but image data. It does not look at what the controller holds afterwards.
TEST_F(ViewsTest, ADropAnswersWhetherTheIntakeTookLinks) {
    auto list = std::make_shared<QXCollectionView>(NSMakeRect(0, 0, 300, 300));
    auto links = pasteboardWith([](NSPasteboard& p) {
        p.setString("https://example.com/a.mp4", NSPasteboard::PasteboardType::string);
    });
    auto none = pasteboardWith([](NSPasteboard& p) { p.setData(dataFromString("x"), {"public.png"}); });
    EXPECT_TRUE(list->performDragOperation(NSDraggingInfo(links, {NSDragOperation::every}, {}, nullptr, 1)));
    EXPECT_FALSE(list->performDragOperation(NSDraggingInfo(none, {NSDragOperation::every}, {}, nullptr, 2)));
    EXPECT_EQ(list->accessibilityLabel(), "Downloads");
}

TEST_F(ViewsTest, PastingTakesLinksOnlyIntoTheMainWindowsList) {
    // The general pasteboard is shared by the whole process, so it is emptied before the link is
    // put on it.
    NSPasteboard::general()->clearContents();
    NSPasteboard::general()->setString("https://example.com/pasted.mp4",
                                       NSPasteboard::PasteboardType::string);
    auto engine = QXDownloadsController::shared();
    // Lets the paste take effect, then measures it: pending main-loop work runs first, then the
    // manual clock advances by 1. A link still being processed counts as one, so 0 downloaders
    // with processing under way gives 1, and the test need not know how far the work has got. The
    // result is a total and not a difference, so the shared controller must be empty when the test
    // begins.
    auto processed = [&] {
        NSRunLoop::main().runPending();
        platform::testing::advance(1);
        return engine->numberOfDownloaders() + (engine->isProcessingLinks() ? 1 : 0);
    };

    // The list of another window, such as the menu-bar popover's.
    auto otherWindow = std::make_shared<NSWindow>(NSMakeRect(0, 0, 300, 300));
    // This list is set up like the one below; what differs is the class of its window. It has to
    // paste first, since the expected total of 0 could no longer be seen once the main window's
    // list had taken the link.
    auto otherList = std::make_shared<QXCollectionView>(NSMakeRect(0, 0, 300, 300));
    otherWindow->setContentView(otherList);
    otherList->paste(nullptr);
    EXPECT_EQ(processed(), 0u);

    auto window = std::make_shared<QXMainWindow>(NSMakeRect(0, 0, 300, 300), NSWindowStyleMaskTitled,
                                                 NSBackingStoreType::buffered, false);
    auto list = std::make_shared<QXCollectionView>(NSMakeRect(0, 0, 300, 300));
    window->setContentView(list);
    list->paste(nullptr);
    EXPECT_GT(processed(), 0u);
}

// MARK: Clicks in the main window

class RecordingView : public NSView {
public:
    using NSView::NSView;
    // The recording overrides do not call the base class, so an event stops at the view that gets
    // it and is not passed on to the superview. The log therefore names the one handler that was
    // reached.
    void mouseDown(const NSEvent&) override { events->push_back(name + " down"); }
    void mouseDragged(const NSEvent&) override { events->push_back(name + " dragged"); }
    void mouseUp(const NSEvent&) override { events->push_back(name + " up"); }
    std::string name;
    // Null until a test assigns it, so it must be set before the view receives an event. All the
    // recorders of one case share the same vector, which keeps their entries in order of arrival.
    std::shared_ptr<std::vector<std::string>> events;
};

// Stands in for a table without running NSTableView's own mouse handling, so a press is logged and
// nothing else happens.
class RecordingTable : public NSTableView {
public:
    using NSTableView::NSTableView;
    void mouseDown(const NSEvent&) override { events->push_back("table down"); }
    void mouseDragged(const NSEvent&) override { events->push_back("table dragged"); }
    void mouseUp(const NSEvent&) override { events->push_back("table up"); }
    std::shared_ptr<std::vector<std::string>> events;
};

// Differs from a plain NSControl by its class, which is what the routing case is about. As its
// overrides do not call NSControl, the press is logged but its action is not sent, even though a
// target is set.
class RecordingControl : public NSControl {
public:
    using NSControl::NSControl;
    void mouseDown(const NSEvent&) override { events->push_back("subclass down"); }
    void mouseUp(const NSEvent&) override { events->push_back("subclass up"); }
    std::shared_ptr<std::vector<std::string>> events;
};

class ActionTarget : public NSObject {
public:
    // Writes to the same log as the views, so the action's place among the mouse events is checked
    // too.
    void clicked(const std::shared_ptr<void>&) { events->push_back("action"); }
    std::shared_ptr<std::vector<std::string>> events;
};

struct ClickCase {
    std::string name;
    bool key, active;
    std::vector<std::pair<Type, NSPoint>> events;
    // The full log in order; an extra, missing or swapped entry fails the case.
    std::vector<std::string> heard;
};

// Usually a drag belongs to the view that took the press. Here a drag from the background over the
// table must reach the table instead, but just when the window is key and the application active;
// with either missing, the background keeps it.
TEST_F(ViewsTest, PressesAndDragsGoStraightToATableOrAPlainControlOnlyInTheActiveKeyWindow) {
    // Each point is chosen to fall in one view: {150, 150} lies in the table's 100 to 200 square,
    // {250, 280} in the plain control at x 230 to 290 and y 270 to 300, {250, 20} in the
    // subclassed control below it, and {20, 20} in none of them, which leaves the background.
    const NSPoint background{20, 20}, table{150, 150}, control{250, 280}, button{250, 20};
    const std::vector<ClickCase> cases{
        {"a drag that reaches the table",
         true,
         true,
         {{Type::leftMouseDown, background}, {Type::leftMouseDragged, table}},
         {"background down", "table dragged"}},
        {"the same in a window that is not key",
         false,
         true,
         {{Type::leftMouseDown, background}, {Type::leftMouseDragged, table}},
         {"background down", "background dragged"}},
        {"the same while the application is not active",
         true,
         false,
         {{Type::leftMouseDown, background}, {Type::leftMouseDragged, table}},
         {"background down", "background dragged"}},
        {"a mouse-up on the table goes the normal way",
         true,
         true,
         {{Type::leftMouseDown, table}, {Type::leftMouseUp, table}},
         {"table down", "table up"}},
        // A plain control passes the press on to its superview, then sends its action.
        {"a click on the plain control in the title bar sends its action",
         true,
         true,
         {{Type::leftMouseDown, control}, {Type::leftMouseUp, control}},
         {"background down", "action"}},
        {"the plain control in a window that is not key",
         false,
         true,
         {{Type::leftMouseDown, control}, {Type::leftMouseUp, control}},
         {"background down", "background up"}},
        {"a control of a subclass is not routed",
         true,
         true,
         {{Type::leftMouseDown, button}, {Type::leftMouseUp, button}},
         {"subclass down", "subclass up"}},
    };
    // Every case builds a new window, views and log, so a press left without its mouse-up, as in
    // the drag cases, does not affect the next one.
    for (const auto& c : cases) {
        auto events = std::make_shared<std::vector<std::string>>();
        auto window = std::make_shared<QXMainWindow>(NSMakeRect(0, 0, 300, 300), NSWindowStyleMaskTitled,
                                                     NSBackingStoreType::buffered, false);
        auto content = std::make_shared<RecordingView>(NSMakeRect(0, 0, 300, 300));
        content->name = "background";
        content->events = events;
        window->setContentView(content);
        auto tableView = std::make_shared<RecordingTable>(NSMakeRect(100, 100, 100, 100));
        tableView->events = events;
        content->addSubview(tableView);
        auto target = std::make_shared<ActionTarget>();
        target->events = events;
        // Over the title bar, where the link-processing indicator is.
        auto plain = std::make_shared<NSControl>(NSMakeRect(230, 270, 60, 30));
        plain->setTarget(target, &ActionTarget::clicked, "clicked:");
        content->addSubview(plain);
        auto subclassed = std::make_shared<RecordingControl>(NSMakeRect(230, 0, 60, 40));
        subclassed->events = events;
        subclassed->setTarget(target, &ActionTarget::clicked, "clicked:");
        content->addSubview(subclassed);
        // Brings the window on screen without asking for key status, so the cases that are not key
        // still have a visible window.
        window->orderFront();
        if (c.key)
            window->makeKeyAndOrderFront();
        // The active state belongs to the shared application and outlasts a case, so it is set
        // explicitly both ways.
        if (c.active)
            NSApplication::shared()->activate(true);
        else
            NSApplication::shared()->deactivate();
        // Another window takes key status away. This comes after the activation, so that key
        // status is settled last.
        if (!c.key)
            std::make_shared<NSWindow>(NSMakeRect(0, 0, 10, 10))->makeKeyAndOrderFront();
        // Events go directly to the window's sendEvent, where the routing under test takes place,
        // without passing through the application's queue.
        for (const auto& [type, point] : c.events)
            window->sendEvent(NSEvent::mouseEvent(type, point, {}, window));
        EXPECT_EQ(*events, c.heard) << c.name;
    }
}

// The drag is followed inside the mouse handler itself, so the later events are queued before the
// handler is called, and the window has already moved when it returns.
TEST_F(ViewsTest, TheListsEmptyBackgroundMovesTheWindowAndTheEventIgnoringViewsPassClicksUp) {
    auto events = platform::testing::ScriptedEvents::install();
    auto window = std::make_shared<QXMainWindow>(NSMakeRect(100, 100, 300, 300), NSWindowStyleMaskTitled,
                                                 NSBackingStoreType::buffered, false);
    auto list = std::make_shared<QXCollectionView>(NSMakeRect(0, 0, 300, 300));
    window->setContentView(list);
    // Each event's location is in the window as it was before the event moved it.
    events->post(NSEvent::mouseEvent(Type::leftMouseDragged, {50, 40}, {}, window));
    events->post(NSEvent::mouseEvent(Type::leftMouseUp, {20, 20}, {}, window));
    // The press at {20, 20} and the drag to {50, 40} differ by (30, 20), taking the origin from
    // (100, 100) to (130, 120). The pointer is then at {20, 20} in the moved window again, so the
    // mouse-up adds nothing.
    list->mouseDown(NSEvent::mouseEvent(Type::leftMouseDown, {20, 20}, {}, window));
    EXPECT_EQ(window->frame().origin, (NSPoint{130, 120}));

    // A press on an event-ignoring view, or on its subviews, reaches the list.
    auto cover = std::make_shared<QXEventIgnoringView>(NSMakeRect(0, 0, 100, 300));
    cover->addSubview(std::make_shared<NSView>(NSMakeRect(0, 0, 50, 300)));
    list->addSubview(cover);
    auto image = std::make_shared<QXEventIgnoringImageView>(NSMakeRect(200, 0, 50, 125));
    list->addSubview(image);
    // The point is inside both the cover and its subview, yet the list itself must be returned.
    EXPECT_EQ(list->hitTest({10, 10}), list);
    EXPECT_EQ(list->hitTest({210, 20}), list);
    events->post(NSEvent::mouseEvent(Type::leftMouseUp, {20, 20}, {}, window));
    // No drag is queued this time: the mouse-up alone moves the window by {20, 20} - {10, 10} =
    // (10, 10), from (130, 120) to (140, 130).
    list->mouseDown(NSEvent::mouseEvent(Type::leftMouseDown, {10, 10}, {}, window));
    EXPECT_EQ(window->frame().origin, (NSPoint{140, 130}));

    auto backdrop = std::make_shared<WindowDraggingVisualEffectView>(NSMakeRect(0, 280, 300, 20));
    list->addSubview(backdrop);
    events->post(NSEvent::mouseEvent(Type::leftMouseDragged, {20, 290}, {}, window));
    events->post(NSEvent::mouseEvent(Type::leftMouseUp, {10, 290}, {}, window));
    // The backdrop starts moving the window from a drag and not from a press. From {10, 290} to
    // {20, 290} is (10, 0), so x goes from 140 to 150 and y stays at 130.
    backdrop->mouseDragged(NSEvent::mouseEvent(Type::leftMouseDragged, {10, 290}, {}, window));
    EXPECT_EQ(window->frame().origin, (NSPoint{150, 130}));
}

TEST_F(ViewsTest, TheMainWindowsTitleBarIsTransparent) {
    auto window = std::make_shared<QXMainWindow>(NSMakeRect(0, 0, 300, 300), NSWindowStyleMaskTitled,
                                                 NSBackingStoreType::buffered, false);
    EXPECT_FALSE(window->titlebarAppearsTransparent());
    EXPECT_TRUE(window->canvas.expired());
    // A window built in code is not woken by a nib, so the test makes the call. The canvas is
    // still expired at this point, so waking must also work without one.
    window->awakeFromNib();
    EXPECT_TRUE(window->titlebarAppearsTransparent());
}

// MARK: Edge shadows

class ShadowTest : public ViewsTest {
protected:
    // The order matters: the clip view is woken last, when it already sits in its scroll view with
    // the table as document and the insets in place.
    void SetUp() override {
        ViewsTest::SetUp();
        scrollView->setContentView(clip);
        scrollView->setDocumentView(table);
        scrollView->awakeFromNib();
        // Room to scroll past the end, as the list's bottom inset gives.
        scrollView->setContentInsets({0, 0, 100, 0});
        clip->awakeFromNib();
    }
    std::shared_ptr<NSScrollView> scrollView = std::make_shared<NSScrollView>(NSMakeRect(0, 0, 200, 100));
    std::shared_ptr<QXShadowedClipView> clip =
        std::make_shared<QXShadowedClipView>(NSMakeRect(0, 0, 200, 100));
    std::shared_ptr<NSTableView> table = std::make_shared<NSTableView>(NSMakeRect(0, 0, 200, 300));
};

// At y = 0 the shadow is hidden. From 16 to 32 its alpha is (y - 16) / 16, so 24 gives 0.5; the
// sample at 10, before that range, is visible at full alpha. The constraint's constant equals y
// throughout, so the shadow moves along with the scrolling.
TEST_F(ShadowTest, TheTopShadowAppearsOnceScrolledAndFadesInBetween16And32Points) {
    struct Case {
        CGFloat y;
        bool hidden;
        CGFloat alpha;
    };
    for (const auto& c : std::vector<Case>{{0, true, 1.0},
                                           {10, false, 1.0},
                                           {16, false, 0.0},
                                           {24, false, 0.5},
                                           {32, false, 1.0},
                                           {60, false, 1.0}}) {
        clip->scroll({0, c.y});
        const auto& shadow = *clip->_topShadowView();
        EXPECT_EQ(shadow.isHidden(), c.hidden) << "y = " << c.y;
        EXPECT_DOUBLE_EQ(shadow.alphaValue(), c.alpha) << "y = " << c.y;
        EXPECT_DOUBLE_EQ(clip->_topLayoutConstraint()->constant(), c.y);
    }
}

// The shadow is visible up to d = 0 and hidden in the cases beyond it. From 0 to 32 the alpha is d
// / 32 - 1, so 16 gives -0.5; the property is read back unclamped.
TEST_F(ShadowTest, TheBottomShadowFollowsWhatRemainsOfTheTableBelow) {
    struct Case {
        CGFloat d; // the visible rectangle's end beyond the table's height
        bool hidden;
        CGFloat alpha;
    };
    // At the very end the formula gives -1, and the shadow stays in sight.
    for (const auto& c : std::vector<Case>{{-50, false, 1.0},
                                           {-1, false, 1.0},
                                           {0, false, -1.0},
                                           {16, true, -0.5},
                                           {32, true, 0.0},
                                           {40, true, 1.0}}) {
        // The table's height less the visible height puts the two ends level at y = 200; d = -50
        // then scrolls to 150 and d = 40 to 240.
        CGFloat y = 300 - 100 + c.d;
        clip->scroll({0, y});
        // Confirms that the scroll was not clamped; otherwise the checks below would be measuring
        // a different d.
        ASSERT_DOUBLE_EQ(scrollView->documentVisibleRect().origin.y, y);
        const auto& shadow = *clip->_bottomShadowView();
        EXPECT_EQ(shadow.isHidden(), c.hidden) << "d = " << c.d;
        EXPECT_DOUBLE_EQ(shadow.alphaValue(), c.alpha) << "d = " << c.d;
    }
}

TEST_F(ShadowTest, ShadowsSwitchedOffOrOverAnotherDocumentAreLeftAlone) {
    auto plainScroll = std::make_shared<NSScrollView>(NSMakeRect(0, 0, 200, 100));
    auto plainClip = std::make_shared<QXShadowedClipView>(NSMakeRect(0, 0, 200, 100));
    // Set before waking, which is when the shadows are attached. The top shadow view can still be
    // fetched afterwards, but it has no superview and no constraint.
    plainClip->displaysTopShadow = false;
    plainScroll->setContentView(plainClip);
    // A plain view as document, where the fixture uses a table. The bottom shadow still gets its
    // constraint, but after scrolling it is hidden with alpha 1 and a constant of 0.
    plainScroll->setDocumentView(std::make_shared<NSView>(NSMakeRect(0, 0, 200, 300)));
    plainScroll->awakeFromNib();
    plainClip->awakeFromNib();
    EXPECT_FALSE(plainClip->_topLayoutConstraint());
    EXPECT_FALSE(plainClip->_topShadowView()->superview());
    ASSERT_TRUE(plainClip->_bottomLayoutConstraint());
    plainClip->scroll({0, 250});
    EXPECT_TRUE(plainClip->_bottomShadowView()->isHidden());
    EXPECT_DOUBLE_EQ(plainClip->_bottomShadowView()->alphaValue(), 1.0);
    EXPECT_DOUBLE_EQ(plainClip->_bottomLayoutConstraint()->constant(), 0);
}

// The view and its context are given the same orientation, and both orientations must yield the
// same oval with the opposite shadow offset.
TEST_F(ShadowTest, AShadowDrawsOnlyTheBlurredShadowOfAnOvalBeyondItsFarEdge) {
    for (bool flipped : {true, false}) {
        QXShadowedClipView::ShadowView shadow(flipped);
        shadow.setFrame(NSMakeRect(0, 0, 200, 16));
        auto context = std::make_shared<NSGraphicsContext>(NSSize{200, 16}, flipped);
        NSGraphicsContext::setCurrent(context);
        shadow.draw(shadow.bounds());
        // Cleared before the checks, because a failing ASSERT returns at once and would leave this
        // context current for later tests.
        NSGraphicsContext::setCurrent(nullptr);
        ASSERT_EQ(context->displayList().size(), 1u);
        const auto& stroke = context->displayList().front();
        EXPECT_EQ(stroke.shape, NSDrawingCommand::Shape::oval);
        EXPECT_EQ(stroke.kind, NSDrawingCommand::Kind::stroke);
        // The view is 16 high, so an oval starting at 17 lies wholly outside it and its outline
        // stays out of sight.
        EXPECT_EQ(stroke.rect, NSMakeRect(0, 17, 200, 16));
        EXPECT_EQ(stroke.lineWidth, 0);
        ASSERT_TRUE(stroke.shadow);
        // Shadow offsets ignore the view's flipping: positive y is up on screen. In a flipped view
        // y = 17 is below the bottom edge, so +3 lifts the shadow into view; unflipped it is above
        // the top, so -3 lowers it. Either way the near edge moves from 17 to 14, inside the
        // bounds.
        EXPECT_EQ(stroke.shadow->offset, (NSSize{0, flipped ? 3.0 : -3.0}));
        EXPECT_EQ(stroke.shadow->blurRadius, 6.0);
        EXPECT_EQ(stroke.shadow->color, NSColor::black());
    }
}

} // namespace
