/*
 * Runs QXPostprocessor on real files and checks the result, the folder left behind and the error.
 * Conversion tests make a short clip with FFmpeg in downloads under TAVRO_HOME, run an option on
 * it, and compare streams, packet digests and directory listings; script tests use a dummy file
 * and need no FFmpeg. Preferences, PATH and the downloads folder outlive a single test, so what
 * one sets or leaves there can reach a later one in the same process. Stop tests run the
 * postprocessor on a second thread, wait for a sign that its child process has started, then stop
 * and join before reading the result.
 */
#include <Foundation/URL.h>
#include <SornelCore/QXPreferences+SornelCore.h>
#include <TavroCore/QXPathUtilities.h>
#include <TavroCore/QXPostprocessor.h>
#include <TavroCore/QXPreferences+TavroCore.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using Option = QXPostprocessor::Option;
using P = QXPreferencesTavroCore;

namespace {

// Both tools must be on PATH, since clips are made with one and inspected with the other. The
// static keeps the first answer for the life of the process, so the shell is asked once.
bool haveFFmpeg() {
    static const bool found =
        std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") == 0;
    return found;
}

// A macro rather than a function because GTEST_SKIP returns from the function it stands in, which
// has to be the test body itself.
#define REQUIRE_FFMPEG()                                                                                     \
    if (!haveFFmpeg())                                                                                       \
    GTEST_SKIP() << "ffmpeg and ffprobe are not installed (scripts/install-dependencies.sh installs them)"

// Single quotes stop the shell from expanding anything inside them. A quote in the text closes the
// string, adds an escaped quote and opens it again, so a'b becomes 'a'\''b'.
std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Collects what the command writes to standard output. The exit status is dropped, and a pipe that
// cannot be opened gives an empty string, so callers judge by the text alone.
std::string output(const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        // A count of 0 ends the loop at end of file; appending by count keeps NUL bytes.
        while (auto n = std::fread(buffer, 1, sizeof buffer, pipe))
            text.append(buffer, n);
        ::pclose(pipe);
    }
    return text;
}

// A file that does not exist reads as an empty string. The stop tests depend on this while they
// wait for a file to appear or look up a process that has gone.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The default mode includes execute permission, so a written shell script can be run as a program
// at once. The given mode replaces the one the file was created with.
void writeFile(const std::string& path, const std::string& text,
               fs::perms permissions = fs::perms::owner_all) {
    // The unnamed stream is closed at the end of this statement, so the text is on file before the
    // mode changes and before anyone runs it.
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, permissions);
}

// TAVRO_HOME must be set, because a std::string cannot be built from a null pointer.
std::string home() {
    return std::getenv("TAVRO_HOME");
}

enum class Source { webmVP9Opus, mkvH264AAC, mp4H264AAC, videoOnly };

// A second of test picture and tone, made by FFmpeg in the codecs asked for.
std::string makeMedia(Source source, const std::string& name) {
    auto folder = home() + "/downloads";
    fs::create_directories(folder);
    auto path = folder + "/" + name;
    // Two generated inputs, picture first and tone second, which gives the stream order video,
    // audio that the expected lists use.
    std::string inputs = "-f lavfi -i testsrc=size=96x64:rate=10:d=1 -f lavfi -i sine=frequency=440:d=1 ";
    std::string codecs;
    switch (source) {
    case Source::webmVP9Opus:
        codecs = "-c:v libvpx-vp9 -deadline realtime -pix_fmt yuv420p -c:a libopus -f webm";
        break;
    case Source::mkvH264AAC:
        codecs = "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -f matroska";
        break;
    case Source::mp4H264AAC:
        codecs = "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -f mp4";
        break;
    case Source::videoOnly:
        // Dropping the tone input leaves a file without an audio stream, for the case where there
        // is nothing to extract.
        inputs = "-f lavfi -i testsrc=size=96x64:rate=10:d=1 ";
        codecs = "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -f matroska";
        break;
    }
    // The check is EXPECT because ASSERT cannot be used in a function that returns a value. The -y
    // flag lets a clip of the same name from an earlier call be overwritten, and the "file:"
    // prefix makes FFmpeg take the rest as a plain path.
    EXPECT_EQ(
        std::system(
            ("ffmpeg -nostdin -v error " + inputs + codecs + " -y " + shellQuoted("file:" + path)).c_str()),
        0);
    return path;
}

