/*
 * Builds the media files byte by byte and takes them apart again for comparison. Small helpers
 * write integers and nested boxes into strings, the makers join these, write them to disk and,
 * where tags are wanted, let TagLib add them before reading the result back. The two payload
 * functions go the other way and cut the audio or media data out of a file's bytes with their own
 * parsing, so a test doesn't depend on TagLib to judge what TagLib wrote.
 */
#include "TaggingFixtures.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fixtures {

namespace {

// Most significant byte first, as MPEG-4 and PNG store numbers: 1000 becomes 00 00 03 E8.
std::string u32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}
std::string u16(std::uint16_t v) {
    return {static_cast<char>(v >> 8), static_cast<char>(v)};
}
// Least significant byte first, as RIFF files store numbers: 8000, or 0x1F40, becomes 40 1F 00 00.
std::string le32(std::uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
            static_cast<char>(v >> 24)};
}
std::string le16(std::uint16_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8)};
}

// The size counts its own four bytes and the four of the type, so an empty box says 8. The type
// must have exactly four characters, padded with a space where needed, as in "url ".
std::string box(const std::string& type, const std::string& content) {
    return u32(static_cast<std::uint32_t>(content.size() + 8)) + type + content;
}
// Adds four bytes, the version in the top one and the flags in the other three, so an empty full
// box is 12 bytes long.
std::string fullBox(const std::string& type, std::uint32_t versionAndFlags, const std::string& content) {
    return box(type, u32(versionAndFlags) + content);
}
std::string zeros(std::size_t n) {
    return std::string(n, '\0');
}
std::string matrix() {
    return u32(0x00010000) + u32(0) + u32(0) + u32(0) + u32(0x00010000) + u32(0) + u32(0) + u32(0) +
           u32(0x40000000);
}

// Builds the boxes from the inside out, because each size covers what is nested in it. The chunk
// offset takes four bytes whatever its value, so moov's length doesn't depend on it; makeMPEG4
// relies on this.
std::string moov(bool video, std::uint32_t chunkOffset) {
    std::string mvhd = fullBox("mvhd", 0,
                               u32(0) + u32(0) + u32(1000) + u32(1000) + u32(0x00010000) + u16(0x0100) +
                                   zeros(10) + matrix() + zeros(24) + u32(2));
    // Width and height are 16.16 fixed-point numbers here: 0x00400000 is 64 and 0x00300000 is 48,
    // the same size that the "avc1" entry gives as plain integers.
    std::string tkhd = fullBox("tkhd", 7,
                               u32(0) + u32(0) + u32(1) + u32(0) + u32(1000) + zeros(8) + u16(0) + u16(0) +
                                   u16(video ? 0 : 0x0100) + u16(0) + matrix() + u32(video ? 0x00400000 : 0) +
                                   u32(video ? 0x00300000 : 0));
    std::string mdhd = fullBox("mdhd", 0, u32(0) + u32(0) + u32(44100) + u32(44100) + u16(0x55c4) + u16(0));
    std::string hdlr =
        fullBox("hdlr", 0, u32(0) + (video ? "vide" : "soun") + zeros(12) + std::string(1, '\0'));
    std::string mediaHeader = video ? fullBox("vmhd", 1, zeros(8)) : fullBox("smhd", 0, zeros(4));
    std::string dinf = box("dinf", fullBox("dref", 0, u32(1) + fullBox("url ", 1, "")));
    // The suffix in 44100u matters: shifted by 16 the rate is 2890137600, which fits an unsigned
    // 32-bit number but not a signed one.
    std::string sampleEntry =
        video ? box("avc1", zeros(6) + u16(1) + zeros(16) + u16(64) + u16(48) + u32(0x00480000) +
                                u32(0x00480000) + u32(0) + u16(1) + zeros(32) + u16(0x18) + u16(0xffff))
              : box("mp4a",
                    zeros(6) + u16(1) + zeros(8) + u16(2) + u16(16) + u16(0) + u16(0) + u32(44100u << 16));
    // The tables for times, chunks and sizes have no entries. Only stco has one, the offset that
    // the tests follow.
    std::string stbl = box("stbl", fullBox("stsd", 0, u32(1) + sampleEntry) + fullBox("stts", 0, u32(0)) +
                                       fullBox("stsc", 0, u32(0)) + fullBox("stsz", 0, u32(0) + u32(0)) +
                                       fullBox("stco", 0, u32(1) + u32(chunkOffset)));
    std::string minf = box("minf", mediaHeader + dinf + stbl);
    std::string trak = box("trak", tkhd + box("mdia", mdhd + hdlr + minf));
    return box("moov", mvhd + trak);
}

