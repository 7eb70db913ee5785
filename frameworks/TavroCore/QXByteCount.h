#pragma once

#include <cstdint>
#include <string>

// Byte counts as files show them: decimal units ("512 bytes", "340 KB", "12.3 MB", "1.25 GB").
std::string QXFormattedByteCount(std::int64_t bytes);
// A transfer rate: "1.2 MB/s".
std::string QXFormattedSpeed(double bytesPerSecond);