// "codec,type" per stream, as ffprobe sees the file.
std::vector<std::string> streams(const std::string& path) {
    std::istringstream lines(
        output("ffprobe -v error -show_entries stream=codec_name,codec_type -of csv=p=0 " +
               shellQuoted("file:" + path)));
    std::vector<std::string> result;
    // Blank lines are skipped so that they do not count as streams when the list is compared.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            result.push_back(line);
    return result;
}

// A digest of a stream's packets: equal only when the stream was copied, not re-encoded.
std::string packetDigest(const std::string& path, const std::string& type) {
    // For type "a" the map reads 0:a:0, the first audio stream of the first input. With -c copy
    // the packets are hashed as stored, without decoding, and the container around them does not
    // enter the digest, so an MKV and an MP4 can be compared.
    return output("ffmpeg -nostdin -v error -i " + shellQuoted("file:" + path) + " -map 0:" + type +
                  ":0 -c copy -f hash -hash md5 -");
}

// Directory order is unspecified, so the names are sorted before they are compared. Hidden names
// are listed too, which is how a leftover temporary output would show up.
std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Builds a postprocessor for one run and blocks until it ends. The stop tests construct their own
// instead, because they need the object while run is still going.
QXPostprocessor::Result postprocess(const std::string& path, Option option,
                                    std::optional<URL> destination = std::nullopt) {
    QXPostprocessor postprocessor({URL::fileURL(path), option, std::nullopt, std::move(destination)});
    return postprocessor.run();
}

TEST(QXPostprocessor, OptionZeroFollowsTheSettingWhichCountsFromNone) {
    // This comes before the test writes a preference, so it expects an unset preference to mean
    // none.
    EXPECT_EQ(QXPostprocessor::effectiveOption(Option::followPreference), Option::none);
    for (auto [preference, option] : std::vector<std::pair<QXPostprocessingPreference, Option>>{
             {QXPostprocessingPreference::none, Option::none},
             {QXPostprocessingPreference::mp4, Option::mp4},
             {QXPostprocessingPreference::audio, Option::audio},
             {QXPostprocessingPreference::ostrel, Option::ostrel},
             {QXPostprocessingPreference::customScript, Option::customScript}}) {
        P::setPostprocessingPreference(preference);
        EXPECT_EQ(QXPostprocessor::effectiveOption(Option::followPreference), option);
        // An option given explicitly wins whatever the preference says, so MP4 is checked again
        // under each setting.
        EXPECT_EQ(QXPostprocessor::effectiveOption(Option::mp4), Option::mp4);
    }
}

