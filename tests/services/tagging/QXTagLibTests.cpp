/*
 * Tests tagging without a connection: Tagsmith requests and QXTagLib calls run directly on files
 * that the fixtures build in the test home. Both table-driven suites follow one path: a case makes
 * its files, the call runs, the file is read back through TagLib or as raw bytes, and the recorded
 * log is checked. A refused call must leave the file's bytes as they were, and a successful
 * request must leave the audio or media data as it was. Two single tests cover the chunk offsets
 * of an MPEG-4 file and the exclusion that FileLocks gives under several names of one file.
 */
#include "TaggingFixtures.h"
#include "TaggingTestSupport.h"

#include <tagging/FileLocks.h>
#include <tagging/QXTagLib.h>
#include <tagging/Tagsmith.h>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

using namespace fixtures;
using namespace tagging_testing;

namespace {

// One "APIC" frame, copied out of TagLib's objects so that it stays usable after the file is
// closed.
struct Picture {
    std::string mimeType;
    int type;
    std::string description;
    std::string data;
};

// The other fields stay empty when hasID3v2 is false, so a test that expects an artist or a
// picture fails on a file without the tag.
struct MP3Tags {
    bool hasID3v2 = false;
    std::string artist;
    std::vector<Picture> pictures;
};

// Each read opens the file in a scope of its own, as another program would see it.
MP3Tags readMP3(const std::string& path) {
    TagLib::MPEG::File file(path.c_str());
    MP3Tags tags;
    // Asking hasID3v2Tag() keeps apart a tag stored on disk and one that is merely absent; an
    // ID3v1 tag alone leaves this false.
    tags.hasID3v2 = file.isValid() && file.hasID3v2Tag();
    if (!tags.hasID3v2)
        return tags;
    auto* tag = file.ID3v2Tag();
    tags.artist = tag->artist().to8Bit(true);
    for (auto* frame : tag->frameList("APIC")) {
        auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
        // The image is copied by pointer and size, because the fixture images hold zero bytes that
        // would end a C string early.
        tags.pictures.push_back({picture->mimeType().to8Bit(true), static_cast<int>(picture->type()),
                                 picture->description().to8Bit(true),
                                 std::string(picture->picture().data(), picture->picture().size())});
    }
    return tags;
}

struct Cover {
    int format;
    std::string data;
};

// When valid is false the rest is left empty, since the tag is not looked at in a file TagLib
// couldn't parse.
struct MP4Tags {
    bool valid = false;
    std::string artist;
    std::vector<Cover> covers;
};

MP4Tags readMP4(const std::string& path) {
    TagLib::MP4::File file(path.c_str());
    MP4Tags tags;
    tags.valid = file.isValid();
    if (!tags.valid)
        return tags;
    tags.artist = file.tag()->artist().to8Bit(true);
    // A file without a "covr" item gives an empty list, the same as an item that holds no covers.
    // The order of the covers in the file is kept, and the tests rely on it.
    if (file.tag()->contains("covr"))
        for (const auto& art : file.tag()->item("covr").toCoverArtList())
            tags.covers.push_back(
                {static_cast<int>(art.format()), std::string(art.data().data(), art.data().size())});
    return tags;
}

// The last two are the failures: missing gives a URL at which the test creates no file, while
// empty gives a file that exists with zero bytes.
enum class CoverImage { none, jpeg, png, missing, empty };

// One request and everything it must lead to. A null make means that the file is not created at
// all, and then check is not called; the cases that expect a NO leave check null too.
struct RequestCase {
    std::string name;
    std::string fileName;
    // Creates the file at the given path and returns the bytes it left there, which later serve as
    // the state before the request.
    std::function<std::string(const std::string&)> make;
    std::optional<std::string> artist;
    CoverImage cover;
    bool reply;
    // Checks the file after a YES; a NO always requires the file's bytes unchanged.
    std::function<void(const std::string& path)> check;
    // A log line the request must write; empty: it writes none.
    std::string log;
};

// gtest prints a parameter through this operator; without it a failing case would be shown as a
// dump of the struct's bytes.
std::ostream& operator<<(std::ostream& out, const RequestCase& c) {
    return out << c.name;
}

// The snowman lies outside Latin-1, so the name comes back intact only if it was stored as
// Unicode. Both readers ask TagLib for UTF-8 with to8Bit(true), which matches this literal.
const std::string artistName = "Ana Lúcia & the Ænigma ☃";

std::vector<RequestCase> requestCases() {
    // Each helper returns a maker with its options captured by value, so the maker stays usable
    // after this function has returned.
    auto mp3 = [](int pictures) { return [pictures](const std::string& p) { return makeMP3(p, pictures); }; };
    auto mpeg4 = [](bool video, bool cover) {
        return [=](const std::string& p) { return makeMPEG4(p, video, cover); };
    };
    return {
        {"Mp3ArtistOnly", "song.mp3", mp3(0), artistName, CoverImage::none, true,
         [](const std::string& p) {
             auto tags = readMP3(p);
             EXPECT_EQ(tags.artist, artistName);
             EXPECT_TRUE(tags.pictures.empty());
         },
         ""},
        {"Mp3InCapitalsIsMp3", "SONG.MP3", mp3(0), "Capitals", CoverImage::none, true,
         [](const std::string& p) { EXPECT_EQ(readMP3(p).artist, "Capitals"); }, ""},
        {"Mp3JpegCoverIsAddedAsNewFrame", "song.mp3", mp3(0), std::nullopt, CoverImage::jpeg, true,
         [](const std::string& p) {
             auto tags = readMP3(p);
             ASSERT_EQ(tags.pictures.size(), 1u);
             EXPECT_EQ(tags.pictures[0].mimeType, "image/jpeg");
             EXPECT_EQ(tags.pictures[0].data, jpegImage(7));
             // The request had no artist, so the tag must still have none: a cover alone doesn't
             // write an empty or made-up name elsewhere in the tag.
             EXPECT_EQ(tags.artist, "");
         },
         ""},
        {"Mp3PngCoverIsLabelledPng", "song.mp3", mp3(0), artistName, CoverImage::png, true,
         [](const std::string& p) {
             auto tags = readMP3(p);
             ASSERT_EQ(tags.pictures.size(), 1u);
             EXPECT_EQ(tags.pictures[0].mimeType, "image/png");
             EXPECT_EQ(tags.pictures[0].data, pngImage(7));
             EXPECT_EQ(tags.artist, artistName);
         },
         ""},
        {"Mp3WithTwoPicturesChangesOnlyTheFirst", "song.mp3", mp3(2), std::nullopt, CoverImage::png, true,
         [](const std::string& p) {
             // Only the image bytes and the MIME type of the first frame change. Its type and
             // description come from the fixture, and the second frame keeps the JPEG of seed 2,
             // so a rewrite of the whole frame list would show here.
             auto tags = readMP3(p);
             ASSERT_EQ(tags.pictures.size(), 2u);
             EXPECT_EQ(tags.pictures[0].mimeType, "image/png");
             EXPECT_EQ(tags.pictures[0].data, pngImage(7));
             EXPECT_EQ(tags.pictures[0].type, TagLib::ID3v2::AttachedPictureFrame::FrontCover);
             EXPECT_EQ(tags.pictures[0].description, "first");
             EXPECT_EQ(tags.pictures[1].mimeType, "image/jpeg");
             EXPECT_EQ(tags.pictures[1].data, jpegImage(2));
             EXPECT_EQ(tags.pictures[1].type, TagLib::ID3v2::AttachedPictureFrame::BackCover);
             EXPECT_EQ(tags.pictures[1].description, "second");
         },
         ""},
        {"Mp3WithID3v1OnlyRefusesCover", "old.mp3", makeMP3WithID3v1Only, artistName, CoverImage::jpeg, false,
         nullptr, "[QXTagLib _writeMP3Artwork:] - couldn't output file: file://"},
        {"Mp3WithID3v1OnlyRefusesArtist", "old.mp3", makeMP3WithID3v1Only, artistName, CoverImage::none,
         false, nullptr, "[QXTagLib _setMP3Artist:] - couldn't output file: file://"},
        {"M4aWithoutCoverGetsOne", "song.m4a", mpeg4(false, false), artistName, CoverImage::jpeg, true,
         [](const std::string& p) {
             auto tags = readMP4(p);
             ASSERT_EQ(tags.covers.size(), 1u);
             EXPECT_EQ(tags.covers[0].format, TagLib::MP4::CoverArt::JPEG);
             EXPECT_EQ(tags.covers[0].data, jpegImage(7));
             EXPECT_EQ(tags.artist, artistName);
         },
         ""},
        {"M4aWithCoverKeepsTheOldOneFirst", "song.m4a", mpeg4(false, true), std::nullopt, CoverImage::png,
         true,
         [](const std::string& p) {
             // An MPEG-4 cover is appended, unlike an MP3 picture, which is replaced: the JPEG of
             // seed 3 stays first and the new PNG comes second.
             auto tags = readMP4(p);
             ASSERT_EQ(tags.covers.size(), 2u);
             EXPECT_EQ(tags.covers[0].format, TagLib::MP4::CoverArt::JPEG);
             EXPECT_EQ(tags.covers[0].data, jpegImage(3));
             EXPECT_EQ(tags.covers[1].format, TagLib::MP4::CoverArt::PNG);
             EXPECT_EQ(tags.covers[1].data, pngImage(7));
         },
         ""},
        {"M4aInCapitalsIsMpeg4", "SONG.M4A", mpeg4(false, false), "Capitals", CoverImage::none, true,
         [](const std::string& p) { EXPECT_EQ(readMP4(p).artist, "Capitals"); }, ""},
        {"Mp4VideoGetsCoverAndArtist", "clip.mp4", mpeg4(true, false), artistName, CoverImage::jpeg, true,
         [](const std::string& p) {
             auto tags = readMP4(p);
             EXPECT_EQ(tags.artist, artistName);
             ASSERT_EQ(tags.covers.size(), 1u);
             EXPECT_EQ(tags.covers[0].format, TagLib::MP4::CoverArt::JPEG);
         },
         ""},
        {"WavIsRefusedUnopened", "sound.wav", makeWAV, artistName, CoverImage::none, false, nullptr, ""},
        {"AacIsRefusedUnopened", "sound.aac",
         [](const std::string& p) {
             // The extension alone decides this refusal. The expected log is empty, whereas the
             // cases that fail on a file's content expect a "couldn't output file" line.
             writeFile(p, "ADTS?");
             return std::string("ADTS?");
         },
         artistName, CoverImage::none, false, nullptr, ""},
        {"MovIsRefusedUnopened", "clip.mov", mpeg4(true, false), std::nullopt, CoverImage::jpeg, false,
         nullptr, ""},
        {"TruncatedM4aIsRefused", "cut.m4a",
         [](const std::string& p) {
             // The ftyp box takes 28 bytes and moov's header 8 more, so mvhd spans bytes 36 to 143
             // and a cut at 120 falls inside it. The maker has written the whole file by then, so
             // the short version has to be written over it.
             std::string bytes = makeMPEG4(p, false, false).substr(0, 120);
             writeFile(p, bytes);
             return bytes;
         },
         artistName, CoverImage::none, false, nullptr,
         "[QXTagLib _setM4AArtist:] - couldn't output file: file://"},
        // A download cut off inside the audio is still MPEG audio: it is tagged, and what
        // audio there is stays as it was.
        {"Mp3CutOffInsideTheAudioIsTagged", "cut.mp3",
         [](const std::string& p) {
             // The 24 frames of 417 bytes make 10008 bytes of audio. Without the last 3000 there
             // are 7008 left: 16 whole frames and 336 bytes of the next. The tag at the front
             // stays whole.
             std::string full = makeMP3(p, 1);
             std::string bytes = full.substr(0, full.size() - 3000);
             writeFile(p, bytes);
             return bytes;
         },
         artistName, CoverImage::jpeg, true,
         [](const std::string& p) {
             auto tags = readMP3(p);
             EXPECT_EQ(tags.artist, artistName);
             ASSERT_EQ(tags.pictures.size(), 1u);
             EXPECT_EQ(tags.pictures[0].data, jpegImage(7));
         },
         ""},
        {"TextNamedMp3IsRefused", "notes.mp3",
         [](const std::string& p) {
             // No byte here is 0xFF, so there is no MPEG frame sync to be found, whatever the
             // file's name says.
             std::string bytes(3000, 'x');
             writeFile(p, bytes);
             return bytes;
         },
         artistName, CoverImage::none, false, nullptr,
         "[QXTagLib _setMP3Artist:] - couldn't output file: file://"},
        {"TextNamedM4aIsRefused", "notes.m4a",
         [](const std::string& p) {
             writeFile(p, "just some words");
             return std::string("just some words");
         },
         std::nullopt, CoverImage::png, false, nullptr,
         "[QXTagLib _writeM4AArtwork:] - couldn't output file: file://"},
        {"MissingImageWritesNeitherCoverNorArtist", "song.mp3", mp3(1), artistName, CoverImage::missing,
         false, nullptr, "[QXTagLib addArtworkImageFromImageFileAtURL:] - couldn't read image file: file://"},
        {"EmptyImageDoesNotBlankTheCover", "song.m4a", mpeg4(false, true), std::nullopt, CoverImage::empty,
         false, nullptr, "[QXTagLib addArtworkImageFromImageFileAtURL:] - couldn't read image file: file://"},
        {"NothingToWriteLeavesEvenAMissingFileAlone", "absent.mp3", nullptr, std::nullopt, CoverImage::none,
         true, nullptr, ""},
    };
}

class TagsmithRequestTest : public ::testing::TestWithParam<RequestCase> {};

// Calls Tagsmith directly and looks at the replies as soon as setArtist() returns, so the reply
// has to be given before the return. The vector would also show a second reply to the same
// request.
TEST_P(TagsmithRequestTest, RepliesOnceAndWritesOnlyWhatItAnswers) {
    const RequestCase& c = GetParam();
    // Each case installs a sink of its own, so lines from earlier cases can't satisfy or spoil the
    // log check.
    auto log = RecordingLogSink::install();
    std::string folder = testHome();
    std::string path = folder + "/" + c.fileName;
    std::string before = c.make ? c.make(path) : std::string();

    // Stays without a value for CoverImage::none, which tells a request without a cover from one
    // whose cover can't be read.
    std::optional<URL> coverURL;
    std::string coverPath = folder + "/cover.img";
    switch (c.cover) {
    case CoverImage::none:
        break;
    case CoverImage::jpeg:
        writeFile(coverPath, jpegImage(7));
        coverURL = URL::fileURL(coverPath);
        break;
    case CoverImage::png:
        writeFile(coverPath, pngImage(7));
        coverURL = URL::fileURL(coverPath);
        break;
    case CoverImage::missing:
        coverURL = URL::fileURL(folder + "/no-such-image.jpg");
        break;
    case CoverImage::empty:
        writeFile(coverPath, "");
        coverURL = URL::fileURL(coverPath);
        break;
    }

    std::vector<bool> replies;
    Tagsmith().setArtist(c.artist, coverURL, URL::fileURL(path),
                         [&](bool result) { replies.push_back(result); });

    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], c.reply);
    // This branch comes first because such a case has neither bytes to compare nor a check to
    // call. The request must not create the file either.
    if (!c.make) {
        EXPECT_FALSE(std::filesystem::exists(path));
    } else if (!c.reply) {
        // Comparing the whole file, not just its tags, also catches a save that rewrote padding or
        // added an empty tag before the request failed.
        EXPECT_EQ(readFile(path), before) << "a refused request changed the file";
    } else {
        // The tags may change the file's size, so only the audio or media data is compared with
        // the state before. Both spellings of the extension in the table are listed, since
        // ends_with() is case-sensitive.
        std::string after = readFile(path);
        if (c.fileName.ends_with(".mp3") || c.fileName.ends_with(".MP3"))
            EXPECT_EQ(mp3AudioPayload(after), mp3AudioPayload(before));
        else
            EXPECT_EQ(mpeg4MediaData(after), mpeg4MediaData(before));
        // Both payload functions return an empty string when they find nothing, so the comparison
        // above would also hold for two files without audio. This line makes sure that there was
        // something to compare.
        EXPECT_FALSE(mp3AudioPayload(after).empty() && mpeg4MediaData(after).empty());
        c.check(path);
    }
    // An empty expectation demands complete silence. The front() after the macro is evaluated only
    // when the expectation fails, which means there is at least one line.
    if (c.log.empty())
        EXPECT_TRUE(log->lines().empty()) << log->lines().front();
    else
        EXPECT_TRUE(log->contains(c.log)) << "missing log line: " << c.log;
}

