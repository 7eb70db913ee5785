/*
 * Feeds literal playlist text, together with the link it was fetched from, to HLSPlaylist::parse
 * and checks the outcome. A read result carries either a playlist or an error, so each test
 * asserts which one is present before dereferencing it. The first tests follow a master and a
 * media playlist through link resolution, numbering, byte ranges and keys. The later ones check
 * what is refused, and how the scheme of the base link decides whether file links are accepted.
 */
#include <TavroCore/HLSPlaylist.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Dereferences the result unchecked, so the text must be a literal that URL::fromString accepts.
URL link(const char* text) {
    return *URL::fromString(text);
}

TEST(HLSPlaylist, AMasterListsItsUsableVariantsWithLinksResolvedAgainstItsFinalURL) {
    // Mixes CRLF and LF endings and a blank line on purpose. The quoted comma in CODECS must not
    // split the attribute list, and the I-frame entry carries its own URI, so it adds no variant.
    // Of the four EXT-X-STREAM-INF entries three survive, because a file link is not accepted from
    // an https base.
    auto read = HLSPlaylist::parse(
        "#EXTM3U\r\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=1280000,RESOLUTION=640x360,CODECS=\"avc1.4d401e,mp4a.40.2\"\r\n"
        "low/index.m3u8\r\n"
        "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=86000,URI=\"iframes.m3u8\"\n"
        "\n"
        "#EXT-X-STREAM-INF:RESOLUTION=1920x1080,BANDWIDTH=5000000\n"
        "/abs/hi.m3u8?token=a,b\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=64000,CODECS=\"mp4a.40.2\"\n"
        "https://cdn.example.net/audio.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=1\n"
        "file:///etc/passwd\n",
        link("https://example.com/watch/master.m3u8"));
    // The streamed message is evaluated only on failure, so the error is dereferenced only when
    // there is no playlist.
    ASSERT_TRUE(read.playlist) << read.error->localizedDescription;
    const auto& p = *read.playlist;
    EXPECT_EQ(p.kind, HLSPlaylist::Kind::master);
    EXPECT_TRUE(p.segments.empty());
    // Must be an ASSERT, as the indexing below needs three elements.
    ASSERT_EQ(p.variants.size(), 3u);
    EXPECT_EQ(p.variants[0].url.absoluteString(), "https://example.com/watch/low/index.m3u8");
    EXPECT_EQ(p.variants[0].bandwidth, 1280000);
    EXPECT_EQ(p.variants[0].width, 640);
    EXPECT_EQ(p.variants[0].height, 360);
    EXPECT_EQ(p.variants[0].codecs, "avc1.4d401e,mp4a.40.2");
    // The first variant lists avc1 beside mp4a and so has a picture; the third lists mp4a alone
    // and counts as audio only.
    EXPECT_FALSE(p.variants[0].isAudioOnly());
    EXPECT_EQ(p.variants[1].url.absoluteString(), "https://example.com/abs/hi.m3u8?token=a,b");
    EXPECT_EQ(p.variants[1].height, 1080);
    EXPECT_EQ(p.variants[2].url.absoluteString(), "https://cdn.example.net/audio.m3u8");
    EXPECT_TRUE(p.variants[2].isAudioOnly());
}

