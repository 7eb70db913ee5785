/*
 * Checks that recorded drawing commands carry the state in force when they were made: the shadow
 * of the graphics state in one test, the alpha of a view in the other. A block or a view tree is
 * recorded into a list, and each test picks its own commands out of that list before comparing.
 */
#include <AppKit/NSBezierPath.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSShadow.h>
#include <AppKit/NSView.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using Kind = NSDrawingCommand::Kind;

class FilledView final : public NSView {
public:
    using NSView::NSView;
    // Gives the display something to record with this view as its source.
    void draw(NSRect) override { NSRectFill(bounds()); }
};

TEST(DrawingState, AShadowSetInTheGraphicsStateGoesWithWhatIsDrawnUntilTheStateIsRestored) {
    auto list = NSRecordDrawing({100, 16}, true, [] {
        NSGraphicsContext::saveGraphicsState();
        NSShadow shadow;
        shadow.setShadowColor(NSColor::black());
        shadow.setShadowOffset({0, 3});
        shadow.setShadowBlurRadius(6);
        shadow.set();
        auto oval = NSBezierPath::bezierPathWithOvalInRect(NSMakeRect(0, 17, 100, 16));
        oval->setLineWidth(0);
        oval->stroke();
        NSGraphicsContext::restoreGraphicsState();
        NSRectFill(NSMakeRect(0, 0, 10, 10));
    });
    std::vector<NSDrawingCommand> drawn;
    // Other kinds of command may be in the list, so only strokes and fills are kept and the
    // indexes below mean oval, then rectangle.
    for (const auto& c : list)
        if (c.kind == Kind::stroke || c.kind == Kind::fill)
            drawn.push_back(c);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].shape, NSDrawingCommand::Shape::oval);
    EXPECT_EQ(drawn[0].rect, NSMakeRect(0, 17, 100, 16));
    EXPECT_EQ(drawn[0].lineWidth, 0);
    EXPECT_EQ(drawn[0].shadow, (NSDrawingCommand::Shadow{NSColor::black(), {0, 3}, 6}));
    EXPECT_FALSE(drawn[1].shadow);
}

TEST(DrawingState, AlphaIsKeptAsSetAndDrawnWithinZeroAndOne) {
    struct Case {
        CGFloat alpha;
        bool drawn;
        CGFloat opacity;
    };
    // The getter returns the value as set, even -1 or 1.5. Only drawing limits it: 1.5 is recorded
    // as opacity 1, and 0 or less records no command for the view.
    for (auto c : {Case{-1.0, false, 0}, Case{0, false, 0}, Case{0.5, true, 0.5}, Case{1.5, true, 1.0}}) {
        auto view = std::make_shared<NSView>(NSMakeRect(0, 0, 10, 10));
        auto layered = std::make_shared<FilledView>(NSMakeRect(0, 0, 10, 10));
        view->addSubview(layered);
        layered->setAlphaValue(c.alpha);
        EXPECT_EQ(layered->alphaValue(), c.alpha);
        auto list = view->recordDisplay();
        std::vector<CGFloat> opacities;
        // The superview may record commands too, so they are told apart by source.
        for (const auto& command : list)
            if (command.source == layered.get())
                opacities.push_back(command.opacity);
        EXPECT_EQ(!opacities.empty(), c.drawn) << c.alpha;
        for (auto opacity : opacities)
            EXPECT_DOUBLE_EQ(opacity, c.opacity) << c.alpha;
    }
}

} // namespace