// The case name becomes part of the test's name, so it must be unique within the table and have no
// spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, TagsmithRequestTest, ::testing::ValuesIn(requestCases()),
                         [](const auto& info) { return info.param.name; });

// The stco box stores absolute file offsets. A cover added to moov, which lies before mdat, pushes
// the media data towards the end, so a save has to raise the stored offset by the same amount.
TEST(QXTagLibTest, MPEG4ChunkOffsetsFollowTheMovedMediaData) {
    std::string path = testHome() + "/song.m4a";
    makeMPEG4(path);
    // With 85 bytes from pngImage and 5000 of filler, the cover makes the shift large and easy to
    // tell from an offset that was left alone.
    std::string image = pngImage(1) + std::string(5000, 'p');
    writeFile(testHome() + "/big.png", image);
    ASSERT_TRUE(QXTagLib(URL::fileURL(path))
                    .addArtworkImageFromImageFileAtURL(URL::fileURL(testHome() + "/big.png")));
    std::string after = readFile(path);
    // Finds the box's type, not its start. From there four bytes of type, four of version and
    // flags and four of entry count come before the first offset, hence the 12 below.
    std::size_t stco = after.find("stco");
    ASSERT_NE(stco, std::string::npos);
    // The cast to an unsigned byte comes first, because a plain char of 0x80 or more may be
    // negative and would set the upper bits when widened.
    auto byte = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<std::uint8_t>(after[i]));
    };
    std::uint32_t offset =
        (byte(stco + 12) << 24) | (byte(stco + 13) << 16) | (byte(stco + 14) << 8) | byte(stco + 15);
    // Compares content instead of a computed number: the 64 bytes at the stored offset must be the
    // start of mdat's payload.
    EXPECT_EQ(after.substr(offset, 64), mpeg4MediaData(after).substr(0, 64));
}

