#pragma once

#include <AppKit/NSRulerView.h>

#include <memory>

class NSTextView;

// The line numbers beside a code's text view: one per line of text, on its first visual
// line (a wrapped line shows its number once), including the empty line after a final
// line end. Only the lines in sight are drawn.
class LineNumberRulerView : public NSRulerView {
public:
    static constexpr CGFloat thickness = 30;

    // The text view must sit in its scroll view already: the ruler is made for that one.
    explicit LineNumberRulerView(const std::shared_ptr<NSTextView>& textView);

    void drawHashMarksAndLabels(NSRect rect) override;
    // Marks the ruler for redrawing; the owners register it for the text view's changes.
    void _setNeedsDisplay() { setNeedsDisplay(true); }
};
