#pragma once

#include <Foundation/URL.h>

#include <memory>
#include <optional>

// A player of one media URL. Nothing is decoded or shown here: the player keeps what it
// was given and whether it plays, so that its owner's behaviour can be seen.
class AVPlayer {
public:
    explicit AVPlayer(URL url) : _url(std::move(url)) {}

    const URL& url() const { return _url; }
    void play() { _rate = 1.0F; }
    void pause() { _rate = 0.0F; }
    // 0 while paused, 1 while playing.
    float rate() const { return _rate; }
    bool isPlaying() const { return _rate != 0.0F; }

private:
    URL _url;
    float _rate = 0.0F;
};