TEST(QXPostprocessor, TheStreamListingIsReadFromTheFirstInputsStreamLinesOnly) {
    // The title's second line imitates a stream line, but it stands in the metadata before the
    // Duration line and must not be counted. The stream after "Input #1" belongs to another file
    // and must not be counted either.
    const std::string listing = "Input #0, matroska,webm, from 'file:/d/clip.mkv':\n"
                                "  Metadata:\n"
                                "    title           : fake\n"
                                "    Stream #0:5: Video: evil\n"
                                "  Duration: 00:00:01.01, start: 0.000000, bitrate: 100 kb/s\n"
                                "  Stream #0:0(eng): Video: vp9 (Profile 0), yuv420p(tv), 96x64, 10 fps\n"
                                "    Metadata:\n"
                                "      DURATION        : 00:00:01.000000000\n"
                                "  Stream #0:1[0x2](und): Audio: opus, 48000 Hz, mono, fltp (default)\n"
                                "  Stream #0:2: Video: mjpeg (Baseline), yuvj420p, 300x300 (attached pic)\n"
                                "  Stream #0:3: Subtitle: webvtt\n"
                                "  Stream #0:9: Audio: aac\n"
                                "Input #1, mp3, from 'file:/d/other.mp3':\n"
                                "  Stream #0:4: Audio: mp3\n"
                                "At least one output file must be specified\n";
    auto found = QXPostprocessor::streamsFromListing(listing);
    // Five lines below Duration name input 0, yet four streams are expected: 0:9 is left out, as
    // its index does not follow 3. The language tag and the bracketed id before the colon must not
    // disturb the type or codec.
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0].type + " " + found[0].codec, "Video vp9");
    EXPECT_EQ(found[1].type + " " + found[1].codec, "Audio opus");
    // The cover image is a Video stream like the first one; the "(attached pic)" mark is what
    // tells them apart.
    EXPECT_TRUE(found[2].isAttachedPicture);
    EXPECT_FALSE(found[0].isAttachedPicture);
    EXPECT_EQ(found[3].type + " " + found[3].codec, "Subtitle webvtt");

    // Text without stream lines, be it empty or FFmpeg's complaint about bad data, gives an empty
    // list rather than an error.
    EXPECT_TRUE(QXPostprocessor::streamsFromListing("").empty());
    EXPECT_TRUE(
        QXPostprocessor::streamsFromListing("file:/d/x: Invalid data found when processing input\n").empty());
}

