/*
 * Checks two things a window does for others: carrying a view controller as a sheet, and following
 * the pointer in a drag. The sheet test presents, presents again and dismisses, looking at both
 * the window and the controllers each time. The drag test queues its mouse events first, because
 * performDrag takes them until the button is released.
 */
#include <AppKit/NSApplication.h>
#include <AppKit/NSViewController.h>
#include <AppKit/NSWindow.h>
#include <Foundation/RunLoop.h>

#include <testing/ScriptedEvents.h>

#include <gtest/gtest.h>

namespace {

TEST(Presentation, AControllerPresentedAsASheetHangsOnThePresentersWindowUntilDismissed) {
    auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 600, 400));
    auto pane = std::make_shared<NSViewController>();
    window->setContentViewController(pane);
    window->makeKeyAndOrderFront();
    auto browser = std::make_shared<NSViewController>();
    // The view's size becomes the size of the sheet.
    browser->setView(std::make_shared<NSView>(NSMakeRect(0, 0, 500, 300)));

    pane->presentAsSheet(browser);
    ASSERT_TRUE(window->attachedSheet());
    EXPECT_EQ(window->attachedSheet()->contentViewController(), browser);
    EXPECT_EQ(window->attachedSheet()->frame().size, (NSSize{500, 300}));
    EXPECT_EQ(browser->presentingViewController(), pane);
    EXPECT_EQ(pane->presentedViewControllers(), (std::vector<std::shared_ptr<NSViewController>>{browser}));
    pane->presentAsSheet(browser); // already presented: nothing more
    EXPECT_EQ(window->sheets().size(), 1u);

    pane->dismiss(browser);
    // Lets work left on the run loop finish before the sheet and both controllers' links are
    // checked.
    NSRunLoop::main().runPending();
    EXPECT_FALSE(window->attachedSheet());
    EXPECT_FALSE(browser->presentingViewController());
    EXPECT_TRUE(pane->presentedViewControllers().empty());
}

TEST(Presentation, ADraggedWindowKeepsTheGrabbedPointUnderThePointer) {
    using Type = NSEvent::EventType;
    auto window = std::make_shared<NSWindow>(NSMakeRect(100, 100, 400, 300));
    auto events = platform::testing::ScriptedEvents::install();
    // Each drag is where the pointer is in the window before the window follows it.
    events->post(NSEvent::mouseEvent(Type::leftMouseDragged, {30, 15}, {}, window), 0.1);
    // The window was grabbed at (10, 10). The first drag at (30, 15) moves it by (20, 5) to (120,
    // 105); this one is off by (5, -5) and brings it to (125, 100).
    events->post(NSEvent::mouseEvent(Type::leftMouseDragged, {15, 5}, {}, window), 0.1);
    events->post(NSEvent::mouseEvent(Type::leftMouseUp, {10, 10}, {}, window), 0.1);
    // Would move the window by another (80, 80) if the drag did not end at the release before it.
    events->post(NSEvent::mouseEvent(Type::leftMouseDragged, {90, 90}, {}, window), 0.1);
    window->performDrag(NSEvent::mouseEvent(Type::leftMouseDown, {10, 10}, {}, window));
    EXPECT_EQ(window->frame(), NSMakeRect(125, 100, 400, 300));
    EXPECT_EQ(events->pendingCount(), 1u); // the drag after the release is not the window's
}

} // namespace
