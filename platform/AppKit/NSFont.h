#pragma once

#include <AppKit/NSGeometry.h>

#include <optional>
#include <string>

// A font by name, size and weight. Headless, so its metrics are fixed by its size alone:
// every grapheme cluster advances half the point size, and a line is 1.2 times the point
// size high. Layout and truncation are thus the same on every machine.
struct NSFont {
    // Weights as the system names them.
    struct Weight {
        static constexpr CGFloat ultraLight = -0.8;
        static constexpr CGFloat thin = -0.6;
        static constexpr CGFloat light = -0.4;
        static constexpr CGFloat regular = 0;
        static constexpr CGFloat medium = 0.23;
        static constexpr CGFloat semibold = 0.3;
        static constexpr CGFloat bold = 0.4;
        static constexpr CGFloat heavy = 0.56;
        static constexpr CGFloat black = 0.62;
    };

    std::string fontName;
    CGFloat pointSize = 0;
    CGFloat weight = Weight::regular;

    static constexpr CGFloat systemFontSize = 13;
    static constexpr CGFloat smallSystemFontSize = 11;

    static NSFont systemFont(CGFloat size) { return {".AppleSystemUIFont", size}; }
    static NSFont boldSystemFont(CGFloat size) { return {".AppleSystemUIFontBold", size, Weight::bold}; }
    static NSFont systemFont(CGFloat size, CGFloat weight);
    // The system font whose digits all have the same width.
    static NSFont monospacedDigitSystemFont(CGFloat size, CGFloat weight);
    // The system font in which every character has the same width.
    static NSFont monospacedSystemFont(CGFloat size, CGFloat weight);
    // A font by its name; none when the system has no font of that name.
    static std::optional<NSFont> fontWithName(const std::string& name, CGFloat size);
    // The font the person chose for fixed-pitch text.
    static NSFont userFixedPitchFont(CGFloat size) { return {"Menlo-Regular", size}; }
    // What text without a font attribute is drawn and measured with.
    static NSFont defaultFont() { return {"Helvetica", 12}; }

    // The advance of one grapheme cluster.
    CGFloat clusterAdvance() const { return pointSize * 0.5; }
    CGFloat ascender() const { return pointSize * 0.95; }
    CGFloat descender() const { return -pointSize * 0.25; }
    CGFloat defaultLineHeight() const { return pointSize * 1.2; }

    friend bool operator==(const NSFont&, const NSFont&) = default;
};

inline NSFont NSFont::systemFont(CGFloat size, CGFloat weight) {
    if (weight == Weight::regular)
        return systemFont(size);
    if (weight == Weight::bold)
        return boldSystemFont(size);
    return {".AppleSystemUIFont-W" + std::to_string(static_cast<int>(weight * 100)), size, weight};
}

inline NSFont NSFont::monospacedDigitSystemFont(CGFloat size, CGFloat weight) {
    return {".AppleSystemUIFontMonospacedNumbers-W" + std::to_string(static_cast<int>(weight * 100)), size,
            weight};
}

inline NSFont NSFont::monospacedSystemFont(CGFloat size, CGFloat weight) {
    return {".AppleSystemUIFontMonospaced-W" + std::to_string(static_cast<int>(weight * 100)), size, weight};
}

inline std::optional<NSFont> NSFont::fontWithName(const std::string& name, CGFloat size) {
    // The families the system carries; every one measures alike here.
    static const char* const installed[] = {"Helvetica", "Menlo",   "Menlo-Regular",
                                            "Monaco",    "Courier", "Times"};
    for (const char* family : installed)
        if (name == family)
            return NSFont{name, size};
    return std::nullopt;
}