TEST(HLSPlaylist, AMediaPlaylistNumbersItsSegmentsWithTheirRangesKeysAndSections) {
    // The three bytes before #EXTM3U are a UTF-8 byte-order mark, which must not hide the header.
    // The lack of EXT-X-ENDLIST is what makes this playlist live.
    auto read = HLSPlaylist::parse("\xEF\xBB\xBF#EXTM3U\n"
                                   "#EXT-X-VERSION:7\n"
                                   "#EXT-X-TARGETDURATION:6\n"
                                   "#EXT-X-MEDIA-SEQUENCE:7\n"
                                   "#EXT-X-MAP:URI=\"media.mp4\",BYTERANGE=\"720@0\"\n"
                                   "#EXTINF:5.5,\n"
                                   "#EXT-X-BYTERANGE:1000@720\n"
                                   "media.mp4\n"
                                   "#EXTINF:6,second part\n"
                                   "#EXT-X-BYTERANGE:2000\n"
                                   "media.mp4\n"
                                   "#EXT-X-KEY:METHOD=AES-128,URI=\"../keys/k1\",IV=0x0102\n"
                                   "#EXTINF:6\n"
                                   "seg3.m4s\n"
                                   "#EXT-X-KEY:METHOD=NONE\n"
                                   "#EXTINF:4.0,\n"
                                   "seg4.m4s\n",
                                   link("http://example.com/a/b/index.m3u8"));
    ASSERT_TRUE(read.playlist) << read.error->localizedDescription;
    const auto& p = *read.playlist;
    EXPECT_EQ(p.kind, HLSPlaylist::Kind::media);
    EXPECT_TRUE(p.isLive());
    EXPECT_EQ(p.targetDuration, 6);
    // 5.5 + 6 + 6 + 4.0 = 21.5; durations parse with a trailing comma, with a title after it, or
    // with no comma.
    EXPECT_DOUBLE_EQ(p.totalDuration(), 21.5);
    ASSERT_EQ(p.segments.size(), 4u);
    // The numbers run from 7 to 10. The single EXT-X-MAP before the first segment applies to all
    // four, since no later one replaces it.
    for (std::size_t i = 0; i < p.segments.size(); ++i) {
        EXPECT_EQ(p.segments[i].sequenceNumber, 7 + static_cast<std::int64_t>(i));
        ASSERT_TRUE(p.segments[i].map);
        EXPECT_EQ(p.segments[i].map->url.absoluteString(), "http://example.com/a/b/media.mp4");
        // "720@0" is a length and then an offset, the order of ByteRange's fields. The outer
        // parentheses keep the macro from splitting its arguments at the comma in the braces.
        EXPECT_EQ(p.segments[i].map->range, (HLSPlaylist::ByteRange{720, 0}));
    }
    // 1000 bytes from 720 end just before 1720, where the next range, written without an offset,
    // has to begin.
    EXPECT_EQ(p.segments[0].range, (HLSPlaylist::ByteRange{1000, 720}));
    EXPECT_EQ(p.segments[1].range, (HLSPlaylist::ByteRange{2000, 1720})); // follows the previous range
    EXPECT_FALSE(p.segments[2].range);
    // A key covers only the segments after its line, so the first two have none.
    EXPECT_FALSE(p.segments[0].key);
    ASSERT_TRUE(p.segments[2].key);
    EXPECT_EQ(p.segments[2].key->method, HLSPlaylist::Key::Method::aes128);
    // The base directory is /a/b/, so "../keys/k1" climbs to /a/ first.
    EXPECT_EQ(p.segments[2].key->url->absoluteString(), "http://example.com/a/keys/k1");
    // A short IV is a number padded with zeros on the left: 0x0102 fills only the last two of the
    // sixteen bytes.
    std::array<std::uint8_t, 16> iv{};
    iv[14] = 1;
    iv[15] = 2;
    EXPECT_EQ(p.segments[2].key->iv, iv);
    EXPECT_FALSE(p.segments[3].key); // METHOD=NONE ends the encryption
    EXPECT_EQ(p.segments[3].url.absoluteString(), "http://example.com/a/b/seg4.m4s");

    // EXT-X-ENDLIST turns the live flag off, and without EXT-X-MEDIA-SEQUENCE numbering starts at
    // 0.
    auto ended =
        HLSPlaylist::parse("#EXTM3U\n#EXTINF:2,\na.ts\n#EXT-X-ENDLIST\n", link("http://example.com/x.m3u8"));
    ASSERT_TRUE(ended.playlist);
    EXPECT_FALSE(ended.playlist->isLive());
    EXPECT_EQ(ended.playlist->segments[0].sequenceNumber, 0);
}

TEST(HLSPlaylist, KeysOfOtherMethodsAndFormatsAreKeptForTheDownloaderToRefuse) {
    // An unsupported method does not fail the parse. The key stays on the segment with its method
    // and format, and only its link is left empty, so a caller must check the link before using
    // it.
    auto read = HLSPlaylist::parse(
        "#EXTM3U\n"
        "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://key\",KEYFORMAT=\"com.apple.streamingkeydelivery\"\n"
        "#EXTINF:2,\na.ts\n",
        link("https://example.com/x.m3u8"));
    ASSERT_TRUE(read.playlist);
    ASSERT_TRUE(read.playlist->segments[0].key);
    EXPECT_EQ(read.playlist->segments[0].key->method, HLSPlaylist::Key::Method::sampleAES);
    EXPECT_FALSE(read.playlist->segments[0].key->url); // not a web link
    EXPECT_EQ(read.playlist->segments[0].key->keyFormat, "com.apple.streamingkeydelivery");
}

