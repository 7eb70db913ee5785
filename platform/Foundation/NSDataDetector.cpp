#include <Foundation/NSDataDetector.h>

#include <Foundation/StringEncoding.h>

#include <unicode/uidna.h>

#include <algorithm>
#include <cctype>
#include <fmt/format.h>
#include <string>

namespace {

// Bounds the look-ahead from each start. Text such as "a-a-a-…" offers a new start after every
// hyphen, and each would otherwise read on to the end of the run.
constexpr std::size_t maximumSchemeLength = 32;

bool isASCIIAlnum(unsigned char c) { return std::isalnum(c) != 0; }
bool isASCIIAlpha(unsigned char c) { return std::isalpha(c) != 0; }

// A decoded code point and the number of bytes it takes up, which is how far a scan has to
// advance.
struct Scalar {
    char32_t value;
    std::size_t length;
};

// The code point at `i`; a byte that starts no valid sequence reads as U+FFFD of length 1.
Scalar scalarAt(std::string_view text, std::size_t i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80)
        return {c, 1};
    // The lead byte fixes the length. Bytes 0x80 to 0xC1 are continuation bytes or overlong leads
    // and cannot start a sequence, hence 0.
    std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (length == 0 || i + length > text.size() || !platform::isValidUTF8(text.substr(i, length)))
        return {0xFFFD, 1};
    // Keeps the payload bits of the lead byte, then adds six bits per continuation byte. For C3
    // A9: 0xC3 & 0x1F is 3, and (3 << 6) | 0x29 is 0xE9.
    char32_t cp = c & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < length; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    return {cp, length};
}

// Characters that end a link wherever they stand: white space, controls, quotes, angle
// brackets and the punctuation of other scripts that prose puts right after a link.
bool endsLink(char32_t c) {
    if (c <= 0x20 || c == 0x7F || (c >= 0x80 && c <= 0xA0))
        return true;
    switch (c) {
    case '"':
    case '<':
    case '>':
    case '`':
    case 0x00AB: case 0x00BB: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
    case 0x2039: case 0x203A: case 0x2026: case 0x3000: case 0x3001: case 0x3002: case 0xFEFF:
    case 0xFF01: case 0xFF08: case 0xFF09: case 0xFF0C: case 0xFF1A: case 0xFF1B: case 0xFF1F:
    // The value scalarAt gives for a malformed byte, so broken UTF-8 ends a link as well.
    case 0xFFFD:
        return true;
    default:
        return (c >= 0x2000 && c <= 0x200B) || (c >= 0x2018 && c <= 0x201F) || (c >= 0x3008 && c <= 0x3011);
    }
}

// These characters may stand inside a link, as the dots of a host do, so they are dropped only at
// its end. All are ASCII, so looking at the last byte never splits a longer UTF-8 sequence.
bool isTrailingPunctuation(char c) {
    return c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?' || c == '\'' || c == '*';
}

// The end of the run of link characters that starts at `start`.
std::size_t runEnd(std::string_view text, std::size_t start) {
    std::size_t i = start;
    while (i < text.size()) {
        auto s = scalarAt(text, i);
        if (endsLink(s.value))
            break;
        i += s.length;
    }
    return i;
}

// Drops trailing punctuation and closing brackets that the link itself did not open.
std::size_t trimmedEnd(std::string_view text, std::size_t start, std::size_t end) {
    // Captures `end` by reference and recounts after every cut. With "a_(b))." the dot goes first,
    // then one ")" because there are two against one "("; the counts now match and "a_(b)" stays.
    auto unbalanced = [&](char open, char close) {
        auto span = text.substr(start, end - start);
        return std::count(span.begin(), span.end(), close) > std::count(span.begin(), span.end(), open);
    };
    while (end > start) {
        char last = text[end - 1];
        if (isTrailingPunctuation(last) || (last == ')' && unbalanced('(', ')')) ||
            (last == ']' && unbalanced('[', ']')) || (last == '}' && unbalanced('{', '}')))
            --end;
        else
            break;
    }
    return end;
}

