/*
 * Builds small view trees in memory and checks their geometry, hit testing, drawing, animation,
 * constraints and appearance. Drawing is recorded as a list of commands, so the tests compare
 * order, rectangles, colours and opacity instead of pixels. Animations run on a clock that a test
 * installs before it starts them and then moves by hand, and the fixture clears that clock after
 * each test. Two helper views supply a flipped coordinate system and a fill that gives one command
 * per view.
 */
#include <AppKit/NSAnimationContext.h>
#include <AppKit/NSBezierPath.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSLayoutConstraint.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <QuartzCore/CALayer.h>
#include <testing/ManualClock.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using Kind = NSDrawingCommand::Kind;

struct FlippedView : NSView {
    using NSView::NSView;
    bool isFlipped() const override { return true; }
};

// Fills its bounds in its colour.
struct Swatch : NSView {
    Swatch(NSRect frame, NSColor color) : NSView(frame), color(color) {}
    // The whole bounds are filled whatever part is asked for, so each swatch that shows adds
    // exactly one command to a recording.
    void draw(NSRect) override {
        color.setFill();
        NSRectFill(bounds());
    }
    NSColor color;
};

class ViewTest : public ::testing::Test {
protected:
    // The clock is shared by the whole process, so a manual clock left in place would reach the
    // tests that follow.
    void TearDown() override { platform::Clock::setCurrent(nullptr); }
};

TEST_F(ViewTest, PointsConvertThroughFlippedAndScrolledViews) {
    auto root = std::make_shared<NSView>(NSMakeRect(0, 0, 400, 300));
    auto flipped = std::make_shared<FlippedView>(NSMakeRect(10, 20, 200, 100));
    auto inner = std::make_shared<NSView>(NSMakeRect(5, 10, 50, 40));
    root->addSubview(flipped);
    flipped->addSubview(inner);

    // The flipped view's y runs down from its top edge at 120.
    EXPECT_EQ(flipped->convertToView(NSPoint{0, 0}, root.get()), (NSPoint{10, 120}));
    // The y is 120 - 30 = 90 and the x is 10 + 3 = 13.
    EXPECT_EQ(flipped->convertToView(NSPoint{3, 30}, root.get()), (NSPoint{13, 90}));
    // An unflipped view in it: its origin is its lower-left corner, at y 50 of the flipped view.
    EXPECT_EQ(inner->convertToView(NSPoint{0, 0}, root.get()), (NSPoint{15, 70}));
    EXPECT_EQ(inner->convertFromView(NSPoint{15, 70}, root.get()), (NSPoint{0, 0}));
    // The rectangle lies along the inner view's lower edge, which is y 40 to 50 of the flipped
    // view. A flipped view names a rectangle by its top, so the origin becomes 40, not the 50 that
    // the corner point alone would give.
    EXPECT_EQ(inner->convertToView(NSMakeRect(0, 0, 10, 10), flipped.get()), NSMakeRect(5, 40, 10, 10));

    flipped->setBoundsOrigin({0, 30}); // scrolled down by 30
    // Scrolling raises the content by 30: 120 - (50 - 30) = 100.
    EXPECT_EQ(inner->convertToView(NSPoint{0, 0}, root.get()), (NSPoint{15, 100}));
    // Its top 20 points are scrolled out above the flipped view: its lower half shows.
    EXPECT_EQ(inner->visibleRect(), NSMakeRect(0, 0, 50, 20));
}

TEST_F(ViewTest, HitTestingFindsTheFrontmostVisibleView) {
    auto root = std::make_shared<NSView>(NSMakeRect(0, 0, 100, 100));
    auto back = std::make_shared<NSView>(NSMakeRect(0, 0, 60, 60));
    auto front = std::make_shared<NSView>(NSMakeRect(40, 40, 60, 60));
    auto child = std::make_shared<NSView>(NSMakeRect(0, 0, 10, 10));
    root->addSubview(back);
    root->addSubview(front);
    front->addSubview(child);

    // The child covers 40 up to 50 in the root, and its far edge does not belong to it. The point
    // therefore falls to the front view, which also wins over the view behind it.
    EXPECT_EQ(root->hitTest({50, 50}), front);
    EXPECT_EQ(root->hitTest({45, 45}), child);
    EXPECT_EQ(root->hitTest({10, 10}), back);
    EXPECT_EQ(root->hitTest({150, 10}), nullptr);
    // A hidden view takes its subviews out of the search with it, so the child is not found
    // either.
    front->setHidden(true);
    EXPECT_EQ(root->hitTest({45, 45}), back);
    // Adding a view that is already a subview moves it. The list checked at the end still has two
    // entries, in the order back to front.
    root->addSubview(front, NSView::OrderingMode::below, back);
    front->setHidden(false);
    EXPECT_EQ(root->hitTest({50, 50}), back);
    EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<NSView>>{front, back}));
}

