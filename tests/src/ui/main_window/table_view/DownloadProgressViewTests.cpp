/*
 * Drives a download progress bar with a clock that the tests move by hand, and checks its values,
 * timers and recorded drawing. Setting the progress stores a clamped target at once; the drawn
 * value then jumps there or follows it tick by tick. The drawn value gives the bar's width, the
 * target its colour. A bar outside a window jumps, which tests use to reach a value without
 * waiting. The system version is installed before a bar is built and selects the look: a bar on a
 * track, or one inside a glass view that takes a tint when the download has ended.
 */
#include "ui/main_window/table_view/QXDownloadProgressView.h"

#include <AppKit/NSAccessibility.h>
#include <AppKit/NSGlassEffectView.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSWindow.h>
#include <Foundation/RunLoop.h>
#include <Foundation/Timer.h>
#include <testing/ManualClock.h>
#include <testing/SystemVersion.h>

#include <gtest/gtest.h>

#include <any>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace {

using Kind = NSDrawingCommand::Kind;
// The look changes at macOS 26, so the tests take one version from each side of that boundary.
constexpr OperatingSystemVersion sequoia{15, 5, 0};
constexpr OperatingSystemVersion tahoe{26, 0, 0};

// Leaves out strokes and other commands but keeps the drawing order, so the last entry is the fill
// painted on top.
std::vector<NSDrawingCommand> fills(const std::vector<NSDrawingCommand>& list) {
    std::vector<NSDrawingCommand> found;
    for (const auto& command : list)
        if (command.kind == Kind::fill)
            found.push_back(command);
    return found;
}

// The bar of a row, 200 × 6 points, in a window of its own (or in a glass view).
class ProgressViewTest : public ::testing::Test {
protected:
    // Must run before a test starts a timer: the tick counts below hold only if time moves by the
    // amounts the test asks for.
    void SetUp() override { platform::testing::ManualClock::install(); }
    void TearDown() override { platform::Clock::setCurrent(nullptr); }

    // The version has to be installed before the constructor runs, since the new bar already
    // reports a line width that depends on it. Pass false for a bar that should jump to its
    // values, or that the test will put into another view.
    std::shared_ptr<QXDownloadProgressView> makeBar(OperatingSystemVersion version, bool inWindow = true) {
        platform::testing::SystemVersion::install(version);
        auto bar = std::make_shared<QXDownloadProgressView>(NSMakeRect(10, 10, 200, 6));
        if (inWindow)
            content->addSubview(bar);
        return bar;
    }
    // The bar's own drawing: the last fill is the bar (or the last stripe).
    static NSDrawingCommand barFill(QXDownloadProgressView& bar) {
        // An empty list is reported as a failure and answered with a default command, because
        // calling back() on an empty vector is undefined.
        auto list = fills(bar.recordDisplay());
        EXPECT_FALSE(list.empty());
        return list.empty() ? NSDrawingCommand{} : list.back();
    }

    // Has to stay declared above content, which is initialised from it; members are initialised in
    // the order of their declaration.
    std::shared_ptr<NSWindow> window = [] {
        auto w = std::make_shared<NSWindow>(NSMakeRect(0, 0, 400, 100));
        w->setContentView(std::make_shared<NSView>(NSMakeRect(0, 0, 400, 100)));
        return w;
    }();
    std::shared_ptr<NSView> content = window->contentView();
};

// Pins the state before any call. The step of 0.002 is the share of the full length added on each
// tick, and no timer exists until there is something to animate.
TEST_F(ProgressViewTest, StartsEmptyAndSteppingSlowly) {
    auto bar = makeBar(sequoia);
    EXPECT_FALSE(bar->isDisplayingCancelledState());
    EXPECT_FALSE(bar->isDisplayingErrorState());
    EXPECT_FALSE(bar->isIndeterminate());
    EXPECT_EQ(bar->progressValue(), 0);
    EXPECT_EQ(bar->animatedProgress(), 0);
    EXPECT_EQ(bar->animationStep(), 0.002);
    EXPECT_FALSE(bar->animationTimer());
    EXPECT_FALSE(bar->doesNotDraw());
    EXPECT_EQ(bar->indeterminateLineWidth(), 10.0);
    EXPECT_EQ(bar->indeterminatePhase(), 0);
    EXPECT_FALSE(bar->indeterminateTimer());
    EXPECT_FALSE(bar->isOpaque());
}

