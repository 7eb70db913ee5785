// Panels, the one screen, and windows that reopen where they were.
#include <AppKit/NSPanel.h>
#include <AppKit/NSScreen.h>
#include <Foundation/UserDefaults.h>

#include <gtest/gtest.h>

namespace {

// Builds a titled utility panel, whose two style bits are 1 and 16 and give the mask 17 checked
// below.
std::shared_ptr<NSPanel> makePanel(NSRect rect) {
    return std::make_shared<NSPanel>(rect, NSWindowStyleMaskTitled | NSWindowStyleMaskUtilityWindow,
                                     NSBackingStoreType::buffered, false);
}

} // namespace

TEST(PanelTest, TheMainScreenIsTheOnlyScreenAndKeepsItsMenuBarOutOfTheVisibleFrame) {
    auto screen = NSScreen::main();
    ASSERT_TRUE(screen);
    EXPECT_EQ(NSScreen::screens(), (std::vector<std::shared_ptr<NSScreen>>{screen}));
    EXPECT_GT(screen->frame().width(), 0);
    // The menu bar takes its height from the visible frame, so this must be strictly less.
    EXPECT_LT(screen->visibleFrame().height(), screen->frame().height());
    EXPECT_EQ(makePanel(NSMakeRect(1, 2, 3, 4))->styleMask(), 17u);
}

TEST(PanelTest, AnAutosavedFrameIsTakenByTheNextWindowOfThatNameAndFollowsEveryChange) {
    auto first = makePanel(NSMakeRect(10, 20, 260, 480));
    EXPECT_TRUE(first->setFrameAutosaveName("panel"));
    EXPECT_EQ(first->frame(), NSMakeRect(10, 20, 260, 480)); // nothing saved yet
    // No call to save follows: with a name set, changing the frame is enough to store it.
    first->setFrame(NSMakeRect(100, 200, 300, 500));

    // One name, one window.
    auto rival = makePanel(NSMakeRect(0, 0, 50, 50));
    // The name is refused while the first panel lives, and a refused window keeps its own frame.
    EXPECT_FALSE(rival->setFrameAutosaveName("panel"));
    EXPECT_EQ(rival->frame(), NSMakeRect(0, 0, 50, 50));

    // Frees the name, while the stored frame outlives the window. The next panel gives up its own
    // position and size for (100, 200, 300, 500).
    first.reset();
    auto next = makePanel(NSMakeRect(0, 0, 260, 480));
    EXPECT_TRUE(next->setFrameAutosaveName("panel"));
    EXPECT_EQ(next->frame(), NSMakeRect(100, 200, 300, 500));
}

TEST(PanelTest, AFrameSavedInAnUnreadableFormIsIgnored) {
    // In turn: no numbers, one number too few, a width of zero, and text after four good numbers.
    for (const char* saved : {"garbage", "1 2 3", "1 2 0 4", "1 2 3 4 extra"}) {
        SCOPED_TRACE(saved);
        // The key is "NSWindow Frame " followed by the autosave name, and must be filled before
        // the panel takes that name.
        UserDefaults::standard()->set(PropertyListValue(std::string(saved)), "NSWindow Frame damaged");
        auto panel = makePanel(NSMakeRect(5, 6, 7, 8));
        // The name is accepted although its stored value is not. Each round's panel ends with the
        // loop body, which frees the name for the next.
        EXPECT_TRUE(panel->setFrameAutosaveName("damaged"));
        EXPECT_EQ(panel->frame(), NSMakeRect(5, 6, 7, 8));
    }
}
