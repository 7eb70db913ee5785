/*
 * Shows the title bar on pointer movement and hides it again through a single one-shot timer,
 * which each movement restarts. On macOS 26 and later the player's top constraint moves along with
 * it, between 30 points when the bar shows and 0 when it hides.
 */
#include "ui/quicklook/QXPlayerView.h"

#include <AppKit/NSLayoutConstraint.h>
#include <AppKit/NSTrackingArea.h>
#include <AppKit/NSWindow.h>
#include <Foundation/ProcessInfo.h>
#include <Foundation/Timer.h>
#include <QXCoreUI/QXViewAnimation.h>

namespace {

bool isTahoeOrLater() {
    return ProcessInfo::processInfo()->isOperatingSystemAtLeast({26, 0, 0});
}

} // namespace

void QXPlayerView::scheduleHiding(double seconds) {
    // Without this an earlier timer would hide the bar too soon after the latest movement.
    if (_timer)
        _timer->invalidate();
    // The timer must not keep the view alive. shared_from_this() needs a shared owner, so this
    // cannot run in the constructor.
    std::weak_ptr<QXPlayerView> weak = std::static_pointer_cast<QXPlayerView>(shared_from_this());
    _timer = Timer::scheduledTimer(seconds, false, [weak](Timer&) {
        if (auto self = weak.lock())
            self->_hideTitleBar();
    });
}

void QXPlayerView::awakeFromNib() {
    AVPlayerView::awakeFromNib();
    scheduleHiding(3.0);
    if (auto top = _topConstraint.lock(); top && isTahoeOrLater())
        top->setConstant(30.0);
}

void QXPlayerView::mouseMoved(const NSEvent& event) {
    AVPlayerView::mouseMoved(event);
    if (auto titleBar = _titleBarView.lock())
        titleBar->setHidden(false);
    if (auto top = _topConstraint.lock(); top && isTahoeOrLater())
        top->animator()->setConstant(30.0);
    scheduleHiding(1.5);
}

void QXPlayerView::_hideTitleBar() {
    if (auto titleBar = _titleBarView.lock())
        QXViewAnimation(titleBar).hideWithFadeOut([] {});
    if (auto top = _topConstraint.lock(); top && isTahoeOrLater())
        top->animator()->setConstant(0.0);
}

void QXPlayerView::mouseDragged(const NSEvent& event) {
    if (auto window = this->window())
        window->performWindowDrag(event);
}

void QXPlayerView::updateTrackingAreas() {
    AVPlayerView::updateTrackingAreas();
    // The old area covers the old bounds and would go on reporting beside the new one.
    if (_trackingArea)
        removeTrackingArea(_trackingArea);
    NSTrackingArea::Options options{NSTrackingArea::Options::mouseEnteredAndExited |
                                    NSTrackingArea::Options::mouseMoved |
                                    NSTrackingArea::Options::activeAlways};
    _trackingArea = std::make_shared<NSTrackingArea>(bounds(), options, shared_from_this());
    addTrackingArea(_trackingArea);
}
