/*
 * Parses small HTML pages through one helper, with a fixed page address and an optional charset,
 * and compares what HTML5MediaPage extracts: sources, tracks, title, preview image and duration.
 * Sources are flattened to text lines, so most tests are tables of markup beside expected lines,
 * with the case name printed on failure. The later tests turn to character decoding, the caps on
 * results, and pages that are very deep, very large or broken, where the point is which links
 * survive.
 */
#include <TavroCore/HTML5MediaPage.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace {

// Relative links in the tables resolve against this address, so "a.mp4" becomes /watch/a.mp4;
// changing it breaks their expected values. The static is built on first use and lives to the end
// of the program, so the returned reference stays valid.
const URL& pageURL() {
    static const URL url = *URL::fromString("https://example.com/watch/page.html?id=7");
    return url;
}

// The charset plays the part of the one named in the response header; leaving it out means the
// header named none.
HTML5MediaPage parse(std::string_view html, std::optional<std::string_view> charset = std::nullopt) {
    return HTML5MediaPage::parse(html, charset, pageURL());
}

// A dash stands for a missing number, which keeps it apart from a real 0.
std::string optionalText(const std::optional<int>& value) {
    return value ? std::to_string(*value) : "-";
}

// One line per source, so that a table of cases reads and diffs well.
std::vector<std::string> describe(const std::vector<HTML5MediaPage::Source>& sources) {
    // The fields are link, MIME type, extension, width x height and bit rate, then " audio" for
    // audio sources. A dash marks a missing value so that positions stay fixed: "video/webm webm
    // -x1080 -" has a height but neither width nor bit rate.
    std::vector<std::string> lines;
    for (auto& s : sources)
        lines.push_back(fmt::format("{} {} {} {}x{} {}{}", s.url.absoluteString(), s.mimeType.value_or("-"),
                                    s.pathExtension.empty() ? "-" : s.pathExtension, optionalText(s.width),
                                    optionalText(s.height), optionalText(s.bitrate),
                                    s.isAudio ? " audio" : ""));
    return lines;
}

// For tests where only the presence and order of links matter, not their details.
std::vector<std::string> links(const std::vector<HTML5MediaPage::Source>& sources) {
    std::vector<std::string> lines;
    for (auto& s : sources)
        lines.push_back(s.url.absoluteString());
    return lines;
}

// The expected lines are in the form that describe writes, in the order the sources are found.
struct SourceCase {
    const char* name;
    std::string html;
    std::vector<std::string> expected;
};

