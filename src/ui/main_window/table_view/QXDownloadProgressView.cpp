/*
 * Paints a progress bar and moves it with two repeating timers. setProgress() stores the target in
 * _progressValue, and the animation timer walks _animatedProgress, which sets the drawn width, up
 * to it; the stripe timer advances only _indeterminatePhase. Each setter stores its value before
 * calling _updateTahoe(), which from macOS 26 on decides through _doNotDraw whether draw() paints
 * at all. The fields are shared without locks, so setters and ticks all belong on the main thread.
 */
#include "ui/main_window/table_view/QXDownloadProgressView.h"

#include <AppKit/NSAccessibility.h>
#include <AppKit/NSBezierPath.h>
#include <AppKit/NSGlassEffectView.h>
#include <AppKit/NSGraphicsContext.h>
#include <Foundation/MainThread.h>
#include <Foundation/ProcessInfo.h>
#include <Foundation/RunLoop.h>
#include <Foundation/Timer.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCoreUI/NSView+QXCoreUI.h>

#include <algorithm>
#include <cmath>

namespace {

// Seconds per tick: at 100 ticks a second, a step of 0.002 covers a fifth of the bar each second,
// and 0.02 covers it twice.
constexpr TimeInterval animationInterval = 0.01;

bool hasGlassLook() {
    return ProcessInfo::processInfo()->isOperatingSystemAtLeast({26, 0, 0});
}

// Engine fractions come from outside: anything but a number in 0...1 is drawn clamped.
double clampedFraction(double value) {
    // NaN needs its own test because comparisons with it are false, so std::clamp would hand it
    // back unchanged.
    if (std::isnan(value))
        return 0;
    return std::clamp(value, 0.0, 1.0);
}

} // namespace

QXDownloadProgressView::QXDownloadProgressView() : QXDownloadProgressView(NSZeroRect) {}

// The stripe width is chosen once per bar and also sets the stripe timer's interval, so it must
// not change while that timer runs.
QXDownloadProgressView::QXDownloadProgressView(NSRect frame)
    : NSView(frame), _indeterminateLineWidth(hasGlassLook() ? 24.0 : 10.0) {}

QXDownloadProgressView::~QXDownloadProgressView() {
    // The timers hold the bar weakly; a released bar leaves nothing ticking behind.
    if (_animationTimer)
        _animationTimer->invalidate();
    if (_indeterminateTimer)
        _indeterminateTimer->invalidate();
}

const NSColor& QXDownloadProgressView::_progressColor() {
    static const NSColor color = NSColor::named("controlAccentColor");
    return color;
}

const NSColor& QXDownloadProgressView::_doneColor() {
    static const NSColor color = NSColor::calibratedRGB(0.0, 0.49, 0.0, 1.0);
    return color;
}

const NSColor& QXDownloadProgressView::_errorColor() {
    static const NSColor color = NSColor::deviceRGB(0.819, 0.051, 0.049, 1.0);
    return color;
}

const NSColor& QXDownloadProgressView::_cancelledColor() {
    static const NSColor color = NSColor::sRGB(0.9529412, 0.6862745, 0.13333334, 1.0);
    return color;
}

NSColor QXDownloadProgressView::_indeterminateColor() {
    return hasGlassLook() ? NSColor::named("AccentColor") : NSColor::white();
}

void QXDownloadProgressView::setDisplayingCancelledState(bool cancelled) {
    platform::assertMainThread();
    _isDisplayingCancelledState = cancelled;
    setNeedsDisplay();
    _updateTahoe();
}

void QXDownloadProgressView::setDisplayingErrorState(bool error) {
    platform::assertMainThread();
    _isDisplayingErrorState = error;
    setNeedsDisplay();
    _updateTahoe();
}

