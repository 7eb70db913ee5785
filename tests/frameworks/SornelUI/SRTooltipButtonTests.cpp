/*
 * Drives a tooltip button with synthetic mouse events in a window and inspects what it records
 * when drawn. A background view behind the button keeps a running count of entries and exits,
 * which shows whether the button forwards its own events up to its superview. The drawing test
 * needs no window, since it reads the recorded display list.
 */
#include <SornelUI/SRTooltipButton.h>

#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSTrackingArea.h>
#include <AppKit/NSWindow.h>

#include <gtest/gtest.h>

namespace {

using Type = NSEvent::EventType;

// Counts the entries it hears, its own and its buttons', as a row's background does.
struct Background : NSView {
    using NSView::NSView;
    int inside = 0;
    std::vector<int> counts;
    void updateTrackingAreas() override {
        // An area is made once, and only when the view is in a window. The null check keeps
        // repeated calls from adding a second area, which would double the counts.
        if (!area && window()) {
            using Options = NSTrackingArea::Options;
            area = std::make_shared<NSTrackingArea>(
                bounds(), Options{Options::mouseEnteredAndExited | Options::activeAlways},
                sharedAs<NSResponder>());
            addTrackingArea(area);
        }
    }
    void mouseEntered(const NSEvent&) override { counts.push_back(++inside); }
    void mouseExited(const NSEvent&) override { counts.push_back(--inside); }
    std::shared_ptr<NSTrackingArea> area;
};

TEST(SRTooltipButton, ShowsItsTooltipWhileThePointerRestsOnItAndPassesEntriesOn) {
    auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 300, 100));
    auto background = std::make_shared<Background>(NSMakeRect(0, 0, 300, 100));
    auto button = std::make_shared<SRTooltipButton>();
    button->setFrame(NSMakeRect(250, 10, 30, 30));
    button->setUserTooltip("Pause");
    background->addSubview(button);
    window->setContentView(background);
    auto move = [&](CGFloat x, CGFloat y) {
        window->sendEvent(NSEvent::mouseEvent(Type::mouseMoved, {x, y}, {}, window));
    };
    move(10, 50);
    move(260, 20);
    EXPECT_TRUE(button->isShowingTooltip());
    move(10, 50);
    EXPECT_FALSE(button->isShowingTooltip());
    // The window is 100 high, so y = 150 leaves it altogether. The counts read 1 on entering the
    // background, 2 on entering the button, 1 on leaving the button and 0 here.
    move(10, 150);
    EXPECT_EQ(background->counts, (std::vector<int>{1, 2, 1, 0}));

    button->setFrameSize({40, 30}); // a new area under the pointer? The pointer is outside: nothing to tell
    // Resizing must replace the tracking area instead of adding another, or later moves would be
    // reported twice.
    EXPECT_EQ(button->trackingAreas().size(), 1u);
}

TEST(SRTooltipButton, DrawsItsImageAtTheTintsOpacity) {
    auto button = std::make_shared<SRTooltipButton>();
    button->setFrame(NSMakeRect(0, 0, 20, 20));
    button->setImage(NSImage::imageWithSystemSymbolName("xmark.circle", "Stop"));
    button->setImagePosition(NSButton::ImagePosition::imageOnly);
    button->setTintAlpha(0.6);
    button->setAlphaValue(0.5);
    auto list = button->recordDisplay();
    ASSERT_EQ(list.size(), 1u);
    // The tint's alpha and the view's alpha multiply: 0.6 * 0.5 = 0.3.
    EXPECT_DOUBLE_EQ(list[0].opacity, 0.3);
}

} // namespace
