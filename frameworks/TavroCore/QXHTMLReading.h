#pragma once

#include <Foundation/URL.h>

#include <gumbo.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the engine's page readers share: the bounded form of a page that gumbo parses in
// bounded time and depth, the parsed tree, and the few ways they read its elements.
struct QXHTMLReading {
    // What a reader keeps of a page, beyond the structure the bounding needs.
    struct Profile {
        std::vector<std::string_view> writtenElements; // handed to gumbo besides the usual ones
        std::vector<std::string_view> keptAttributes;  // lower case; at most 32
        bool keepsText = false;                        // the text between tags
    };
    // The media reader's profile: media, picture, <meta>, <base> and <title>, no text.
    static const Profile& mediaProfile();
    // The page rewritten for gumbo (see the definition).
    static std::string boundedMarkup(std::string_view html, const Profile& profile);

    // A parsed page, with the markup it points into; freed without deep recursion.
    struct Tree {
        std::string markup;
        GumboOptions options = kGumboDefaultOptions;
        GumboOutput* output = nullptr;

        explicit Tree(std::string text);
        ~Tree();
        Tree(const Tree&) = delete;
        Tree& operator=(const Tree&) = delete;
    };

    // Runs of ASCII white space become one space, none at the ends; nothing when empty.
    static std::optional<std::string> collapsedWhitespace(std::string_view text);
    // An http or https link from an attribute, resolved against `base` as browsers do.
    static std::optional<URL> usableLink(std::string_view raw, const URL& base);
    static bool isASCIIWhitespace(char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
    }
    static bool isASCIIAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static std::optional<std::string_view> attribute(const GumboNode* node, const char* name);
    static bool isHTMLElement(const GumboNode* node, GumboTag tag);
};
