#include <ui/guided_extraction/UGEGradientView.h>

#include <AppKit/NSGraphicsContext.h>
#include <QXCoreUI/NSColor+QXCoreUI.h>

#include <gtest/gtest.h>

namespace {

class FlippedView : public NSView {
public:
    using NSView::NSView;
    bool isFlipped() const override { return true; }
};

std::vector<NSDrawingCommand> gradients(const std::vector<NSDrawingCommand>& list) {
    std::vector<NSDrawingCommand> found;
    for (const auto& command : list)
        if (command.kind == NSDrawingCommand::Kind::gradient)
            found.push_back(command);
    return found;
}

} // namespace

// The accent colour sits at the top and its darker form at the bottom, in either orientation
// of what the view is drawn into.
TEST(GradientViewTest, FillsTheBoundsFromTheAccentAtTheTopToTheDarkerAccent) {
    for (bool flippedParent : {false, true}) {
        SCOPED_TRACE(flippedParent ? "in a flipped view" : "in an unflipped view");
        std::shared_ptr<NSView> parent = flippedParent
                                             ? std::make_shared<FlippedView>(NSMakeRect(0, 0, 300, 100))
                                             : std::make_shared<NSView>(NSMakeRect(0, 0, 300, 100));
        auto view = std::make_shared<UGEGradientView>(NSMakeRect(10, 20, 200, 40));
        parent->addSubview(view);

        auto list = gradients(parent->recordDisplay());
        ASSERT_EQ(list.size(), 1u);
        const auto& fill = list.front();
        EXPECT_EQ(fill.rect, NSMakeRect(10, 20, 200, 40)); // the frame, in either orientation
        const auto accent = NSColor::named("AccentColor");
        EXPECT_EQ(fill.gradientColors, (std::vector{accent, darkerColor(accent, 0.2)}));
        // From the first colour to the last: downwards on screen.
        EXPECT_EQ(fill.gradientAngle, flippedParent ? 90 : -90);
    }
}

TEST(GradientViewTest, DarkerMovesEachComponentTowardsBlackKeepingTheOpacity) {
    auto darker = darkerColor(NSColor::sRGB(0.5, 1, 0, 0.6), 0.2);
    EXPECT_DOUBLE_EQ(darker.redComponent, 0.4);
    EXPECT_DOUBLE_EQ(darker.greenComponent, 0.8);
    EXPECT_DOUBLE_EQ(darker.blueComponent, 0);
    EXPECT_DOUBLE_EQ(darker.alphaComponent, 0.6);
}
