/*
 * Runs the link detector over sample texts and compares each match as a pair: the text as written
 * and the URL made from it. Most cases go through detect(), which cuts the matched text out of the
 * input by the reported range, so a wrong range shows up as wrong text. The remaining tests cover
 * searching part of a string and refusing unsupported checking types.
 */
#include <Foundation/NSDataDetector.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Found {
    std::string text; // the matched text
    std::string url;
    friend bool operator==(const Found&, const Found&) = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print failed comparisons
// readably.
void PrintTo(const Found& f, std::ostream* os) { *os << "{\"" << f.text << "\" -> " << f.url << "}"; }

std::vector<Found> detect(std::string_view text) {
    NSDataDetector detector(NSTextCheckingResult::link);
    std::vector<Found> found;
    for (auto& m : detector.matches(text)) {
        // Ranges count bytes of the UTF-8 input, since they index the string_view directly. In the
        // Cyrillic case each letter before the link therefore counts as two.
        EXPECT_LE(m.range.end(), text.size());
        found.push_back({std::string(text.substr(m.range.location, m.range.length)),
                         m.url ? m.url->absoluteString() : "(none)"});
    }
    return found;
}

TEST(NSDataDetector, FindsLinksInRealWorldText) {
    struct Case {
        const char* text;
        std::vector<Found> links;
    };
    std::vector<Case> cases = {
        {"Watch this: https://www.example.com/watch?v=dQw4w9WgXcQ&t=42s and tell me",
         {{"https://www.example.com/watch?v=dQw4w9WgXcQ&t=42s", "https://www.example.com/watch?v=dQw4w9WgXcQ&t=42s"}}},
        {"Two links: http://a.example/x, https://b.example/y.",
         {{"http://a.example/x", "http://a.example/x"}, {"https://b.example/y", "https://b.example/y"}}},
        {"Really?! https://example.com/page?!", {{"https://example.com/page", "https://example.com/page"}}},
        {"It ends here: https://example.com/a...", {{"https://example.com/a", "https://example.com/a"}}},
        {"(see https://example.com/about)", {{"https://example.com/about", "https://example.com/about"}}},
        {"https://en.example.org/wiki/Film_(1999) is the page",
         {{"https://en.example.org/wiki/Film_(1999)", "https://en.example.org/wiki/Film_(1999)"}}},
        {"[link](https://example.com/md)", {{"https://example.com/md", "https://example.com/md"}}},
        {"Mail me at <https://example.com/x?a=1&b=2> please",
         {{"https://example.com/x?a=1&b=2", "https://example.com/x?a=1&b=2"}}},
        {"\"https://example.com/quoted\"", {{"https://example.com/quoted", "https://example.com/quoted"}}},
        {"'https://example.com/single'", {{"https://example.com/single", "https://example.com/single"}}},
        {"“https://example.com/curly”", {{"https://example.com/curly", "https://example.com/curly"}}},
        {"the server http://localhost:8080/files/a.mp4; stop",
         {{"http://localhost:8080/files/a.mp4", "http://localhost:8080/files/a.mp4"}}},
        {"v6 http://[2001:db8::1]:8443/v.mp4 and http://[::1]/",
         {{"http://[2001:db8::1]:8443/v.mp4", "http://[2001:db8::1]:8443/v.mp4"}, {"http://[::1]/", "http://[::1]/"}}},
        {"Bücher: https://bücher.example/kapitel/1", {{"https://bücher.example/kapitel/1", "https://xn--bcher-kva.example/kapitel/1"}}},
        {"путь https://example.com/видео.", {{"https://example.com/видео", "https://example.com/%D0%B2%D0%B8%D0%B4%D0%B5%D0%BE"}}},
        {"Visit www.example.com today", {{"www.example.com", "http://www.example.com"}}},
        {"Visit WWW.Example.com/path?q=1.", {{"WWW.Example.com/path?q=1", "http://WWW.Example.com/path?q=1"}}},
        {"(www.example.org)", {{"www.example.org", "http://www.example.org"}}},
        {"Write to jane.doe+lists@example.co.uk.", {{"jane.doe+lists@example.co.uk", "mailto:jane.doe+lists@example.co.uk"}}},
        {"mailto:ops@example.com", {{"mailto:ops@example.com", "mailto:ops@example.com"}}},
        {"ftp://files.example.com/pub/a.zip", {{"ftp://files.example.com/pub/a.zip", "ftp://files.example.com/pub/a.zip"}}},
        {"tavro://QXOpenLink?url=https%3A%2F%2Fexample.com%2Fa%26b&version=4",
         {{"tavro://QXOpenLink?url=https%3A%2F%2Fexample.com%2Fa%26b&version=4",
           "tavro://QXOpenLink?url=https%3A%2F%2Fexample.com%2Fa%26b&version=4"}}},
        {"file:///home/me/list.csv", {{"file:///home/me/list.csv", "file:///home/me/list.csv"}}},
        {"• https://example.com/bullet", {{"https://example.com/bullet", "https://example.com/bullet"}}},
        {"dup https://example.com/a https://example.com/a",
         {{"https://example.com/a", "https://example.com/a"}, {"https://example.com/a", "https://example.com/a"}}},
        {"line one\r\nhttps://example.com/crlf\r\n", {{"https://example.com/crlf", "https://example.com/crlf"}}},
        {"user:pw in http://user:pw@example.com/private",
         {{"http://user:pw@example.com/private", "http://user:pw@example.com/private"}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(detect(c.text), c.links);
    }
}

TEST(NSDataDetector, FindsNothingInTextWithoutLinks) {
    for (const char* text : {"", "just some words", "a.b.c version 1.2.3", "http://", "https:// nothing",
                             "see example.com", "no@tld", "file.mp4", "ratio 16:9", "http://[::zz]/",
                             "http://example.com:99999/", "www.", "www.nodot", "@example.com", "C:\\Videos\\a.mp4",
                             "\xFF\xFE garbage \xC3"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(detect(text), std::vector<Found>{});
    }
}

TEST(NSDataDetector, SearchesOnlyTheGivenRange) {
    NSDataDetector detector(NSTextCheckingResult::link);
    std::string text = "https://a.example/1 https://b.example/2";
    // The first link takes bytes 0 to 18 and the space is byte 19, so the search starts exactly at
    // the second link. The range found is still counted from the start of the whole string: 20 and
    // not 0.
    auto found = detector.matches(text, {20, text.size() - 20});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].range, (NSRange{20, 19}));
    EXPECT_EQ(found[0].url->absoluteString(), "https://b.example/2");
}

TEST(NSDataDetector, RefusesCheckingTypesOtherThanLinks) {
    // One call asks for a type bit other than link, the other for no type at all; the constructor
    // throws for both.
    EXPECT_THROW(NSDataDetector(1u << 3), NSError);
    EXPECT_THROW(NSDataDetector(0), NSError);
}

} // namespace