// Bit rates come out in kilobits per second: "2.5 Mbps" gives 2500 and "800k" gives 800. MIME
// types are lowercased and lose their parameters, and the extension is lowercased and taken from
// the path without its query. A label gives a height only when it looks like one: "1080p" gives
// 1080 and "4K" gives 2160, but "128 kbps", "60 fps" and "h264 High" give nothing. An explicit
// height attribute beats the label, so 240 wins over "1080p".
TEST(HTML5MediaPage, MediaElementsGiveTheirSources) {
    // Duplicates are judged by resolved link, so "./a.mp4" repeats "a.mp4" and the first entry's
    // height of 720 stays. Loose links are trimmed and then escaped: an inner space becomes %20
    // and a lone percent sign %25. The scheme is matched without regard to case but kept as
    // written. A source inside a picture is ignored even within a video, and a video directly in
    // SVG is not an HTML one, unlike one in foreignObject. The html( delimiter is needed where the
    // markup itself contains a parenthesis followed by a quote, which would end a plain raw
    // string.
    std::vector<SourceCase> cases = {
        {"video src with its size",
         R"(<video src="clip.mp4" width=1280 height="720px"></video>)",
         {"https://example.com/watch/clip.mp4 - mp4 1280x720 -"}},
        {"sources with types, labels and bit rates",
         R"(<video controls><source src="/v/a.webm" type='video/WebM; codecs="vp9"' label="1080p">
            <source src="/v/b.MP4?sig=1" type=video/mp4 res="HD 720" data-bitrate="2.5 Mbps">
            <source src="/v/c" size="360" bitrate="800k"></video>)",
         {"https://example.com/v/a.webm video/webm webm -x1080 -",
          "https://example.com/v/b.MP4?sig=1 video/mp4 mp4 -x720 2500",
          "https://example.com/v/c - - -x360 800"}},
        {"labels that name no height",
         R"(<video><source src="a.mp4" label="128 kbps"><source src="b.mp4" label="h264 High">
            <source src="c.mp4" label="60 fps"><source src="d.mp4" label="Auto"></video>)",
         {"https://example.com/watch/a.mp4 - mp4 -x- -", "https://example.com/watch/b.mp4 - mp4 -x- -",
          "https://example.com/watch/c.mp4 - mp4 -x- -", "https://example.com/watch/d.mp4 - mp4 -x- -"}},
        {"labels with a size, 4K and data-res",
         R"(<video><source src="a.mp4" label="1280x720"><source src="b.mp4" label="4K">
            <source src="c.mp4" data-res="480"><source src="d.mp4" height="240" label="1080p"></video>)",
         {"https://example.com/watch/a.mp4 - mp4 1280x720 -",
          "https://example.com/watch/b.mp4 - mp4 -x2160 -", "https://example.com/watch/c.mp4 - mp4 -x480 -",
          "https://example.com/watch/d.mp4 - mp4 -x240 -"}},
        {"audio only",
         R"(<audio src="song.mp3"></audio><audio><source src="/a.ogg" type="audio/ogg" label="320"></audio>)",
         {"https://example.com/watch/song.mp3 - mp3 -x- - audio",
          "https://example.com/a.ogg audio/ogg ogg -x- - audio"}},
        {"sources outside media elements and in pictures are not media",
         R"(<picture><source srcset="a.webp" src="pic.webp"></picture><source src="stray.mp4">
            <video><picture><source src="inner.webp"></picture></video>)",
         {}},
        {"protocol-relative, root-relative and parent links",
         R"(<video src="//cdn.example.net/x.mp4"></video><video src="/y.webm"></video><video src="../z.mov"></video>)",
         {"https://cdn.example.net/x.mp4 - mp4 -x- -", "https://example.com/y.webm - webm -x- -",
          "https://example.com/z.mov - mov -x- -"}},
        {"only http and https links",
         R"html(<video src="javascript:alert(1)"></video><video src="data:video/mp4;base64,AAAA"></video>
            <video src="blob:https://example.com/1"></video><video src="file:///etc/passwd"></video>
            <video src="ftp://h/a.mp4"></video><video src="JavaScript:x"></video><video src=""></video>
            <video src="HTTP://Media.example.com/ok.mp4"></video>)html",
         {"HTTP://Media.example.com/ok.mp4 - mp4 -x- -"}},
        {"duplicates keep the first",
         R"(<video src="a.mp4" height=720></video><video><source src="a.mp4" height=480><source src="./a.mp4"></video>)",
         {"https://example.com/watch/a.mp4 - mp4 -x720 -"}},
        {"links written loosely",
         "<video src=\" \n /a b%.mp4\t\"></video><video src='/q.mp4?a=1&amp;b=2'></video>"
         "<VIDEO SRC=/up.MKV></VIDEO>",
         {"https://example.com/a%20b%25.mp4 - mp4 -x- -", "https://example.com/q.mp4?a=1&b=2 - mp4 -x- -",
          "https://example.com/up.MKV - mkv -x- -"}},
        {"media inside templates, noscript, tables, lists and SVG foreign objects",
         R"(<template><video src="t.mp4"></video></template><noscript><video src="n.mp4"></video></noscript>
            <table><tr><td><p>text<video><source src="c.mp4"></video></table>
            <ul><li><li><video src="l.mp4"></video></ul>
            <svg><video src="svg.mp4"></video><foreignObject><video src="f.mp4"></video></foreignObject></svg>)",
         {"https://example.com/watch/t.mp4 - mp4 -x- -", "https://example.com/watch/n.mp4 - mp4 -x- -",
          "https://example.com/watch/c.mp4 - mp4 -x- -", "https://example.com/watch/l.mp4 - mp4 -x- -",
          "https://example.com/watch/f.mp4 - mp4 -x- -"}},
        {"markup around the media that must not hide it",
         R"(<script>var s = "<video src='no.mp4'>";</script><!-- <video src="comment.mp4"> -->
            <style>video{}</style><textarea><video src="ta.mp4"></textarea><b><i>
            <video src="after.mp4" title="<b>"></video>)",
         {"https://example.com/watch/after.mp4 - mp4 -x- -"}},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the name tells
    // which row it was.
    for (auto& c : cases)
        EXPECT_EQ(describe(parse(c.html).sources), c.expected) << c.name;
}

