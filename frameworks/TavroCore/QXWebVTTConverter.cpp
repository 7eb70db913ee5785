/*
 * Converts WebVTT to SubRip and tells the two formats apart by their first lines. The conversion
 * cleans the bytes, checks the signature, passes over the header and gathers lines into blocks. A
 * block with a readable timing line has its markup reduced and is written as a numbered entry;
 * other blocks are dropped. Lines and blocks are views into the cleaned text, which must outlive
 * them.
 */
#include <TavroCore/QXWebVTTConverter.h>

#include <Foundation/StringEncoding.h>

#include <cstdint>
#include <fmt/format.h>
#include <unicode/unistr.h>
#include <vector>

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// Splits text into lines at CRLF, LF or a lone CR.
class Lines {
public:
    explicit Lines(std::string_view text) : _text(text) {}

    std::optional<std::string_view> next() {
        // A final line break does not add an empty line: "a\n" gives "a" alone, while "a\n\n"
        // gives "a" and an empty line. Empty text gives one empty line.
        if (_position > _text.size() || (_position == _text.size() && _endedWithBreak))
            return std::nullopt;
        auto end = _text.find_first_of("\r\n", _position);
        if (end == std::string_view::npos) {
            auto line = _text.substr(_position);
            // One past the end marks that the last, unterminated line has been handed out.
            _position = _text.size() + 1;
            return line;
        }
        auto line = _text.substr(_position, end - _position);
        // CRLF must count as one break; taken as two, it would put a blank line after each line
        // and end every block early.
        _position = end + (_text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        _endedWithBreak = _position == _text.size();
        return line;
    }

private:
    std::string_view _text;
    std::size_t _position = 0;
    bool _endedWithBreak = false;
};

bool isSpaceOrTab(char c) {
    return c == ' ' || c == '\t';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isBlank(std::string_view line) {
    for (char c : line)
        if (!isSpaceOrTab(c))
            return false;
    return true;
}

// "NOTE" and "NOTE x" match the word "NOTE", "NOTES" does not.
bool startsWithWord(std::string_view line, std::string_view word) {
    return line.starts_with(word) && (line.size() == word.size() || isSpaceOrTab(line[word.size()]));
}

// A run of digits at the start of `text`, consumed; nothing for none or too many.
std::optional<std::int64_t> digits(std::string_view& text, std::size_t minimum, std::size_t maximum) {
    std::size_t n = 0;
    std::int64_t value = 0;
    while (n < text.size() && isDigit(text[n])) {
        // A run that is too long fails as a whole, and `text` is left as it was.
        if (n == maximum)
            return std::nullopt;
        value = value * 10 + (text[n] - '0');
        ++n;
    }
    if (n < minimum)
        return std::nullopt;
    text.remove_prefix(n);
    return value;
}

// "mm:ss.ttt" or "hh:mm:ss.ttt" (a comma accepted for the full stop) in milliseconds,
// consumed from the start of `text`.
std::optional<std::int64_t> timestamp(std::string_view& text, bool requireHours) {
    // Parsing works on a copy, so a failure leaves the caller's text unconsumed.
    auto rest = text;
    // Ten digits cannot overflow: 9,999,999,999 hours are about 3.6e16 milliseconds, well within
    // 64 bits.
    auto first = digits(rest, 1, 10);
    if (!first || rest.empty() || rest.front() != ':')
        return std::nullopt;
    auto firstLength = text.size() - rest.size();
    rest.remove_prefix(1);
    auto second = digits(rest, 2, 2);
    if (!second)
        return std::nullopt;
    std::int64_t hours = 0, minutes, seconds;
    if (!rest.empty() && rest.front() == ':') {
        rest.remove_prefix(1);
        auto third = digits(rest, 2, 2);
        if (!third)
            return std::nullopt;
        hours = *first;
        minutes = *second;
        seconds = *third;
    } else {
        // Without a third group the first one is minutes and needs exactly two digits: "05:07.250"
        // gives 307250, "5:07.250" fails, and "5:00:07.250" is read as five hours.
        if (requireHours || firstLength != 2)
            return std::nullopt;
        minutes = *first;
        seconds = *second;
    }
    if (rest.empty() || (rest.front() != '.' && rest.front() != ','))
        return std::nullopt;
    rest.remove_prefix(1);
    auto milliseconds = digits(rest, 3, 3);
    if (!milliseconds || minutes > 59 || seconds > 59)
        return std::nullopt;
    text = rest;
    return ((hours * 60 + minutes) * 60 + seconds) * 1000 + *milliseconds;
}

// Both in milliseconds. An end before the start is possible here; srtFromWebVTT drops such cues.
struct Timing {
    std::int64_t start, end;
};

// "start --> end" with anything after the end's following whitespace (cue settings).
std::optional<Timing> timing(std::string_view line, bool requireHours) {
    while (!line.empty() && isSpaceOrTab(line.front()))
        line.remove_prefix(1);
    auto start = timestamp(line, requireHours);
    if (!start)
        return std::nullopt;
    while (!line.empty() && isSpaceOrTab(line.front()))
        line.remove_prefix(1);
    if (!line.starts_with("-->"))
        return std::nullopt;
    line.remove_prefix(3);
    while (!line.empty() && isSpaceOrTab(line.front()))
        line.remove_prefix(1);
    auto end = timestamp(line, requireHours);
    // The end time must be followed by whitespace or nothing: "00:02.000 align:start" passes,
    // "00:02.000x" does not.
    if (!end || (!line.empty() && !isSpaceOrTab(line.front())))
        return std::nullopt;
    return Timing{*start, *end};
}

// 3725045 gives "01:02:05,045". Two digits are the least for the hours, so 100 hours and more are
// written in full.
std::string srtTimestamp(std::int64_t milliseconds) {
    return fmt::format("{:02}:{:02}:{:02},{:03}", milliseconds / 3'600'000, milliseconds / 60'000 % 60,
                       milliseconds / 1000 % 60, milliseconds % 1000);
}

// A character reference at the start of `text` ("&amp;", "&#233;", "&#xE9;"), consumed.
std::optional<char32_t> characterReference(std::string_view& text) {
    static constexpr std::pair<std::string_view, char32_t> named[] = {
        {"&amp;", U'&'},      {"&lt;", U'<'},       {"&gt;", U'>'},   {"&nbsp;", U'\u00A0'},
        {"&lrm;", U'\u200E'}, {"&rlm;", U'\u200F'}, {"&quot;", U'"'}, {"&apos;", U'\''},
    };
    // The semicolon belongs to the name, so "&amp" without one is not decoded.
    for (auto& [name, codePoint] : named)
        if (text.starts_with(name)) {
            text.remove_prefix(name.size());
            return codePoint;
        }
    if (!text.starts_with("&#"))
        return std::nullopt;
    std::size_t p = 2;
    bool hex = p < text.size() && (text[p] == 'x' || text[p] == 'X');
    if (hex)
        ++p;
    std::uint32_t value = 0;
    std::size_t digitsStart = p;
    // Eight digits are the most that surely fit 32 bits, as FFFFFFFF does. A ninth digit stands
    // where the semicolon must be, so the reference fails.
    for (; p < text.size() && p - digitsStart < 8; ++p) {
        char c = text[p];
        int d = isDigit(c)                    ? c - '0'
                : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                              : -1;
        if (d < 0)
            break;
        value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
    }
    if (p == digitsStart || p >= text.size() || text[p] != ';')
        return std::nullopt;
    text.remove_prefix(p + 1);
    // These values cannot stand in the output as characters, so the reference is consumed and
    // replaced, not left as typed.
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return U'\uFFFD';
    return static_cast<char32_t>(value);
}

// A cue's text for SubRip: <b>, <i> and <u> kept without their classes, every other tag
// (classes, voices, languages, ruby, inner timestamps) dropped, references decoded, and
// lines left empty by that removed.
std::string subRipText(std::string_view text) {
    std::string out;
    // Each turn consumes at least one byte, so the loop ends. A "<" decoded from "&lt;" goes
    // straight to the output and is not taken for a tag.
    while (!text.empty()) {
        char c = text.front();
        if (c == '<') {
            auto close = text.find('>');
            // A "<" that is never closed swallows the rest of the cue.
            auto tag = text.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
            text.remove_prefix(close == std::string_view::npos ? text.size() : close + 1);
            bool isEnd = tag.starts_with('/');
            if (isEnd)
                tag.remove_prefix(1);
            // The name stops before classes and annotations: "<b.loud>" has the name "b" and is
            // written as "<b>".
            auto name = tag.substr(0, tag.find_first_of(". \t\n"));
            if (name == "b" || name == "i" || name == "u") {
                out += isEnd ? "</" : "<";
                out += name;
                out += '>';
            }
        } else if (c == '&') {
            if (auto codePoint = characterReference(text)) {
                platform::appendUTF8(out, *codePoint);
            } else {
                out += c;
                text.remove_prefix(1);
            }
        } else {
            out += c;
            text.remove_prefix(1);
        }
    }
    // A blank line ends a SubRip entry, so none may stay inside the text. The split comes after
    // decoding because a reference such as "&#10;" can add line breaks of its own.
    std::string lines;
    Lines split(out);
    while (auto line = split.next()) {
        while (!line->empty() && isSpaceOrTab(line->back()))
            line->remove_suffix(1);
        if (line->empty())
            continue;
        if (!lines.empty())
            lines += '\n';
        lines += *line;
    }
    return lines;
}

// The text as well-formed UTF-8, anything else replaced; NUL becomes U+FFFD as well.
std::string wellFormed(std::string_view bytes) {
    std::string text;
    if (platform::isValidUTF8(bytes)) {
        text = bytes;
    } else {
        icu::UnicodeString(bytes.data(), static_cast<int32_t>(bytes.size()), "UTF-8").toUTF8String(text);
    }
    // NUL is valid UTF-8 and passes the check above, so it needs a pass of its own.
    if (text.find('\0') == std::string::npos)
        return text;
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\0')
            out += "\xEF\xBF\xBD";
        else
            out += c;
    }
    return out;
}

bool hasWebVTTSignature(std::string_view firstLine) {
    // Index 6 exists here: a line that starts with the six letters but is not equal to them is
    // longer.
    return firstLine == "WEBVTT" || (firstLine.starts_with("WEBVTT") && isSpaceOrTab(firstLine[6]));
}

} // namespace

