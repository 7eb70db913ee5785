/*
 * Feeds small WebVTT and SubRip texts to the converter and compares the complete result, so
 * numbering, time format, line breaks and markup are checked together. One pair of samples drives
 * the broad conversion and also format detection. The tables of timing lines and payloads go
 * through a helper that wraps each entry in a minimal one-cue file, while a second helper builds
 * the SubRip text to expect. Two outcomes must stay apart throughout: a valid file without usable
 * cues gives an empty string, and a file that is not WebVTT gives no value.
 */
#include <TavroCore/QXWebVTTConverter.h>

#include <gtest/gtest.h>

namespace {

// The search resumes behind the inserted text. Replacing "\n" with "\r\n" would otherwise find the
// newline it has just put in and never end. For the same reason from must not be empty: an empty
// string is found at every position.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    for (auto p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size()))
        text.replace(p, from.size(), to);
    return text;
}

// The header carries extra text and lines, and the STYLE, REGION and NOTE blocks stand between
// cues, one NOTE even holding a timing line. The identifiers "intro" and "3" are not copied: the
// expected counters 1 to 4 come from the position of each cue.
const std::string webVTT = R"(WEBVTT - Sample captions
Kind: captions
Language: en

STYLE
::cue(.yellow) { color: yellow; }

REGION
id:bottom width:40% lines:3

NOTE This comment
spans two lines

intro
00:01.000 --> 00:04.000 align:start position:10% region:bottom
<v Roger Bingham>We are in New York City</v>

00:00:04.500 --> 00:00:06.250
<c.yellow>Tom &amp; Jerry</c> say &lt;hello&gt;
<b.loud>loud</b>, <i>quiet</i> and <u>under</u>

NOTE
00:07.000 --> 00:08.000 is not a cue inside a comment

3
00:07.000 --> 00:09.000
Karaoke <00:07.500>one <00:08.000>two
<ruby>漢<rt>kan</rt></ruby>&nbsp;end

01:00:00.000 --> 01:00:02.000 line:0
Last cue
)";

// The literal is broken up for the no-break space that &nbsp; turns into. A raw string would keep
// "\xC2\xA0" as typed characters, and in an ordinary literal the e of "end" would be read as
// another hex digit of \xA0.
const std::string subRip = R"(1
00:00:01,000 --> 00:00:04,000
We are in New York City

2
00:00:04,500 --> 00:00:06,250
Tom & Jerry say <hello>
<b>loud</b>, <i>quiet</i> and <u>under</u>

3
00:00:07,000 --> 00:00:09,000
Karaoke one two
漢kan)"
                           "\xC2\xA0"
                           R"(end

4
01:00:00,000 --> 01:00:02,000
Last cue

)";

TEST(QXWebVTTConverter, WebVTTBecomesSubRip) {
    // The converter returns an optional, which equals a string only when it holds one, so a
    // refused file fails here too.
    EXPECT_EQ(QXWebVTTConverter::srtFromWebVTT(webVTT), subRip);
    // The same file with a byte-order mark, with CRLF and with lone CR line breaks.
    EXPECT_EQ(QXWebVTTConverter::srtFromWebVTT("\xEF\xBB\xBF" + webVTT), subRip);
    EXPECT_EQ(QXWebVTTConverter::srtFromWebVTT(replaced(webVTT, "\n", "\r\n")), subRip);
    EXPECT_EQ(QXWebVTTConverter::srtFromWebVTT(replaced(webVTT, "\n", "\r")), subRip);
}

// A WebVTT file of one cue, converted; "<not WebVTT>" when the converter refuses it.
std::string oneCue(std::string_view timing, std::string_view payload) {
    // The blank line ends the header, so the timing line starts a cue block of its own. A payload
    // may contain line breaks but no blank line, which would end the cue.
    auto srt = QXWebVTTConverter::srtFromWebVTT("WEBVTT\n\n" + std::string(timing) + "\n" +
                                                std::string(payload) + "\n");
    // The marker keeps a refusal apart from a cue that was left out. Without it, a case expecting
    // "" would also pass when the whole file was rejected.
    return srt.value_or("<not WebVTT>");
}

// The timing must already be in SubRip form, with hours and a comma. The counter is fixed at 1
// because oneCue converts a single cue.
std::string subRipCue(std::string_view timing, std::string_view text) {
    return "1\n" + std::string(timing) + "\n" + std::string(text) + "\n\n";
}

TEST(QXWebVTTConverter, TimingLines) {
    struct Case {
        const char* timing;
        const char* expected; // "" when the cue is left out
    };
    // Hours may be missing, short or long: "00:01.000" gains "00:", "0:" is padded to "00:", and
    // "100:" stays. Minutes need two digits, so "1:02.000" drops the cue, as do 60 seconds, a
    // two-digit fraction and an end before the start. An end equal to the start is kept. Settings
    // after a space are discarded, but an x directly behind the time spoils the line.
    std::vector<Case> cases = {
        {"00:01.000 --> 00:04.000", "00:00:01,000 --> 00:00:04,000"},
        {"01:02:03.456 --> 01:02:04.000 align:start size:50%", "01:02:03,456 --> 01:02:04,000"},
        {"100:00:00.000 --> 100:00:01.000", "100:00:00,000 --> 100:00:01,000"},
        {"0:00:01.000 --> 0:00:02.000", "00:00:01,000 --> 00:00:02,000"},
        {"00:01.500-->00:02.000", "00:00:01,500 --> 00:00:02,000"},
        {"00:01,500 --> 00:02,000", "00:00:01,500 --> 00:00:02,000"},
        {"00:03.000 --> 00:03.000", "00:00:03,000 --> 00:00:03,000"},
        {"1:02.000 --> 1:03.000", ""},
        {"00:60.000 --> 01:00.000", ""},
        {"00:01.00 --> 00:02.000", ""},
        {"00:02.000 --> 00:01.000", ""},
        {"00:01.000 -> 00:02.000", ""},
        {"00:01.000 --> 00:02.000x", ""},
        {"00:01.000 --> ", ""},
    };
    for (auto& c : cases)
        EXPECT_EQ(oneCue(c.timing, "text"), *c.expected ? subRipCue(c.expected, "text") : "") << c.timing;
}

