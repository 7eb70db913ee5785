/*
 * Sends made-up mouse events, drags and drops to a small window and compares what the views heard,
 * in order. Views write to one shared journal, which the fixture clears before each test and which
 * tests clear again between steps. Around that, tests swap in a manual clock, scripted events, or
 * recorders for drags and the workspace, and those that leave a process-wide replacement behind
 * have to take it out again. The expected lists include entries a view passed on to its superview,
 * so a name can appear twice for one movement.
 */
#include <AppKit/NSApplication.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSDraggingSession.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSTrackingArea.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <AppKit/NSWorkspace.h>
#include <Foundation/RunLoop.h>
#include <Foundation/Timer.h>
#include <testing/ManualClock.h>
#include <testing/RecordingDrags.h>
#include <testing/RecordingWorkspace.h>
#include <testing/ScriptedEvents.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Type = NSEvent::EventType;
using Options = NSTrackingArea::Options;

// One list for all views, returned by reference so that views append to it and tests compare or
// clear it. It lives as long as the process, so entries would carry over between tests without the
// clear in SetUp.
std::vector<std::string>& journal() {
    static std::vector<std::string> entries;
    return entries;
}

// A view that tracks the pointer over its bounds and notes what it hears, then passes it on.
struct TrackingView : NSView {
    TrackingView(std::string name, NSRect frame) : NSView(frame), name(std::move(name)) {}
    // The area takes the bounds as they are at this call and has this view as its owner.
    void track() {
        addTrackingArea(std::make_shared<NSTrackingArea>(
            bounds(), Options{Options::mouseEnteredAndExited | Options::activeAlways},
            sharedAs<NSResponder>()));
    }
    // The entry is written before the event is passed on, so a view's own name comes ahead of its
    // superview's.
    void mouseEntered(const NSEvent& event) override {
        journal().push_back("enter " + name);
        NSView::mouseEntered(event);
    }
    void mouseExited(const NSEvent& event) override {
        journal().push_back("exit " + name);
        NSView::mouseExited(event);
    }
    void mouseDown(const NSEvent& event) override {
        journal().push_back("down " + name);
        // A handled press stops here. Only with the flag set does it go on to the superview,
        // unlike enter, exit and mouse-up, which are passed on in every case.
        if (!ignoresClicks)
            return;
        NSView::mouseDown(event);
    }
    void mouseUp(const NSEvent& event) override {
        journal().push_back("up " + name);
        NSView::mouseUp(event);
    }
    std::string name;
    bool ignoresClicks = false;
};

class EventTest : public ::testing::Test {
protected:
    // Builds content, row and button from the outside in, so both views are in the window before
    // they start tracking.
    void SetUp() override {
        journal().clear();
        window->setContentView(content);
        content->addSubview(row);
        row->addSubview(button);
        row->track();
        button->track();
    }
    // Runs even when an assertion ends a test early, so a manual clock never outlives the test
    // that installed it.
    void TearDown() override { platform::Clock::setCurrent(nullptr); }

    // The point is in window coordinates, not those of the view under it.
    void moveTo(CGFloat x, CGFloat y) {
        window->sendEvent(NSEvent::mouseEvent(Type::mouseMoved, {x, y}, {}, window));
    }

    std::shared_ptr<NSWindow> window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 300, 300));
    std::shared_ptr<NSView> content = std::make_shared<NSView>(NSMakeRect(0, 0, 300, 300));
    std::shared_ptr<TrackingView> row = std::make_shared<TrackingView>("row", NSMakeRect(0, 100, 300, 96));
    // The frame is relative to the row, which starts at y 100, so in the window the button covers
    // x 260 to 290 and y 110 to 140.
    std::shared_ptr<TrackingView> button =
        std::make_shared<TrackingView>("button", NSMakeRect(260, 10, 30, 30));
};

// The row is not left while the pointer is over its button. The fourth move therefore gives "exit
// button" and the "exit row" passed on from it, and only the last move gives the row's own exit.
TEST_F(EventTest, ThePointerCrossingNestedAreasEntersAndExitsEachAndEventsBubbleUp) {
    moveTo(50, 50);   // nowhere
    moveTo(50, 150);  // the row
    moveTo(270, 120); // its button, still in the row
    moveTo(50, 150);  // back to the row
    moveTo(50, 250);  // out
    // The button passes what it hears on to the row, its superview.
    EXPECT_EQ(journal(), (std::vector<std::string>{"enter row", "enter button", "enter row", "exit button",
                                                   "exit row", "exit row"}));
}