// The base may come after the media it affects, so a link cannot be settled until the page's base
// is known.
TEST(HTML5MediaPage, LinksResolveAgainstTheFirstBaseWithAnHref) {
    struct Case {
        const char* name;
        std::string html;
        const char* expected;
    };
    std::vector<Case> cases = {
        {"absolute base", R"(<base href="https://cdn.example.org/media/"><video src="a.mp4">)",
         "https://cdn.example.org/media/a.mp4"},
        {"base after the media", R"(<video src="a.mp4"></video><base href="https://cdn.example.org/m/">)",
         "https://cdn.example.org/m/a.mp4"},
        {"relative base", R"(<base href="/files/"><video src="a.mp4">)", "https://example.com/files/a.mp4"},
        {"base without href is skipped",
         R"(<base target="_blank"><base href="//other.example/"><video src="a.mp4">)",
         "https://other.example/a.mp4"},
        {"only the first counts", R"(<base href="/one/"><base href="/two/"><video src="a.mp4">)",
         "https://example.com/one/a.mp4"},
        {"unusable base falls back to the page",
         R"html(<base href="javascript:void(0)"><video src="a.mp4">)html", "https://example.com/watch/a.mp4"},
    };
    for (auto& c : cases)
        EXPECT_EQ(links(parse(c.html).sources), std::vector<std::string>{c.expected}) << c.name;
}

TEST(HTML5MediaPage, SubtitleAndCaptionTracksAreKept) {
    // Of ten tracks three are kept. A missing kind counts as subtitles, but an empty one does not,
    // and descriptions, metadata and chapters are dropped. So are the script link, the second
    // en.vtt and the track outside the video. Kinds are matched without regard to case, as
    // CAPTIONS shows.
    auto page = parse(R"(<video src="v.mp4">
        <track src="en.vtt" srclang="en" label=" English  (US) " default>
        <track kind="CAPTIONS" src="/cc/de.vtt" srclang="de">
        <track kind="descriptions" src="d.vtt"><track kind="metadata" src="m.vtt"><track kind="" src="e.vtt">
        <track kind="chapters" src="c.vtt"><track src="javascript:x"><track src="en.vtt" label="again">
        <track kind="subtitles" src="fr.srt" srclang="">
      </video><track src="outside.vtt">)");
    // Must be an ASSERT, since the checks below index three tracks.
    ASSERT_EQ(page.tracks.size(), 3u);
    EXPECT_EQ(page.tracks[0].url.absoluteString(), "https://example.com/watch/en.vtt");
    EXPECT_EQ(page.tracks[0].language, "en");
    // Runs of spaces shrink to one and the ends are trimmed.
    EXPECT_EQ(page.tracks[0].label, "English (US)");
    EXPECT_TRUE(page.tracks[0].isDefault);
    EXPECT_FALSE(page.tracks[0].isCaptions);
    EXPECT_EQ(page.tracks[1].url.absoluteString(), "https://example.com/cc/de.vtt");
    EXPECT_TRUE(page.tracks[1].isCaptions);
    EXPECT_FALSE(page.tracks[1].isDefault);
    EXPECT_FALSE(page.tracks[1].label);
    EXPECT_EQ(page.tracks[2].url.absoluteString(), "https://example.com/watch/fr.srt");
    // An empty srclang is reported as no language rather than as an empty string.
    EXPECT_FALSE(page.tracks[2].language);
}