TEST(QXPostprocessor, ConvertsByOptionAndSettingCopyingWhatTheContainerHolds) {
    REQUIRE_FFMPEG();
    struct Case {
        const char* name;
        Source source;
        Option option;
        QXPostprocessingPreference preference;
        QXAudioFormatPreference audioFormat;
        const char* resultName;
        std::vector<std::string> streams;
        std::vector<std::string> copied; // stream types whose packets must be the source's
    };
    using Pref = QXPostprocessingPreference;
    using Audio = QXAudioFormatPreference;
    // Codecs that fit the target are expected to be copied: H.264 and AAC into MP4, AAC into M4A,
    // and either audio codec when the original format is wanted. VP9 and Opus going to MP4 or M4A
    // are converted, so their copied list is empty. The original format picks its extension by
    // codec: .opus for Opus, .m4a for AAC.
    std::vector<Case> cases = {
        {"VP9/Opus to MP4",
         Source::webmVP9Opus,
         Option::mp4,
         Pref::none,
         Audio::m4a,
         "clip.mp4",
         {"h264,video", "aac,audio"},
         {}},
        {"H.264/AAC to MP4",
         Source::mkvH264AAC,
         Option::mp4,
         Pref::none,
         Audio::m4a,
         "clip.mp4",
         {"h264,video", "aac,audio"},
         {"v", "a"}},
        {"option 0 with the MP4 setting",
         Source::webmVP9Opus,
         Option::followPreference,
         Pref::mp4,
         Audio::m4a,
         "clip.mp4",
         {"h264,video", "aac,audio"},
         {}},
        {"Opus to M4A",
         Source::webmVP9Opus,
         Option::audio,
         Pref::none,
         Audio::m4a,
         "clip.m4a",
         {"aac,audio"},
         {}},
        {"AAC to M4A",
         Source::mkvH264AAC,
         Option::audio,
         Pref::none,
         Audio::m4a,
         "clip.m4a",
         {"aac,audio"},
         {"a"}},
        {"AAC to MP3",
         Source::mkvH264AAC,
         Option::audio,
         Pref::none,
         Audio::mp3,
         "clip.mp3",
         {"mp3,audio"},
         {}},
        {"option 0 with the audio setting",
         Source::webmVP9Opus,
         Option::followPreference,
         Pref::audio,
         Audio::mp3,
         "clip.mp3",
         {"mp3,audio"},
         {}},
        {"original Opus",
         Source::webmVP9Opus,
         Option::audio,
         Pref::none,
         Audio::original,
         "clip.opus",
         {"opus,audio"},
         {"a"}},
        {"original AAC",
         Source::mkvH264AAC,
         Option::audio,
         Pref::none,
         Audio::original,
         "clip.m4a",
         {"aac,audio"},
         {"a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both preferences are set for each case, even where the option ignores them, so that the
        // values of the previous case do not carry over.
        P::setPostprocessingPreference(c.preference);
        P::setAudioFormatPreference(c.audioFormat);
        auto source = makeMedia(c.source, c.source == Source::webmVP9Opus ? "clip.webm" : "clip.mkv");
        auto folder = fs::path(source).parent_path().string();
        // The digests have to be taken now, because a successful run removes the source.
        std::map<std::string, std::string> digests;
        for (const auto& type : c.copied)
            digests[type] = packetDigest(source, type);

        auto result = postprocess(source, c.option);
        // ASSERT stops here on an error, since the checks below would inspect a file that was not
        // made.
        ASSERT_FALSE(result.error) << result.error->localizedDescription;
        EXPECT_EQ(result.fileURL.path(), folder + "/" + c.resultName);
        EXPECT_EQ(streams(result.fileURL.path()), c.streams);
        for (const auto& [type, digest] : digests)
            EXPECT_EQ(packetDigest(result.fileURL.path(), type), digest) << type;
        // The original is gone, and nothing else was left behind.
        EXPECT_EQ(filesIn(folder), std::vector<std::string>{c.resultName});
        // The next case compares the complete listing, so it needs an empty start; makeMedia
        // creates the folder again.
        fs::remove_all(folder);
    }
}

TEST(QXPostprocessor, ResultsTakeAFreeNameAndKeepTheOriginalWhenAsked) {
    REQUIRE_FFMPEG();
    auto source = makeMedia(Source::mkvH264AAC, "clip.mkv");
    auto folder = fs::path(source).parent_path().string();
    // Occupies the name the result would take. The result must then become "clip 2.mp4", and this
    // text must survive unchanged.
    writeFile(folder + "/clip.mp4", "someone else's file");
    P::setKeepOriginalDownloadFiles(true);

    auto result = postprocess(source, Option::mp4);
    ASSERT_FALSE(result.error) << result.error->localizedDescription;
    EXPECT_EQ(result.fileURL.path(), folder + "/clip 2.mp4");
    EXPECT_EQ(readFile(folder + "/clip.mp4"), "someone else's file");
    EXPECT_EQ(filesIn(folder), (std::vector<std::string>{"clip 2.mp4", "clip.mkv", "clip.mp4"}));

    // An MP4 made into an MP4 replaces itself, unless the original is to be kept.
    P::setKeepOriginalDownloadFiles(false);
    auto mp4 = makeMedia(Source::mp4H264AAC, "talk.mp4");
    // The source's own name does not count as taken here: the result ends up at talk.mp4, not at
    // "talk 2.mp4".
    result = postprocess(mp4, Option::mp4);
    ASSERT_FALSE(result.error) << result.error->localizedDescription;
    EXPECT_EQ(result.fileURL.path(), mp4);
    EXPECT_EQ(streams(mp4), (std::vector<std::string>{"h264,video", "aac,audio"}));
    EXPECT_FALSE(fs::exists(folder + "/talk 2.mp4"));
}

TEST(QXPostprocessor, NamesThatLookLikeOptionsOrProtocolsReachFFmpegAsFiles) {
    REQUIRE_FFMPEG();
    auto made = makeMedia(Source::mkvH264AAC, "plain.mkv");
    auto folder = fs::path(made).parent_path().string();
    // The name starts like an option, contains a colon as a protocol would, and holds quotes and a
    // command substitution. It is given by a rename rather than to makeMedia, so no shell takes
    // part in setting it up.
    auto tricky = folder + "/-i http:x 'q' \"d\" $(touch pwned).mkv";
    fs::rename(made, tricky);
    auto result = postprocess(tricky, Option::mp4);
    ASSERT_FALSE(result.error) << result.error->localizedDescription;
    EXPECT_EQ(result.fileURL.lastPathComponent(), "-i http:x 'q' \"d\" $(touch pwned).mp4");
    // One file means that the original was replaced and that the touch in the name did not create
    // a file here.
    EXPECT_EQ(filesIn(folder).size(), 1u);
}

TEST(QXPostprocessor, FailuresNameTheStepAndLeaveTheOriginalAsItWas) {
    REQUIRE_FFMPEG();
    auto tools = home() + "/tools";
    fs::create_directories(tools);
    // Readable but without execute permission, so the file is found and the failure comes from
    // starting it.
    writeFile(tools + "/not-executable", "#!/bin/sh\nexit 0\n",
              fs::perms::owner_read | fs::perms::owner_write);
    writeFile(tools + "/silent", "#!/bin/sh\nexit 0\n");
    writeFile(tools + "/failing", "#!/bin/sh\necho 'Conversion failed!' >&2\nexit 1\n");
    // A path below a regular file cannot be created, not even by root, whom permission bits would
    // not stop.
    writeFile(tools + "/blocker", "a file where a folder should be");

    struct Case {
        const char* name;
        // Runs after the clip has been made, because makeMedia itself needs the real FFmpeg on
        // PATH.
        std::function<void()> arrange;
        Option option;
        Source source;
        std::string expected; // part of the error's text
        std::optional<std::string> destination = std::nullopt;
        bool corrupt = false;
    };
    std::vector<Case> cases = {
        {"FFmpeg chosen but missing",
         [&] { QXPreferencesSornelCore::setCustomFFmpegPath(tools + "/absent"); }, Option::mp4,
         Source::mkvH264AAC, "FFmpeg was not found at " + tools + "/absent"},
        {"FFmpeg chosen but not executable",
         [&] { QXPreferencesSornelCore::setCustomFFmpegPath(tools + "/not-executable"); }, Option::audio,
         Source::mkvH264AAC, "could not be started (Permission denied)"},
        {"FFmpeg that prints nothing",
         [&] { QXPreferencesSornelCore::setCustomFFmpegPath(tools + "/silent"); }, Option::mp4,
         Source::mkvH264AAC, "FFmpeg could not read the file"},
        {"no FFmpeg on PATH", [&] { setenv("PATH", tools.c_str(), 1); }, Option::mp4, Source::mkvH264AAC,
         "FFmpeg was not found."},
        {"corrupt input", [] {}, Option::mp4, Source::mkvH264AAC, "FFmpeg could not read the file",
         std::nullopt, true},
        {"no audio to extract", [] {}, Option::audio, Source::videoOnly, "The file has no audio."},
        {"unwritable destination", [] {}, Option::mp4, Source::mkvH264AAC, "The result could not be written",
         tools + "/blocker/folder"},
    };
    // A copy is needed: the pointer from getenv may become invalid once setenv changes the
    // variable.
    const std::string path = getenv("PATH");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = makeMedia(c.source, "clip.mkv");
        if (c.corrupt)
            writeFile(source, std::string(4096, '\x5a'));
        // Taken after the corruption, so the later comparison is with exactly the bytes the
        // postprocessor was given.
        auto before = readFile(source);
        auto folder = fs::path(source).parent_path().string();
        c.arrange();

        auto result =
            postprocess(source, c.option,
                        c.destination ? std::optional(URL::fileURL(*c.destination, true)) : std::nullopt);
        // PATH and the tool setting are put back before the first ASSERT, which could leave the
        // test early. The next case also needs the real FFmpeg to make its clip.
        setenv("PATH", path.c_str(), 1);
        QXPreferencesSornelCore::setCustomFFmpegPath(std::nullopt);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->type, QXError::ErrorType::postprocessingFailed);
        auto text = result.error->localizedDescription;
        // The error text opens with the step that failed, chosen by the option, and the particular
        // cause follows somewhere after it.
        EXPECT_TRUE(text.starts_with(c.option == Option::mp4 ? "Converting to MP4 failed: "
                                                             : "Extracting the audio failed: "))
            << text;
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
        // On failure the result still points at the source, so a caller is left with a usable file
        // URL. The bytes and the listing show that nothing was changed or added.
        EXPECT_EQ(result.fileURL.path(), source);
        EXPECT_EQ(readFile(source), before);
        EXPECT_EQ(filesIn(folder), std::vector<std::string>{"clip.mkv"});
        fs::remove_all(folder);
    }

    // FFmpeg that runs and fails: its own words, and no half-written result.
    QXPreferencesSornelCore::setCustomFFmpegPath(tools + "/failing");
    auto source = makeMedia(Source::mkvH264AAC, "clip.mkv");
    auto result = postprocess(source, Option::mp4);
    ASSERT_TRUE(result.error);
    EXPECT_NE(result.error->localizedDescription.find("Conversion failed!"), std::string::npos);
    EXPECT_EQ(filesIn(fs::path(source).parent_path()), std::vector<std::string>{"clip.mkv"});

    // A source that no longer exists ends in the same type of error.
    fs::remove(source);
    result = postprocess(source, Option::mp4);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->type, QXError::ErrorType::postprocessingFailed);
}

