/*
 * Checks the scanner that lists the files, links, title, base address and refresh of an HTML text
 * without loading anything. The tests pass markup through one helper with a fixed page address,
 * then compare the results as absolute URLs, so resolution is tested along with discovery. Tables
 * cover how markup and scripts are read; other tests cover the limits set through the options and
 * very large, badly nested input.
 */
#include <WebKit/PageResources.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace {

using platform::PageResources;
using Kind = PageResources::Kind;

// Relative names resolve against the folder, so "a.jpg" becomes /watch/a.jpg, while "/a.jpg"
// starts at the root of the host.
const URL& pageURL() {
    static const URL url = *URL::fromString("https://example.com/watch/page.html");
    return url;
}

PageResources scan(std::string_view html, PageResources::Options options = {}) {
    return PageResources::scan(html, std::nullopt, pageURL(), options);
}

const char* name(Kind kind) {
    // Indexed by the value of the kind, so the names must stay in the order of the enum, and a new
    // kind needs its name at the matching place.
    static constexpr const char* names[] = {"image",   "video", "audio",      "poster",
                                            "track",   "frame", "stylesheet", "icon",
                                            "preload", "media", "playlist",   "subtitle"};
    return names[static_cast<unsigned>(kind)];
}

// One line per resource, "kind url", so that a table of cases reads and diffs well.
std::vector<std::string> describe(const PageResources& page) {
    // Keeps the scanner's order, so the comparisons test order as well as content.
    std::vector<std::string> lines;
    for (auto& r : page.resources)
        lines.push_back(fmt::format("{} {}", name(r.kind), r.url.absoluteString()));
    return lines;
}

TEST(PageResources, FindsWhatABrowserWouldLoadWithItsKind) {
    struct Case {
        const char* name;
        // Raw markup, with unquoted attributes, mixed case and escapes left in, since coping with
        // these is part of what is tested.
        std::string html;
        // Resources in the order in which they are reported, which is not always that of the
        // attributes: a video's poster comes before its src.
        std::vector<std::string> expected;
    };
    // Some inputs are there to yield nothing: a track outside any media element, a picture's
    // source, the text inside an iframe, an alternate stylesheet, a file name in the middle of a
    // sentence, and a template string with a ${} part. Commas are tested both ways: srcset splits
    // at "a2.jpg 2x, a1.jpg 1x" but not inside "e,1.jpg", and src does not split at all. The
    // apostrophe in the script's comment must not hide the string on the next line.
    std::vector<Case> cases = {
        {"images: srcset's 1x, else src, else srcset's first",
         R"(<img src="a.jpg" srcset="a2.jpg 2x, a1.jpg 1x"><img src="b.jpg" srcset="b2.jpg 2x">
            <img srcset="c.jpg"><img srcset="w1.jpg 320w, w2.jpg 640w"><img src="d.jpg, x">
            <img srcset="e,1.jpg 1x"><img alt=none>)",
         {"image https://example.com/watch/a1.jpg", "image https://example.com/watch/b.jpg",
          "image https://example.com/watch/c.jpg", "image https://example.com/watch/w1.jpg",
          "image https://example.com/watch/d.jpg,%20x", "image https://example.com/watch/e,1.jpg"}},
        {"media, sources, posters and every kind of track",
         R"(<video src="v.mp4" poster="p.jpg"><source src="s.webm"><track src="c.vtt" kind="chapters"></video>
            <audio><source src="a.ogg"><track src="m.vtt" kind=metadata></audio><track src="stray.vtt">
            <picture><source srcset="pic.webp"><img src="pic.jpg"></picture>)",
         {"poster https://example.com/watch/p.jpg", "video https://example.com/watch/v.mp4",
          "video https://example.com/watch/s.webm", "track https://example.com/watch/c.vtt",
          "audio https://example.com/watch/a.ogg", "track https://example.com/watch/m.vtt",
          "image https://example.com/watch/pic.jpg"}},
        {"frames and links by rel",
         R"(<iframe src="/embed/1"><img src="inside-iframe-text.jpg"></iframe>
            <link rel="stylesheet" href="/s.css"><link rel="alternate stylesheet" href="/alt.css">
            <link rel="SHORTCUT icon" href="/favicon.ico"><link rel=preload as=video href=/pre.mp4>
            <link rel=canonical href=/c><link rel=apple-touch-icon href=/t.png>)",
         {"frame https://example.com/embed/1", "stylesheet https://example.com/s.css",
          "icon https://example.com/favicon.ico", "preload https://example.com/pre.mp4"}},
        {"files named in other attributes, JSON ones included",
         R"(<div data-src="/v/clip.MOV?sig=1&amp;x=2" data-other="/page.html"></div>
            <button data-setup='{"sources":[{"src":"https:\/\/cdn.example.net\/m.m3u8"},{"src":"x.webm"}]}'>
            <a href="/files/talk.mp3">talk</a><span title="see notes.srt for text">)",
         {"media https://example.com/v/clip.MOV?sig=1&x=2", "playlist https://cdn.example.net/m.m3u8",
          "media https://example.com/watch/x.webm", "media https://example.com/files/talk.mp3"}},
        {"files an inline script would fetch",
         R"(<script>var p = {hls: "https:\/\/cdn.example.net\/live\/index.m3u8", dash: '/d/manifest.mpd'};
            load(`/subs/${lang}.vtt`); load("/subs/en.vtt"); // it's "not a file.mp4"
            var s = "\u002Fescaped\u002Fa.mp4";</script>
            <script src="/player.js"></script>)",
         {"playlist https://cdn.example.net/live/index.m3u8", "playlist https://example.com/d/manifest.mpd",
          "subtitle https://example.com/subs/en.vtt", "media https://example.com/escaped/a.mp4"}},
        {"unusable links and schemes are skipped",
         R"(<img src="data:image/png;base64,AAAA"><img src="javascript:x"><iframe src="about:blank">
            <video src="blob:https://example.com/1"></video><div data-v="ftp://h/a.mp4">)",
         {}},
        {"a select holds no images",
         R"(<select><option><img src="in-select.jpg"></select><img src="after.jpg">)",
         {"image https://example.com/watch/after.jpg"}},
    };
    // Whole lists are compared, so one resource too many fails a case just as a missing one does.
    for (auto& c : cases)
        EXPECT_EQ(describe(scan(c.html)), c.expected) << c.name;
}