TEST_F(ProgressViewTest, ValuesAtTheStartBackwardsOrOffScreenJumpAndOthersGlide) {
    struct Case {
        const char* name;
        double drawnBefore;
        double value;
        bool inWindow;
        bool glides;
        double step;
    };
    const std::vector<Case> cases{
        {"zero from a full bar", 1.0, 0.0, true, false, 0.002},
        {"the start", 0.0, 0.005, true, false, 0.002},
        {"back", 0.6, 0.4, true, false, 0.002},
        {"off screen", 0.0, 0.7, false, false, 0.002},
        {"a small step up", 0.0, 0.15, true, true, 0.002},
        {"a long way up", 0.0, 0.5, true, true, 0.02},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bar = makeBar(sequoia, c.inWindow);
        // Reach the drawn value by jumping: off screen nothing glides.
        bar->removeFromSuperview();
        // Puts the bar at the case's starting value in one go; in the window, a start of 0.6 would
        // begin a glide and leave the drawn value at 0.
        bar->setProgress(c.drawnBefore);
        if (c.inWindow)
            content->addSubview(bar);
        bar->setProgress(c.value);
        EXPECT_EQ(bar->progressValue(), c.value);
        // No time has passed since the call, so a gliding bar still shows its old value, whereas a
        // jump is complete already.
        EXPECT_EQ(bar->animatedProgress(), c.glides ? c.drawnBefore : c.value);
        EXPECT_EQ(static_cast<bool>(bar->animationTimer()), c.glides);
        EXPECT_EQ(bar->animationStep(), c.step);
        // Expected for glides too, before their first tick, since the colour may depend on the new
        // target straight away.
        EXPECT_TRUE(bar->needsDisplay());
        bar->removeFromSuperview();
    }
}

// Follows one glide by counting ticks: a tick every 0.01 seconds with a step of 0.002 moves the
// bar by 0.2 in a second, so reaching 0.1 takes 50 ticks.
TEST_F(ProgressViewTest, GlidesInHundredthsOfASecondUntilItCatchesUpThenStops) {
    auto bar = makeBar(sequoia);
    bar->setProgress(0.1); // 0.2 of the length per second
    auto timer = bar->animationTimer();
    ASSERT_TRUE(timer);
    EXPECT_EQ(timer->timeInterval(), 0.01);
    // Times half-way between ticks: the count of ticks is then unambiguous.
    platform::testing::advance(0.015);
    EXPECT_NEAR(bar->animatedProgress(), 0.002, 1e-9);
    // The clock is now at 0.255, after 25 ticks, and 25 × 0.002 is 0.05.
    platform::testing::advance(0.24);
    EXPECT_NEAR(bar->animatedProgress(), 0.05, 1e-9);
    platform::testing::advance(0.26);
    // Compared exactly, unlike the values on the way: the glide has to end on the target itself
    // and not on a sum of 50 rounded steps.
    EXPECT_EQ(bar->animatedProgress(), 0.1);
    EXPECT_FALSE(bar->animationTimer());
    EXPECT_FALSE(timer->isValid());

    // More than 0.2 behind: ten times as fast. A later call that leaves it close slows it.
    bar->setProgress(0.9);
    EXPECT_EQ(bar->animationStep(), 0.02);
    // Ten ticks of 0.02 carry the bar from 0.1 to 0.3.
    platform::testing::advance(0.105);
    EXPECT_NEAR(bar->animatedProgress(), 0.3, 1e-9);
    // Lower than the earlier target of 0.9 but ahead of the drawn 0.3, so this is no step back and
    // the bar goes on gliding. The gap is now 0.05, which brings the slow step: ten more ticks add
    // 0.02.
    bar->setProgress(0.35);
    EXPECT_EQ(bar->animationStep(), 0.002);
    platform::testing::advance(0.1);
    EXPECT_NEAR(bar->animatedProgress(), 0.32, 1e-9);
}