// One copy from a source file to a target whose extension picks its format. The expected format is
// a MIME type for an MP3 target and "png" or "jpeg" for an M4A one; a case that fails leaves it
// empty.
struct CopyCase {
    std::string name;
    std::string source;
    std::function<void(const std::string&)> make;
    std::string target;
    bool result;
    std::string expectedMimeOrFormat;
    std::string log;
};

std::ostream& operator<<(std::ostream& out, const CopyCase& c) {
    return out << c.name;
}

class CopyMetadataTest : public ::testing::TestWithParam<CopyCase> {};

// The target starts without a cover, so exactly one afterwards shows that a source with two
// pictures passed on only one.
TEST_P(CopyMetadataTest, CopiesOnlyTheFirstCover) {
    const CopyCase& c = GetParam();
    auto log = RecordingLogSink::install();
    std::string source = testHome() + "/" + c.source;
    std::string target = testHome() + "/" + c.target;
    // Runs with the log sink already installed, so whatever the maker itself logs counts too: the
    // PNG case calls QXTagLib here and still expects silence.
    c.make(source);
    // A target that is neither .mp3 nor .m4a is made as a WAV file, the format that the last case
    // expects to be refused.
    std::string targetBefore = c.target.ends_with(".mp3")   ? makeMP3(target)
                               : c.target.ends_with(".m4a") ? makeMPEG4(target)
                                                            : makeWAV(target);

    EXPECT_EQ(QXTagLib(URL::fileURL(source)).copyMetadataToFileAtURL(URL::fileURL(target)), c.result);
    if (!c.result) {
        EXPECT_EQ(readFile(target), targetBefore);
    } else if (c.target.ends_with(".mp3")) {
        auto tags = readMP3(target);
        ASSERT_EQ(tags.pictures.size(), 1u);
        EXPECT_EQ(tags.pictures[0].mimeType, c.expectedMimeOrFormat);
    } else {
        auto tags = readMP4(target);
        ASSERT_EQ(tags.covers.size(), 1u);
        // Any format other than PNG reads as "jpeg" here.
        EXPECT_EQ(tags.covers[0].format == TagLib::MP4::CoverArt::PNG ? "png" : "jpeg",
                  c.expectedMimeOrFormat);
    }
    if (c.log.empty())
        EXPECT_TRUE(log->lines().empty());
    else
        EXPECT_TRUE(log->contains(c.log)) << "missing log line: " << c.log;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CopyMetadataTest,
    ::testing::Values(
        CopyCase{"PngCoverOfM4aBecomesPngPictureOfMp3", "source.m4a",
                 [](const std::string& p) {
                     makeMPEG4(p);
                     writeFile(p + ".png", pngImage(4));
                     QXTagLib(URL::fileURL(p)).addArtworkImageFromImageFileAtURL(URL::fileURL(p + ".png"));
                 },
                 "target.mp3", true, "image/png", ""},
        CopyCase{"JpegPictureOfMp3BecomesJpegCoverOfM4a", "source.mp3",
                 [](const std::string& p) { makeMP3(p, 2); }, "target.m4a", true, "jpeg", ""},
        CopyCase{"Mp3WithoutPicture", "source.mp3", [](const std::string& p) { makeMP3(p, 0); }, "target.m4a",
                 false, "", "[QXTagLib _readMP3Artwork:] - source doesn't contain any artwork."},
        CopyCase{"M4aWithoutCover", "source.m4a", [](const std::string& p) { makeMPEG4(p); }, "target.mp3",
                 false, "", "[QXTagLib _readM4AArtwork:] - source doesn't contain any artwork."},
        CopyCase{"UnreadableSource", "source.m4a", [](const std::string& p) { writeFile(p, "nope"); },
                 "target.mp3", false, "", "[QXTagLib _readM4AArtwork:] - couldn't input file"},
        CopyCase{"WavTargetIsRefused", "source.mp3", [](const std::string& p) { makeMP3(p, 1); },
                 "target.wav", false, "", ""}),
    [](const auto& info) { return info.param.name; });

