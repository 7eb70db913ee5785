#pragma once

#include <cstddef>

// A span of a text. What it counts is the text's: UTF-8 bytes for most texts of this
// system, UTF-16 units for the text system's (text storage, layout, text views).
struct NSRange {
    std::size_t location = 0;
    std::size_t length = 0;
    std::size_t end() const { return location + length; }
    bool contains(std::size_t index) const { return index >= location && index < location + length; }
    friend bool operator==(const NSRange&, const NSRange&) = default;
};

inline NSRange NSMakeRange(std::size_t location, std::size_t length) {
    return {location, length};
}
