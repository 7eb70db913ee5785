#pragma once

#include <Foundation/NSError.h>
#include <Foundation/NSRange.h>
#include <Foundation/URL.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// One thing a data detector found; its range counts bytes of the UTF-8 text.
struct NSTextCheckingResult {
    enum CheckingType : std::uint64_t { link = 32 };

    CheckingType resultType = link;
    NSRange range;
    std::optional<URL> url;
};

// Finds links in prose: "scheme://…" links of any scheme, "mailto:" links, bare "www."
// hosts (given as http links) and e-mail addresses (given as mailto links, so callers can
// tell them apart). Trailing punctuation, closing quotes and brackets that the link did
// not open are not part of a link; angle brackets and whitespace end it. Non-ASCII host
// names are given in their ASCII (punycode) form.
class NSDataDetector {
public:
    // Throws NSError for checking types other than links.
    explicit NSDataDetector(std::uint64_t checkingTypes);

    std::vector<NSTextCheckingResult> matches(std::string_view text) const;
    // Only links wholly inside `range`.
    std::vector<NSTextCheckingResult> matches(std::string_view text, NSRange range) const;
    std::optional<NSTextCheckingResult> firstMatch(std::string_view text) const;
    std::size_t numberOfMatches(std::string_view text) const { return matches(text).size(); }
};
