/*
 * Checks how bytes become text: which encoding is detected, when decoding gives up, and how file
 * reading reports limits and errors. Files are written below the directory named by TAVRO_HOME,
 * which has to be set before the tests run. Reading by path answers failure with an empty
 * optional, reading by URL throws an NSError whose code tells the reason, and several cases check
 * both on the same file.
 */
#include <Foundation/FileManager.h>
#include <Foundation/StringEncoding.h>
#include <Foundation/URL.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string home() { return std::getenv("TAVRO_HOME"); }

std::string writeFile(const std::string& name, std::string_view bytes) {
    auto path = home() + "/" + name;
    platform::writeFileAtomically(path, dataFromString(bytes));
    return path;
}

TEST(StringEncoding, DetectsTheEncodingOfText) {
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::string> text; // nothing: not decodable
        StringEncoding encoding;
    };
    using namespace std::string_literals;
    // A byte order mark is binding: marked data that does not decode gives nothing, whereas
    // unmarked bytes that are not UTF-8 fall back to Latin-1. The mark itself never appears in the
    // text. Literals with zero bytes need the s suffix, since a plain C string would end at the
    // first zero. The surrogate pair D83D DE00 joins to U+1F600, four bytes in UTF-8.
    std::vector<Case> cases = {
        {"plain ASCII", "https://example.com/a\n", "https://example.com/a\n", StringEncoding::utf8},
        {"UTF-8 without mark", "Grüße – ok", "Grüße – ok", StringEncoding::utf8},
        {"UTF-8 with mark", "\xEF\xBB\xBFurl,title", "url,title", StringEncoding::utf8},
        {"UTF-16 LE with mark", "\xFF\xFEh\0\xE9\0"s, "hé", StringEncoding::utf16LittleEndian},
        {"UTF-16 BE with mark", "\xFE\xFF\0h\0\xE9"s, "hé", StringEncoding::utf16BigEndian},
        {"UTF-16 surrogate pair", "\xFF\xFE\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80", StringEncoding::utf16LittleEndian},
        {"Latin-1 fallback", "caf\xE9 na\xEFve", "café naïve", StringEncoding::isoLatin1},
        {"overlong UTF-8 is Latin-1", "\xC0\xAF", "\xC3\x80\xC2\xAF", StringEncoding::isoLatin1},
        {"empty", "", "", StringEncoding::utf8},
        {"UTF-16 odd length", "\xFF\xFEh\0x"s, std::nullopt, StringEncoding::utf8},
        {"UTF-16 lone surrogate", "\xFF\xFE\x00\xDC"s, std::nullopt, StringEncoding::utf8},
        {"marked UTF-8 that is not", "\xEF\xBB\xBF\xE9t\xE9", std::nullopt, StringEncoding::utf8},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringEncoding used = StringEncoding::utf8;
        auto text = stringByDecodingData(c.bytes, &used);
        EXPECT_EQ(text, c.text);
        if (c.text) {
            EXPECT_EQ(used, c.encoding);
        }
    }
}

TEST(StringEncoding, ReadsFilesUpToTheLimit) {
    // The explicit length 4 keeps the zero bytes; with the mark the file has 6 bytes, well under
    // the limit of 16.
    auto path = writeFile("list.txt", "\xFF\xFE" + std::string("a\0b\0", 4));
    StringEncoding used = StringEncoding::utf8;
    EXPECT_EQ(stringWithContentsOfFile(path, 16, &used), "ab");
    EXPECT_EQ(used, StringEncoding::utf16LittleEndian);

    auto big = writeFile("video.mp4", std::string(1025, 'x'));
    // The limit counts bytes and is inclusive: 1025 bytes fail against 1024 and pass against 1025.
    EXPECT_EQ(stringWithContentsOfFile(big, 1024), std::nullopt);
    EXPECT_EQ(stringWithContentsOfFile(big, 1025)->size(), 1025u);
    try {
        stringWithContentsOfURL(URL::fileURL(big), 1024);
        FAIL();
    } catch (const NSError& e) {
        EXPECT_EQ(e.code(), 263);
    }
}

TEST(StringEncoding, ReportsFilesThatAreNotReadableText) {
    using namespace std::string_literals;
    ::mkfifo((home() + "/fifo").c_str(), 0600); // must not block
    struct Case {
        std::string path;
        long code;
    };
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so it has
    // to be refused like the directory, with the same code. The odd.txt file holds a UTF-16 mark
    // and a single byte, half a unit, and so fails in decoding rather than in reading.
    std::vector<Case> cases = {
        {home() + "/missing.txt", 260},
        {home(), 256},
        {home() + "/fifo", 256},
        {writeFile("odd.txt", "\xFE\xFF\x00"s), 261},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            stringWithContentsOfURL(URL::fileURL(c.path));
            ADD_FAILURE() << "read";
        } catch (const NSError& e) {
            EXPECT_EQ(e.domain(), NSError::CocoaErrorDomain);
            EXPECT_EQ(e.code(), c.code);
        }
        EXPECT_EQ(stringWithContentsOfFile(c.path), std::nullopt);
    }
}

} // namespace