TEST(HTML5MediaPage, OpenGraphGivesVideosTitlePreviewAndDuration) {
    // The og:video properties are read in order and grouped. The plain and secure links of the
    // first video share the type and size that follow them. The og:video:url then begins another
    // group, whose text/html type marks a player page and not a media file, so it is dropped. The
    // last og:video, given with name instead of property, starts afresh and must not inherit the
    // earlier size.
    auto page = parse(R"(<html><head>
        <meta property="og:title" content="  The   Clip ">
        <title>Page title</title>
        <meta property="og:image" content="/thumb.jpg">
        <meta property="og:video" content="http://media.example.com/og.mp4">
        <meta property="og:video:secure_url" content="https://media.example.com/og.mp4">
        <meta property="og:video:type" content="video/mp4"><meta property="og:video:width" content="1920">
        <meta property="og:video:height" content="1080">
        <meta property="og:video:url" content="https://player.example.com/embed/1">
        <meta property="og:video:type" content="text/html">
        <meta name="og:video" content="https://media.example.com/second.webm">
        <meta property="og:video:duration" content="95.5">
      </head><body><video src="page.mp4"></video></body></html>)");
    // Sources from media elements come before the Open Graph ones, although the meta tags stand
    // earlier in the page.
    EXPECT_EQ(describe(page.sources), (std::vector<std::string>{
                                          "https://example.com/watch/page.mp4 - mp4 -x- -",
                                          "http://media.example.com/og.mp4 video/mp4 mp4 1920x1080 -",
                                          "https://media.example.com/og.mp4 video/mp4 mp4 1920x1080 -",
                                          "https://media.example.com/second.webm - webm -x- -",
                                      }));
    // og:title wins over the title element, and its whitespace is collapsed.
    EXPECT_EQ(page.title, "The Clip");
    ASSERT_TRUE(page.previewImageURL);
    EXPECT_EQ(page.previewImageURL->absoluteString(), "https://example.com/thumb.jpg");
    // 95.5 has an exact binary form, so comparing for equality holds.
    EXPECT_EQ(page.duration, 95.5);
}

TEST(HTML5MediaPage, PosterTitleAndDurationFallBacks) {
    // An empty title, like an empty preview, stands for none.
    struct Case {
        const char* name;
        std::string html;
        const char* preview; // "" for none
        const char* title;
        std::optional<double> duration;
    };
    // A poster wins over og:image even when it comes later, and a poster with an unusable link is
    // passed over for the next. An og:title of blanks counts as missing. In a title element
    // character references are decoded but tags remain text, so "<b>" appears literally. Durations
    // must be plain non-negative numbers: "1:30", "-5" and "PT90S" are all rejected instead of
    // being read in part.
    std::vector<Case> cases = {
        {"first usable poster beats og:image",
         R"(<meta property="og:image" content="/og.jpg"><video poster="javascript:x"></video>
            <video poster="p1.jpg"></video><video poster="p2.jpg"></video>)",
         "https://example.com/watch/p1.jpg", "", std::nullopt},
        {"og:image:secure_url alone",
         R"(<meta property="og:image:secure_url" content="https://i.example/s.png">)",
         "https://i.example/s.png", "", std::nullopt},
        {"title collapsed", "<title>\n  A\t title \n with  spaces </title>", "", "A title with spaces",
         std::nullopt},
        {"references and markup in a title", "<title>Tom &amp; Jerry <3 <b>bold</b></title>", "",
         "Tom & Jerry <3 <b>bold</b>", std::nullopt},
        {"empty og:title gives way", R"(<meta property="og:title" content="  "><title>Real</title>)", "",
         "Real", std::nullopt},
        {"SVG titles are not the page's", "<svg><title>icon</title></svg><title>Page</title>", "", "Page",
         std::nullopt},
        {"video:duration as a whole number", R"(<meta property="video:duration" content="120">)", "", "",
         120.0},
        {"durations that are not numbers", R"(<meta property="og:video:duration" content="1:30">
            <meta property="og:video:duration" content="-5"><meta property="video:duration" content="PT90S">)",
         "", "", std::nullopt},
    };
    for (auto& c : cases) {
        auto page = parse(c.html);
        // Missing values become empty strings here to match the table, whereas the duration is
        // compared as an optional, so a missing one differs from 0.
        EXPECT_EQ(page.previewImageURL ? page.previewImageURL->absoluteString() : "", c.preview) << c.name;
        EXPECT_EQ(page.title.value_or(""), c.title) << c.name;
        EXPECT_EQ(page.duration, c.duration) << c.name;
    }
}