TEST(QXPostprocessor, StopKillsFFmpegAndRemovesItsOutput) {
    REQUIRE_FFMPEG();
    // One minute of picture at one frame a second, converted in real time: FFmpeg runs until
    // it is killed. The wrapper leaves FFmpeg's process id behind.
    auto folder = home() + "/downloads";
    fs::create_directories(folder);
    auto source = folder + "/long.mkv";
    ASSERT_EQ(
        std::system(("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=96x64:rate=1:d=60 -c:v mpeg2video "
                     "-f matroska -y " +
                     shellQuoted("file:" + source))
                        .c_str()),
        0);
    auto wrapper = home() + "/ffmpeg-in-real-time";
    auto pidFile = home() + "/ffmpeg.pid";
    // The shell writes its own process id and then exec replaces it with FFmpeg under that same
    // id, so the file names FFmpeg itself. Putting -re ahead of the passed arguments applies it to
    // the input, which is then read at its natural speed of 60 seconds.
    writeFile(wrapper, "#!/bin/sh\necho $$ > " + shellQuoted(pidFile) + "\nexec ffmpeg -re \"$@\"\n");
    QXPreferencesSornelCore::setCustomFFmpegPath(wrapper);

    QXPostprocessor postprocessor({URL::fileURL(source), Option::mp4});
    // Needs a starting value because the worker assigns it later. It is read again only after
    // join, so the two threads do not touch it at once.
    QXPostprocessor::Result result{URL::fileURL(source)};
    std::thread worker([&] { result = postprocessor.run(); });
    auto temporary = QXPostprocessor::temporaryOutputURL(URL::fileURL(source)).path();
    auto started = std::chrono::steady_clock::now();
    // The conversion has begun once the listing run is over and the output is being written.
    while ((!fs::exists(temporary) || fs::file_size(temporary) == 0) &&
           std::chrono::steady_clock::now() - started < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Both facts are recorded before the stop, which is expected to remove the output.
    bool begun = fs::exists(temporary);
    auto pid = std::atoi(readFile(pidFile).c_str());
    postprocessor.stop();
    worker.join();
    // Checked after the join: leaving the test while the thread is still joinable would terminate
    // the program.
    ASSERT_TRUE(begun);

    // Up to 30 seconds may go on waiting, which leaves at least 10 for the stop. A conversion left
    // to finish would need about 60.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(40));
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->type, QXError::ErrorType::cancelled);
    EXPECT_EQ(result.fileURL.path(), source);
    // Signal 0 sends nothing and only asks whether the process exists. A killed child that has not
    // been waited for would still answer, so this also shows that it was reaped.
    EXPECT_NE(::kill(pid, 0), 0);
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{"long.mkv"});

    // A stop that comes first runs nothing.
    QXPostprocessor early({URL::fileURL(source), Option::mp4});
    // The stop is remembered by the object, so the later run reports cancelled instead of
    // starting.
    early.stop();
    EXPECT_EQ(early.run().error->type, QXError::ErrorType::cancelled);
}

