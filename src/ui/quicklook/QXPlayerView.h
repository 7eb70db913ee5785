#pragma once

#include <AVKit/AVPlayerView.h>

#include <memory>

class NSLayoutConstraint;
class NSTrackingArea;
class Timer;

// The Quick Look player. Its title bar overlay shows while the pointer moves over it
// and hides a moment after it rests; dragging anywhere on it moves the window.
class QXPlayerView : public AVPlayerView {
public:
    using AVPlayerView::AVPlayerView;

    std::weak_ptr<NSView> _titleBarView;
    std::weak_ptr<NSLayoutConstraint> _topConstraint;

    void awakeFromNib() override;
    void mouseMoved(const NSEvent& event) override;
    void mouseDragged(const NSEvent& event) override;
    void updateTrackingAreas() override;
    void _hideTitleBar();

    const std::shared_ptr<Timer>& timer() const { return _timer; }

private:
    void scheduleHiding(double seconds);

    std::shared_ptr<Timer> _timer;
    std::shared_ptr<NSTrackingArea> _trackingArea;
};
