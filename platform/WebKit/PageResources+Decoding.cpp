/*
 * Turns the bytes of a page into UTF-8 text. The encoding is taken from the first source that
 * gives a usable one: a byte order mark, the charset the caller passes, a meta declaration near
 * the start of the page, and UTF-8 if all of these fail. Labels from the caller and from the page
 * both go through charsetForLabel, so they are understood alike, and decoded then does the
 * conversion, with ICU where bytes have to change.
 */
#include <WebKit/PageResources.h>

#include <Foundation/ASCII.h>
#include <Foundation/StringEncoding.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

namespace {

constexpr std::size_t prescanLength = 1024;

using platform::isASCIIWhitespace;

char lower(char c) {
    return platform::asciiLowercase(c);
}

// Only the text is folded, so the prefix must be given in lower case.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lower(text[i]) != prefix[i])
            return false;
    return true;
}

enum class Encoding { utf8, utf16LittleEndian, utf16BigEndian, other };

struct Charset {
    Encoding encoding = Encoding::other;
    std::string converterName; // for `other`
};

// A charset label as pages write it, mapped the way browsers read it: the Latin-1 and
// ASCII labels mean windows-1252, and ICU knows the other names.
std::optional<Charset> charsetForLabel(std::string_view label) {
    while (!label.empty() &&
           (isASCIIWhitespace(label.front()) || label.front() == '"' || label.front() == '\''))
        label.remove_prefix(1);
    while (!label.empty() && (isASCIIWhitespace(label.back()) || label.back() == '"' || label.back() == '\''))
        label.remove_suffix(1);
    if (label.empty() || label.size() > 40)
        return std::nullopt;
    std::string name;
    for (char c : label) {
        // Besides refusing labels that can't be names, this keeps out the comma, with which ICU
        // starts the options of a converter name.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.' && c != ':')
            return std::nullopt;
        name += lower(c);
    }
    static constexpr std::array utf8Labels = {"utf-8",         "utf8",          "unicode-1-1-utf-8",
                                              "unicode11utf8", "unicode20utf8", "x-unicode20utf8"};
    static constexpr std::array windows1252Labels = {
        "ansi_x3.4-1968",  "ascii",      "cp1252",    "cp819",        "csisolatin1", "ibm819",
        "iso-8859-1",      "iso-ir-100", "iso8859-1", "iso88591",     "iso_8859-1",  "l1",
        "iso_8859-1:1987", "latin1",     "us-ascii",  "windows-1252", "x-cp1252",    "x-user-defined"};
    static constexpr std::array utf16LittleEndianLabels = {
        "utf-16", "utf-16le", "unicode", "ucs-2", "csunicode", "iso-10646-ucs-2", "unicodefeff"};
    static constexpr std::array utf16BigEndianLabels = {"utf-16be", "unicodefffe"};
    auto in = [&](const auto& labels) {
        return std::find(labels.begin(), labels.end(), name) != labels.end();
    };
    if (in(utf8Labels))
        return Charset{Encoding::utf8, {}};
    if (in(windows1252Labels))
        return Charset{Encoding::other, "windows-1252"};
    if (in(utf16LittleEndianLabels))
        return Charset{Encoding::utf16LittleEndian, {}};
    if (in(utf16BigEndianLabels))
        return Charset{Encoding::utf16BigEndian, {}};
    // Opening the converter is the test of the name: for an unknown one ICU fails here, and
    // decodedText goes on to its next source. The converter is closed at once because only its
    // name is kept.
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name.c_str(), &status);
    if (U_FAILURE(status) || !converter)
        return std::nullopt;
    ucnv_close(converter);
    return Charset{Encoding::other, name};
}

