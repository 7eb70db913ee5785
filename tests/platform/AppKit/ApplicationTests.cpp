/*
 * Drives the shared application object through launch, activation, reopening, termination and
 * modal runs, and compares what was heard with an expected list. The delegate appends one string
 * per callback, and the fixture's notification observer writes to the same list, so one comparison
 * checks the order across both channels. Calls that block, such as a run or a modal run, are ended
 * by work queued on the main dispatch queue beforehand. The tests act on the process-wide NSApp(),
 * so activation, window order and an installed clock are shared state that a test has to set or
 * put back itself.
 */
#include <AppKit/NSApplication.h>
#include <AppKit/NSPanel.h>
#include <AppKit/NSWindow.h>

#include <Foundation/DispatchQueue.h>
#include <Foundation/RunLoop.h>
#include <Foundation/Timer.h>
#include <testing/ManualClock.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Turns callbacks into strings in the order they arrive. The answers it gives are fields, so a
// test can script them before it triggers the call.
struct RecordingDelegate : NSApplicationDelegate {
    std::vector<std::string> events;
    std::vector<NSApplication::TerminateReply> replies; // used in order; terminateNow after
    void applicationWillFinishLaunching(const NSNotification&) override { events.push_back("willFinish"); }
    void applicationDidFinishLaunching(const NSNotification&) override {
        // The active state is read at the moment of the callback, which lets a test tell
        // activation before this point from activation after it.
        events.push_back(std::string("didFinish active=") + (NSApp()->isActive() ? "yes" : "no"));
    }
    void applicationDidBecomeActive(const NSNotification&) override { events.push_back("active"); }
    void applicationDidResignActive(const NSNotification&) override { events.push_back("inactive"); }
    NSApplication::TerminateReply applicationShouldTerminate(NSApplication&) override {
        events.push_back("shouldTerminate");
        // An empty queue answers terminateNow, so a test lists only the replies that differ. With
        // one terminateCancel queued, the first question is refused and the second ends the
        // application.
        if (replies.empty())
            return NSApplication::TerminateReply::terminateNow;
        auto reply = replies.front();
        replies.erase(replies.begin());
        return reply;
    }
    void applicationWillTerminate(const NSNotification& n) override {
        events.push_back("willTerminate " + n.name);
    }
    bool handlesReopen = true;
    bool applicationShouldHandleReopen(NSApplication&, bool hasVisibleWindows) override {
        events.push_back(std::string("reopen visible=") + (hasVisibleWindows ? "yes" : "no"));
        return handlesReopen;
    }
    bool applicationOpenUntitledFile(NSApplication&) override {
        events.push_back("untitled");
        return true;
    }
};

class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        NSApp()->setDelegate(delegate);
        // The entry goes into the delegate's own list. The termination tests look for it as soon
        // as terminate returns, without running the loop, so they rely on delivery during the
        // post.
        observation = NotificationCenter::defaultCenter().addObserver(
            NSApplication::willTerminateNotification, nullptr, nullptr,
            [this](const NSNotification&) { delegate->events.push_back("notification"); });
    }
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<void> observation;
};

using Events = std::vector<std::string>;

TEST_F(ApplicationTest, ReopeningActivatesAndOpensAnUntitledDocumentOnlyWithoutVisibleWindows) {
    struct Case {
        bool windowShown;
        bool handles;
        Events events;
    };
    // With the delegate answering true, the untitled document opens only when no window shows.
    // Answering false stops it even then, but activation still comes first.
    std::vector<Case> cases{
        {false, true, {"active", "reopen visible=no", "untitled"}},
        {true, true, {"active", "reopen visible=yes"}},
        {false, false, {"active", "reopen visible=no"}},
    };
    auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 200, 100));
    for (const auto& c : cases) {
        // Deactivating comes before clearing so that its "inactive" entry is dropped. It also
        // makes every reopen start from an inactive application; otherwise the later cases would
        // record no "active".
        NSApp()->deactivate();
        delegate->events.clear();
        delegate->handlesReopen = c.handles;
        // The window is shared by the cases, so each one sets its visibility explicitly. The third
        // must hide what the second showed.
        if (c.windowShown)
            window->makeKeyAndOrderFront();
        else
            window->orderOut();
        NSApp()->reopen();
        EXPECT_EQ(delegate->events, c.events);
        EXPECT_TRUE(NSApp()->isActive());
    }
}