TEST(HTML5MediaPage, APageWithoutMediaIsAnEmptyAnswer) {
    // The length of 4 is needed because the third body begins with a NUL byte, at which a plain C
    // string would end. In the last body neither the image nor the iframe counts as a source,
    // despite the .mp4 name.
    for (std::string body :
         {std::string(), std::string("plain text, no markup"), std::string("\x00\xFF\xFE\x01", 4),
          std::string("<html><body><img src=a.jpg><iframe src=v.mp4></iframe></body></html>")}) {
        auto page = parse(body);
        EXPECT_TRUE(page.sources.empty());
        EXPECT_TRUE(page.tracks.empty());
    }
    // Lack of media does not suppress the rest: the title is still reported.
    EXPECT_EQ(parse("<title>Nothing here</title><p>text").title, "Nothing here");
}

TEST(HTML5MediaPage, TheTextIsDecodedAsThePageDeclares) {
    // The body is raw bytes in the page's own encoding, and the title is the UTF-8 expected after
    // decoding.
    struct Case {
        const char* name;
        std::string body;
        std::optional<std::string_view> charset;
        std::string title;
    };
    // The rows fix an order of precedence: byte-order mark, header charset, meta declaration, then
    // UTF-8. An unknown header name falls through to the next step. Latin-1 is read as
    // windows-1252, so byte 0x93 becomes a curly quote, E2 80 9C. A meta tag that could be read as
    // ASCII cannot be in UTF-16, so that declaration means UTF-8. In the broken text C3 lacks its
    // second byte and becomes one replacement character, while the "(" after it is kept. The
    // UTF-16 body needs its length of 34 because it is full of NUL bytes.
    std::vector<Case> cases = {
        {"header Latin-1", "<title>Caf\xE9</title>", "ISO-8859-1", "Caf\xC3\xA9"},
        {"Latin-1 labels read as windows-1252", "<meta charset=\"latin1\"><title>\x93quoted\x94</title>",
         std::nullopt, "\xE2\x80\x9Cquoted\xE2\x80\x9D"},
        {"http-equiv declaration",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; "
         "charset=Shift_JIS\"><title>\x93\xfa\x96\x7b</title>",
         std::nullopt, "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"content without http-equiv is no declaration",
         "<meta content=\"text/html; charset=iso-8859-1\"><title>Caf\xC3\xA9</title>", std::nullopt,
         "Caf\xC3\xA9"},
        {"a declaration inside a comment is skipped",
         "<!-- <meta charset=iso-8859-1> --><title>Caf\xC3\xA9</title>", std::nullopt, "Caf\xC3\xA9"},
        {"the header beats the page", "<meta charset=utf-8><title>Caf\xE9</title>", "windows-1252",
         "Caf\xC3\xA9"},
        {"an unknown header charset gives way to the page", "<meta charset=iso-8859-1><title>Caf\xE9</title>",
         "x-no-such-charset", "Caf\xC3\xA9"},
        {"a byte-order mark beats the header", "\xEF\xBB\xBF<title>Caf\xC3\xA9</title>", "iso-8859-1",
         "Caf\xC3\xA9"},
        {"UTF-16 with a byte-order mark",
         std::string("\xFF\xFE<\0t\0i\0t\0l\0e\0>\0\xE9\0<\0/\0t\0i\0t\0l\0e\0>\0", 34), std::nullopt,
         "\xC3\xA9"},
        {"a UTF-16 meta declaration means UTF-8", "<meta charset=utf-16><title>Caf\xC3\xA9</title>",
         std::nullopt, "Caf\xC3\xA9"},
        {"broken UTF-8 is replaced", "<title>a\xC3\x28z\xFF</title>", std::nullopt,
         "a\xEF\xBF\xBD(z\xEF\xBF\xBD"},
    };
    for (auto& c : cases)
        EXPECT_EQ(parse(c.body, c.charset).title.value_or("<none>"), c.title) << c.name;
}

