/*
 * Localises button titles through a view tree and pins subviews to their superview's edges.
 * Pinning expresses one layout twice: as constraints added to the superview, and as a frame and
 * autoresizing mask worked out from its current bounds. The version for all sides calls the
 * horizontal one first, then adds the vertical constraints and overwrites the frame and mask.
 */
#include <QXCoreUI/NSView+QXCoreUI.h>

#include <AppKit/NSButton.h>
#include <QXCore/QXLocalizationCenter.h>

void localize(NSView& view, const Bundle& bundle) {
    if (auto* button = dynamic_cast<NSButton*>(&view); button && !button->title().empty())
        button->setTitle(Localized(button->title()));
    // Subviews are visited whether or not this view is a button, so buttons at any depth are
    // reached.
    for (const auto& subview : view.subviews())
        localize(*subview, bundle);
}

// With the multiplier 1 this reads first = second + offset, so the order of the views decides
// which way a positive offset moves them.
std::shared_ptr<NSLayoutConstraint> constraintWithEqualAttribute(NSLayoutConstraint::Attribute attribute,
                                                                 const std::shared_ptr<NSView>& first,
                                                                 const std::shared_ptr<NSView>& second,
                                                                 CGFloat offset) {
    return NSLayoutConstraint::constraint(first, attribute, NSLayoutConstraint::Relation::equal, second,
                                          attribute, 1, offset);
}

namespace {

// Gives the owning pointer that the constraints take, or null when no shared_ptr owns the view.
// The static cast holds because the object is the NSView passed in.
std::shared_ptr<NSView> self(NSView& view) {
    return std::static_pointer_cast<NSView>(view.weak_from_this().lock());
}

} // namespace

void addConstraintsPinningViewHorizontally(NSView& superview, const std::shared_ptr<NSView>& view,
                                           CGFloat leftPadding, CGFloat rightPadding) {
    using Attribute = NSLayoutConstraint::Attribute;
    auto parent = self(superview);
    superview.addConstraint(constraintWithEqualAttribute(Attribute::leading, view, parent, leftPadding));
    // The parent comes first here so that a positive padding insets the view: with the parent's
    // edge at 200 and a padding of 10, the view ends at 190.
    superview.addConstraint(constraintWithEqualAttribute(Attribute::trailing, parent, view, rightPadding));
    auto frame = view->frame();
    // Only the horizontal extent is set; the view keeps its vertical position and height.
    view->setFrame(NSMakeRect(leftPadding, frame.minY(),
                              superview.bounds().width() - leftPadding - rightPadding, frame.height()));
    auto mask = view->autoresizingMask();
    // The width flag is added to the flags the view already has.
    mask.rawValue |= NSView::AutoresizingMask::width;
    view->setAutoresizingMask(mask);
}

void addConstraintsPinningViewOnAllSides(NSView& superview, const std::shared_ptr<NSView>& view,
                                         CGFloat leftPadding, CGFloat rightPadding, CGFloat topPadding,
                                         CGFloat bottomPadding) {
    using Attribute = NSLayoutConstraint::Attribute;
    addConstraintsPinningViewHorizontally(superview, view, leftPadding, rightPadding);
    auto parent = self(superview);
    superview.addConstraint(constraintWithEqualAttribute(Attribute::top, view, parent, topPadding));
    // Parent first again, so that the bottom padding insets too.
    superview.addConstraint(constraintWithEqualAttribute(Attribute::bottom, parent, view, bottomPadding));
    auto bounds = superview.bounds();
    // The top padding is at the top, whichever way the superview counts.
    CGFloat y = superview.isFlipped() ? topPadding : bottomPadding;
    // Replaces the frame from the horizontal call. With a height of 100, top 10 and bottom 20, the
    // view is 70 high and starts at 20, or at 10 in a flipped superview, for bounds that start at
    // 0.
    view->setFrame(NSMakeRect(leftPadding, bounds.minY() + y, bounds.width() - leftPadding - rightPadding,
                              bounds.height() - topPadding - bottomPadding));
    // Sets the whole mask, dropping other flags the view had, where the horizontal version keeps
    // them.
    view->setAutoresizingMask({NSView::AutoresizingMask::width | NSView::AutoresizingMask::height});
}
