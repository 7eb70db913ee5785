#pragma once

#include <QXCore/QXPreferences.h>

#include <optional>
#include <string>

// SornelCore's members of the settings store.
struct QXPreferencesSornelCore {
    // The FFmpeg binary the user chose in place of the bundled one; none by default.
    static std::optional<std::string> customFFmpegPath();
    static void setCustomFFmpegPath(const std::optional<std::string>& path);

    static inline const QXPreferences::Key customFFmpegPathKey{"customFFmpegPath"};
};
