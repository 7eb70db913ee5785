/*
 * Keeps two 16-point shadow views at the edges of the visible area while the content moves under
 * them. Both start hidden; awakeFromNib() adds the wanted ones with their constraints, then
 * scrolls once to set the first state. Each later scroll inside a scroll view sets visibility and
 * alpha, moves the edge constraints by the scroll offset, and then sets matching frames.
 */
#include "ui/main_window/QXShadowedClipView.h"

#include <AppKit/NSBezierPath.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSLayoutConstraint.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSShadow.h>
#include <AppKit/NSTableView.h>
#include <QXCoreUI/NSShadow+QXCoreUI.h>
#include <QXCoreUI/NSView+QXCoreUI.h>

namespace {

constexpr CGFloat shadowHeight = 16;

std::shared_ptr<QXShadowedClipView::ShadowView> makeShadow(bool flipped) {
    auto shadow = std::make_shared<QXShadowedClipView::ShadowView>(flipped);
    shadow->setFrame(NSMakeRect(0, 0, 0, shadowHeight));
    shadow->setHidden(true);
    shadow->setTranslatesAutoresizingMaskIntoConstraints(false);
    return shadow;
}

} // namespace

QXShadowedClipView::QXShadowedClipView(NSRect frame)
    : NSClipView(frame), _bottomShadow(makeShadow(true)), _topShadow(makeShadow(false)) {}

void QXShadowedClipView::awakeFromNib() {
    NSClipView::awakeFromNib();
    auto self = sharedAs<NSView>();
    using Attribute = NSLayoutConstraint::Attribute;
    // Only the edge constraint is returned, since its constant is the part that follows scrolling;
    // the side pins and the height stay as set.
    auto install = [&](const std::shared_ptr<ShadowView>& shadow, Attribute edge) {
        addSubview(shadow, OrderingMode::above, nullptr);
        auto constraint = NSLayoutConstraint::constraint(shadow, edge, NSLayoutConstraint::Relation::equal,
                                                         self, edge, 1.0, 0);
        addConstraintsPinningViewHorizontally(*this, shadow, 0, 0);
        addConstraints({constraint, NSLayoutConstraint::constraint(
                                        shadow, Attribute::height, NSLayoutConstraint::Relation::equal,
                                        nullptr, Attribute::notAnAttribute, 1.0, shadowHeight)});
        return constraint;
    };
    // Both switches are read once, here. A shadow switched off gets no constraint and no
    // superview, and the null checks in scroll() and placeShadows() pass over it.
    if (displaysBottomShadow)
        _bottomConstraint = install(_bottomShadow, Attribute::bottom);
    if (displaysTopShadow)
        _topConstraint = install(_topShadow, Attribute::top);
    scroll({0, 0});
}

void QXShadowedClipView::scroll(NSPoint point) {
    NSClipView::scroll(point);
    auto scrollView = enclosingScrollView();
    if (!scrollView)
        return;
    auto visible = scrollView->documentVisibleRect();
    CGFloat y = visible.origin.y;

    _topShadow->setHidden(y <= 0);
    if (_topConstraint)
        _topConstraint->setConstant(y);
    _topShadow->setAlphaValue(y >= 16 && y < 32 ? (y - 16) / 16 : 1.0);

    // With a document view that is no table, the bottom shadow stays hidden as it was made.
    if (auto table = std::dynamic_pointer_cast<NSTableView>(scrollView->documentView())) {
        CGFloat d = visible.maxY() - table->fittingSize().height;
        // At the very end (d = 0) this gives -1, and the shadow stays unhidden.
        _bottomShadow->setAlphaValue(d >= 0 && d <= 32 ? (d - 32) / 32 : 1.0);
        _bottomShadow->setHidden(d > 0);
        if (_bottomConstraint)
            _bottomConstraint->setConstant(y);
    }
    placeShadows();
}

void QXShadowedClipView::placeShadows() {
    auto height = bounds().height();
    auto origin = bounds().origin;
    // Measured from the edge of the unscrolled content, as the constraints are.
    auto place = [&](const std::shared_ptr<ShadowView>& shadow, bool top, CGFloat constant) {
        if (!shadow->superview())
            return;
        // For a height of 400 scrolled by 100, both constants are 100: in flipped coordinates the
        // top shadow starts at 100 and the bottom one at 400 + 100 - 16 = 484, ending at the
        // visible edge, 500.
        CGFloat fromTop = top ? constant : height + constant - shadowHeight;
        CGFloat y = isFlipped() ? fromTop : height - fromTop - shadowHeight;
        shadow->setFrame(NSMakeRect(origin.x, y, bounds().width(), shadowHeight));
    };
    if (_topConstraint)
        place(_topShadow, true, _topConstraint->constant());
    if (_bottomConstraint)
        place(_bottomShadow, false, _bottomConstraint->constant());
}

QXShadowedClipView::ShadowView::ShadowView(bool flipped) : _flipped(flipped) {}

void QXShadowedClipView::ShadowView::draw(NSRect) {
    auto size = frame().size;
    auto oval =
        NSBezierPath::bezierPathWithOvalInRect(NSMakeRect(0, size.height + 1, size.width, size.height));
    oval->setLineWidth(0);
    // Shadow offsets ignore a view's flipping and count upwards, so the sign is chosen by hand:
    // the flipped bottom view throws its shadow up into itself, the top view down.
    NSShadowWithColor(NSColor::black(), NSSize{0, _flipped ? 3.0 : -3.0}, 6.0)->set();
    oval->stroke();
}
