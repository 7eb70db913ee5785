/*
 * Formats a transfer rate as text, showing a negative or non-finite rate as zero.
 */
#include <TavroCore/QXByteCount.h>

#include <cmath>

std::string QXFormattedSpeed(double bytesPerSecond) {
    if (!std::isfinite(bytesPerSecond) || bytesPerSecond < 0)
        bytesPerSecond = 0;
    return QXFormattedByteCount(static_cast<std::int64_t>(std::llround(bytesPerSecond))) + "/s";
}