TEST(PageResources, AskedKindsAndCapsBoundTheAnswer) {
    std::string html;
    // Each round names the same image twice and adds one link, so duplicates and caps are tested
    // together.
    for (int i = 0; i < 50; ++i)
        html += fmt::format(R"(<img src="/i/{}.jpg"><img src="/i/{}.jpg"><a href="/p/{}">p</a>)", i, i, i);
    html += R"(<video src="/v.mp4"></video>)";

    PageResources::Options options;
    options.maximumResources = 10;
    options.maximumLinks = 3;
    auto capped = scan(html, options);
    ASSERT_EQ(capped.resources.size(), 10u);
    // Had duplicates counted, the tenth entry would be /i/4.jpg, the second copy of the fifth
    // image.
    EXPECT_EQ(capped.resources[9].url.absoluteString(), "https://example.com/i/9.jpg"); // one per image
    ASSERT_EQ(capped.links.size(), 3u);
    // Links have a cap of their own: the third is /p/2, whatever the number of images.
    EXPECT_EQ(capped.links[2].url.absoluteString(), "https://example.com/p/2");

    // Starts again from the defaults, so the caps set above do not reach the next scan.
    options = {};
    // Kinds are chosen by a bit mask; with only the video bit set, the images ahead of the video
    // are left out.
    options.kinds = PageResources::bit(Kind::video);
    options.findsLinks = false;
    auto videos = scan(html, options);
    EXPECT_EQ(describe(videos), std::vector<std::string>{"video https://example.com/v.mp4"});
    EXPECT_TRUE(videos.links.empty());

    // Nothing beyond the byte cap is read.
    options = {};
    options.maximumBytes = html.size() - 5;
    EXPECT_TRUE(std::none_of(scan(html, options).resources.begin(), scan(html, options).resources.end(),
                             [](auto& r) { return r.kind == Kind::video; }));
}

