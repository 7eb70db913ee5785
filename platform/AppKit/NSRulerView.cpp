/*
 * Stores a ruler's thicknesses and has the scroll view lay itself out again when they change.
 */
#include <AppKit/NSRulerView.h>

#include <AppKit/NSScrollView.h>

NSRulerView::NSRulerView(const std::shared_ptr<NSScrollView>& scrollView, Orientation orientation)
    : _scrollView(scrollView), _orientation(orientation) {}

void NSRulerView::setRuleThickness(CGFloat thickness) {
    _ruleThickness = thickness;
    retile();
}

void NSRulerView::setReservedThicknessForMarkers(CGFloat thickness) {
    _reservedThicknessForMarkers = thickness;
    retile();
}

void NSRulerView::retile() {
    // Only the ruler installed as the scroll view's vertical one triggers a layout; others just
    // keep the new value.
    if (auto scroll = scrollView(); scroll && scroll->verticalRulerView().get() == this)
        scroll->tile();
}

void NSRulerView::draw(NSRect dirtyRect) {
    drawHashMarksAndLabels(dirtyRect);
}