TEST_F(EventTest, AnAreaAddedUnderTheRestingPointerStartsInsideWithoutAnEntry) {
    moveTo(50, 150);
    journal().clear();
    // Covers the whole window, so the pointer is already inside when tracking starts. The next
    // move must then bring no entry, yet leaving must still bring an exit.
    auto late = std::make_shared<TrackingView>("late", NSMakeRect(0, 0, 300, 300));
    content->addSubview(late);
    late->track();
    moveTo(50, 160); // still inside everything
    EXPECT_TRUE(journal().empty());
    moveTo(350, 350);
    EXPECT_EQ(journal(), (std::vector<std::string>{"exit row", "exit late"}));

    // A view that enters the window under the pointer starts inside as well.
    moveTo(150, 150);
    journal().clear();
    auto moved = std::make_shared<TrackingView>("moved", NSMakeRect(100, 100, 100, 100));
    // Here the order is reversed: the area exists first and the view joins the window afterwards.
    moved->track(); // not in a window yet
    content->addSubview(moved);
    moveTo(151, 150);
    EXPECT_EQ(journal(), std::vector<std::string>{});
    // This point is outside the row and the moved view but within the late view, so two exits are
    // expected, not three.
    moveTo(10, 10);
    EXPECT_EQ(journal(), (std::vector<std::string>{"exit row", "exit moved"})); // still inside the late one
}

// No move is sent first, so the press itself brings the entries, and the release at (10, 10)
// brings the exits before the mouse-up. The first "exit row" is the row's own, the second is
// passed on by the button. The mouse-up still goes to the button, where the press began.
TEST_F(EventTest, AnIgnoredClickGoesToTheSuperviewAndTheMouseUpToTheViewThatGotTheDown) {
    button->ignoresClicks = true;
    window->sendEvent(NSEvent::mouseEvent(Type::leftMouseDown, {270, 120}, {}, window));
    window->sendEvent(NSEvent::mouseEvent(Type::leftMouseUp, {10, 10}, {}, window)); // released elsewhere
    EXPECT_EQ(journal(),
              (std::vector<std::string>{"enter row", "enter button", "enter row", "down button", "down row",
                                        "exit row", "exit button", "exit row", "up button", "up row"}));
}

TEST_F(EventTest, AClickOnAButtonSendsItsActionOnlyWhenReleasedInside) {
    struct Target : NSObject {
        int clicks = 0;
        void click(const std::shared_ptr<void>&) { ++clicks; }
    };
    auto target = std::make_shared<Target>();
    auto push = std::make_shared<NSButton>("OK");
    // Covers x 10 to 70 and y 10 to 30, so the release at (25, 15) is inside and the one at (200,
    // 15) is not. The second press counts no click but must still lose its highlight.
    push->setFrame(NSMakeRect(10, 10, 60, 20));
    push->setTarget(target, &Target::click, "click:");
    content->addSubview(push);
    window->sendEvent(NSEvent::mouseEvent(Type::leftMouseDown, {20, 20}, {}, window));
    EXPECT_TRUE(push->isHighlighted());
    window->sendEvent(NSEvent::mouseEvent(Type::leftMouseUp, {25, 15}, {}, window));
    window->sendEvent(NSEvent::mouseEvent(Type::leftMouseDown, {20, 20}, {}, window));
    window->sendEvent(NSEvent::mouseEvent(Type::leftMouseUp, {200, 15}, {}, window));
    EXPECT_EQ(target->clicks, 1);
    EXPECT_FALSE(push->isHighlighted());
}

TEST_F(EventTest, NextEventWaitsInTheEventTrackingModeUntilTheScriptedEventComes) {
    platform::testing::ManualClock::install();
    auto events = platform::testing::ScriptedEvents::install();
    // Read after the manual clock is in place, so the times below can be compared exactly.
    Date start = Date::now();
    events->post(NSEvent::mouseEvent(Type::leftMouseDragged, {1, 1}), 0.2);
    // The delay counts from the event before it: 0.2 and then 1.0 put this one at start + 1.2.
    events->post(NSEvent::mouseEvent(Type::leftMouseUp, {2, 2}, {}, nullptr, 1), 1.0);
    std::vector<std::string> fired;
    auto hold = Timer::make(start + 1.0, 0, false, [&](Timer&) { fired.push_back("hold"); });
    // Only a timer added to the event tracking mode can fire while nextEvent waits. This one is
    // due at 1.0, ahead of the mouse-up at 1.2.
    NSRunLoop::main().addTimer(hold, NSRunLoop::Mode::eventTracking);
    // Due at 0.5, well within the wait, but scheduled in the default mode, so it stays pending
    // until the run loop turns in that mode.
    Timer::scheduledTimer(0.5, false, [&](Timer&) { fired.push_back("default"); });

    auto up = window->nextEvent(NSEvent::EventTypeMask::leftMouseUp());
    ASSERT_TRUE(up);
    EXPECT_EQ(up->type(), Type::leftMouseUp); // the drag before it passed unseen
    EXPECT_EQ(up->locationInWindow(), (NSPoint{2, 2}));
    EXPECT_EQ(Date::now(), start + 1.2);
    EXPECT_EQ(fired, std::vector<std::string>{"hold"});
    EXPECT_FALSE(window->nextEvent(NSEvent::EventTypeMask::leftMouseUp())); // nothing more can come
    // Moves no time forward; it only lets the overdue default timer fire.
    platform::testing::advance(0);
    EXPECT_EQ(fired, (std::vector<std::string>{"hold", "default"}));
    // The event source is set for the whole process, so the scripted one is taken out for the
    // tests that follow.
    NSEvent::setEventSource(nullptr);
}