TEST(QXPostprocessor, TheTemporaryOutputIsAHiddenNameOfTheFilesOwn) {
    auto url = URL::fileURL("/d/clip.webm");
    EXPECT_EQ(QXPostprocessor::temporaryOutputURL(url).path(), "/d/.clip.webm.postprocessing");
    // A destination folder replaces the source's folder, while the name stays derived from the
    // source.
    EXPECT_EQ(QXPostprocessor::temporaryOutputURL(url, URL::fileURL("/e", true)).path(),
              "/e/.clip.webm.postprocessing");
    // The name has 254 bytes; the leading dot and ".postprocessing" add 16, which makes 270. It
    // must be shortened to fit 255 and still begin with the dot that hides it.
    auto longName = QXPostprocessor::temporaryOutputURL(URL::fileURL("/d/" + std::string(250, 'x') + ".mkv"));
    EXPECT_LE(longName.lastPathComponent().size(), 255u);
    EXPECT_TRUE(longName.lastPathComponent().starts_with("."));
}

// The custom script.

struct ScriptTest : ::testing::Test {
    void SetUp() override {
        folder = home() + "/downloads";
        fs::create_directories(folder);
    }
    std::string file(const std::string& name) {
        auto path = folder + "/" + name;
        writeFile(path, "media", fs::perms::owner_read | fs::perms::owner_write);
        return path;
    }
    std::string folder;
};

