#pragma once

#include <cstdint>
#include <string>

// Byte counts as people read them: "Zero KB", "1 byte", "999 bytes", "12 KB", "1.5 MB",
// "2.35 GB". File and decimal counts use units of 1000, memory and binary counts units of
// 1024. Kilobytes show no fraction, megabytes one digit, larger units two; trailing zeros
// are dropped and halves round to the even digit.
class ByteCountFormatter {
public:
    enum class CountStyle : int { file = 0, memory = 1, decimal = 2, binary = 3 };

    CountStyle countStyle() const { return _countStyle; }
    void setCountStyle(CountStyle style) { _countStyle = style; }

    std::string string(std::int64_t byteCount) const { return string(byteCount, _countStyle); }
    static std::string string(std::int64_t byteCount, CountStyle countStyle);

private:
    CountStyle _countStyle = CountStyle::file;
};
