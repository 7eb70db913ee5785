#include <TavroCore/QXByteCount.h>

#include <QXCore/QXLocalizationCenter.h>

#include <fmt/format.h>

std::string QXFormattedByteCount(std::int64_t bytes) {
    if (bytes < 0)
        bytes = 0;
    if (bytes == 0)
        return Localized("Zero KB");
    if (bytes == 1)
        return Localized("1 byte");
    if (bytes < 1000)
        return fmt::format("{} {}", bytes, Localized("bytes"));
    double b = static_cast<double>(bytes);
    if (b < 1e6)
        return fmt::format("{:.0f} KB", b / 1e3);
    if (b < 1e9)
        return fmt::format("{:.1f} MB", b / 1e6);
    if (b < 1e12)
        return fmt::format("{:.2f} GB", b / 1e9);
    return fmt::format("{:.2f} TB", b / 1e12);
}

std::string QXFormattedSpeed(double bytesPerSecond) {
    if (bytesPerSecond >= 1e9)
        return fmt::format("{:.1f} GB/s", bytesPerSecond / 1e9);
    if (bytesPerSecond >= 1e6)
        return fmt::format("{:.1f} MB/s", bytesPerSecond / 1e6);
    if (bytesPerSecond >= 1e3)
        return fmt::format("{:.0f} KB/s", bytesPerSecond / 1e3);
    return fmt::format("{:.0f} B/s", bytesPerSecond);
}