void QXDownloadProgressView::setIndeterminate(bool indeterminate) {
    platform::assertMainThread();
    if (indeterminate != _isIndeterminate)
        setNeedsDisplay();
    _isIndeterminate = indeterminate;
    if (!indeterminate) {
        stopIndeterminateTimer();
    } else if (!_indeterminateTimer) {
        // The run loop keeps the timer alive, so the block holds the bar weakly; a strong capture
        // would keep the bar from ever being released.
        std::weak_ptr<QXDownloadProgressView> weakSelf = weakAs<QXDownloadProgressView>();
        _indeterminateTimer =
            Timer::scheduledTimer(1.0 / (2 * _indeterminateLineWidth), true, [weakSelf](Timer& timer) {
                auto view = weakSelf.lock();
                if (!view) {
                    timer.invalidate();
                    return;
                }
                view->_animateIndeterminate();
            });
        // The stripes keep moving while the person scrolls or drags.
        NSRunLoop::main().addTimer(_indeterminateTimer, NSRunLoop::Mode::eventTracking);
    }
    _updateTahoe();
}

void QXDownloadProgressView::stopIndeterminateTimer() {
    if (!_indeterminateTimer)
        return;
    _indeterminateTimer->invalidate();
    _indeterminateTimer = nullptr;
}

// The pattern repeats every two stripe widths, so returning to 0 there shows no jump. Width 10
// gives 80 ticks of 0.05 s, width 24 gives 192 ticks of 1/48 s: 4 seconds a cycle either way.
void QXDownloadProgressView::_animateIndeterminate() {
    _indeterminatePhase += 0.25;
    if (_indeterminatePhase >= 2 * _indeterminateLineWidth)
        _indeterminatePhase = 0;
    setNeedsDisplay();
}

void QXDownloadProgressView::setProgress(double value) {
    platform::assertMainThread();
    value = clampedFraction(value);
    if (value <= 0.005 || value < _animatedProgress) {
        _animatedProgress = value;
    } else if (!window()) {
        // Nothing is animated off screen.
        _animatedProgress = value;
    } else if (!_animationTimer) {
        if (_animatedProgress < 0)
            _animatedProgress = 0;
        // A timer already running needs no restart, since each tick reads the current target.
        _startAnimation();
    }
    // The step is fixed here for the whole glide, not recalculated per tick. From 0.1 to 0.5 the
    // gap of 0.4 picks 0.02, about 20 ticks or 0.2 s; from 0.5 to 0.6 it picks 0.002, about 50
    // ticks or 0.5 s. After a jump there is no gap and the old step stays.
    if (value > _animatedProgress)
        _animationStep = value - _animatedProgress > 0.2 ? 0.02 : 0.002;
    _progressValue = value;
    setNeedsDisplay();
    _updateTahoe();
}

void QXDownloadProgressView::_startAnimation() {
    std::weak_ptr<QXDownloadProgressView> weakSelf = weakAs<QXDownloadProgressView>();
    _animationTimer = Timer::scheduledTimer(animationInterval, true, [weakSelf](Timer& timer) {
        auto view = weakSelf.lock();
        if (!view) {
            timer.invalidate();
            return;
        }
        // The minimum stops the last step from overshooting: 0.599 plus 0.002 becomes 0.6 when
        // that is the target, which also ends the glide below.
        view->_animatedProgress =
            std::min(view->_progressValue, view->_animatedProgress + view->_animationStep);
        view->setNeedsDisplay();
        if (view->_animatedProgress >= view->_progressValue) {
            timer.invalidate();
            // Clearing the pointer lets the next setProgress() start a new timer; left set, it
            // would be taken for a running one.
            view->_animationTimer = nullptr;
        }
    });
    // The bar keeps moving while a modal panel runs.
    NSRunLoop::main().addTimer(_animationTimer, NSRunLoop::Mode::modalPanel);
}

std::string QXDownloadProgressView::accessibilityRole() const {
    return NSAccessibility::progressIndicatorRole;
}