TEST_F(ViewTest, SubviewsFollowTheirSuperviewBySpringsAndStruts) {
    auto row = std::make_shared<NSView>(NSMakeRect(0, 0, 200, 96));
    auto bar = std::make_shared<NSView>(NSMakeRect(4, 4, 192, 20));
    // The width and the upper margin may stretch, so the row's extra 100 points go to the width
    // (192 + 100 = 292) and the bar stays 4 points above the lower edge.
    bar->setAutoresizingMask({NSView::AutoresizingMask::width | NSView::AutoresizingMask::maxYMargin});
    auto badge = std::make_shared<NSView>(NSMakeRect(170, 60, 20, 20));
    // The left and lower margins may stretch here, so the badge keeps its size and its distance
    // from the upper right corner: x 170 + 100 and y 60 + 24.
    badge->setAutoresizingMask({NSView::AutoresizingMask::minXMargin | NSView::AutoresizingMask::minYMargin});
    row->addSubview(bar);
    row->addSubview(badge);

    row->setFrameSize({300, 120});
    EXPECT_EQ(bar->frame(), NSMakeRect(4, 4, 292, 20));
    EXPECT_EQ(badge->frame(), NSMakeRect(270, 84, 20, 20));
}

TEST_F(ViewTest, DisplayRecordsLayersViewsAndSubviewsBackToFrontInOneList) {
    auto root = std::make_shared<Swatch>(NSMakeRect(0, 0, 200, 100), NSColor::black());
    auto above = std::make_shared<Swatch>(NSMakeRect(10, 10, 50, 50), NSColor::sRGB(1, 0, 0, 1));
    auto thumbnail = std::make_shared<NSView>(NSMakeRect(0, 0, 200, 100));
    auto hidden = std::make_shared<Swatch>(NSMakeRect(0, 0, 5, 5), NSColor::white());
    auto faded = std::make_shared<Swatch>(NSMakeRect(100, 0, 20, 20), NSColor::deviceWhite(0.5, 1));
    root->addSubview(above);
    root->addSubview(thumbnail); // added later, but its layer lies below everything else
    root->addSubview(hidden);
    root->addSubview(faded);
    hidden->setHidden(true);
    // The root's alpha applies to everything below it as well, so it shows up again in the opacity
    // of the faded view.
    root->setAlphaValue(0.5);
    faded->setAlphaValue(0.5);

    auto image = NSImage::imageWithSystemSymbolName("photo", std::nullopt);
    auto layer = CALayer::layer();
    layer->setBounds(thumbnail->bounds());
    layer->setContents(image);
    layer->setContentsGravity(CALayer::gravityResizeAspectFill);
    layer->setMasksToBounds(true);
    layer->setCornerRadius(10);
    layer->setMaskedCorners({CACornerMask::layerMinXMaxYCorner | CACornerMask::layerMaxXMaxYCorner});
    // The negative position puts the layer behind its sibling views but still in front of what the
    // root itself draws.
    layer->setZPosition(-100);
    thumbnail->setLayer(layer);
    thumbnail->setWantsLayer(true);

    auto list = root->recordDisplay();
    // The order is the root's fill, the layer's image, the red swatch and the faded one. The
    // hidden view adds nothing, and the thumbnail's view draws nothing besides its layer.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].source, root.get());
    EXPECT_EQ(list[0].opacity, 0.5);
    EXPECT_EQ(list[1].kind, Kind::image);
    EXPECT_EQ(list[1].source, thumbnail.get());
    EXPECT_TRUE(list[1].fromLayer);
    EXPECT_EQ(list[1].image, image);
    EXPECT_EQ(list[1].contentsGravity, CALayer::gravityResizeAspectFill);
    EXPECT_EQ(list[1].xRadius, 10);
    // The corners are bits, and the two at the upper edge are 4 and 8.
    EXPECT_EQ(list[1].maskedCorners, 12u);
    EXPECT_EQ(list[2].rect, NSMakeRect(10, 10, 50, 50)); // in the root's coordinates
    EXPECT_EQ(list[2].color, NSColor::sRGB(1, 0, 0, 1));
    // Opacities multiply down the tree: 0.5 * 0.5.
    EXPECT_EQ(list[3].opacity, 0.25);
    EXPECT_EQ(list[3].rect, NSMakeRect(100, 0, 20, 20));

    faded->setAlphaValue(0);
    EXPECT_EQ(root->recordDisplay().size(), 3u); // nothing of it shows
}

