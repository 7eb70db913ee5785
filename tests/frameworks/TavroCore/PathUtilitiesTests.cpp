/*
 * Checks the path helpers against tables of inputs and expected results: turning text into a file
 * name, numbering a name, telling direct file links from pages and streams, and finding the
 * temporary folder. The helpers are called without an object, so the tests pass nothing to one
 * another. The last test reads TAVRO_HOME and needs it set, because starts_with cannot take a null
 * pointer.
 */
#include <TavroCore/QXDownloader.h>
#include <TavroCore/QXPathUtilities.h>

#include <gtest/gtest.h>

namespace {

TEST(QXPathUtilities, SanitisedFileNamesAreOneSafePathComponent) {
    struct Case {
        std::string input, expected;
    };
    // Slashes become hyphens and leading dots go: "../../etc/passwd" loses its first two dots but
    // keeps the later pair, giving "-..-etc-passwd". The explicit length 12 keeps the bytes after
    // the NUL, where a plain literal would end at "nul".
    std::vector<Case> cases = {
        {"movie.mp4", "movie.mp4"},
        {"a/b/c.mp4", "a-b-c.mp4"},
        {"../../etc/passwd", "-..-etc-passwd"},
        {".", "download"},
        {"..", "download"},
        {"", "download"},
        {".hidden.mp4", "hidden.mp4"},
        {"  . spaced .mp4  ", "spaced .mp4"},
        {std::string("nul\0byte.mp4", 12), "nulbyte.mp4"},
        {"tab\tand\nnewline\x7f.mp4", "tabandnewline.mp4"},
        {"caf\xC3\xA9.mp4", "caf\xC3\xA9.mp4"},
        {"../../.x/Clip: 1.srt", "-..-.x-Clip: 1.srt"},
    };
    for (auto& c : cases)
        EXPECT_EQ(QXPathUtilities::sanitizedFileName(c.input), c.expected) << ::testing::PrintToString(c.input);

    EXPECT_EQ(QXPathUtilities::sanitizedFileName("...", "My Clip"), "My Clip");

    // Long names keep their extension and stay within 255 bytes without splitting a character.
    std::string longName;
    // 200 two-byte characters and the extension make 404 bytes. With four bytes kept for ".mp4",
    // 251 remain, an odd number, so a cut by bytes alone would split the last character.
    for (int i = 0; i < 200; ++i)
        longName += "\xC3\xA9";
    auto cut = QXPathUtilities::sanitizedFileName(longName + ".mp4");
    EXPECT_LE(cut.size(), 255u);
    EXPECT_TRUE(cut.ends_with("\xC3\xA9.mp4"));
}

TEST(QXPathUtilities, NumberedFileNamesGoBeforeTheExtension) {
    // Number 1 stands for the plain name, so counting starts to show at 2.
    EXPECT_EQ(QXPathUtilities::numberedFileName("clip.mp4", 1), "clip.mp4");
    EXPECT_EQ(QXPathUtilities::numberedFileName("clip.mp4", 2), "clip 2.mp4");
    EXPECT_EQ(QXPathUtilities::numberedFileName("README", 3), "README 3");
}

TEST(QXPathUtilities, DirectFilesAreMediaImageSubtitleAndArchiveLinks) {
    struct Case {
        const char* link;
        bool direct;
        const char* downloader; // the class the link's shape alone gives, if any
    };
    // Scheme and extension both count: the ftp link ends in .mp4 yet is not direct, and the
    // playlist is not direct yet still has a downloader.
    std::vector<Case> cases = {
        {"https://cdn.example.com/v/clip.MP4?sig=1", true, "HTTPDirectDownloader"},
        {"http://h/a.mp3", true, "HTTPDirectDownloader"},
        {"http://h/p.jpeg", true, "HTTPDirectDownloader"},
        {"http://h/s.srt", true, "HTTPDirectDownloader"},
        {"http://h/a.tar.gz", true, "HTTPDirectDownloader"},
        {"file:///tmp/x.mkv", true, "HTTPDirectDownloader"},
        {"https://h/watch?v=1", false, nullptr},
        {"https://h/page.html", false, nullptr},
        {"https://h/live.m3u8", false, "HLSDownloader"},
        {"ftp://h/a.mp4", false, nullptr},
    };
    for (auto& c : cases) {
        auto url = URL::fromString(c.link);
        ASSERT_TRUE(url) << c.link;
        EXPECT_EQ(QXPathUtilities::isDirectFile(*url), c.direct) << c.link;
        auto cls = QXDownloader::downloaderClass(*url);
        EXPECT_EQ(cls ? cls->name : "none", c.downloader ? c.downloader : "none") << c.link;
    }
}

TEST(QXPathUtilities, TheTemporaryFolderExistsUnderTheDataRoot) {
    auto folder = QXPathUtilities::temporaryDirectoryURL();
    EXPECT_TRUE(folder.path().starts_with(std::getenv("TAVRO_HOME")));
    EXPECT_TRUE(std::filesystem::is_directory(folder.path()));
}

} // namespace