// The value after "charset=" in a Content-Type text such as "text/html; charset=utf-8".
std::optional<std::string_view> charsetInContentType(std::string_view content) {
    // A "charset" with no equals sign after it is passed over and the search goes on, while a
    // missing value or an unclosed quote ends it with nothing. From "text/html; charset = utf-8;
    // x" the result is "utf-8".
    for (std::size_t i = 0; i + 7 <= content.size(); ++i) {
        if (!startsWithIgnoringCase(content.substr(i), "charset"))
            continue;
        std::size_t p = i + 7;
        while (p < content.size() && isASCIIWhitespace(content[p]))
            ++p;
        if (p >= content.size() || content[p] != '=')
            continue;
        ++p;
        while (p < content.size() && isASCIIWhitespace(content[p]))
            ++p;
        if (p >= content.size())
            return std::nullopt;
        if (content[p] == '"' || content[p] == '\'') {
            auto close = content.find(content[p], p + 1);
            if (close == std::string_view::npos)
                return std::nullopt;
            return content.substr(p + 1, close - p - 1);
        }
        auto end = p;
        while (end < content.size() && !isASCIIWhitespace(content[end]) && content[end] != ';')
            ++end;
        return content.substr(p, end - p);
    }
    return std::nullopt;
}

// Reads one attribute of a tag in the prescan, as browsers do before they know the encoding.
struct PrescanAttribute {
    std::string name, value;
};

// Gives nothing at the end of the tag, with p left on its ">", or at the end of the bytes. Each
// attribute returned has moved p, since an equals sign in first place is taken into the name;
// loops over this function therefore end. Values are folded to lower case too, which lets the
// caller compare them directly.
std::optional<PrescanAttribute> nextAttribute(std::string_view bytes, std::size_t& p) {
    while (p < bytes.size() && (isASCIIWhitespace(bytes[p]) || bytes[p] == '/'))
        ++p;
    if (p >= bytes.size() || bytes[p] == '>')
        return std::nullopt;
    PrescanAttribute attribute;
    while (p < bytes.size()) {
        char c = bytes[p];
        if ((c == '=' && !attribute.name.empty()) || isASCIIWhitespace(c) || c == '/' || c == '>')
            break;
        attribute.name += lower(c);
        ++p;
    }
    while (p < bytes.size() && isASCIIWhitespace(bytes[p]))
        ++p;
    if (p >= bytes.size() || bytes[p] != '=')
        return attribute;
    ++p;
    while (p < bytes.size() && isASCIIWhitespace(bytes[p]))
        ++p;
    if (p >= bytes.size())
        return attribute;
    if (bytes[p] == '"' || bytes[p] == '\'') {
        char quote = bytes[p++];
        while (p < bytes.size() && bytes[p] != quote)
            attribute.value += lower(bytes[p++]);
        if (p < bytes.size())
            ++p;
        return attribute;
    }
    while (p < bytes.size() && !isASCIIWhitespace(bytes[p]) && bytes[p] != '>')
        attribute.value += lower(bytes[p++]);
    return attribute;
}

