#pragma once

#include <AVFoundation/AVPlayer.h>
#include <AppKit/NSView.h>

#include <memory>

// The view that shows a player's picture and its controls.
class AVPlayerView : public NSView {
public:
    using NSView::NSView;

    const std::shared_ptr<AVPlayer>& player() const { return _player; }
    void setPlayer(std::shared_ptr<AVPlayer> player) { _player = std::move(player); }

private:
    std::shared_ptr<AVPlayer> _player;
};
