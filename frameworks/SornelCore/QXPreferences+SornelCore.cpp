/*
 * Reads and writes the FFmpeg path in the shared settings store; setting nothing passes the store
 * an empty optional.
 */
#include <SornelCore/QXPreferences+SornelCore.h>

std::optional<std::string> QXPreferencesSornelCore::customFFmpegPath() {
    return QXPreferences::shared()->value<std::string>(customFFmpegPathKey);
}

void QXPreferencesSornelCore::setCustomFFmpegPath(const std::optional<std::string>& path) {
    QXPreferences::shared()->setValue(path ? std::optional<PropertyListValue>(*path) : std::nullopt,
                                      customFFmpegPathKey);
}