bool hasNonASCII(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// The ASCII form of a host name (UTS #46), nothing for a name that is not one.
std::optional<std::string> asciiHost(std::string_view host) {
    if (!hasNonASCII(host))
        return std::string(host);
    // Opened once, on the first non-ASCII host, and kept for the life of the process. If opening
    // fails, every non-ASCII host is refused while ASCII hosts still work.
    static UIDNA* idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* made = uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI, &status);
        return U_SUCCESS(status) ? made : nullptr;
    }();
    // The length limit also keeps the cast to int32_t below in range.
    if (!idna || host.size() > 253 * 4)
        return std::nullopt;
    char buffer[512];
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t length = uidna_nameToASCII_UTF8(idna, host.data(), static_cast<int32_t>(host.size()), buffer,
                                            sizeof buffer, &info, &status);
    // Faults in the name itself are reported in info.errors, while status can still read as
    // success. A length equal to the buffer size is only a warning in ICU, so it is tested here
    // too.
    if (U_FAILURE(status) || info.errors != 0 || length <= 0 || length >= static_cast<int32_t>(sizeof buffer))
        return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(length));
}

// A "scheme://authority…" link with a non-ASCII host rewritten to its ASCII form.
std::optional<std::string> withASCIIHost(std::string_view link, std::size_t authorityStart) {
    auto authorityEnd = link.find_first_of("/?#", authorityStart);
    if (authorityEnd == std::string_view::npos)
        authorityEnd = link.size();
    auto authority = link.substr(authorityStart, authorityEnd - authorityStart);
    // Only the host needs rewriting; non-ASCII characters in the path or query pass through
    // unchanged.
    if (!hasNonASCII(authority))
        return std::string(link);
    auto at = authority.rfind('@');
    std::size_t hostStart = at == std::string_view::npos ? 0 : at + 1;
    auto colon = authority.find(':', hostStart);
    std::size_t hostEnd = colon == std::string_view::npos ? authority.size() : colon;
    auto host = asciiHost(authority.substr(hostStart, hostEnd - hostStart));
    if (!host)
        return std::nullopt;
    return std::string(link.substr(0, authorityStart + hostStart)) + *host +
           std::string(link.substr(authorityStart + hostEnd));
}

// Whether the authority of "scheme://authority…" names a host (not only a user or a port).
bool hasHost(std::string_view link, std::size_t authorityStart) {
    auto authorityEnd = link.find_first_of("/?#", authorityStart);
    auto authority = link.substr(authorityStart, authorityEnd == std::string_view::npos
                                                     ? std::string_view::npos
                                                     : authorityEnd - authorityStart);
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    // An IPv6 literal contains colons and is tested on its own; a bare "[]" is too short to count
    // as a host.
    if (authority.starts_with("["))
        return authority.size() > 2;
    return !authority.empty() && authority.front() != ':';
}

// Sets `*length` whatever the answer, so the caller can step over the whole code point. Non-ASCII
// characters count as host characters unless they end a link.
bool isHostCharacter(std::string_view text, std::size_t i, std::size_t* length) {
    auto s = scalarAt(text, i);
    *length = s.length;
    if (s.value < 0x80)
        return isASCIIAlnum(static_cast<unsigned char>(s.value)) || s.value == '-' || s.value == '.';
    return !endsLink(s.value);
}

// The end of a domain name with at least two labels whose last label is a plausible
// top-level domain; `start` when there is none.
std::size_t domainEnd(std::string_view text, std::size_t start) {
    std::size_t i = start, length = 0;
    while (i < text.size() && isHostCharacter(text, i, &length))
        i += length;
    // A full stop or hyphen after the name belongs to the sentence: "example.com." ends before the
    // last dot.
    while (i > start && (text[i - 1] == '.' || text[i - 1] == '-'))
        --i;
    auto domain = text.substr(start, i - start);
    auto lastDot = domain.rfind('.');
    // The test for a missing dot must come first: the name may be empty here, and front() on an
    // empty view is undefined.
    if (lastDot == std::string_view::npos || lastDot == 0 || domain.find("..") != std::string_view::npos ||
        domain.front() == '-' || domain.front() == '.')
        return start;
    auto tld = domain.substr(lastDot + 1);
    // Rejects dotted numbers: "1.25" has the last label "25", which holds no letters. The size
    // counts bytes, so a single non-ASCII character is long enough.
    bool plausible = tld.size() >= 2 && (std::all_of(tld.begin(), tld.end(), [](char c) {
                                             return isASCIIAlpha(static_cast<unsigned char>(c));
                                         }) ||
                                         hasNonASCII(tld) || tld.starts_with("xn--"));
    return plausible ? i : start;
}