std::optional<std::string> QXWebVTTConverter::srtFromWebVTT(std::string_view webVTT) {
    if (webVTT.starts_with(byteOrderMark))
        webVTT.remove_prefix(byteOrderMark.size());
    auto text = wellFormed(webVTT);
    Lines lines(text);
    auto signature = lines.next();
    if (!signature || !hasWebVTTSignature(*signature))
        return std::nullopt;

    // The header runs to the first blank line, unless a cue starts at once.
    std::optional<std::string_view> pending;
    while (auto line = lines.next()) {
        if (isBlank(*line))
            break;
        if (line->find("-->") != std::string_view::npos) {
            // Lines cannot step back, so the cue line already read is kept for the first block.
            pending = line;
            break;
        }
    }

    std::string srt;
    int number = 0;
    std::vector<std::string_view> block;
    for (;;) {
        // A block: the lines up to a blank one; a later line with "-->" starts the next.
        block.clear();
        std::optional<std::size_t> timingLine;
        for (;;) {
            auto line = pending ? pending : lines.next();
            pending.reset();
            if (!line)
                break;
            if (isBlank(*line)) {
                if (block.empty())
                    continue;
                break;
            }
            bool hasArrow = line->find("-->") != std::string_view::npos;
            // A timing line may be the first line of a block or the second, after an identifier.
            // An arrow later on, or a second one, opens a new block, so cues without a blank line
            // between them are still separated.
            if (hasArrow && (timingLine || block.size() >= 2)) {
                pending = line;
                break;
            }
            if (hasArrow)
                timingLine = block.size();
            block.push_back(*line);
        }
        // Leading blank lines are passed over, so an empty block means the end of the text.
        if (block.empty())
            break;
        // Comments, styles, regions and anything else without a timing line are skipped.
        if (!timingLine || startsWithWord(block.front(), "NOTE"))
            continue;
        auto cueTiming = timing(block[*timingLine], false);
        // A cue that ends when it starts is kept.
        if (!cueTiming || cueTiming->end < cueTiming->start)
            continue;
        std::string payload;
        // The lines are joined before the markup is read, so that a tag may run over a line break.
        for (std::size_t i = *timingLine + 1; i < block.size(); ++i) {
            if (!payload.empty())
                payload += '\n';
            payload += block[i];
        }
        auto cueText = subRipText(payload);
        if (cueText.empty())
            continue;
        // The number rises only for a cue that is written, so dropped cues leave no gaps.
        srt += fmt::format("{}\n{} --> {}\n{}\n\n", ++number, srtTimestamp(cueTiming->start),
                           srtTimestamp(cueTiming->end), cueText);
    }
    // A WebVTT file without usable cues gives an empty text, not nullopt.
    return srt;
}

std::optional<QXWebVTTConverter::Format> QXWebVTTConverter::detectedFormat(std::string_view bytes) {
    if (bytes.starts_with(byteOrderMark))
        bytes.remove_prefix(byteOrderMark.size());
    Lines lines(bytes.substr(0, 4096));
    auto first = lines.next();
    if (!first)
        return std::nullopt;
    // The signature counts only on the very first line; blank lines are skipped afterwards, for
    // SubRip alone.
    if (hasWebVTTSignature(*first))
        return Format::webVTT;
    while (first && isBlank(*first))
        first = lines.next();
    if (!first)
        return std::nullopt;
    auto candidate = *first;
    while (!candidate.empty() && isSpaceOrTab(candidate.back()))
        candidate.remove_suffix(1);
    // The number line is optional: "1" moves on to the next line, anything else is tried as the
    // timing itself.
    if (!candidate.empty() && candidate.find_first_not_of("0123456789") == std::string_view::npos) {
        auto next = lines.next();
        if (!next)
            return std::nullopt;
        candidate = *next;
    }
    // Hours are required, so a bare "00:01.000 --> 00:02.000" is not taken for SubRip.
    if (timing(candidate, true))
        return Format::subRip;
    return std::nullopt;
}
