#pragma once

#include <AppKit/NSColor.h>
#include <AppKit/NSView.h>

#include <memory>

class Timer;

// The thin progress bar of a download's row. It glides towards each new value in 0.01 s
// ticks, shows moving stripes for a download of unknown length and takes its colour from
// the outcome. From macOS 26 on, inside a glass view, it tints the glass when the
// download is done or failed instead of drawing. Main thread only.
class QXDownloadProgressView : public NSView {
public:
    QXDownloadProgressView();
    explicit QXDownloadProgressView(NSRect frame);
    ~QXDownloadProgressView() override;

    // With the error state: the cancelled colour instead of the error colour.
    bool isDisplayingCancelledState() const { return _isDisplayingCancelledState; }
    void setDisplayingCancelledState(bool cancelled);
    bool isDisplayingErrorState() const { return _isDisplayingErrorState; }
    void setDisplayingErrorState(bool error);
    // Moving stripes instead of a bar; one stripe timer runs while it is on.
    bool isIndeterminate() const { return _isIndeterminate; }
    void setIndeterminate(bool indeterminate);

    // The target fraction, last given to setProgress().
    double progressValue() const { return _progressValue; }
    // Jumps to values at the start, backwards and while off screen; glides otherwise.
    void setProgress(double value);

    using NSView::setNeedsDisplay;
    // Marks the whole bar for redrawing.
    void setNeedsDisplay();
    // Tints the enclosing glass view in the done and error states (macOS 26 and later).
    void _updateTahoe();

    // Read as a progress indicator: its target fraction (none while indeterminate), and
    // "failed" or "cancelled" in words once the download ended that way.
    bool isAccessibilityElement() const override { return true; }
    std::string accessibilityRole() const override;
    std::any accessibilityValue() const override;
    std::any accessibilityMinValue() const override { return 0.0; }
    std::any accessibilityMaxValue() const override { return 1.0; }
    std::string accessibilityValueDescription() const override;

    bool isOpaque() const override { return false; }
    void draw(NSRect dirtyRect) override;

    // What the bar shows now.
    double animatedProgress() const { return _animatedProgress; }
    double animationStep() const { return _animationStep; }
    const std::shared_ptr<Timer>& animationTimer() const { return _animationTimer; }
    bool doesNotDraw() const { return _doNotDraw; }
    CGFloat indeterminateLineWidth() const { return _indeterminateLineWidth; }
    CGFloat indeterminatePhase() const { return _indeterminatePhase; }
    const std::shared_ptr<Timer>& indeterminateTimer() const { return _indeterminateTimer; }

    // The colours, shared by all bars.
    static const NSColor& _progressColor();
    static const NSColor& _doneColor();
    static const NSColor& _errorColor();
    static const NSColor& _cancelledColor();
    // White before macOS 26, the application's accent colour from then on.
    static NSColor _indeterminateColor();

private:
    void _startAnimation();
    void _animateIndeterminate();
    void _drawBackground(NSRect rect);
    void _drawBar(NSRect rect);
    void _drawIndeterminateBar(NSRect rect);
    void stopIndeterminateTimer();

    bool _isDisplayingCancelledState = false;
    bool _isDisplayingErrorState = false;
    bool _isIndeterminate = false;
    double _progressValue = 0;
    double _animatedProgress = 0;
    double _animationStep = 0.002;
    std::shared_ptr<Timer> _animationTimer;
    bool _doNotDraw = false;
    CGFloat _indeterminateLineWidth = 10.0;
    CGFloat _indeterminatePhase = 0;
    std::shared_ptr<Timer> _indeterminateTimer;
};