bool isLocalPartCharacter(char c) {
    return isASCIIAlnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-';
}

struct Found {
    NSRange range;
    // Empty when the text has the form of a link but yields no acceptable URL. detect then reports
    // nothing, yet still skips to resumeAt.
    std::optional<URL> url;
    std::size_t resumeAt; // where the scan goes on
};

std::optional<Found> schemeLink(std::string_view text, std::size_t i) {
    if (!isASCIIAlpha(static_cast<unsigned char>(text[i])))
        return std::nullopt;
    std::size_t j = i + 1;
    while (j < text.size() && j - i <= maximumSchemeLength &&
           (isASCIIAlnum(static_cast<unsigned char>(text[j])) || text[j] == '+' || text[j] == '-' || text[j] == '.'))
        ++j;
    if (j >= text.size() || text[j] != ':')
        return std::nullopt;
    std::string scheme(text.substr(i, j - i));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (scheme == "mailto")
        return std::nullopt; // read as an e-mail address with its scheme, below
    if (text.substr(j + 1, 2) != "//")
        return std::nullopt;
    std::size_t bodyStart = j + 3;
    std::size_t end = runEnd(text, i);
    std::size_t trimmed = trimmedEnd(text, bodyStart, end);
    // A link that fails leaves its whole run behind: nothing after its scheme is read again.
    Found found{{i, trimmed - i}, std::nullopt, std::max(end, bodyStart)};
    if (trimmed <= bodyStart)
        return found;
    auto link = withASCIIHost(text.substr(i, trimmed - i), bodyStart - i);
    if (link)
        found.url = URL::fromString(*link);
    static const char* hostSchemes[] = {"http", "https", "ftp", "ftps", "ws", "wss"};
    bool needsHost = std::any_of(std::begin(hostSchemes), std::end(hostSchemes),
                                 [&](const char* s) { return scheme == s; });
    if (found.url && needsHost && !hasHost(text.substr(i, trimmed - i), bodyStart - i))
        found.url.reset();
    if (found.url)
        found.resumeAt = trimmed;
    return found;
}

std::optional<Found> wwwLink(std::string_view text, std::size_t i) {
    if (text.size() - i < 4)
        return std::nullopt;
    for (std::size_t k = 0; k < 3; ++k)
        if (std::tolower(static_cast<unsigned char>(text[i + k])) != 'w')
            return std::nullopt;
    if (text[i + 3] != '.')
        return std::nullopt;
    std::size_t hostEnd = domainEnd(text, i);
    // The first test also covers domainEnd finding no domain, and it keeps the length in the
    // substr call from wrapping.
    if (hostEnd <= i + 4 || text.substr(i + 4, hostEnd - i - 4).find('.') == std::string_view::npos)
        return std::nullopt;
    std::size_t end = hostEnd;
    if (hostEnd < text.size() && (text[hostEnd] == '/' || text[hostEnd] == ':' || text[hostEnd] == '?' ||
                                  text[hostEnd] == '#'))
        end = trimmedEnd(text, hostEnd, runEnd(text, hostEnd));
    auto host = asciiHost(text.substr(i, hostEnd - i));
    Found found{{i, end - i}, std::nullopt, end};
    // The URL gains a scheme and an ASCII host, while the range still covers the text as written,
    // so their lengths differ.
    if (host)
        found.url = URL::fromString("http://" + *host + std::string(text.substr(hostEnd, end - hostEnd)));
    return found;
}