// Reports the target rather than the gliding width, so assistive technology never reads an
// in-between value.
std::any QXDownloadProgressView::accessibilityValue() const {
    if (_isIndeterminate)
        return {};
    return _progressValue;
}

std::string QXDownloadProgressView::accessibilityValueDescription() const {
    if (!_isDisplayingErrorState)
        return {};
    return _isDisplayingCancelledState ? Localized("cancelled") : Localized("failed");
}

void QXDownloadProgressView::setNeedsDisplay() {
    NSView::setNeedsDisplay(true);
}

// An error outranks completion, and the cancelled flag counts only together with the error flag.
// The tint is removed only when _doNotDraw shows that this bar had left the normal state, so
// ordinary progress updates do not touch the glass.
void QXDownloadProgressView::_updateTahoe() {
    if (!hasGlassLook())
        return;
    auto glass = enclosingView<NSGlassEffectView>(*this);
    if (_isDisplayingErrorState) {
        _doNotDraw = true;
        const auto& color = _isDisplayingCancelledState ? _cancelledColor() : _errorColor();
        if (glass)
            glass->setTintColor(color.withAlphaComponent(0.3));
    } else if (_progressValue >= 1.0) {
        _doNotDraw = true;
        if (glass)
            glass->setTintColor(_doneColor().withAlphaComponent(0.3));
    } else if (_doNotDraw) {
        if (glass)
            glass->setTintColor(std::nullopt);
        _doNotDraw = false;
    }
}

void QXDownloadProgressView::draw(NSRect) {
    if (_doNotDraw)
        return;
    if (!hasGlassLook())
        _drawBackground(bounds());
    auto size = bounds().size;
    // The bar is at least 8 points wide, so a download at 0 still shows a stub. Rounding to whole
    // points goes outwards: in a view 10 high, 1.5 to 8.5 becomes 1 to 9.
    auto bar =
        NSIntegralRect(NSMakeRect(0, 1.5, std::max(8.0, size.width * _animatedProgress), size.height - 3));
    if (bar.width() == 0)
        return;
    if (_isIndeterminate)
        _drawIndeterminateBar(bar);
    else
        _drawBar(bar);
}

void QXDownloadProgressView::_drawBackground(NSRect rect) {
    // The track reaches one point past both sides, which puts the outline's vertical edges outside
    // the bounds.
    auto track = NSMakeRect(-1, 0.5, rect.width() + 2, rect.height() - 1);
    auto path = NSBezierPath::bezierPathWithRect(track);
    NSColor::deviceWhite(0.0, 0.25).setFill();
    path->fill();
    NSColor::deviceWhite(1.0, 0.5).setStroke();
    path->setLineWidth(0.5);
    path->stroke();
}

// From macOS 26 on, _doNotDraw keeps error and done states from getting here, so those colours
// serve earlier systems.
void QXDownloadProgressView::_drawBar(NSRect rect) {
    // The colour follows the target while the width follows the glide.
    if (_isDisplayingErrorState && _isDisplayingCancelledState)
        _cancelledColor().setFill();
    else if (_isDisplayingErrorState)
        _errorColor().setFill();
    else if (_progressValue >= 1.0)
        _doneColor().setFill();
    else
        _progressColor().setFill();
    NSRectFill(rect);
}

void QXDownloadProgressView::_drawIndeterminateBar(NSRect rect) {
    _indeterminateColor().setFill();
    auto width = frame().width();
    // Stripes span the whole view and take only their height from the bar. Starting one stripe
    // width left of the phase fills the left edge: with width 10 and phase 5, stripes begin at -5,
    // 15, 35 and so on.
    for (CGFloat x = _indeterminatePhase - _indeterminateLineWidth; x < width + _indeterminateLineWidth;
         x += 2 * _indeterminateLineWidth)
        NSRectFill(NSMakeRect(x, rect.minY(), _indeterminateLineWidth, rect.height()));
}