// The charset a <meta charset> or <meta http-equiv="Content-Type"> declares in the first
// bytes of a page, comments and other tags skipped.
std::optional<Charset> prescannedCharset(std::string_view bytes) {
    bytes = bytes.substr(0, prescanLength);
    std::size_t p = 0;
    while (p < bytes.size()) {
        auto rest = bytes.substr(p);
        if (rest.starts_with("<!--")) {
            // The search starts at the opening dashes, so they may serve as the closing ones as
            // well: a comment made of "!--" and ">" alone is complete, and the scan resumes right
            // after it.
            auto end = bytes.find("-->", p + 2);
            if (end == std::string_view::npos)
                return std::nullopt;
            p = end + 3;
            continue;
        }
        // The character after the name is checked so that a longer name such as "metadata" isn't
        // taken for this tag.
        if (startsWithIgnoringCase(rest, "<meta") && rest.size() > 5 &&
            (isASCIIWhitespace(rest[5]) || rest[5] == '/')) {
            p += 5;
            bool gotPragma = false, needPragma = false;
            std::optional<std::string> declared;
            std::vector<std::string> seen;
            while (auto attribute = nextAttribute(bytes, p)) {
                if (std::find(seen.begin(), seen.end(), attribute->name) != seen.end())
                    continue;
                seen.push_back(attribute->name);
                if (attribute->name == "http-equiv" && attribute->value == "content-type") {
                    gotPragma = true;
                } else if (attribute->name == "content" && !declared) {
                    if (auto value = charsetInContentType(attribute->value)) {
                        declared = std::string(*value);
                        needPragma = true;
                    }
                } else if (attribute->name == "charset") {
                    declared = attribute->value;
                    needPragma = false;
                }
            }
            if (declared && (!needPragma || gotPragma)) {
                if (auto charset = charsetForLabel(*declared)) {
                    // A page cannot be read far enough to find this in UTF-16, so the
                    // declaration means its ASCII-compatible sibling.
                    if (charset->encoding == Encoding::utf16LittleEndian ||
                        charset->encoding == Encoding::utf16BigEndian)
                        charset->encoding = Encoding::utf8;
                    return charset;
                }
            }
            // Nothing usable was declared, so the scan goes on from where the attributes ended.
            continue;
        }
        if (rest.size() >= 2 && rest[0] == '<' &&
            (std::isalpha(static_cast<unsigned char>(rest[1])) ||
             (rest[1] == '/' && rest.size() >= 3 && std::isalpha(static_cast<unsigned char>(rest[2]))))) {
            p += 2;
            while (p < bytes.size() && !isASCIIWhitespace(bytes[p]) && bytes[p] != '>')
                ++p;
            // The attributes are read one by one instead of searching for the next ">", because a
            // quoted value may contain that character.
            while (nextAttribute(bytes, p)) {
            }
            // Steps over the ">". At the end of the bytes this goes one past them, which the loop
            // condition allows for.
            ++p;
            continue;
        }
        if (rest.starts_with("<!") || rest.starts_with("</") || rest.starts_with("<?")) {
            auto end = bytes.find('>', p + 2);
            if (end == std::string_view::npos)
                return std::nullopt;
            p = end + 1;
            continue;
        }
        ++p;
    }
    return std::nullopt;
}

std::string utf8FromUnicodeString(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string decoded(std::string_view bytes, const Charset& charset) {
    switch (charset.encoding) {
    case Encoding::utf8:
        // Valid text is copied as it is. Otherwise ICU converts it and puts replacement characters
        // where the bytes are malformed, so the result is valid UTF-8 either way.
        if (platform::isValidUTF8(bytes))
            return std::string(bytes);
        return utf8FromUnicodeString(
            icu::UnicodeString(bytes.data(), static_cast<int32_t>(bytes.size()), "UTF-8"));
    case Encoding::utf16LittleEndian:
        return utf8FromUnicodeString(
            icu::UnicodeString(bytes.data(), static_cast<int32_t>(bytes.size()), "UTF-16LE"));
    case Encoding::utf16BigEndian:
        return utf8FromUnicodeString(
            icu::UnicodeString(bytes.data(), static_cast<int32_t>(bytes.size()), "UTF-16BE"));
    case Encoding::other:
        return utf8FromUnicodeString(icu::UnicodeString(bytes.data(), static_cast<int32_t>(bytes.size()),
                                                        charset.converterName.c_str()));
    }
    return {};
}

} // namespace

namespace platform {

// A byte order mark outranks the caller's charset and is cut off, so that it doesn't become a
// character of the text: the bytes FF FE 41 00 give "A". A charset label that isn't recognised
// doesn't fail the call but leaves the choice to the prescan. A UTF-16 label from the caller is
// taken at its word, unlike one declared in the page.
std::string PageResources::decodedText(std::string_view body, std::optional<std::string_view> charset) {
    if (body.starts_with("\xEF\xBB\xBF"))
        return decoded(body.substr(3), {Encoding::utf8, {}});
    if (body.starts_with("\xFF\xFE"))
        return decoded(body.substr(2), {Encoding::utf16LittleEndian, {}});
    if (body.starts_with("\xFE\xFF"))
        return decoded(body.substr(2), {Encoding::utf16BigEndian, {}});
    if (charset)
        if (auto declared = charsetForLabel(*charset))
            return decoded(body, *declared);
    if (auto declared = prescannedCharset(body))
        return decoded(body, *declared);
    return decoded(body, {Encoding::utf8, {}});
}

} // namespace platform