TEST_F(ProgressViewTest, TheGlideGoesOnWhileAModalPanelRuns) {
    auto bar = makeBar(sequoia);
    bar->setProgress(0.5);
    NSRunLoop::main().run(NSRunLoop::Mode::modalPanel, Date::now() + 0.055);
    EXPECT_NEAR(bar->animatedProgress(), 0.1, 1e-9);
}

// The width is the value times 200, with a floor of 8: 0.01 would give 2 points and is drawn as 8.
// Vertically, the span from 1.5 to 4.5 is widened to whole points, 1 to 5, hence a height of 4.
TEST_F(ProgressViewTest, TheBarIsAsWideAsTheDrawnValueAndNeverNarrowerThanEightPoints) {
    struct Case {
        double value;
        CGFloat width;
    };
    for (auto [value, width] : std::vector<Case>{{0.0, 8}, {0.01, 8}, {0.5, 100}, {1.0, 200}}) {
        SCOPED_TRACE(value);
        auto bar = makeBar(sequoia, false);
        bar->setProgress(value);
        EXPECT_EQ(barFill(*bar).rect, NSMakeRect(0, 1, width, 4)); // y 1.5, height 3, whole points
    }
}

// The order of the commands matters, as each one paints over those before it: track, outline, then
// bar. The track reaches one point past both ends of the bar. A third command appears even at
// value 0, because of the minimum width.
TEST_F(ProgressViewTest, BeforeMacOS26TheBarLiesOnADarkTrack) {
    auto bar = makeBar(sequoia);
    auto list = bar->recordDisplay();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].kind, Kind::fill);
    EXPECT_EQ(list[0].rect, NSMakeRect(-1, 0.5, 202, 5));
    EXPECT_EQ(list[0].color, NSColor::deviceWhite(0.0, 0.25));
    EXPECT_EQ(list[1].kind, Kind::stroke);
    EXPECT_EQ(list[1].rect, NSMakeRect(-1, 0.5, 202, 5));
    EXPECT_EQ(list[1].color, NSColor::deviceWhite(1.0, 0.5));
    EXPECT_EQ(list[1].lineWidth, 0.5);
    EXPECT_EQ(list[2].color, QXDownloadProgressView::_progressColor());

    auto glass = makeBar(tahoe);
    EXPECT_EQ(glass->recordDisplay().size(), 1u); // no track from macOS 26 on
}

// An error outranks a full value, and the cancelled flag counts only together with an error: with
// both set the bar is amber, while the flag alone leaves the accent colour or the green of a
// finished download.
TEST_F(ProgressViewTest, TheColourFollowsTheOutcomeInItsOrderOfPrecedence) {
    struct Case {
        bool error;
        bool cancelled;
        double value;
        NSColor color;
    };
    const auto accent = QXDownloadProgressView::_progressColor();
    const auto done = NSColor::calibratedRGB(0.0, 0.49, 0.0, 1.0);
    const auto red = NSColor::deviceRGB(0.819, 0.051, 0.049, 1.0);
    const auto amber = NSColor::sRGB(0.9529412, 0.6862745, 0.13333334, 1.0);
    EXPECT_EQ(accent, NSColor::named("controlAccentColor"));
    const std::vector<Case> cases{
        {false, false, 0.5, accent}, {false, false, 1.0, done},  {false, false, 1.7, done},
        {true, false, 0.5, red},     {true, false, 1.0, red},    {true, true, 0.5, amber},
        {true, true, 1.0, amber},    {false, true, 0.5, accent}, {false, true, 1.0, done},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.error << c.cancelled << c.value);
        // Kept out of a window so that every value is taken over at once.
        auto bar = makeBar(sequoia, false);
        bar->setDisplayingErrorState(c.error);
        bar->setDisplayingCancelledState(c.cancelled);
        bar->setProgress(c.value);
        EXPECT_EQ(barFill(*bar).color, c.color);
    }
}

