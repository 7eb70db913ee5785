#pragma once

#include <Foundation/ByteCountFormatter.h>

#include <cstdint>
#include <string>

// Byte counts as files show them ("340 KB", "12.3 MB").
inline std::string QXFormattedByteCount(std::int64_t bytes) {
    return ByteCountFormatter::string(bytes < 0 ? 0 : bytes, ByteCountFormatter::CountStyle::file);
}
// A transfer rate in the same units: "1.2 MB/s".
std::string QXFormattedSpeed(double bytesPerSecond);