TEST_F(ViewTest, AFlippedSubviewDrawsIntoItsSuperviewsCoordinates) {
    auto root = std::make_shared<NSView>(NSMakeRect(0, 0, 100, 100));
    auto flipped = std::make_shared<FlippedView>(NSMakeRect(0, 50, 100, 50));
    auto swatch = std::make_shared<Swatch>(NSMakeRect(0, 0, 10, 10), NSColor::white()); // at the flipped top
    root->addSubview(flipped);
    flipped->addSubview(swatch);
    auto list = root->recordDisplay();
    ASSERT_EQ(list.size(), 1u);
    // The flipped view's top edge is at 50 + 50 = 100 in the root, and the swatch hangs 10 points
    // down from it, so its lower edge is at 90.
    EXPECT_EQ(list[0].rect, NSMakeRect(0, 90, 10, 10));
}

TEST_F(ViewTest, RoundedRectanglesKeepTheirRadiiAndColoursTheirSpace) {
    // Drawing can be recorded without a view. The commands keep the shape, the separate radii and
    // the colour as given, not a path of points or a converted colour.
    auto list = NSRecordDrawing({50, 50}, false, [] {
        NSColor::calibratedWhite(0.2, 1).setFill();
        NSBezierPath::bezierPathWithRoundedRect(NSMakeRect(1, 2, 30, 14), 2, 3)->fill();
        NSColor::deviceRGB(0.819, 0.051, 0.049, 1).withAlphaComponent(0.3).setStroke();
        NSBezierPath::bezierPathWithOvalInRect(NSMakeRect(0, 0, 10, 20))->stroke();
    });
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].shape, NSDrawingCommand::Shape::roundedRect);
    EXPECT_EQ(list[0].rect, NSMakeRect(1, 2, 30, 14));
    EXPECT_EQ(list[0].xRadius, 2);
    EXPECT_EQ(list[0].yRadius, 3);
    EXPECT_EQ(list[0].color->colorSpace, NSColor::ColorSpace::genericGray);
    EXPECT_EQ(list[1].shape, NSDrawingCommand::Shape::oval);
    // Changing the alpha keeps the components and the colour space.
    EXPECT_EQ(list[1].color, NSColor::deviceRGB(0.819, 0.051, 0.049, 0.3));
    EXPECT_NE(NSColor::deviceRGB(1, 1, 1, 1), NSColor::white()); // same components, other space
    EXPECT_EQ(NSColor::fromCGColor(NSColor::sRGB(0.95, 0.68, 0.13, 1).cgColor()),
              NSColor::sRGB(0.95, 0.68, 0.13, 1));
}

