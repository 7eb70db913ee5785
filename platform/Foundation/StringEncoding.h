#pragma once

#include <Foundation/NSError.h>

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

class URL;

// The encodings a text file is recognised in. Every decoded text is UTF-8.
enum class StringEncoding {
    utf8,
    utf16LittleEndian,
    utf16BigEndian,
    isoLatin1,
};

// Bytes of a text with its encoding detected: a UTF-8 byte-order mark or valid UTF-8 is
// UTF-8, a UTF-16 byte-order mark selects that byte order, anything else is Latin-1 (which
// every byte sequence is). The mark is not part of the text. Nothing when a UTF-16 or a
// marked UTF-8 text is malformed (an odd byte count, a lone surrogate, a broken sequence).
std::optional<std::string> stringByDecodingData(std::string_view bytes, StringEncoding* usedEncoding = nullptr);

// The text of a regular file, its encoding detected as above. Refuses, without reading it,
// a file larger than `maxBytes`, so that a dropped video is never read into memory.
// Throws NSError in the Cocoa domain: 260 no such file, 257 no permission, 263 too large,
// 261 not text in its encoding, 256 anything else (a folder, a device).
std::string stringWithContentsOfURL(const URL& url, std::size_t maxBytes = std::numeric_limits<std::size_t>::max(),
                                    StringEncoding* usedEncoding = nullptr);

// The same for a path, nothing where the above throws.
std::optional<std::string> stringWithContentsOfFile(const std::string& path,
                                                    std::size_t maxBytes = std::numeric_limits<std::size_t>::max(),
                                                    StringEncoding* usedEncoding = nullptr);

namespace platform {
// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool isValidUTF8(std::string_view bytes);
// Appends one code point as UTF-8.
void appendUTF8(std::string& out, char32_t codePoint);
} // namespace platform
