#include <Foundation/URL.h>

#include <gtest/gtest.h>

#include <unordered_set>

namespace {

TEST(URL, ParsesOnlyURLs) {
    struct Case {
        const char* text;
        const char* absolute; // nullptr: not a URL
    };
    std::vector<Case> cases = {
        {"https://example.com/watch?v=abc&t=10#x", "https://example.com/watch?v=abc&t=10#x"},
        {"tavro://QXOpenLink?url=https%3A%2F%2Fexample.com%2Fa",
         "tavro://QXOpenLink?url=https%3A%2F%2Fexample.com%2Fa"},
        {"HTTP://Example.COM", "HTTP://Example.COM"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"about:blank", "about:blank"},
        {"file:///tmp/a%20b.txt", "file:///tmp/a%20b.txt"},
        {"tavro:///path", "tavro:///path"},
        {"http://[::1]:8080/x", "http://[::1]:8080/x"},
        {"https://example.com/видео", "https://example.com/%D0%B2%D0%B8%D0%B4%D0%B5%D0%BE"},
        {"https://example.com/a|b", "https://example.com/a%7Cb"},
        {"", nullptr},
        {"   ", nullptr},
        {"example.com/video", nullptr},
        {"just words", nullptr},
        {"https://example.com/a b", nullptr},
        {" https://example.com", nullptr},
        {"https://example.com\n", nullptr},
        {"https://example.com:99999/", nullptr},
        {"https://example.com:port/", nullptr},
        {"https://", nullptr},
        {"https://exa mple.com", nullptr},
        {"https://example.com/%zz", nullptr},
        {"1http://example.com", nullptr},
        {"://example.com", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = URL::fromString(c.text);
        if (!c.absolute) {
            EXPECT_FALSE(url) << url->absoluteString();
            continue;
        }
        ASSERT_TRUE(url);
        EXPECT_EQ(url->absoluteString(), c.absolute);
    }
}

TEST(URL, SplitsIntoComponents) {
    auto url = *URL::fromString("HTTPS://user:p%40ss@Example.com:8443/a/b%20c/?q=1#frag");
    EXPECT_EQ(url.scheme(), "https");
    EXPECT_EQ(url.host(), "Example.com");
    EXPECT_EQ(url.port(), 8443);
    EXPECT_EQ(url.user(), "user");
    EXPECT_EQ(url.password(), "p@ss");
    EXPECT_EQ(url.path(), "/a/b c");
    EXPECT_EQ(url.query(), "q=1");
    EXPECT_EQ(url.fragment(), "frag");
    EXPECT_TRUE(url.hasDirectoryPath());

    auto bare = *URL::fromString("http://h");
    EXPECT_EQ(bare.path(), "/");
    EXPECT_EQ(bare.port(), std::nullopt);
    EXPECT_EQ(bare.query(), std::nullopt);
    EXPECT_EQ(URL::fromString("http://[::1]:80/")->host(), "::1");

    auto mail = *URL::fromString("mailto:someone@example.com");
    EXPECT_EQ(mail.host(), std::nullopt);
    EXPECT_EQ(mail.path(), "someone@example.com");
}

TEST(URL, DecodesQueryItems) {
    auto url = *URL::fromString(
        "tavro://QXOpenLink?url=https%3A%2F%2Fexample.com%2F%3Fa%3D1&flag&empty=&a+b=c%20d&x=1=2");
    std::vector<URLQueryItem> expected = {{"url", "https://example.com/?a=1"},
                                          {"flag", std::nullopt},
                                          {"empty", ""},
                                          {"a+b", "c d"},
                                          {"x", "1=2"}};
    EXPECT_EQ(url.queryItems(), expected);
    EXPECT_TRUE(URL::fromString("https://example.com/")->queryItems().empty());
}

TEST(URL, MakesFileURLs) {
    struct Case {
        const char* path;
        bool directory;
        const char* absolute;
    };
    std::vector<Case> cases = {
        {"/tmp/My Movie.mp4", false, "file:///tmp/My%20Movie.mp4"},
        {"/tmp/Фильм #1?.mkv", false, "file:///tmp/%D0%A4%D0%B8%D0%BB%D1%8C%D0%BC%20%231%3F.mkv"},
        {"/tmp/100%", false, "file:///tmp/100%25"},
        {"/tmp/Downloads", true, "file:///tmp/Downloads/"},
        {"/", true, "file:///"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto url = URL::fileURL(c.path, c.directory);
        EXPECT_EQ(url.absoluteString(), c.absolute);
        EXPECT_TRUE(url.isFileURL());
        std::string path = c.path;
        if (path.size() > 1 && path.back() == '/')
            path.pop_back();
        EXPECT_EQ(url.path(), path);
        EXPECT_EQ(URL::fromString(url.absoluteString()), url);
    }
    auto relative = URL::fileURL("name.txt");
    EXPECT_TRUE(relative.path().starts_with("/"));
    EXPECT_EQ(relative.lastPathComponent(), "name.txt");
}

TEST(URL, WorksWithPaths) {
    auto url = *URL::fromString("https://example.com/media/clip.final.mp4?x=1");
    EXPECT_EQ(url.pathComponents(), (std::vector<std::string>{"/", "media", "clip.final.mp4"}));
    EXPECT_EQ(url.lastPathComponent(), "clip.final.mp4");
    EXPECT_EQ(url.pathExtension(), "mp4");
    EXPECT_EQ(url.deletingPathExtension().absoluteString(), "https://example.com/media/clip.final?x=1");
    EXPECT_EQ(url.deletingLastPathComponent().absoluteString(), "https://example.com/media/?x=1");
    EXPECT_EQ(url.deletingPathExtension().appendingPathExtension("part").lastPathComponent(),
              "clip.final.part");

    auto folder = URL::fileURL("/tmp/Down loads", true);
    auto file = folder.appendingPathComponent("a b.txt");
    EXPECT_EQ(file.absoluteString(), "file:///tmp/Down%20loads/a%20b.txt");
    EXPECT_EQ(file.path(), "/tmp/Down loads/a b.txt");
    EXPECT_EQ(file.deletingLastPathComponent(), folder);
    EXPECT_EQ(folder.appendingPathComponent("sub", true).absoluteString(), "file:///tmp/Down%20loads/sub/");
    EXPECT_EQ(folder.lastPathComponent(), "Down loads");
    EXPECT_EQ(URL::fileURL("/tmp/.hidden").pathExtension(), "");
    EXPECT_EQ(URL::fileURL("/tmp/archive.tar.gz").deletingPathExtension().lastPathComponent(), "archive.tar");
    EXPECT_EQ(URL::fileURL("/").deletingLastPathComponent().absoluteString(), "file:///");
}

TEST(URL, ResolvesRelativeReferences) {
    auto base = *URL::fromString("http://a/b/c/d;p?q");
    std::vector<std::pair<const char*, const char*>> cases = {
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"", "http://a/b/c/d;p?q"},
        {"..", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"https://other/x", "https://other/x"},
    };
    for (const auto& [reference, expected] : cases) {
        SCOPED_TRACE(reference);
        auto url = URL::fromString(reference, base);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->absoluteString(), expected);
    }
    EXPECT_FALSE(URL::fromString("a b", base));
}

TEST(URL, PercentEncodesAndDecodes) {
    EXPECT_EQ(URL::percentEncode("a b&c=d/é", URL::queryItemAllowedCharacters), "a%20b%26c%3Dd/%C3%A9");
    EXPECT_EQ(URL::percentDecode("a%20b%26c%3dd%2F%C3%A9"), "a b&c=d/é");
    EXPECT_EQ(URL::percentDecode("100% %z"), "100% %z");
    std::unordered_set<URL> set{*URL::fromString("http://a/"), *URL::fromString("http://a/")};
    EXPECT_EQ(set.size(), 1u);
}

} // namespace