TEST_F(ViewTest, AnAnimatedChangeTakesItsValueAtOnceAndEndsOnTheClock) {
    // The clock has to be in place before the animation starts, or the advances below would not
    // drive it.
    platform::testing::ManualClock::install();
    auto view = std::make_shared<NSView>(NSMakeRect(0, 0, 10, 10));
    view->setAlphaValue(0);
    std::vector<std::string> done;
    NSAnimationContext::runAnimationGroup(
        [&](NSAnimationContext& context) {
            context.setDuration(0.5);
            view->animator()->setAlphaValue(1);
            view->animator()->setFrame(NSMakeRect(0, 0, 20, 10));
        },
        [&] { done.push_back("group"); });
    // The view has the final value as soon as the group has run. The way there is known only to
    // the running animation, which remembers the old value as its start.
    EXPECT_EQ(view->alphaValue(), 1); // the model value
    auto running = NSAnimationContext::runningAnimations(view.get());
    ASSERT_EQ(running.size(), 2u);
    EXPECT_EQ(running[0].key, "alphaValue");
    EXPECT_EQ(std::get<CGFloat>(running[0].fromValue), 0);
    EXPECT_EQ(running[0].duration, 0.5);

    // The first step stops just short of the 0.5 seconds and the second reaches them. The two
    // changes share one completion, which must run once.
    platform::testing::advance(0.49);
    EXPECT_TRUE(done.empty());
    platform::testing::advance(0.01);
    EXPECT_EQ(done, std::vector<std::string>{"group"});
    EXPECT_TRUE(NSAnimationContext::runningAnimations(view.get()).empty());

    // A plain change ends a running animation of the same property; the group still completes.
    NSAnimationContext::runAnimationGroup([&](NSAnimationContext&) { view->animator()->setAlphaValue(0); },
                                          [&] { done.push_back("cut short"); });
    view->setAlphaValue(0.5);
    EXPECT_TRUE(NSAnimationContext::runningAnimations(view.get()).empty());
    // No time passes, but the completion that the plain change left due gets its turn. It does not
    // wait for the rest of the duration.
    platform::testing::advance(0);
    EXPECT_EQ(done.back(), "cut short");

    // A group that animates nothing completes on the next turn.
    NSAnimationContext::runAnimationGroup(nullptr, [&] { done.push_back("empty"); });
    EXPECT_EQ(done.back(), "cut short");
    platform::testing::advance(0);
    EXPECT_EQ(done.back(), "empty");
}

TEST_F(ViewTest, ConstraintsAreRecordedAsStated) {
    auto superview = std::make_shared<NSView>();
    auto view = std::make_shared<NSView>();
    // This reads as the view's bottom = 1 * the superview's bottom - 4.
    auto constraint = NSLayoutConstraint::constraint(view, NSLayoutConstraint::Attribute::bottom,
                                                     NSLayoutConstraint::Relation::equal, superview,
                                                     NSLayoutConstraint::Attribute::bottom, 1, -4);
    // Adding the constraint to a view makes it active and removing it ends that. No frame is
    // computed or checked here.
    superview->addConstraint(constraint);
    EXPECT_TRUE(constraint->isActive());
    EXPECT_EQ(constraint->firstItem(), view);
    EXPECT_EQ(constraint->secondAttribute(), NSLayoutConstraint::Attribute::bottom);
    constraint->setConstant(constraint->constant() + 2);
    // The superview holds the same object, not a copy, so a later change of the constant shows
    // there: -4 + 2 = -2.
    EXPECT_EQ(superview->constraints().at(0)->constant(), -2);
    superview->removeConstraint(constraint);
    EXPECT_FALSE(constraint->isActive());
}

TEST_F(ViewTest, SubviewsTakeTheAppearanceTheirSuperviewClassFixes) {
    struct AlwaysDark : NSView {
        std::shared_ptr<NSAppearance> effectiveAppearance() const override {
            return NSAppearance::named(NSAppearance::vibrantDark);
        }
    };
    auto dark = std::make_shared<AlwaysDark>();
    auto child = std::make_shared<NSView>();
    dark->addSubview(child);
    // The class answers for itself, so the appearance set on the view has no effect on what the
    // child inherits. The child takes its superview's effective appearance, not the stored one.
    dark->setAppearance(NSAppearance::named(NSAppearance::aqua));
    EXPECT_EQ(child->effectiveAppearance()->name(), NSAppearance::vibrantDark);
    // An appearance set on the child itself comes before the inherited one.
    child->setAppearance(NSAppearance::named(NSAppearance::darkAqua));
    EXPECT_EQ(child->effectiveAppearance()->name(), NSAppearance::darkAqua);
}

TEST_F(ViewTest, SettersRunOnTheMainThreadOnly) {
    auto view = std::make_shared<NSView>();
    // The statement runs in a child process that is expected to die, so the test goes on. The text
    // must occur in what that process writes to its error output.
    EXPECT_DEATH(std::thread([&] { view->setHidden(true); }).join(), "main thread");
    EXPECT_DEATH(std::thread([&] { view->setAlphaValue(0.5); }).join(), "main thread");
}

} // namespace
