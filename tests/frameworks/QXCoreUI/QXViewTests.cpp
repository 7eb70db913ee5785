/*
 * Checks view animations, constraint helpers and drawing without a real display or real time. A
 * manual clock replaces the current one, so an animation moves when a test calls advance and its
 * state can be read at exact moments. Started animations are also recorded per view, which lets
 * tests see runs that were interrupted. Drawing is checked through lists of recorded commands
 * instead of pixels.
 */
#include <QXCoreUI/NSView+QXCoreUI.h>
#include <QXCoreUI/QXStringDrawing.h>
#include <QXCoreUI/QXView.h>
#include <QXCoreUI/QXViewAnimation.h>

#include <AppKit/NSAnimationContext.h>
#include <AppKit/NSGlassEffectView.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSTextField.h>
#include <Foundation/RunLoop.h>
#include <QuartzCore/CALayer.h>
#include <testing/ManualClock.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::testing::advance;

class QXViewTest : public ::testing::Test {
protected:
    // The current clock is shared by the process, so it is reset to keep later tests from running
    // on this fixture's clock.
    void TearDown() override { platform::Clock::setCurrent(nullptr); }
    // Installed while the fixture is built, before any test body can start an animation.
    std::shared_ptr<platform::testing::ManualClock> clock = platform::testing::ManualClock::install();
};

TEST_F(QXViewTest, FadesReachTheirEndStateAndCompletionOnTheClock) {
    auto view = std::make_shared<NSView>();
    view->setHidden(true);
    std::vector<std::string> done;
    animation(*view).showWithFadeIn([&] { done.push_back("shown"); });
    // The view is unhidden at the start and the fade happens in its opacity, from 0 to 1; a view
    // that stayed hidden would show none of it.
    EXPECT_FALSE(view->isHidden());
    auto running = NSAnimationContext::runningAnimations(view.get());
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(std::get<CGFloat>(running[0].fromValue), 0);
    EXPECT_EQ(std::get<CGFloat>(running[0].toValue), 1);
    // Nothing is reported after 0.2, and the completion has run after 0.2 + 0.05 = 0.25, so the
    // fade ends within that last step.
    advance(0.2);
    EXPECT_TRUE(done.empty());
    advance(0.05);
    EXPECT_EQ(done, std::vector<std::string>{"shown"});

    animation(*view).hideWithFadeOut([&] { done.push_back("hidden"); });
    EXPECT_FALSE(view->isHidden()); // until the fade ends
    advance(0.25);
    EXPECT_TRUE(view->isHidden());
    EXPECT_EQ(view->alphaValue(), 0);
    EXPECT_EQ(done.back(), "hidden");

    // A view faded in again before its fade out ended stays shown.
    animation(*view).showWithFadeIn();
    animation(*view).hideWithFadeOut();
    animation(*view).showWithFadeIn();
    // This goes past the end of all three fades. If the interrupted fade out still finished its
    // work, it would hide the view here.
    advance(1);
    EXPECT_FALSE(view->isHidden());
    std::vector<std::string> names;
    for (auto& run : recordedAnimations(*view))
        names.push_back(run.name);
    // A run is recorded when it starts, so interrupted ones are listed too. The first two names
    // come from the beginning of this test.
    EXPECT_EQ(names, (std::vector<std::string>{"fadeIn", "fadeOut", "fadeIn", "fadeOut", "fadeIn"}));
}

TEST_F(QXViewTest, PulsatingGoesOnUntilStoppedAndEndsWithTheView) {
    auto label = std::make_shared<NSView>();
    animation(*label).startPulsating();
    animation(*label).startPulsating(); // once is enough
    EXPECT_TRUE(animation(*label).isPulsating());
    // Half a pulse takes 0.5: opacity falls from 1 to 0.35 and is back at 1 after another 0.5. The
    // third step leaves it low again, so the 1 read after stopPulsating was restored by the stop.
    advance(0.5);
    EXPECT_EQ(label->alphaValue(), 0.35);
    advance(0.5);
    EXPECT_EQ(label->alphaValue(), 1);
    advance(0.5);
    animation(*label).stopPulsating();
    EXPECT_FALSE(animation(*label).isPulsating());
    EXPECT_EQ(label->alphaValue(), 1);
    // The second start during a running pulse left no record of its own.
    EXPECT_EQ(recordedAnimations(*label).size(), 1u);

    animation(*label).startPulsating();
    std::weak_ptr<NSView> released = label;
    label.reset();
    EXPECT_TRUE(released.expired()); // the pulse does not keep it
    advance(1);
    // The pulse must not leave a timer behind once its view is gone, so the main run loop has
    // nothing scheduled.
    EXPECT_FALSE(NSRunLoop::main().nextTimerDate());
}

TEST_F(QXViewTest, AViewKeepsOnlyItsLatestRunsAndOthersKeepTheirs) {
    auto busy = NSTextField::labelWithString("0");
    auto quiet = std::make_shared<NSView>();
    animation(*quiet).wobble();
    // 300 changes pass the limit of 256, so 44 are dropped. The wobble of the quiet view came
    // before all of them and still survives, which shows that the limit applies to each view
    // separately.
    for (int i = 1; i <= 300; ++i)
        animation(*busy).setStringValueAnimated(std::to_string(i), 0);
    auto runs = recordedAnimations(*busy);
    EXPECT_EQ(runs.size(), 256u);
    EXPECT_EQ(recordedAnimations(*quiet), std::vector{QXViewAnimation::Record::wobble()});
}