TEST(HLSPlaylist, DamagedHostileAndOversizedPlaylistsAreRefused) {
    // Each generated text steps just past one limit: this segment line has one letter more than
    // the maximum even before its ".ts".
    std::string longLine =
        "#EXTM3U\n#EXTINF:1,\n" + std::string(HLSPlaylist::maximumLineLength + 1, 'a') + ".ts\n";
    // The eight bytes of the header line push the text over maximumSize.
    std::string huge = "#EXTM3U\n" + std::string(HLSPlaylist::maximumSize, '#');
    std::string many = "#EXTM3U\n";
    // The <= is deliberate: it writes one segment more than allowed, as the loop below does for
    // variants.
    for (std::size_t i = 0; i <= HLSPlaylist::maximumNumberOfSegments; ++i)
        many += "#EXTINF:1,\ns.ts\n";
    std::string variants = "#EXTM3U\n";
    for (std::size_t i = 0; i <= HLSPlaylist::maximumNumberOfVariants; ++i)
        variants += "#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n";
    struct Case {
        std::string name;
        std::string text;
    };
    // The less obvious rows: 33 hex digits exceed the 32 that fit a 16-byte IV;
    // 9223372036854775807@9 has a length and offset that each fit 64 bits, but their sum does not;
    // a media sequence at that same maximum is refused even with one segment. A single bad link
    // refuses a whole media playlist, whereas a master fails only when no variant is left.
    std::vector<Case> cases = {
        {"empty", ""},
        {"a web page", "<html><body>hello</body></html>"},
        {"a bad duration", "#EXTM3U\n#EXTINF:soon,\na.ts\n"},
        {"a negative duration", "#EXTM3U\n#EXTINF:-1,\na.ts\n"},
        {"a bad initialisation vector",
         "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k\",IV=0xZZ\n#EXTINF:1,\na.ts\n"},
        {"an overlong initialisation vector", "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k\",IV=0x" +
                                                  std::string(33, '1') + "\n#EXTINF:1,\na.ts\n"},
        {"an AES key without a link", "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128\n#EXTINF:1,\na.ts\n"},
        {"a key without a method", "#EXTM3U\n#EXT-X-KEY:URI=\"k\"\n#EXTINF:1,\na.ts\n"},
        {"a bad byte range", "#EXTM3U\n#EXTINF:1,\n#EXT-X-BYTERANGE:ten@0\na.ts\n"},
        {"an overflowing byte range", "#EXTM3U\n#EXTINF:1,\n#EXT-X-BYTERANGE:9223372036854775807@9\na.ts\n"},
        {"an overflowing media sequence",
         "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:9223372036854775807\n#EXTINF:1,\na.ts\n"},
        {"a local file from the web", "#EXTM3U\n#EXTINF:1,\nfile:///etc/passwd\n"},
        {"a script link", "#EXTM3U\n#EXTINF:1,\njavascript:alert(1)\n"},
        {"a section from a local file",
         "#EXTM3U\n#EXT-X-MAP:URI=\"file:///etc/passwd\"\n#EXTINF:1,\na.mp4\n"},
        {"no usable variant", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nftp://example.com/v.m3u8\n"},
        {"a line too long", longLine},
        {"too large", huge},
        {"too many segments", many},
        {"too many variants", variants},
    };
    // The base is https throughout, which is what makes the file links in the table unacceptable.
    for (const auto& c : cases) {
        auto read = HLSPlaylist::parse(c.text, link("https://example.com/dir/index.m3u8"));
        EXPECT_FALSE(read.playlist) << c.name;
        // Stops the test before the next line dereferences a missing error.
        ASSERT_TRUE(read.error) << c.name;
        EXPECT_EQ(read.error->type, QXError::ErrorType::extractionFailed) << c.name;
    }
}

TEST(HLSPlaylist, APlaylistOnDiskMayNameFilesBesideIt) {
    // The base is itself a file link here, so both the relative name and the absolute file link
    // count as segments.
    auto read =
        HLSPlaylist::parse("#EXTM3U\n#EXTINF:1,\nseg.ts\n#EXTINF:1,\nfile:///tmp/other.ts\n#EXT-X-ENDLIST\n",
                           URL::fileURL("/tmp/stream/index.m3u8"));
    ASSERT_TRUE(read.playlist) << read.error->localizedDescription;
    ASSERT_EQ(read.playlist->segments.size(), 2u);
    EXPECT_EQ(read.playlist->segments[0].url.absoluteString(), "file:///tmp/stream/seg.ts");
}

} // namespace