// Allows a move and nothing else, and keeps every end it is told of, so a drag reported as ended
// twice would show as a second element.
struct FileSource : NSDraggingSource {
    NSDragOperation draggingSessionSourceOperationMaskFor(NSDraggingSession&, NSDraggingContext) override {
        return {NSDragOperation::move};
    }
    void draggingSessionEndedAt(NSDraggingSession&, NSPoint, NSDragOperation operation) override {
        ended.push_back(operation);
    }
    std::vector<NSDragOperation> ended;
};

TEST_F(EventTest, DragsAreRecordedAndEndWhereTheDesktopEndsThem) {
    auto drags = platform::testing::RecordingDrags::install();
    auto source = std::make_shared<FileSource>();
    auto file = URL::fileURL("/tmp/video.mp4");
    auto icon = NSWorkspace::shared()->icon(file.path());
    EXPECT_EQ(icon->size(), (NSSize{32, 32}));
    EXPECT_EQ(icon->fileURL(), file);
    NSDraggingItem item(file);
    item.setDraggingFrame(NSMakeRect(-22, -12, 32, 32), icon);
    auto down = NSEvent::mouseEvent(Type::leftMouseDown, {10, 20}, {}, window);
    auto session = button->beginDraggingSession({item}, down, source);

    ASSERT_EQ(drags->drags().size(), 1u);
    EXPECT_EQ(drags->drags()[0].allowedOutside, NSDragOperation{NSDragOperation::move});
    EXPECT_EQ(session->view(), button);
    // Starting the session is what puts the file on the dragging pasteboard.
    EXPECT_EQ(NSURLFromPasteboard(*NSPasteboard::dragging()), file);
    drags->endLast({NSDragOperation::move});
    // A session ends once: this second end, with another operation, must not reach the source.
    drags->endLast({NSDragOperation::copy}); // ended already
    EXPECT_EQ(source->ended, std::vector<NSDragOperation>{{NSDragOperation::move}});
    // Takes the recorder out again, so later drags find no desktop.
    platform::DragDestinations::setCurrent(nullptr);
}

TEST_F(EventTest, WithoutADesktopADragEndsOnTheNextTurnWithNothingDone) {
    auto source = std::make_shared<FileSource>();
    button->beginDraggingSession({NSDraggingItem(std::string("text"))},
                                 NSEvent::mouseEvent(Type::leftMouseDown, {0, 0}), source);
    // The end must not arrive from within beginDraggingSession, as the caller does not hold the
    // session yet. It comes with the next turn of the run loop.
    EXPECT_TRUE(source->ended.empty());
    NSRunLoop::main().runPending();
    EXPECT_EQ(source->ended, std::vector<NSDragOperation>{{NSDragOperation::none}});
}

TEST_F(EventTest, ClicksReachViewsOfTheFrameViewOutsideTheContentView) {
    // A title-bar view: in the window's frame view, above a content view that leaves the top free.
    content->setFrame(NSMakeRect(0, 0, 300, 270));
    auto titleBarView = std::make_shared<TrackingView>("title", NSMakeRect(200, 275, 90, 20));
    ASSERT_TRUE(content->superview());
    // The title view becomes a sibling of the content view. It starts at y 275, above the
    // content's new top at 270, so no content view lies under the click.
    content->superview()->addSubview(titleBarView);
    EXPECT_EQ(titleBarView->window(), window);
    window->sendEvent(NSEvent::mouseEvent(Type::leftMouseDown, {210, 280}, {}, window));
    window->sendEvent(NSEvent::mouseEvent(Type::leftMouseUp, {210, 280}, {}, window));
    window->sendEvent(NSEvent::mouseEvent(Type::leftMouseDown, {270, 120}, {}, window));
    // The title view never called track, so it notes no entry. The press at (270, 120) shows that
    // the content below still gets its events.
    EXPECT_EQ(journal(), (std::vector<std::string>{"down title", "up title", "enter row", "enter button",
                                                   "enter row", "down button"}));

    // A new content view takes the old one's place in the frame view.
    auto other = std::make_shared<NSView>(NSMakeRect(0, 0, 50, 50));
    // Only the old content view is detached from its superview and window; the title view stays
    // where it was.
    window->setContentView(other);
    EXPECT_FALSE(content->superview());
    EXPECT_FALSE(content->window());
    EXPECT_EQ(other->window(), window);
    EXPECT_EQ(other->superview(), titleBarView->superview());
}