// The step of 13 and the prime 251 make the pattern repeat only after 251 bytes, so data read from
// a slightly wrong offset differs: it begins 5, 18, 31.
std::string mediaData() {
    std::string data;
    for (int i = 0; i < 2048; ++i)
        data.push_back(static_cast<char>((i * 13 + 5) % 251));
    return data;
}

} // namespace

// A file that can't be opened gives an empty string, the same as an empty file.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Replaces what was there. An empty string still creates the file, which the empty cover case
// needs.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out)
        throw std::runtime_error("couldn't write " + path);
}

// Yields 62 bytes. The strings with zero bytes get an explicit length, since a literal would
// otherwise stop at the first zero. The filler stays below 200, so it never holds 0xFF, the byte
// that starts a JPEG marker.
std::string jpegImage(int seed) {
    std::string bytes = "\xFF\xD8\xFF\xE0" + u16(16) + std::string("JFIF\0", 5) + "\x01\x01" +
                        std::string(1, '\0') + u16(1) + u16(1) + std::string(2, '\0');
    for (int i = 0; i < 40; ++i)
        bytes.push_back(static_cast<char>((i + seed * 31) % 200));
    return bytes + "\xFF\xD9";
}

// Yields 85 bytes: signature, IHDR, 40 bytes that depend on the seed, and IEND.
std::string pngImage(int seed) {
    std::string bytes = "\x89PNG\r\n\x1A\n" + u32(13) + "IHDR" + u32(1) + u32(1) + "\x08\x02" +
                        std::string(3, '\0') + u32(0x907753DE);
    for (int i = 0; i < 40; ++i)
        bytes.push_back(static_cast<char>((i * 3 + seed * 17) % 200));
    return bytes + u32(0) + "IEND" + u32(0xAE426082);
}

std::string mpegFrames(int count) {
    std::string frames;
    for (int f = 0; f < count; ++f) {
        std::string frame = "\xFF\xFB\x90\x44";
        frame += zeros(32);
        // At 128 kbit/s and 44.1 kHz a frame is 144 * 128000 / 44100 bytes, rounded down to 417.
        // The remainder by 251 keeps the filler below 0xFF.
        while (frame.size() < 417)
            frame.push_back(static_cast<char>((frame.size() * 7 + static_cast<std::size_t>(f)) % 251));
        frames += frame;
    }
    return frames;
}

std::string makeMP3(const std::string& path, int pictures) {
    writeFile(path, mpegFrames());
    {
        TagLib::MPEG::File file(path.c_str());
        TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
        // With no pictures the title is all the tag holds, and TagLib doesn't write an empty tag.
        tag->setTitle("Fixture");
        for (int i = 0; i < pictures; ++i) {
            auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
            frame->setType(i == 0 ? TagLib::ID3v2::AttachedPictureFrame::FrontCover
                                  : TagLib::ID3v2::AttachedPictureFrame::BackCover);
            frame->setDescription(i == 0 ? "first" : "second");
            frame->setMimeType("image/jpeg");
            std::string image = jpegImage(i + 1);
            frame->setPicture(TagLib::ByteVector(image.data(), static_cast<unsigned int>(image.size())));
            // The tag takes ownership of the frame, so it isn't deleted here.
            tag->addFrame(frame);
        }
        if (!file.save(TagLib::MPEG::File::ID3v2))
            throw std::runtime_error("couldn't tag " + path);
    }
    // Read only after the scope above has closed TagLib's file, so the bytes are those on disk.
    return readFile(path);
}

std::string makeMP3WithID3v1Only(const std::string& path) {
    writeFile(path, mpegFrames());
    {
        TagLib::MPEG::File file(path.c_str());
        file.ID3v1Tag(true)->setTitle("Fixture");
        if (!file.save(TagLib::MPEG::File::ID3v1))
            throw std::runtime_error("couldn't tag " + path);
    }
    return readFile(path);
}

