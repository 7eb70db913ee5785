/*
 * Holds the terms of a layout relation as plain values, with weak references to the views it
 * relates. Active state and priority are only recorded: setting them touches no view.
 */
#pragma once

#include <AppKit/NSAnimationContext.h>
#include <AppKit/NSGeometry.h>
#include <Foundation/NSObject.h>

#include <memory>
#include <string>
#include <vector>

class NSView;

// A relation between an attribute of one view and one of another, kept as the interface
// states it: first = multiplier × second + constant. Nothing solves them; the code that
// builds a view tree gives the views their frames.
class NSLayoutConstraint : public NSObject, public std::enable_shared_from_this<NSLayoutConstraint> {
public:
    // notAnAttribute suits a relation with no second view: width, equal, a null second item and a
    // constant of 200 state a width of 200.
    enum class Attribute : int {
        notAnAttribute = 0,
        left = 1,
        right = 2,
        top = 3,
        bottom = 4,
        leading = 5,
        trailing = 6,
        width = 7,
        height = 8,
        centerX = 9,
        centerY = 10,
        lastBaseline = 11,
        firstBaseline = 12,
    };
    // Read from the first item's side: with greaterThanOrEqual, multiplier 0.5 and constant 20, a
    // second width of 400 asks for a first width of at least 220.
    enum class Relation : int { lessThanOrEqual = -1, equal = 0, greaterThanOrEqual = 1 };
    struct Priority {
        static constexpr float required = 1000;
        static constexpr float defaultHigh = 750;
        static constexpr float defaultLow = 250;
    };

    NSLayoutConstraint(const std::shared_ptr<NSView>& item, Attribute attribute, Relation relatedBy,
                       const std::shared_ptr<NSView>& toItem, Attribute toAttribute, CGFloat multiplier,
                       CGFloat constant);
    // Creating the object through make_shared is what lets weak_from_this() in setConstant() give
    // a live reference.
    static std::shared_ptr<NSLayoutConstraint> constraint(const std::shared_ptr<NSView>& item,
                                                          Attribute attribute, Relation relatedBy,
                                                          const std::shared_ptr<NSView>& toItem,
                                                          Attribute toAttribute, CGFloat multiplier,
                                                          CGFloat constant) {
        return std::make_shared<NSLayoutConstraint>(item, attribute, relatedBy, toItem, toAttribute,
                                                    multiplier, constant);
    }

    // Null when no view was given or when the view is gone, so test the result before using it;
    // the returned pointer keeps the view alive meanwhile.
    std::shared_ptr<NSView> firstItem() const { return _firstItem.lock(); }
    Attribute firstAttribute() const { return _firstAttribute; }
    Relation relation() const { return _relation; }
    std::shared_ptr<NSView> secondItem() const { return _secondItem.lock(); }
    Attribute secondAttribute() const { return _secondAttribute; }
    CGFloat multiplier() const { return _multiplier; }
    CGFloat constant() const { return _constant; }
    // Animates through animator().
    void setConstant(CGFloat constant);
    float priority() const { return _priority; }
    // Stored as given, without clamping; the named priorities are just points on the scale.
    void setPriority(float priority) { _priority = priority; }
    bool isActive() const { return _active; }
    void setActive(bool active) { _active = active; }
    const std::string& identifier() const { return _identifier; }
    void setIdentifier(std::string identifier) { _identifier = std::move(identifier); }

    static void activate(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);
    static void deactivate(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);

    NSAnimator<NSLayoutConstraint> animator() { return NSAnimator<NSLayoutConstraint>(*this); }

private:
    // Weak, so a constraint does not keep its views alive and cannot form an ownership cycle with
    // a view that holds it.
    std::weak_ptr<NSView> _firstItem;
    Attribute _firstAttribute;
    Relation _relation;
    std::weak_ptr<NSView> _secondItem;
    Attribute _secondAttribute;
    CGFloat _multiplier;
    // Of the terms in the relation, this is the one with a setter; the attributes, relation and
    // multiplier stay as constructed.
    CGFloat _constant;
    float _priority = Priority::required;
    bool _active = false;
    std::string _identifier;
};
