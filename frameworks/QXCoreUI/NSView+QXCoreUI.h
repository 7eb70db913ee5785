#pragma once

#include <AppKit/NSLayoutConstraint.h>
#include <AppKit/NSView.h>

#include <memory>

class Bundle;

// Puts the localisation of every button title of the view tree in place, the English
// title being the key, as a localised interface file would show it.
void localize(NSView& view, const Bundle& bundle);

// The nearest superview of the type, none when no superview is one.
template <class T> std::shared_ptr<T> enclosingView(const NSView& view) {
    for (auto superview = view.superview(); superview; superview = superview->superview())
        if (auto found = std::dynamic_pointer_cast<T>(superview))
            return found;
    return nullptr;
}

// Pins the subview to the superview's left and right edges at the paddings: adds the two
// constraints to the superview and gives the subview the frame and the resizing they make.
void addConstraintsPinningViewHorizontally(NSView& superview, const std::shared_ptr<NSView>& view,
                                           CGFloat leftPadding, CGFloat rightPadding);
// The same on all four sides.
void addConstraintsPinningViewOnAllSides(NSView& superview, const std::shared_ptr<NSView>& view,
                                         CGFloat leftPadding, CGFloat rightPadding, CGFloat topPadding,
                                         CGFloat bottomPadding);
// A constraint that the attribute of the first view equals that of the second plus the offset.
std::shared_ptr<NSLayoutConstraint> constraintWithEqualAttribute(NSLayoutConstraint::Attribute attribute,
                                                                 const std::shared_ptr<NSView>& first,
                                                                 const std::shared_ptr<NSView>& second,
                                                                 CGFloat offset);