std::string makeMPEG4(const std::string& path, bool video, bool withCover) {
    std::string ftyp = box("ftyp", video ? std::string("mp42") + u32(0) + "mp42isom"
                                         : std::string("M4A ") + u32(0) + "M4A mp42isom");
    // The chunk offset points just past mdat's header, wherever moov's size puts it.
    std::uint32_t moovSize = static_cast<std::uint32_t>(moov(video, 0).size());
    std::string bytes =
        ftyp + moov(video, static_cast<std::uint32_t>(ftyp.size()) + moovSize + 8) + box("mdat", mediaData());
    writeFile(path, bytes);
    // TagLib adds the cover to the finished file, so the boxes of the item list are its own and
    // the returned bytes include them.
    if (withCover) {
        TagLib::MP4::File file(path.c_str());
        std::string image = jpegImage(3);
        TagLib::MP4::CoverArtList covers;
        covers.append(
            TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::JPEG,
                                  TagLib::ByteVector(image.data(), static_cast<unsigned int>(image.size()))));
        file.tag()->setItem("covr", covers);
        if (!file.isValid() || !file.save())
            throw std::runtime_error("couldn't tag " + path);
    }
    return readFile(path);
}

// 800 samples of one byte between 108 and 147. The RIFF size leaves out its own first eight bytes:
// 4 + 24 + 808 = 836 in a file of 844.
std::string makeWAV(const std::string& path) {
    std::string samples;
    for (int i = 0; i < 800; ++i)
        samples.push_back(static_cast<char>(128 + (i % 40) - 20));
    std::string fmt = "fmt " + le32(16) + le16(1) + le16(1) + le32(8000) + le32(8000) + le16(1) + le16(8);
    std::string data = "data" + le32(static_cast<std::uint32_t>(samples.size())) + samples;
    std::string bytes =
        "RIFF" + le32(static_cast<std::uint32_t>(4 + fmt.size() + data.size())) + "WAVE" + fmt + data;
    writeFile(path, bytes);
    return bytes;
}

std::string mp3AudioPayload(const std::string& bytes) {
    std::size_t start = 0;
    if (bytes.size() >= 10 && bytes.compare(0, 3, "ID3") == 0) {
        // Each size byte carries seven bits: 00 00 02 01 means 2 * 128 + 1 = 257. The size leaves
        // out the 10-byte header and the optional footer of the same length, so both are added to
        // reach the tag's end.
        std::size_t size = ((bytes[6] & 0x7f) << 21) | ((bytes[7] & 0x7f) << 14) | ((bytes[8] & 0x7f) << 7) |
                           (bytes[9] & 0x7f);
        start = 10 + size + ((bytes[5] & 0x10) ? 10 : 0);
    }
    // An ID3v1 tag is the last 128 bytes and begins with "TAG". The comparison with start keeps
    // the check from reaching back into the ID3v2 tag.
    std::size_t end = bytes.size();
    if (end >= start + 128 && bytes.compare(end - 128, 3, "TAG") == 0)
        end -= 128;
    // TagLib pads the tag; the frames begin at the first sync after it.
    std::size_t sync = bytes.find("\xFF\xFB", start);
    if (sync == std::string::npos || sync > end)
        return {};
    return bytes.substr(sync, end - sync);
}

// Steps over the top-level boxes by their sizes, so the letters "mdat" inside another box can't be
// mistaken for the real one.
std::string mpeg4MediaData(const std::string& bytes) {
    std::size_t position = 0;
    while (position + 8 <= bytes.size()) {
        std::uint32_t size = (static_cast<std::uint8_t>(bytes[position]) << 24) |
                             (static_cast<std::uint8_t>(bytes[position + 1]) << 16) |
                             (static_cast<std::uint8_t>(bytes[position + 2]) << 8) |
                             static_cast<std::uint8_t>(bytes[position + 3]);
        // A size below 8 can't cover the header, and a size of 0 would keep the loop at the same
        // position for good.
        if (size < 8)
            return {};
        if (bytes.compare(position + 4, 4, "mdat") == 0)
            return bytes.substr(position + 8, size - 8);
        position += size;
    }
    return {};
}

} // namespace fixtures