TEST_F(QXViewTest, AnAnimatedTextChangeShowsTheNewTextFromTheMiddleOn) {
    auto field = NSTextField::labelWithString("3 downloads");
    animation(*field).setStringValueAnimated("4 downloads", 0.5);
    // The text is exchanged halfway, at 0.5 / 2 = 0.25: after 0.2 the old text is still there, and
    // 0.05 later the new one is.
    advance(0.2);
    EXPECT_EQ(field->stringValue(), "3 downloads");
    advance(0.05);
    EXPECT_EQ(field->stringValue(), "4 downloads");
    advance(0.25);
    EXPECT_EQ(field->alphaValue(), 1);
    EXPECT_TRUE(NSAnimationContext::runningAnimations(field.get()).empty());

    // A dimmed label returns to its opacity, also when a change starts during another.
    field->setAlphaValue(0.75);
    animation(*field).setStringValueAnimated("5 downloads", 0.5);
    advance(0.1);
    // The first change is still under way, so the opacity may be partway through its fade. The
    // second has to return to the 0.75 set before both, not to whatever value it meets when it
    // starts.
    animation(*field).setStringValueAnimated("6 downloads", 0.5);
    advance(1);
    EXPECT_EQ(field->stringValue(), "6 downloads");
    EXPECT_EQ(field->alphaValue(), 0.75);
}

TEST_F(QXViewTest, PinningRecordsTheConstraintsAndPlacesTheViewToFollowItsSuperview) {
    auto row = std::make_shared<QXView>(NSMakeRect(0, 0, 300, 96));
    auto glass = std::make_shared<NSGlassEffectView>(NSMakeRect(0, 4, 10, 30));
    auto bar = std::make_shared<NSView>();
    row->addSubview(glass);
    // The glass starts 10 wide and becomes 300 - 4 - 4 = 292, while its height of 30 is left
    // alone.
    addConstraintsPinningViewHorizontally(*row, glass, 4, 4);
    row->addConstraint(constraintWithEqualAttribute(NSLayoutConstraint::Attribute::bottom, glass, row, -4));
    glass->addSubview(bar);
    addConstraintsPinningViewOnAllSides(*glass, bar, 0, 0, 0, 0);
    EXPECT_EQ(glass->frame(), NSMakeRect(4, 4, 292, 30));
    EXPECT_EQ(bar->frame(), NSMakeRect(0, 0, 292, 30));
    // Two constraints come from the horizontal pinning, with trailing as the second, and the
    // bottom one was added last. The order matters to the indexes used below.
    ASSERT_EQ(row->constraints().size(), 3u);
    auto bottom = row->constraints()[2];
    EXPECT_EQ(bottom->firstItem(), glass);
    EXPECT_EQ(bottom->secondItem(), row);
    EXPECT_EQ(bottom->constant(), -4);
    EXPECT_EQ(row->constraints()[1]->firstAttribute(), NSLayoutConstraint::Attribute::trailing);
    // The four that pin the bar belong to the glass, because constraints are added to the view
    // passed first.
    EXPECT_EQ(glass->constraints().size(), 4u);

    // The new width has to pass through both levels: 400 - 8 = 392 for the glass, and the same for
    // the bar that fills it.
    row->setFrameSize({400, 96});
    EXPECT_EQ(glass->frame(), NSMakeRect(4, 4, 392, 30));
    EXPECT_EQ(bar->frame(), NSMakeRect(0, 0, 392, 30));
    EXPECT_EQ(enclosingView<NSGlassEffectView>(*bar), glass);
    // The search begins at the superview, so a view is not its own enclosing view.
    EXPECT_EQ(enclosingView<NSGlassEffectView>(*glass), nullptr);
}

TEST_F(QXViewTest, AViewFillsItsBackgroundInsideItsRoundedCornersAndRoundsItsLayer) {
    auto view = std::make_shared<QXView>(NSMakeRect(0, 0, 100, 50));
    view->setWantsLayer(true);
    view->setCornerRadius(5);
    view->setBackgroundColor(NSColor::clear());
    EXPECT_EQ(view->layer()->cornerRadius(), 5);
    auto list = view->recordDisplay();
    // A clear background is still filled, so there is one command to inspect although it would
    // paint nothing visible.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].shape, NSDrawingCommand::Shape::roundedRect);
    EXPECT_EQ(list[0].xRadius, 5);
    EXPECT_EQ(list[0].color, NSColor::clear());
}

TEST_F(QXViewTest, TextIsCentredByItsMeasuredSize) {
    auto list = NSRecordDrawing({100, 40}, false, [] {
        QXDrawStringCenteredIn("MP4", NSMakeRect(0, 3, 40, 20),
                               {NSFont::boldSystemFont(10), NSColor::white()});
    });
    // The text is 3 * 5 = 15 wide and 12 high, so x is (40 - 15) / 2 = 12.5 and y is 3 + (20 - 12)
    // / 2 = 7.
    ASSERT_EQ(list.size(), 1u);
    // Three clusters of 5 points on a 12-point line.
    EXPECT_EQ(list[0].rect, NSMakeRect(12.5, 7, 15, 12));
    EXPECT_EQ(list[0].color, NSColor::white());
}

} // namespace
