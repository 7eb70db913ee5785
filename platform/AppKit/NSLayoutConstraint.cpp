/*
 * Stores the terms of a constraint and reports changes of its constant to the animation context.
 * The list functions set the active flag one constraint at a time and skip null entries.
 */
#include <AppKit/NSLayoutConstraint.h>

#include <AppKit/NSView.h>
#include <Foundation/MainThread.h>

NSLayoutConstraint::NSLayoutConstraint(const std::shared_ptr<NSView>& item, Attribute attribute,
                                       Relation relatedBy, const std::shared_ptr<NSView>& toItem,
                                       Attribute toAttribute, CGFloat multiplier, CGFloat constant)
    : _firstItem(item), _firstAttribute(attribute), _relation(relatedBy), _secondItem(toItem),
      _secondAttribute(toAttribute), _multiplier(multiplier), _constant(constant) {}

void NSLayoutConstraint::setConstant(CGFloat constant) {
    platform::assertMainThread();
    // Read before the overwrite, because propertyChanged() is given both ends of the change, such
    // as 8 and 20.
    CGFloat from = _constant;
    _constant = constant;
    // weak_from_this() yields an empty pointer, rather than throwing, when no shared_ptr owns the
    // constraint.
    NSAnimationContext::propertyChanged(weak_from_this(), this, "constant", from, constant);
}

void NSLayoutConstraint::activate(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints) {
    for (const auto& constraint : constraints)
        if (constraint)
            constraint->setActive(true);
}

void NSLayoutConstraint::deactivate(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints) {
    for (const auto& constraint : constraints)
        if (constraint)
            constraint->setActive(false);
}