// An e-mail address starting at `i`, with or without its "mailto:".
std::optional<Found> mailLink(std::string_view text, std::size_t i) {
    std::size_t localStart = i;
    if (text.size() - i > 7) {
        std::string prefix(text.substr(i, 7));
        std::transform(prefix.begin(), prefix.end(), prefix.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (prefix == "mailto:")
            localStart = i + 7;
    }
    std::size_t at = localStart;
    while (at < text.size() && isLocalPartCharacter(text[at]))
        ++at;
    // The local part must be non-empty, must be followed by "@", and may not start or end with a
    // dot. The emptiness test comes first, so text[at - 1] lies within the local part.
    if (at == localStart || at >= text.size() || text[at] != '@' || text[localStart] == '.' || text[at - 1] == '.')
        return std::nullopt;
    std::size_t end = domainEnd(text, at + 1);
    if (end == at + 1)
        return std::nullopt;
    auto domain = asciiHost(text.substr(at + 1, end - at - 1));
    // The range starts at `i` and so includes a written "mailto:", whereas the URL is built afresh
    // from the local part and the ASCII domain.
    Found found{{i, end - i}, std::nullopt, end};
    if (domain)
        found.url = URL::fromString("mailto:" + std::string(text.substr(localStart, at - localStart)) + "@" + *domain);
    return found;
}

std::vector<NSTextCheckingResult> detect(std::string_view text) {
    std::vector<NSTextCheckingResult> results;
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        // A space stands in at the start of the text, so a link may begin at the very first byte.
        unsigned char previous = i > 0 ? static_cast<unsigned char>(text[i - 1]) : ' ';
        std::optional<Found> found;
        if (!isASCIIAlnum(previous)) {
            found = schemeLink(text, i);
            if (!found && (c == 'w' || c == 'W') && previous != '.' && previous != '-' && previous != '@' &&
                previous != '/')
                found = wwwLink(text, i);
        }
        // An address is tried only at the start of its local part, not again at each following
        // letter. The other exclusions avoid reading one out of a path, or right after a colon.
        if (!found && isLocalPartCharacter(static_cast<char>(c)) && !isLocalPartCharacter(static_cast<char>(previous)) &&
            previous != '@' && previous != '/' && previous != ':')
            found = mailLink(text, i);
        if (found) {
            if (found->url)
                results.push_back({NSTextCheckingResult::link, found->range, std::move(found->url)});
            // Moving from an optional leaves it engaged, so this still holds after the URL was
            // moved into the results. At least one byte is passed each time, which guarantees that
            // the loop ends.
            if (found->url || found->resumeAt > i) {
                i = std::max(found->resumeAt, i + 1);
                continue;
            }
        }
        // Steps over a whole code point, so the next attempt does not start inside a multi-byte
        // character.
        i += scalarAt(text, i).length;
    }
    return results;
}

} // namespace

NSDataDetector::NSDataDetector(std::uint64_t checkingTypes) {
    // Accepts the link bit alone: zero is refused, and so is 33, because 33 & ~32 leaves 1.
    if (checkingTypes == 0 || (checkingTypes & ~static_cast<std::uint64_t>(NSTextCheckingResult::link)) != 0)
        throw NSError(NSError::CocoaErrorDomain, 2048,
                      fmt::format("The data detector does not support the checking types {}.", checkingTypes));
}

std::vector<NSTextCheckingResult> NSDataDetector::matches(std::string_view text) const {
    return detect(text);
}

std::vector<NSTextCheckingResult> NSDataDetector::matches(std::string_view text, NSRange range) const {
    // Must come before the subtraction below, which would otherwise wrap. A location equal to the
    // size is allowed and searches empty text.
    if (range.location > text.size())
        return {};
    // Comparing with the bytes that remain avoids adding location and length, a sum that a very
    // large length could overflow.
    auto results = detect(text.substr(range.location, std::min(range.length, text.size() - range.location)));
    // detect counted from the start of the cut text, so the ranges are moved back to offsets in
    // the caller's text.
    for (auto& r : results)
        r.range.location += range.location;
    return results;
}

std::optional<NSTextCheckingResult> NSDataDetector::firstMatch(std::string_view text) const {
    // Scans the whole text, not just up to the first link; results come in text order, so the
    // front one is the earliest.
    auto all = detect(text);
    if (all.empty())
        return std::nullopt;
    return all.front();
}