TEST_F(ScriptTest, ThePathReachesTheScriptAsItsOnlyArgumentWithNothingOnStandardInput) {
    // Quotes, both forms of command substitution, a semicolon and an ampersand would be acted on
    // if the path were pasted into a command line rather than passed as an argument.
    auto path = file("-n 'it''s' \"q\" $(touch pwned) `touch pwned` ;x&.mp4");
    auto record = home() + "/record";
    // The script reports on itself through five files: its first argument, the argument count, its
    // mode, its own path and its standard input. The record path sits inside single quotes, so it
    // must not contain one. The final cat returns at once if the input is empty, and would wait on
    // an input left open.
    P::setCustomPostprocssingShellScript("printf '%s' \"$1\" > '" + record +
                                         ".arg'\n"
                                         "printf '%s' \"$#\" > '" +
                                         record +
                                         ".count'\n"
                                         "stat -c %a \"$0\" > '" +
                                         record +
                                         ".mode'\n"
                                         "printf '%s' \"$0\" > '" +
                                         record +
                                         ".script'\n"
                                         "cat > '" +
                                         record + ".stdin'\n");
    auto result = postprocess(path, Option::customScript);
    ASSERT_FALSE(result.error) << result.error->localizedDescription;
    EXPECT_EQ(result.fileURL.path(), path);
    EXPECT_EQ(readFile(record + ".arg"), path);
    EXPECT_EQ(readFile(record + ".count"), "1");
    // Mode 700 keeps the script to its owner; the line break comes from stat.
    EXPECT_EQ(readFile(record + ".mode"), "700\n");
    EXPECT_EQ(readFile(record + ".stdin"), "");
    auto script = readFile(record + ".script");
    // The script is run from a file in the temporary folder, and that file must be gone by the
    // time run returns.
    EXPECT_TRUE(script.starts_with(QXPathUtilities::temporaryDirectoryURL().path() + "/")) << script;
    EXPECT_FALSE(fs::exists(script));
    // A substitution that had run would leave "pwned" in the working directory of its shell, so
    // the likely ones are checked: the media folder, the test's own and the home folder.
    EXPECT_FALSE(fs::exists(folder + "/pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(home() + "/pwned"));
}

TEST_F(ScriptTest, AFailingScriptIsAPostprocessingError) {
    auto path = file("clip.mp4");
    struct Case {
        std::string script, expected;
    };
    // The wording separates a script that exits from one that is killed: 3 is its own exit status,
    // 15 is SIGTERM sent to itself. A script the shell cannot parse counts as a plain exit, with
    // status 2.
    for (const auto& c : std::vector<Case>{{"echo nope >&2; exit 3", "The script ended with exit status 3."},
                                           {"kill -TERM $$", "The script was ended by signal 15."},
                                           {"syntax error (", "The script ended with exit status 2."}}) {
        P::setCustomPostprocssingShellScript(c.script);
        auto result = postprocess(path, Option::customScript);
        ASSERT_TRUE(result.error) << c.script;
        EXPECT_EQ(result.error->type, QXError::ErrorType::postprocessingFailed);
        EXPECT_EQ(result.error->localizedDescription, "Running the custom script failed: " + c.expected);
        // A failing script must leave the media file as it was.
        EXPECT_EQ(readFile(path), "media");
    }
    // Through the setting as well.
    P::setPostprocessingPreference(QXPostprocessingPreference::customScript);
    P::setCustomPostprocssingShellScript("exit 1");
    EXPECT_TRUE(postprocess(path, Option::followPreference).error);
}

TEST_F(ScriptTest, StopEndsTheScriptAndWhatItStarted) {
    auto path = file("clip.mp4");
    auto pids = home() + "/pids";
    // Left alone, the script would run for a minute and a half.
    P::setCustomPostprocssingShellScript("sleep 90 & echo \"$$ $!\" > '" + pids + "'; wait");
    auto started = std::chrono::steady_clock::now();
    QXPostprocessor postprocessor({URL::fileURL(path), Option::customScript});
    QXPostprocessor::Result result{URL::fileURL(path)};
    std::thread worker([&] { result = postprocessor.run(); });
    // The line break is the last thing echo writes, so finding it means both ids are complete.
    // Until the file exists it reads as empty and the loop goes on.
    while (readFile(pids).find('\n') == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    postprocessor.stop();
    worker.join();
    // Well below the script's 90 seconds, so a run that merely waited for the script would fail
    // here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(40));
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->type, QXError::ErrorType::cancelled);
    std::istringstream ids(readFile(pids));
    pid_t shell = 0, sleeper = 0;
    ids >> shell >> sleeper;
    // The shell is a direct child, so it should have been waited for and its id no longer answer.
    EXPECT_NE(::kill(shell, 0), 0);
    // The sleeper is no child of this process; it is gone, or at most a zombie for init.
    // A loaded machine may take a moment to deliver the signal it was sent.
    auto ended = [&] {
        // The stat file holds the id, the name in brackets and then a state letter, so ") Z "
        // marks a zombie. An empty text means the process has gone.
        auto state = readFile("/proc/" + std::to_string(sleeper) + "/stat");
        return state.empty() || state.find(") Z ") != std::string::npos;
    };
    // 500 rounds of 10 milliseconds allow about five seconds.
    for (int i = 0; i < 500 && !ended(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(ended()) << readFile("/proc/" + std::to_string(sleeper) + "/stat");
    EXPECT_EQ(readFile(path), "media");
}

} // namespace