TEST_F(ApplicationTest, TerminateNowTellsDelegateThenObservers) {
    NSApp()->terminate(nullptr);
    EXPECT_EQ(
        delegate->events,
        (Events{"shouldTerminate", "willTerminate NSApplicationWillTerminateNotification", "notification"}));
    EXPECT_TRUE(NSApp()->hasTerminated());
    NSApp()->terminate(nullptr);
    EXPECT_EQ(delegate->events.size(), 3u) << "a terminated application asks nothing more";
}

TEST_F(ApplicationTest, TerminateCancelLeavesApplicationRunningAndAsksAgainNextTime) {
    // One question is refused, then the queue is empty. The second terminate therefore adds three
    // entries to the first one's single entry, which gives the 4 checked below.
    delegate->replies = {NSApplication::TerminateReply::terminateCancel};
    NSApp()->terminate(nullptr);
    EXPECT_EQ(delegate->events, (Events{"shouldTerminate"}));
    EXPECT_FALSE(NSApp()->hasTerminated());
    NSApp()->terminate(nullptr);
    EXPECT_TRUE(NSApp()->hasTerminated());
    EXPECT_EQ(delegate->events.size(), 4u);
}

TEST_F(ApplicationTest, TerminateLaterWaitsForTheReply) {
    // One reply for each question that is really asked. If the ignored second terminate took one,
    // the queue would be empty at the third call and the application would end at once instead of
    // waiting.
    delegate->replies = {NSApplication::TerminateReply::terminateLater,
                         NSApplication::TerminateReply::terminateLater};
    NSApp()->terminate(nullptr);
    NSApp()->terminate(nullptr); // ignored while the answer is pending
    EXPECT_EQ(delegate->events, (Events{"shouldTerminate"}));

    // A refusal also closes the pending question, which is why the next terminate asks the
    // delegate again.
    NSApp()->replyToApplicationShouldTerminate(false);
    EXPECT_FALSE(NSApp()->hasTerminated());

    NSApp()->terminate(nullptr);
    // The reply is only queued here. It arrives while runPending works through the main queue, so
    // termination completes outside the terminate call that asked for it.
    DispatchQueue::main().async([] { NSApp()->replyToApplicationShouldTerminate(true); });
    NSRunLoop::main().runPending();
    EXPECT_TRUE(NSApp()->hasTerminated());
    EXPECT_EQ(delegate->events,
              (Events{"shouldTerminate", "shouldTerminate",
                      "willTerminate NSApplicationWillTerminateNotification", "notification"}));
}

TEST_F(ApplicationTest, TerminationStopsRun) {
    // Queued before run because run does not return until something ends it.
    DispatchQueue::main().async([] { NSApp()->terminate(nullptr); });
    NSApp()->run();
    EXPECT_TRUE(NSApp()->hasTerminated());
    EXPECT_FALSE(NSApp()->isRunning());
}

TEST_F(ApplicationTest, LaunchActivatesRegularApplicationBeforeDidFinish) {
    NSApp()->finishLaunching();
    EXPECT_EQ(delegate->events, (Events{"willFinish", "active", "didFinish active=yes"}));
    // Of these three calls only the first two change the state, so the list grows by "inactive"
    // and one "active". Activating an active application reports nothing.
    NSApp()->deactivate();
    NSApp()->activate(true);
    NSApp()->activate(true);
    EXPECT_EQ(delegate->events,
              (Events{"willFinish", "active", "didFinish active=yes", "inactive", "active"}));

    // Prohibiting activation takes away the active state already held, and later requests are
    // refused even when forced.
    NSApp()->setActivationPolicy(NSApplication::ActivationPolicy::prohibited);
    EXPECT_FALSE(NSApp()->isActive());
    NSApp()->activate(true);
    EXPECT_FALSE(NSApp()->isActive());
}