// The colour looks at the target and the width at the drawn value. After 0.5 has been reached,
// setting 1.0 gives green at a width of 100; the remaining 0.5 takes 25 ticks of 0.02, which fit
// into 0.3 seconds.
TEST_F(ProgressViewTest, AFullValueTurnsGreenAtOnceWhileTheWidthStillGlides) {
    auto bar = makeBar(sequoia);
    bar->setProgress(0.5);
    platform::testing::advance(1);
    bar->setProgress(1.0);
    auto fill = barFill(*bar);
    EXPECT_EQ(fill.color, QXDownloadProgressView::_doneColor());
    EXPECT_EQ(fill.rect.width(), 100);
    platform::testing::advance(0.3);
    EXPECT_EQ(barFill(*bar).rect.width(), 200);
}

// A glide ends when the drawn value reaches its target, so a target above 1 or one that is not a
// number could keep the timer going for ever. NaN has to be caught separately from the range, as
// it compares false with both bounds; it is stored as 0.
TEST_F(ProgressViewTest, FractionsFromOutsideAreClampedAndNeverLeaveATimerRunning) {
    struct Case {
        double value;
        double stored;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (auto [value, stored] : std::vector<Case>{{nan, 0}, {-0.5, 0}, {-inf, 0}, {1.7, 1}, {inf, 1}}) {
        SCOPED_TRACE(value);
        auto bar = makeBar(sequoia);
        bar->setProgress(0.3);
        platform::testing::advance(1);
        bar->setProgress(value);
        EXPECT_EQ(bar->progressValue(), stored);
        // Enough for the longest glide here, from 0.3 to 1: 35 ticks of 0.02, or 0.35 seconds.
        platform::testing::advance(1);
        EXPECT_EQ(bar->animatedProgress(), stored);
        EXPECT_FALSE(bar->animationTimer());
        auto width = barFill(*bar).rect.width();
        EXPECT_GE(width, 8);
        EXPECT_LE(width, 200);
        bar->removeFromSuperview();
    }
}

// The parameter is true for the look from macOS 26 on and false for the one before it.
class StripesTest : public ProgressViewTest, public ::testing::WithParamInterface<bool> {};

// Each tick shifts the pattern by 0.25 points, and the pattern repeats after two line widths. That
// makes 80 ticks of 0.05 seconds for width 10 and 192 ticks of 1/48 second for width 24, four
// seconds either way. Changing a width or an interval alone would break this.
TEST_P(StripesTest, OneStripeTimerMovesStripesOverTheWholeWidthInAFourSecondCycle) {
    bool glass = GetParam();
    auto bar = makeBar(glass ? tahoe : sequoia);
    const CGFloat lineWidth = glass ? 24 : 10;
    EXPECT_EQ(bar->indeterminateLineWidth(), lineWidth);
    bar->setProgress(0.1);
    platform::testing::advance(1);

    bar->setIndeterminate(true);
    auto timer = bar->indeterminateTimer();
    ASSERT_TRUE(timer);
    EXPECT_NEAR(timer->timeInterval(), glass ? 1.0 / 48 : 0.05, 1e-12);
    // Repeated calls must keep the running timer; a second one beside it would move the stripes at
    // twice the speed.
    bar->setIndeterminate(true);
    bar->setIndeterminate(true);
    EXPECT_EQ(bar->indeterminateTimer(), timer);

    // One and a half intervals contain exactly one tick and leave the clock between two ticks for
    // the counts that follow.
    platform::testing::advance(1.5 * timer->timeInterval());
    EXPECT_EQ(bar->indeterminatePhase(), 0.25);
    auto stripes = fills(bar->recordDisplay());
    if (!glass)
        stripes.erase(stripes.begin()); // the track
    // From phase − width, every second width, as far as the frame's width plus one width.
    std::vector<CGFloat> xs;
    for (const auto& stripe : stripes) {
        xs.push_back(stripe.rect.minX());
        EXPECT_EQ(stripe.rect.width(), lineWidth);
        EXPECT_EQ(stripe.rect.minY(), 1);
        EXPECT_EQ(stripe.rect.height(), 4);
        EXPECT_EQ(stripe.color, glass ? NSColor::named("AccentColor") : NSColor::white());
    }
    std::vector<CGFloat> expected;
    // For width 10 this gives 11 stripes from -9.75 to 190.25, for width 24 six stripes from
    // -23.75 to 216.25. The positions are multiples of 0.25, which a double holds exactly, so the
    // lists can be compared for equality.
    for (CGFloat x = 0.25 - lineWidth; x < 200 + lineWidth; x += 2 * lineWidth)
        expected.push_back(x);
    EXPECT_EQ(xs, expected);

    // The stripes keep moving while the person scrolls.
    auto before = bar->indeterminatePhase();
    // Four intervals bring four ticks of 0.25, so the phase grows by 1, provided the timer is also
    // registered for the event tracking mode.
    NSRunLoop::main().run(NSRunLoop::Mode::eventTracking, Date::now() + 4 * timer->timeInterval());
    EXPECT_EQ(bar->indeterminatePhase(), before + 1);

    // A whole cycle later the pattern is where it was.
    platform::testing::advance(4.0);
    EXPECT_NEAR(bar->indeterminatePhase(), before + 1, 1e-9);

    bar->setIndeterminate(false);
    EXPECT_FALSE(bar->indeterminateTimer());
    EXPECT_FALSE(timer->isValid());
    auto stopped = bar->indeterminatePhase();
    platform::testing::advance(1);
    EXPECT_EQ(bar->indeterminatePhase(), stopped);
    // The progress of 0.1 set before the stripes has been kept: 0.1 × 200 is 20.
    EXPECT_EQ(fills(bar->recordDisplay()).back().rect.width(), 20); // a bar again
}

INSTANTIATE_TEST_SUITE_P(BothLooks, StripesTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "FromMacOS26" : "BeforeMacOS26"; });

