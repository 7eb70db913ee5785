#pragma once

#include <string_view>

// A page's source text as the site support reads it.
struct QXParsedSource {
    // What kind of text the source is.
    enum class Format : int { html = 0, json = 1, xml = 2, javaScript = 3 };

    static constexpr std::string_view name(Format format) {
        switch (format) {
        case Format::html:
            return "HTML";
        case Format::json:
            return "JSON";
        case Format::xml:
            return "XML";
        case Format::javaScript:
            return "JavaScript";
        }
        return "unknown";
    }
};