TEST(PageResources, LinksTitleBaseAndRefresh) {
    // The literal needs its html delimiter, because the markup holds )" after go( and would
    // otherwise end there.
    auto page = scan(R"html(<head><title>  The
        Page </title><base href="https://cdn.example.org/m/"><meta http-equiv="Refresh" content="3; URL='/next?a=1'">
        <meta http-equiv=refresh content="0"></head>
        <a href="one" target="_blank">1</a><a href="javascript:go()">js</a><map><area href="/two"></map>
        <svg><a href="/in-svg">3</a></svg><a name=anchor>no href</a>)html");
    // Space at both ends is dropped, and the line break with its indent becomes one space.
    EXPECT_EQ(page.title, "The Page");
    EXPECT_EQ(page.baseURL.absoluteString(), "https://cdn.example.org/m/");
    // The javascript: link and the anchor without href do not count, while the area and the link
    // inside the svg do.
    ASSERT_EQ(page.links.size(), 3u);
    EXPECT_EQ(page.links[0].url.absoluteString(), "https://cdn.example.org/m/one");
    EXPECT_EQ(page.links[0].target, "_blank");
    EXPECT_EQ(page.links[1].url.absoluteString(), "https://cdn.example.org/two");
    EXPECT_EQ(page.links[2].url.absoluteString(), "https://cdn.example.org/in-svg");
    ASSERT_TRUE(page.refresh);
    // The first refresh wins over the later one with content "0". Its address loses its quotes and
    // resolves against the base element, not the page.
    EXPECT_EQ(page.refresh->delay, 3);
    EXPECT_EQ(page.refresh->url->absoluteString(), "https://cdn.example.org/next?a=1");

    struct Case {
        const char* content;
        std::optional<double> delay; // none: no refresh
        const char* url;             // "" for the page itself
    };
    // The fraction of a delay is cut, so 5.9 gives 5. A comma may separate as well as a semicolon,
    // and "url=" may be left out, but a space alone does not separate. Text without a number or an
    // address with a javascript scheme gives no refresh at all, not one without an address.
    std::vector<Case> cases = {
        {"0", 0.0, ""},
        {"5.9;url=a.html", 5.0, "https://example.com/watch/a.html"},
        {" 2 , b", 2.0, "https://example.com/watch/b"},
        {"soon", std::nullopt, ""},
        {"1; url=javascript:x", std::nullopt, ""},
        {"7 url=x", std::nullopt, ""},
    };
    for (auto& c : cases) {
        auto refresh = scan(fmt::format(R"(<meta http-equiv=refresh content="{}">)", c.content)).refresh;
        EXPECT_EQ(refresh.has_value(), c.delay.has_value()) << c.content;
        // Both must be present before they are read; a mismatch has been reported by the line
        // above.
        if (!refresh || !c.delay)
            continue;
        EXPECT_EQ(refresh->delay, *c.delay) << c.content;
        EXPECT_EQ(refresh->url ? refresh->url->absoluteString() : "", c.url) << c.content;
    }
}

TEST(PageResources, HostileMarkupStaysBoundedAndFindsWhatComesAfter) {
    std::string html;
    // Nothing is closed, so the elements nest ever deeper; a scanner that recursed once per level
    // could run out of stack.
    for (int i = 0; i < 100'000; ++i)
        html += "<div><a href=\"/x\">";
    html += "<script>";
    // Makes 300,000 quote characters of three kinds, which open and close strings over and over
    // without naming a file.
    for (int i = 0; i < 100'000; ++i)
        html += "'\"`";
    html += "</script><img src=\"/after.jpg\">";
    auto page = scan(html);
    // The image comes after some 2.1 million bytes, so the default byte cap must leave room for
    // them.
    EXPECT_EQ(describe(page), std::vector<std::string>{"image https://example.com/after.jpg"});
    EXPECT_EQ(page.links.size(), 1u); // the same link once
}

} // namespace