// Both timers run at once here, as setting a value starts a glide even while stripes are shown.
// Neither may own the bar, or it would outlive its last outside owner. The test holds the timers
// themselves so that it can ask about them once the bar is gone.
TEST_F(ProgressViewTest, AReleasedBarStopsItsTimersAndIsNotKeptAlive) {
    auto bar = makeBar(sequoia);
    bar->setIndeterminate(true);
    bar->setProgress(0.8);
    auto stripes = bar->indeterminateTimer();
    auto glide = bar->animationTimer();
    ASSERT_TRUE(stripes && glide);
    std::weak_ptr<QXDownloadProgressView> weak = bar;
    bar->removeFromSuperview();
    bar.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(stripes->isValid());
    EXPECT_FALSE(glide->isValid());
    platform::testing::advance(1); // nothing left to tick
}

// From macOS 26 the bar sits in a glass view that shows the end states by its tint.
class GlassTest : public ProgressViewTest {
protected:
    // The bar goes into a holder and not directly into the glass, so it has to find the glass
    // further up among its superviews.
    void SetUp() override {
        ProgressViewTest::SetUp();
        glass->setContentView(holder);
        content->addSubview(glass);
        holder->addSubview(bar);
    }
    std::shared_ptr<NSGlassEffectView> glass = std::make_shared<NSGlassEffectView>(NSMakeRect(0, 0, 220, 30));
    std::shared_ptr<NSView> holder = std::make_shared<NSView>();
    std::shared_ptr<QXDownloadProgressView> bar = makeBar(tahoe, false);
};