TEST(HTML5MediaPage, SourcesAndTracksAreCapped) {
    std::string html = "<video>";
    // Offers far more distinct links than either cap allows, with sources and tracks interleaved
    // to show that the two are counted separately.
    for (int i = 0; i < 10'000; ++i)
        html += fmt::format("<source src=\"/v/{}.mp4\" type=video/mp4><track src=\"/t/{}.vtt\">", i, i);
    auto page = parse(html);
    ASSERT_EQ(page.sources.size(), HTML5MediaPage::maximumNumberOfSources);
    EXPECT_EQ(page.sources.front().url.absoluteString(), "https://example.com/v/0.mp4");
    // Numbering starts at 0, so a last link of 255 means the first 256 sources were kept; likewise
    // 63 below means 64 tracks.
    EXPECT_EQ(page.sources.back().url.absoluteString(), "https://example.com/v/255.mp4");
    ASSERT_EQ(page.tracks.size(), HTML5MediaPage::maximumNumberOfTracks);
    EXPECT_EQ(page.tracks.back().url.absoluteString(), "https://example.com/t/63.vtt");

    // Unusable and repeated links take no place.
    std::string mixed = "<video>";
    // 300 rounds offer 600 sources, well over the cap of 256. Had the script links or the repeats
    // been counted, last.mp4 would find no room.
    for (int i = 0; i < 300; ++i)
        mixed += "<source src=\"javascript:x\"><source src=\"same.mp4\">";
    mixed += "<source src=\"last.mp4\"></video>";
    EXPECT_EQ(links(parse(mixed).sources), (std::vector<std::string>{"https://example.com/watch/same.mp4",
                                                                     "https://example.com/watch/last.mp4"}));
}

// The count must not be negative: the cast would turn it into an enormous reservation. Reserving
// once avoids repeated copying for the large pages below.
std::string repeated(std::string_view piece, int count) {
    std::string out;
    out.reserve(piece.size() * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        out += piece;
    return out;
}

// Pages built to make an HTML parser slow, deep or large. Media before them is always
// found; media after them too when the page closes what it opened.
TEST(HTML5MediaPage, HostilePagesAreReadInBoundedWork) {
    const std::string head = R"(<video src="/start.mp4"></video>)";
    const std::string tail = R"(<video src="/end.mp4"></video>)";
    // A case expects both links when the tail is still within reach after the markup in between,
    // and only the first when open elements have piled up and leave the tail too deep.
    const std::vector<std::string> both = {"https://example.com/start.mp4", "https://example.com/end.mp4"};
    const std::vector<std::string> first = {"https://example.com/start.mp4"};
    struct Case {
        const char* name;
        std::string hostile;
        std::vector<std::string> expected;
    };
    // Some rows nest less obviously. In "<span><div></span>" the end tag cannot reach past the
    // open div, so each round goes deeper. Inside SVG a source element is not void and stays open
    // until the closing svg tag. An unclosed b or font is reopened in later blocks, which could
    // multiply the work. The src behind 400,000 attributes must still be read. In the last row the
    // hr and br tags add no depth, so the tail sits under just 250 spans and is found.
    std::vector<Case> cases = {
        {"100,000 nested divs closed again", repeated("<div>", 100'000) + repeated("</div>", 100'000), both},
        {"100,000 nested spans never closed", repeated("<span>", 100'000), first},
        {"100,000 nested videos", repeated("<video>", 100'000), first},
        {"100,000 nested tables", repeated("<table><tr><td>", 100'000), first},
        {"100,000 nested SVG elements closed again",
         "<svg>" + repeated("<g>", 100'000) + repeated("</g>", 100'000) + "</svg>", both},
        {"void names as open SVG elements", "<svg>" + repeated("<source>", 100'000) + "</svg>", both},
        {"end tags that close nothing", repeated("<span><div></span>", 50'000), first},
        {"formatting elements reopened by every block",
         repeated("<div><b id=x></div>", 50'000) + repeated("<p><font size=1><i></p>", 50'000), both},
        {"a select swallowing tables", repeated("<select><table><td></select><span></span>", 50'000), both},
        {"forms within forms", repeated("<form><div></form>", 50'000), both},
        {"headings and lists", repeated("<h1><ul><li><h2><dl><dd>", 30'000), first},
        {"400,000 attributes on one tag",
         "<video " + repeated("a=1 ", 400'000) + "src=\"/mid.mp4\">",
         {"https://example.com/start.mp4", "https://example.com/mid.mp4", "https://example.com/end.mp4"}},
        {"a million void tags at depth", repeated("<span>", 250) + repeated("<hr><br>", 500'000), both},
    };
    for (auto& c : cases)
        EXPECT_EQ(links(parse(head + c.hostile + tail).sources), c.expected) << c.name;
}

TEST(HTML5MediaPage, NestingBeyondTheLimitIsNotRead) {
    // The 100,100 end tags match the 100 and 100,000 opened divs exactly. Depth must therefore be
    // tracked even for elements too deep to be read, or after.mp4 would be judged at the wrong
    // level.
    std::string deep = R"(<video src="/outer.mp4"></video>)" + repeated("<div>", 100) +
                       R"(<video src="/at100.mp4"></video>)" + repeated("<div>", 100'000) +
                       R"(<video src="/too-deep.mp4"></video>)" + repeated("</div>", 100'100) +
                       R"(<video src="/after.mp4"></video>)";
    // The video under 100 divs is kept, the one under 100,100 is lost, and reading resumes once
    // the nesting is closed.
    EXPECT_EQ(links(parse(deep).sources),
              (std::vector<std::string>{"https://example.com/outer.mp4", "https://example.com/at100.mp4",
                                        "https://example.com/after.mp4"}));
}

TEST(HTML5MediaPage, OversizedAndBrokenInputIsCutOrSkipped) {
    // Beyond its own cap the reader reads nothing, whatever the caller hands it.
    std::string huge = R"(<video src="/first.mp4"></video>)";
    // 64 MiB of plain text moves the second video past the cap, while the first lies at the very
    // start and is unaffected.
    huge.append(64 * 1024 * 1024, 'x');
    huge += R"(<video src="/beyond.mp4"></video>)";
    EXPECT_EQ(links(parse(huge).sources), std::vector<std::string>{"https://example.com/first.mp4"});

    // An attribute, a comment or a script that never ends takes the rest of the page with it.
    for (std::string unfinished : {std::string("<video src=\"/a.mp4\"></video><video src=\""),
                                   std::string("<video src=\"/a.mp4\"></video><!--"),
                                   std::string("<video src=\"/a.mp4\"></video><script>")}) {
        // 8 MiB of filler follows the opening. The ending added next holds neither a comment end
        // nor a script end tag, so in those two cases the b.mp4 markup is just more of their text.
        unfinished.append(8 * 1024 * 1024, 'a');
        unfinished += "\"><video src=\"/b.mp4\">";
        EXPECT_EQ(links(parse(unfinished).sources), std::vector<std::string>{"https://example.com/a.mp4"});
    }

    std::string noise;
    // The formula gives the same bytes on every run, starting with 13 and 151. They range from 0
    // to 250, so they include NUL, angle brackets, quotes and invalid UTF-8. The product outgrows
    // 32 bits during the loop, which is well defined only because the operands are unsigned.
    for (unsigned i = 0; i < 1'000'000; ++i)
        noise += static_cast<char>((i * 7919u + 13u) % 251u);
    noise += "<video src=\"/after-noise.mp4\">";
    // The noise must neither yield a source of its own nor leave the parser in a state that hides
    // the video after it.
    EXPECT_EQ(links(parse(noise).sources), std::vector<std::string>{"https://example.com/after-noise.mp4"});
}

} // namespace
