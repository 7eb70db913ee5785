#pragma once

#include <optional>
#include <string>
#include <string_view>

// Subtitles in WebVTT written as SubRip, and which of the two formats a file is in.
struct QXWebVTTConverter {
    enum class Format { webVTT, subRip };

    // The cues of a WebVTT file as SubRip text in UTF-8: numbered from 1, each with its
    // "hh:mm:ss,ttt --> hh:mm:ss,ttt" line and its text, a blank line after each. Bold,
    // italic and underline stay; other markup, cue settings, comments, styles and regions
    // go. Nothing when the bytes are not WebVTT; a cue that cannot be read is left out.
    static std::optional<std::string> srtFromWebVTT(std::string_view webVTT);

    // Which of the two formats the start of the bytes is written in, if either.
    static std::optional<Format> detectedFormat(std::string_view bytes);
};
