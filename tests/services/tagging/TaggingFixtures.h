#pragma once

#include <optional>
#include <string>

// Small media and image files made at test time: bare MPEG audio frames tagged with
// TagLib, minimal MPEG-4 atom trees, a WAV file and image bytes.
namespace fixtures {

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

// A JPEG or PNG image of a few dozen bytes; `seed` varies the bytes.
std::string jpegImage(int seed = 0);
std::string pngImage(int seed = 0);

// MPEG-1 Layer III frames (128 kbit/s, 44.1 kHz) with a byte pattern that never syncs.
std::string mpegFrames(int count = 24);

// An MP3 file with an ID3v2 tag holding a title and `pictures` "APIC" frames (the first
// a front cover, "first" and JPEG bytes of seed 1; the second a back cover, "second" and
// seed 2).
std::string makeMP3(const std::string& path, int pictures = 0);
// An MP3 file with an ID3v1 tag only.
std::string makeMP3WithID3v1Only(const std::string& path);
// An MPEG-4 file: ftyp, moov (one audio or video track whose chunk offset points into
// mdat) and mdat; optionally with an item list holding one JPEG cover of seed 3.
std::string makeMPEG4(const std::string& path, bool video = false, bool withCover = false);
std::string makeWAV(const std::string& path);

// The audio of a file without its tags: an MP3's frames between its ID3v2 and ID3v1 tags,
// an MPEG-4 file's mdat payload.
std::string mp3AudioPayload(const std::string& bytes);
std::string mpeg4MediaData(const std::string& bytes);

} // namespace fixtures