TEST(ModalRunTest, NestedRunsReturnTheirOwnCodes) {
    auto outer = std::make_shared<NSWindow>();
    auto inner = std::make_shared<NSWindow>();
    std::vector<std::string> order;
    // This block runs inside the outer modal loop. It queues the block that stops the inner run
    // before starting that run, since runModal blocks. Code 7 ends only the inner run; abortModal
    // then ends the outer one, so "inner 7" is recorded before the outer result.
    DispatchQueue::main().async([&] {
        EXPECT_EQ(NSApp()->modalWindow(), outer);
        DispatchQueue::main().async([&] {
            EXPECT_EQ(NSApp()->modalDepth(), 2u);
            NSApp()->stopModal(7);
        });
        order.push_back("inner " + std::to_string(NSApp()->runModal(inner)));
        EXPECT_FALSE(inner->isVisible());
        NSApp()->abortModal();
    });
    order.push_back("outer " + std::to_string(NSApp()->runModal(outer)));
    EXPECT_EQ(order, (std::vector<std::string>{"inner 7", "outer " + std::to_string(NSModalResponseAbort)}));
    EXPECT_EQ(NSApp()->modalDepth(), 0u);

    // Stopping without a code yields the standard stop response. The outer window serves again, so
    // an aborted run leaves it usable.
    DispatchQueue::main().async([] { NSApp()->stopModal(); });
    EXPECT_EQ(NSApp()->runModal(outer), NSModalResponseStop);
}

TEST(ModalRunTest, OnlyTimersOfTheModalPanelModeFireWhileAModalWindowRuns) {
    auto clock = platform::testing::ManualClock::install();
    std::vector<std::string> fired;
    // Due at 0.1, before the panel timer at 0.2, yet it must stay silent during the modal run
    // because it is not in the modal panel mode.
    auto plain = Timer::scheduledTimer(0.1, false, [&](Timer&) { fired.push_back("default"); });
    auto panel = Timer::make(Date::now() + 0.2, 0, false, [&](Timer&) {
        fired.push_back("modal panel");
        NSApp()->stopModal(3);
    });
    NSRunLoop::main().addTimer(panel, NSRunLoop::Mode::modalPanel);

    EXPECT_EQ(NSApp()->runModal(std::make_shared<NSWindow>()), 3);
    EXPECT_EQ(fired, std::vector<std::string>{"modal panel"});
    // No time is added. The default timer is already overdue, and fires once the loop runs in its
    // ordinary mode again.
    platform::testing::advance(0);
    EXPECT_EQ(fired, (std::vector<std::string>{"modal panel", "default"}));
    // The current clock is process-wide, so the manual one is taken out before other tests run.
    platform::Clock::setCurrent(nullptr);
}

} // namespace

TEST(ApplicationWindowsTest, PanelsPopoversAndSheetsBecomeKeyWithoutTakingTheMainWindow) {
    auto main = std::make_shared<NSWindow>(NSMakeRect(0, 0, 400, 300));
    main->makeKeyAndOrderFront();
    EXPECT_EQ(NSApp()->mainWindow(), main);

    // Both this window and the panel can take the keyboard but not the main role: one by an
    // explicit setting, the other by being a panel.
    auto popoverWindow = std::make_shared<NSWindow>(NSMakeRect(0, 0, 100, 50));
    popoverWindow->setCanBecomeMainWindow(false);
    popoverWindow->makeKeyAndOrderFront();
    auto panel = std::make_shared<NSPanel>(NSMakeRect(0, 0, 100, 50), NSWindowStyleMask{},
                                           NSBackingStoreType{}, false);
    panel->makeKeyAndOrderFront();
    EXPECT_EQ(NSApp()->keyWindow(), panel);
    EXPECT_EQ(NSApp()->mainWindow(), main);

    auto other = std::make_shared<NSWindow>(NSMakeRect(0, 0, 400, 300));
    other->makeKeyAndOrderFront();
    EXPECT_EQ(NSApp()->mainWindow(), other);
    // Panel and popover window now stand in front of the first window, but both are passed over
    // when the main role is handed on. Once the first window goes too, nothing is main although
    // those two still show.
    other->orderOut();
    EXPECT_EQ(NSApp()->mainWindow(), main) << "the frontmost window left that can be main";
    main->orderOut();
    EXPECT_EQ(NSApp()->mainWindow(), nullptr);
    panel->orderOut();
    popoverWindow->orderOut();
}
