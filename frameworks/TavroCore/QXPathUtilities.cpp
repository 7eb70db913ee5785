/*
 * Path helpers for names and links that come from outside: a scratch folder, a test on a link's
 * scheme and extension, and two steps that shape a file name. sanitizedFileName reduces raw text
 * to a single path component; numberedFileName derives variants of a name by its text alone,
 * without looking at the disk. Nothing that changes is kept between calls.
 */
#include <TavroCore/QXPathUtilities.h>

#include <Foundation/Paths.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <system_error>

URL QXPathUtilities::temporaryDirectoryURL() {
    std::string path = platform::Paths::temporaryDirectory() + "/TavroCore";
    std::error_code ignored;
    // A folder that already exists is no error. Any other error is dropped and the URL returned
    // all the same, so a caller learns of it when it first writes there.
    std::filesystem::create_directories(path, ignored);
    return URL::fileURL(path, true);
}

bool QXPathUtilities::isDirectFile(const URL& url) {
    static const std::set<std::string> extensions = {
        // video
        "mp4", "m4v", "mov", "mkv", "webm", "avi", "flv", "wmv", "mpg", "mpeg", "ts", "m2ts", "3gp", "ogv",
        // audio
        "mp3", "m4a", "m4b", "aac", "flac", "wav", "ogg", "oga", "opus", "wma", "aif", "aiff", "alac",
        // images
        "jpg", "jpeg", "png", "gif", "webp", "svg", "tif", "tiff", "bmp", "heic", "avif",
        // subtitles
        "srt", "vtt", "ass", "ssa", "sub", "ttml", "dfxp", "sbv",
        // archives
        "zip", "tar", "gz", "tgz", "bz2", "xz", "7z", "rar", "zst", "dmg", "iso"};
    auto scheme = url.scheme();
    if (scheme != "http" && scheme != "https" && scheme != "file")
        return false;
    if (scheme != "file" && !url.host())
        return false;
    std::string extension = url.pathExtension();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extensions.count(extension) > 0;
}

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t'; }

std::string trimmed(std::string s) {
    while (!s.empty() && isSpace(s.back()))
        s.pop_back();
    std::size_t start = 0;
    while (start < s.size() && (isSpace(s[start]) || s[start] == '.'))
        ++start;
    return s.substr(start);
}

// Cuts text to at most `limit` bytes without splitting a UTF-8 sequence.
std::string truncatedUTF8(const std::string& s, std::size_t limit) {
    if (s.size() <= limit)
        return s;
    std::size_t end = limit;
    // s[end] is the first byte to be dropped; while it is a continuation byte (10xxxxxx) the cut
    // moves back. With limit 255 and a three-byte character starting at byte 254, the cut lands on
    // 254.
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
        --end;
    return s.substr(0, end);
}

} // namespace

std::string QXPathUtilities::sanitizedFileName(std::string_view name, std::string_view fallback) {
    std::string clean;
    clean.reserve(name.size());
    for (char c : name) {
        auto u = static_cast<unsigned char>(c);
        if (c == '/')
            clean.push_back('-');
        else if (u < 0x20 || u == 0x7F)
            continue;
        else
            clean.push_back(c);
    }
    // Leading dots would hide the file (and "." and ".." name folders).
    clean = trimmed(std::move(clean));
    if (clean.empty())
        return std::string(fallback);

    constexpr std::size_t limit = 255;
    if (clean.size() > limit) {
        auto dot = clean.rfind('.');
        std::string extension = dot != std::string::npos && clean.size() - dot <= 16 ? clean.substr(dot) : "";
        // The stem gives way so that the extension survives: a 300-byte name ending in ".mp4"
        // keeps at most 251 bytes of stem. A suffix longer than 16 bytes, dot included, counts as
        // part of the stem.
        clean = truncatedUTF8(clean.substr(0, clean.size() - extension.size()), limit - extension.size()) + extension;
    }
    return clean;
}

std::string QXPathUtilities::numberedFileName(std::string_view name, int number) {
    if (number <= 1)
        return std::string(name);
    auto dot = name.rfind('.');
    // A dot at position 0 marks a hidden name, not an extension. Only the last dot counts:
    // "a.tar.gz" with 2 gives "a.tar 2.gz".
    if (dot == std::string_view::npos || dot == 0)
        return std::string(name) + " " + std::to_string(number);
    return std::string(name.substr(0, dot)) + " " + std::to_string(number) + std::string(name.substr(dot));
}
