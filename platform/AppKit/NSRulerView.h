#pragma once

#include <AppKit/NSView.h>

#include <memory>

class NSScrollView;

// A ruler beside a scroll view's document: it measures its client view (usually the
// document) and draws its marks and labels into the display list. A vertical ruler is
// flipped, like the documents it stands beside.
class NSRulerView : public NSView {
public:
    enum class Orientation : int { horizontal = 0, vertical = 1 };

    NSRulerView(const std::shared_ptr<NSScrollView>& scrollView, Orientation orientation);

    std::shared_ptr<NSScrollView> scrollView() const { return _scrollView.lock(); }
    Orientation orientation() const { return _orientation; }
    std::shared_ptr<NSView> clientView() const { return _clientView.lock(); }
    void setClientView(const std::shared_ptr<NSView>& view) { _clientView = view; }

    CGFloat ruleThickness() const { return _ruleThickness; }
    void setRuleThickness(CGFloat thickness);
    CGFloat reservedThicknessForMarkers() const { return _reservedThicknessForMarkers; }
    void setReservedThicknessForMarkers(CGFloat thickness);
    // How wide (vertical) or high (horizontal) the ruler is.
    CGFloat requiredThickness() const { return _ruleThickness + _reservedThicknessForMarkers; }

    bool isFlipped() const override { return true; }
    void draw(NSRect dirtyRect) override;
    // Draws the marks and labels; the base draws none.
    virtual void drawHashMarksAndLabels(NSRect rect) { (void)rect; }

private:
    void retile();

    std::weak_ptr<NSScrollView> _scrollView;
    Orientation _orientation;
    std::weak_ptr<NSView> _clientView;
    CGFloat _ruleThickness = 16;
    CGFloat _reservedThicknessForMarkers = 0;
};