TEST(QXWebVTTConverter, CueTextMarkupAndReferences) {
    struct Case {
        const char* payload;
        const char* expected; // "" when the cue is left out
    };
    // Reference 233 is E9 in hex, which UTF-8 writes as C3 A9. Zero, the surrogate D800 and the
    // invalid byte FF each become the replacement character EF BF BD, while an unknown reference
    // stays as text. A line left empty by tag removal must go, because a blank line ends a cue in
    // SubRip.
    std::vector<Case> cases = {
        {"<c.a.b>classes</c> <v.loud Mary Anne>voice</v> <lang en-GB>lang</lang>", "classes voice lang"},
        {"<b>bold</b> <i.x>italic</i> <u>under</u>", "<b>bold</b> <i>italic</i> <u>under</u>"},
        {"&amp; &lt; &gt; &nbsp; &lrm; &rlm; &quot;", "& < > \xC2\xA0 \xE2\x80\x8E \xE2\x80\x8F \""},
        {"&#233; &#xE9; &#0; &#xD800; &unknown; & alone",
         "\xC3\xA9 \xC3\xA9 \xEF\xBF\xBD \xEF\xBF\xBD &unknown; & alone"},
        {"<c>\n</c>second line", "second line"},
        {"<v Someone></v>", ""},
        {"text <unclosed tag", "text"},
        {"a > b", "a > b"},
        {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
    };
    for (auto& c : cases)
        EXPECT_EQ(oneCue("00:01.000 --> 00:02.000", c.payload),
                  *c.expected ? subRipCue("00:00:01,000 --> 00:00:02,000", c.expected) : "")
            << c.payload;
}

TEST(QXWebVTTConverter, BlocksAndMalformedCues) {
    // A timing line right after the header, cues without blank lines between them, a
    // block with no timing line, a broken cue and an empty one: the readable ones are
    // numbered without gaps.
    auto srt = QXWebVTTConverter::srtFromWebVTT("WEBVTT\n00:01.000 --> 00:02.000\none\n"
                                                "00:02.000 --> 00:03.000\ntwo\n\n"
                                                "just some words\nwithout a timing\n\n"
                                                "id\n00:0x.000 --> 00:04.000\nbroken\n\n"
                                                "00:04.000 --> 00:05.000\n\n"
                                                "  \t\nid two\n00:05.000 --> 00:06.000\nthree\n  more  \n");
    // The identifier "id two" is dropped, and the last line keeps its indentation but loses its
    // trailing spaces.
    EXPECT_EQ(srt, "1\n00:00:01,000 --> 00:00:02,000\none\n\n"
                   "2\n00:00:02,000 --> 00:00:03,000\ntwo\n\n"
                   "3\n00:00:05,000 --> 00:00:06,000\nthree\n  more\n\n");

    // A header alone is a valid file, so the result is an empty string and not a missing value.
    EXPECT_EQ(QXWebVTTConverter::srtFromWebVTT("WEBVTT"), "");
    EXPECT_EQ(QXWebVTTConverter::srtFromWebVTT("WEBVTT\tnothing else\r\n"), "");
}

TEST(QXWebVTTConverter, OtherFilesAreNotWebVTT) {
    // The explicit length 9 counts three control bytes and the six letters. Without it the string
    // would stop at the leading null byte and only repeat the empty case.
    for (std::string bytes :
         {std::string(), std::string("WEBVTTX\n\n00:01.000 --> 00:02.000\na\n"), std::string("webvtt\n"),
          std::string(" WEBVTT\n"), std::string("1\n00:00:01,000 --> 00:00:02,000\nsubrip\n"),
          std::string("\x00\x01\x02WEBVTT", 9)})
        EXPECT_FALSE(QXWebVTTConverter::srtFromWebVTT(bytes)) << ::testing::PrintToString(bytes);
}

TEST(QXWebVTTConverter, DetectsWebVTTAndSubRip) {
    using Format = QXWebVTTConverter::Format;
    struct Case {
        std::string bytes;
        std::optional<Format> expected;
    };
    // A SubRip timing needs its hour field here: "00:01,000" is not recognised, although WebVTT
    // allows times without hours. The counter may be missing, a dot may replace the comma, and a
    // byte-order mark or blank lines may come first. A counter with no timing line proves nothing.
    std::vector<Case> cases = {
        {webVTT, Format::webVTT},
        {"\xEF\xBB\xBFWEBVTT\r\n", Format::webVTT},
        {subRip, Format::subRip},
        {"\xEF\xBB\xBF\r\n\r\n12\r\n00:01:02,003 --> 00:01:04,000 X1:10 X2:20\r\ntext", Format::subRip},
        {"00:00:01.000 --> 00:00:02.000\nno counter", Format::subRip},
        {"1\n00:01,000 --> 00:02,000\nminutes only", std::nullopt},
        {"WEBVTTX", std::nullopt},
        {"<html><body>not subtitles</body></html>", std::nullopt},
        {"1\n", std::nullopt},
        {"", std::nullopt},
    };
    for (auto& c : cases)
        EXPECT_EQ(QXWebVTTConverter::detectedFormat(c.bytes), c.expected)
            << ::testing::PrintToString(c.bytes);
}

} // namespace