// A lock belongs to the file and not to the spelling of its path: a path through ".." and a
// symbolic link must both wait for the holder of a.mp3. useCount() counts the holder as well as
// those who wait.
TEST(FileLocksTest, OneFileAtATimeUnderAnyOfItsNames) {
    std::string folder = testHome();
    std::filesystem::create_directory(folder + "/sub");
    writeFile(folder + "/a.mp3", "a");
    std::filesystem::create_symlink(folder + "/a.mp3", folder + "/link.mp3");
    auto locks = std::make_shared<FileLocks>();

    auto held = locks->lock(folder + "/a.mp3");
    for (const std::string& alias : {folder + "/sub/../a.mp3", folder + "/link.mp3"}) {
        std::atomic<bool> acquired = false;
        // The second lock is released when the lambda returns, so after join() the main thread can
        // take the lock again.
        std::thread other([&] {
            auto second = locks->lock(alias);
            acquired = true;
        });
        // The other thread is known to wait once it counts as a user of the lock.
        while (locks->useCount(folder + "/a.mp3") < 2)
            std::this_thread::yield();
        // EXPECT and not ASSERT: leaving the test here would destroy a thread that hasn't been
        // joined, which ends the process.
        EXPECT_FALSE(acquired);
        // The release must come before join(), since the other thread can't finish while this one
        // holds the lock.
        held.reset();
        other.join();
        EXPECT_TRUE(acquired);
        // Held again for the next alias, and after the last one for the check on an unrelated
        // file.
        held = locks->lock(folder + "/a.mp3");
    }
    // A different file is not held up.
    auto unrelated = locks->lock(folder + "/b.mp3");
    EXPECT_EQ(locks->useCount(folder + "/b.mp3"), 1u);
    held.reset();
    unrelated.reset();
    // With both locks gone the count is back to zero, so a finished user leaves no trace in the
    // count.
    EXPECT_EQ(locks->useCount(folder + "/a.mp3"), 0u);
}

} // namespace