// A view that takes dropped text and notes each step of a drag over it.
struct DropView : NSView {
    using NSView::NSView;
    // Accepts only what has a string on the pasteboard. It also notes later moves within the view,
    // since nothing here overrides the update step.
    NSDragOperation draggingEntered(const NSDraggingInfo& info) override {
        journal().push_back("entered");
        return {info.draggingPasteboard()->string(NSPasteboard::PasteboardType::string)
                    ? NSDragOperation::copy
                    : NSDragOperation::none};
    }
    void draggingExited(const NSDraggingInfo&) override { journal().push_back("exited"); }
    bool performDragOperation(const NSDraggingInfo& info) override {
        journal().push_back(
            "perform " +
            info.draggingPasteboard()->string(NSPasteboard::PasteboardType::string).value_or(""));
        return true;
    }
    void concludeDragOperation(const NSDraggingInfo&) override { journal().push_back("conclude"); }
};

TEST_F(EventTest, ADragFromElsewhereReachesTheViewRegisteredForWhatItCarries) {
    auto target = std::make_shared<DropView>(NSMakeRect(0, 0, 100, 100));
    content->addSubview(target);
    auto inner = std::make_shared<NSView>(NSMakeRect(10, 10, 20, 20)); // not registered: the drag goes up
    target->addSubview(inner);
    auto text = NSPasteboard::withUniqueName();
    text->clearContents();
    text->setString("https://example.com/a", NSPasteboard::PasteboardType::string);

    // Neither view has registered a type yet, so the drag finds no taker, and DropView is not even
    // asked.
    platform::IncomingDrag unregistered(text);
    EXPECT_EQ(unregistered.moveTo(window, {20, 20}), NSDragOperation{});
    EXPECT_FALSE(unregistered.drop());
    EXPECT_TRUE(journal().empty());

    target->registerForDraggedTypes({NSPasteboard::PasteboardType::string});
    platform::IncomingDrag drag(text);
    // The point lies in the inner view, which covers 10 to 30 both ways. That view is not
    // registered, so the drag goes to its superview.
    EXPECT_EQ(drag.moveTo(window, {20, 20}), NSDragOperation{NSDragOperation::copy});
    EXPECT_EQ(drag.moveTo(window, {50, 50}), NSDragOperation{NSDragOperation::copy}); // updated
    drag.moveTo(window, {250, 250});                                                  // left the view
    drag.moveTo(window, {50, 50});
    EXPECT_TRUE(drag.drop());
    // The second "entered" is the update at (50, 50), the third a real return after leaving. A
    // successful drop calls perform and then conclude, with no exit.
    EXPECT_EQ(journal(), (std::vector<std::string>{"entered", "entered", "exited", "entered",
                                                   "perform https://example.com/a", "conclude"}));

    // What the view refuses, or what the source does not allow, is not dropped.
    journal().clear();
    auto image = NSPasteboard::withUniqueName();
    image->clearContents();
    image->setData(Data{1, 2, 3}, NSPasteboard::PasteboardType{"public.png"});
    // With the image type registered the view is asked, so the refusal below is its own answer and
    // not a lack of registration.
    target->registerForDraggedTypes(
        {NSPasteboard::PasteboardType::string, NSPasteboard::PasteboardType{"public.png"}});
    platform::IncomingDrag refused(image);
    EXPECT_EQ(refused.moveTo(window, {50, 50}), NSDragOperation{});
    EXPECT_FALSE(refused.drop());
    // The view answers copy but the source allows only link. They share no operation, so the drop
    // fails and the view hears an exit instead of a perform.
    platform::IncomingDrag linkOnly(text, {NSDragOperation::link});
    linkOnly.moveTo(window, {50, 50});
    EXPECT_FALSE(linkOnly.drop());
    EXPECT_EQ(journal(), (std::vector<std::string>{"entered", "exited", "entered", "exited"}));
}

TEST(WorkspaceFileViewer, ActivatingTheViewerRevealsEachFile) {
    // The web address has no path on disk to show, so only "/" is expected among the revealed
    // paths.
    auto workspace = platform::testing::RecordingWorkspace::install();
    NSWorkspace::shared()->activateFileViewerSelecting(
        {URL::fileURL("/"), *URL::fromString("https://example.com/x")});
    EXPECT_EQ(workspace->revealedPaths(), std::vector<std::string>{"/"});
}

} // namespace
