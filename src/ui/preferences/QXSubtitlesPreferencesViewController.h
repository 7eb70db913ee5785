#pragma once

#include <QXCoreUI/QXPreferencePaneViewController.h>

#include <string>

// The settings pane of subtitles and audio; its identifier is its class name.
class QXSubtitlesPreferencesViewController final : public QXPreferencePaneViewController {
public:
    static inline const std::string identifier = "QXSubtitlesPreferencesViewController";
    std::string paneIdentifier() const override { return identifier; }
};