// One bar passes through all the cases, so each must leave it drawing and the glass untinted for
// the next. The clock is not moved: the end state follows from the value set, not from how far the
// bar has glided.
TEST_F(GlassTest, FinishedOrFailedBarsTintTheGlassInsteadOfDrawing) {
    struct Case {
        const char* name;
        bool error;
        bool cancelled;
        double value;
        NSColor tint;
    };
    const std::vector<Case> cases{
        {"done", false, false, 1.0, QXDownloadProgressView::_doneColor().withAlphaComponent(0.3)},
        {"failed", true, false, 0.4, QXDownloadProgressView::_errorColor().withAlphaComponent(0.3)},
        {"cancelled", true, true, 0.4, QXDownloadProgressView::_cancelledColor().withAlphaComponent(0.3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bar->setDisplayingErrorState(c.error);
        bar->setDisplayingCancelledState(c.cancelled);
        bar->setProgress(c.value);
        EXPECT_TRUE(bar->doesNotDraw());
        EXPECT_TRUE(bar->recordDisplay().empty());
        EXPECT_EQ(glass->tintColor(), c.tint);

        // A value below 1 without error brings the bar back and clears the tint.
        bar->setDisplayingErrorState(false);
        bar->setDisplayingCancelledState(false);
        bar->setProgress(0.2);
        EXPECT_FALSE(bar->doesNotDraw());
        EXPECT_EQ(glass->tintColor(), std::nullopt);
        EXPECT_EQ(bar->recordDisplay().size(), 1u);
    }
}

// Updating again in an unchanged end state must be repeatable. An update that took the hidden bar
// as a reason to clear the tint would leave neither a bar nor a colour to see.
TEST_F(GlassTest, ALaterUpdateThatStillFindsTheEndStateKeepsTheTint) {
    bar->setProgress(1.0);
    bar->setIndeterminate(false);
    bar->_updateTahoe();
    EXPECT_TRUE(bar->doesNotDraw());
    EXPECT_EQ(glass->tintColor(), QXDownloadProgressView::_doneColor().withAlphaComponent(0.3));
}

// Sets an error and a full value together, either of which would tint the glass from macOS 26 on.
// The bar is drawn in the error colour instead.
TEST_F(ProgressViewTest, BeforeMacOS26TheGlassIsNeverTintedAndTheBarAlwaysDraws) {
    auto glass = std::make_shared<NSGlassEffectView>(NSMakeRect(0, 0, 220, 30));
    content->addSubview(glass);
    auto bar = makeBar(sequoia, false);
    glass->setContentView(bar);
    bar->setDisplayingErrorState(true);
    bar->setProgress(1.0);
    bar->_updateTahoe();
    EXPECT_FALSE(bar->doesNotDraw());
    EXPECT_EQ(glass->tintColor(), std::nullopt);
    EXPECT_EQ(barFill(*bar).color, QXDownloadProgressView::_errorColor());
}

} // namespace

namespace {

// The value read out is the target: 0.58 is expected although no tick has moved the drawn bar yet.
// While the length is unknown the value is absent, which differs from the 0.0 of an empty bar. As
// with the colours, the cancelled flag has no effect without an error.
TEST_F(ProgressViewTest, IsReadAsAProgressIndicatorWithItsValueOrHowTheDownloadEnded) {
    struct Case {
        const char* name;
        double value;
        bool indeterminate, error, cancelled;
        std::optional<double> read;
        std::string description;
    };
    for (const auto& c : std::vector<Case>{{"empty", 0, false, false, false, 0.0, ""},
                                           {"running", 0.58, false, false, false, 0.58, ""},
                                           {"unknown length", 0.3, true, false, false, std::nullopt, ""},
                                           {"failed", 0.3, false, true, false, 0.3, "failed"},
                                           {"cancelled", 0.3, false, true, true, 0.3, "cancelled"},
                                           {"cancelled flag alone", 0.3, false, false, true, 0.3, ""}}) {
        auto bar = makeBar(sequoia);
        bar->setProgress(c.value);
        bar->setIndeterminate(c.indeterminate);
        bar->setDisplayingErrorState(c.error);
        bar->setDisplayingCancelledState(c.cancelled);
        EXPECT_TRUE(bar->isAccessibilityElement()) << c.name;
        EXPECT_EQ(bar->accessibilityRole(), NSAccessibility::progressIndicatorRole) << c.name;
        auto value = bar->accessibilityValue();
        // Tested with has_value first, because any_cast throws on an empty any.
        EXPECT_EQ(value.has_value() ? std::optional(std::any_cast<double>(value)) : std::nullopt, c.read)
            << c.name;
        EXPECT_EQ(std::any_cast<double>(bar->accessibilityMaxValue()), 1.0);
        EXPECT_EQ(bar->accessibilityValueDescription(), c.description) << c.name;
    }
}

} // namespace
