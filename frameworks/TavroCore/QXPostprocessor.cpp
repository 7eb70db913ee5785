/*
 * Runs one conversion, hand-off or script on a downloaded file and reports which file is left.
 * run() settles the option, checks for a stop and for the input, then branches; convert() has
 * FFmpeg list the streams, derives a Plan from the listing, encodes into a hidden temporary file
 * and moves that to its final name. FFmpeg and the script both go through runChild(), which
 * publishes the process in _child under _mutex so that stop() can end it from another thread.
 * _stopped is never set back, so an object once stopped stays stopped.
 */
#include <TavroCore/QXPostprocessor.h>

#include <QXCore/QXLocalizationCenter.h>
#include <QXCore/QXLog.h>
#include <QXCore/String+MD5.h>
#include <SornelCore/QXPreferences+SornelCore.h>
#include <TavroCore/QXFileMover.h>
#include <TavroCore/QXOstrelIntegration.h>
#include <TavroCore/QXPathUtilities.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using ErrorType = QXError::ErrorType;

namespace {

// What one conversion writes: FFmpeg's output options, its muxer and the file's extension.
struct Plan {
    // These go between the input arguments and the closing "-f format -y file" that convert()
    // adds. The order of the "-map" pairs decides how the output streams are numbered.
    std::vector<std::string> arguments;
    std::string format;
    std::string extension;
};

// The last line a program wrote, fit to be shown: no control characters, not too long.
std::string lastLine(const std::string& text) {
    std::istringstream lines(text);
    std::string line, last;
    while (std::getline(lines, line)) {
        std::string clean;
        for (unsigned char c : line)
            if (c >= 0x20 && c != 0x7F)
                clean += static_cast<char>(c);
        // Trailing blanks go before the test for emptiness, so a line of blanks or control
        // characters does not displace the last line with real text.
        while (!clean.empty() && clean.back() == ' ')
            clean.pop_back();
        if (!clean.empty())
            last = clean;
    }
    if (last.size() > 300)
        last = last.substr(0, 300) + "…";
    return last;
}

bool isExecutableFile(const std::string& path) {
    // stat() follows symbolic links, so a link to a program counts. The regular-file test is
    // needed because folders usually carry the execute bit too.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The chosen binary, or the first "ffmpeg" on PATH; empty PATH entries (the current
// folder) are never searched.
std::optional<std::string> ffmpegPath() {
    // The chosen path is returned unchecked. If it is wrong, the start fails and runFFmpeg() names
    // the path in its message, rather than another FFmpeg being used silently.
    if (auto custom = QXPreferencesSornelCore::customFFmpegPath(); custom && !custom->empty())
        return *custom;
    const char* path = std::getenv("PATH");
    // An unset and an empty PATH both fall back to the usual system folders.
    std::istringstream folders(path && *path ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string folder;
    // Relative entries are skipped along with empty ones, as they too would depend on the current
    // folder.
    while (std::getline(folders, folder, ':'))
        if (!folder.empty() && folder.front() == '/' && isExecutableFile(folder + "/ffmpeg"))
            return folder + "/ffmpeg";
    return std::nullopt;
}

// FFmpeg reads any name as a protocol or an option; "file:" and an absolute path read as
// nothing but that file.
std::string ffmpegFileArgument(const std::string& path) {
    return "file:" + fs::absolute(path).lexically_normal().string();
}

// `quiet` keeps standard error to the errors; the stream listing needs FFmpeg's usual output.
std::vector<std::string> ffmpegInputArguments(const std::string& ffmpeg, const std::string& input,
                                              bool quiet) {
    // A downloaded file that is really a playlist must not make FFmpeg fetch anything.
    return {ffmpeg,
            "-nostdin",
            "-hide_banner",
            "-nostats",
            "-loglevel",
            quiet ? "error" : "info",
            "-protocol_whitelist",
            "file",
            "-i",
            ffmpegFileArgument(input)};
}

// Maps an input stream to the output stream `output`, with its options ("-c", "copy", …)
// addressed to that stream.
void addStreamArguments(Plan& plan, int input, int output, const std::vector<std::string>& options) {
    // With input 2, output 0 and {"-c", "copy"} this adds "-map 0:2 -c:0 copy": the first number
    // is the stream's place in the source, the second its place in the result.
    plan.arguments.insert(plan.arguments.end(), {"-map", "0:" + std::to_string(input)});
    // Options come as name and value pairs; a name without a value at the end would be left out.
    for (std::size_t i = 0; i + 1 < options.size(); i += 2)
        plan.arguments.insert(plan.arguments.end(),
                              {options[i] + ":" + std::to_string(output), options[i + 1]});
}

// Walks the streams in source order and gives each kept one the next output number. For h264,
// opus, an attached picture and subrip the result has three streams: 0 copied, 1 encoded to AAC, 2
// turned into mov_text. Returns nothing when neither video nor audio was kept.
std::optional<Plan> mp4Plan(const std::vector<QXPostprocessor::Stream>& streams) {
    // The names in these sets are those FFmpeg prints in its listing and are matched exactly, case
    // included.
    static const std::set<std::string> videoCodecs = {"h264", "hevc", "mpeg4"};
    static const std::set<std::string> audioCodecs = {"aac", "mp3", "alac", "ac3", "eac3"};
    static const std::set<std::string> textSubtitles = {"subrip", "ass", "ssa", "webvtt", "mov_text", "text"};
    Plan plan{{}, "mp4", "mp4"};
    int output = 0;
    bool hasMedia = false;
    for (const auto& stream : streams) {
        if (stream.type == "Video" && !stream.isAttachedPicture) {
            bool copies = videoCodecs.count(stream.codec) ||
                          (stream.codec == "av1" && QXPreferencesTavroCore::allowAV1InMP4());
            // The libx264 branch asks for yuv420p, whose halved colour planes need even sides, so
            // the filter rounds each side down: 853x481 becomes 852x480. Copied HEVC is tagged
            // hvc1, since Apple's players do not accept the other common tag, hev1.
            if (!copies)
                addStreamArguments(plan, stream.index, output,
                                   {"-c", "libx264", "-preset", "veryfast", "-crf", "20", "-pix_fmt",
                                    "yuv420p", "-filter", "scale=trunc(iw/2)*2:trunc(ih/2)*2"});
            else if (stream.codec == "hevc")
                addStreamArguments(plan, stream.index, output, {"-c", "copy", "-tag", "hvc1"});
            else
                addStreamArguments(plan, stream.index, output, {"-c", "copy"});
        } else if (stream.type == "Audio") {
            // Only the audio codec decides between copy and encoding, so a file may have its video
            // copied and its sound encoded, or the reverse.
            if (audioCodecs.count(stream.codec))
                addStreamArguments(plan, stream.index, output, {"-c", "copy"});
            else
                addStreamArguments(plan, stream.index, output, {"-c", "aac", "-b", "192k"});
        } else if (stream.type == "Subtitle" && textSubtitles.count(stream.codec)) {
            // mov_text is the text subtitle format of MP4. It can only be made from text, so
            // subtitles stored as pictures fall through to the branch below and are left out.
            addStreamArguments(plan, stream.index, output, {"-c", "mov_text"});
        } else {
            // Skips the ++output at the end of the loop as well. Were the number to advance for a
            // dropped stream, the options of later streams would address the wrong output.
            continue;
        }
        // Subtitles alone do not make a result: a file with nothing but a subrip stream ends in
        // nullopt below.
        hasMedia = hasMedia || stream.type != "Subtitle";
        ++output;
    }
    if (!hasMedia)
        return std::nullopt;
    // Moves the index of the MP4 to its front once encoding is over, so that playback can begin
    // before the whole file has been read.
    plan.arguments.insert(plan.arguments.end(), {"-movflags", "+faststart"});
    return plan;
}

// The container an audio stream is at home in.
std::pair<std::string, std::string> naturalContainer(const std::string& codec) {
    // Each entry is a codec, then FFmpeg's muxer name and the file extension. The two differ for
    // some: AAC uses the mp4 muxer but is named .m4a, and WMA uses asf but is named .wma.
    static const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> containers = {
        {"aac", {"mp4", "m4a"}},    {"alac", {"mp4", "m4a"}},   {"mp3", {"mp3", "mp3"}},
        {"opus", {"opus", "opus"}}, {"vorbis", {"ogg", "ogg"}}, {"flac", {"flac", "flac"}},
        {"ac3", {"ac3", "ac3"}},    {"eac3", {"eac3", "eac3"}}, {"wmav1", {"asf", "wma"}},
        {"wmav2", {"asf", "wma"}}};
    for (const auto& [name, container] : containers)
        if (name == codec)
            return container;
    // PCM has one codec name for each sample layout, such as pcm_s16le and pcm_s24le, so the
    // prefix stands for them all.
    if (codec.starts_with("pcm_"))
        return {"wav", "wav"};
    // Matroska holds almost any codec, which lets an unlisted stream be copied rather than
    // encoded.
    return {"matroska", "mka"};
}

// Takes the first audio stream in listing order and leaves out all others, pictures and subtitles
// included; the result has the single output stream 0.
std::optional<Plan> audioPlan(const std::vector<QXPostprocessor::Stream>& streams,
                              QXAudioFormatPreference format) {
    auto audio =
        std::find_if(streams.begin(), streams.end(), [](const auto& s) { return s.type == "Audio"; });
    if (audio == streams.end())
        return std::nullopt;
    // M4A and MP3 copy a stream that is already what they hold, and encode any other.
    struct Target {
        const char* format;
        const char* extension;
        const char* codec;
        std::vector<std::string> encoding;
    };
    // The members have no values until a case sets them, and the switch has no default. Each case
    // must fill the target or return; a new format needs its own case here. The setting's getter
    // only gives out known cases.
    Target target;
    switch (format) {
    case QXAudioFormatPreference::m4a:
        target = {"mp4", "m4a", "aac", {"-c", "aac", "-b", "192k"}};
        break;
    case QXAudioFormatPreference::mp3:
        target = {"mp3", "mp3", "mp3", {"-c", "libmp3lame", "-q", "2"}};
        break;
    // A copy cannot change the codec, so here the codec picks the container, where the other two
    // cases fix the container and fit the codec to it.
    case QXAudioFormatPreference::original: {
        auto [container, extension] = naturalContainer(audio->codec);
        Plan plan{{}, container, extension};
        addStreamArguments(plan, audio->index, 0, {"-c", "copy"});
        return plan;
    }
    }
    Plan plan{{}, target.format, target.extension};
    // An AAC source with the M4A target is copied, while an MP3 source with the same target is
    // encoded to AAC at 192k.
    addStreamArguments(plan, audio->index, 0,
                       audio->codec == target.codec ? std::vector<std::string>{"-c", "copy"}
                                                    : target.encoding);
    return plan;
}

std::string errnoText(int error) {
    return std::strerror(error);
}

} // namespace

QXPostprocessor::QXPostprocessor(Request request) : _request(std::move(request)) {}

// The setting's getter gives 0 to 4, so following it gives 1 to 5 and never followPreference
// again. Both enumerations must keep the same order for the shift by one to hold.
QXPostprocessor::Option QXPostprocessor::effectiveOption(Option option) {
    if (option != Option::followPreference)
        return option;
    // The setting counts from "none" (0); the option from "follow the setting" (0).
    return static_cast<Option>(static_cast<int>(QXPreferencesTavroCore::postprocessingPreference()) + 1);
}

// Depends on nothing but its arguments, so a later cleanup computes the same path as the run did,
// as long as it passes the same destination folder. "a.webm" gives ".a.webm.postprocessing" beside
// the source.
URL QXPostprocessor::temporaryOutputURL(const URL& fileURL, const std::optional<URL>& destinationFolderURL) {
    auto folder =
        destinationFolderURL ? destinationFolderURL->path() : fileURL.deletingLastPathComponent().path();
    auto name = fileURL.lastPathComponent();
    // A hidden name that still fits in a path component.
    if (name.size() > 200)
        name = md5Digest(name);
    return URL::fileURL(folder + "/." + name + ".postprocessing");
}

// Reads the listing line by line. "  Stream #0:1(und): Audio: aac (LC), 48000 Hz" gives index 1,
// type "Audio" and codec "aac"; the language and other marks between index and colon are passed
// over.
std::vector<QXPostprocessor::Stream> QXPostprocessor::streamsFromListing(const std::string& listing) {
    // Stream lines are indented by exactly two blanks; metadata, which a file can fill
    // with any text, by more.
    static const std::regex streamLine(
        R"(^  Stream #0:(\d+)[^:]*: (Video|Audio|Subtitle|Data|Attachment): ([A-Za-z0-9_]+))");
    std::vector<Stream> streams;
    std::istringstream lines(listing);
    std::string line;
    // Stream lines count only between "Input #0," and the next input or output heading. The comma
    // keeps the test to the whole number 0.
    bool inFirstInput = false;
    while (std::getline(lines, line)) {
        if (line.starts_with("Input #"))
            inFirstInput = line.starts_with("Input #0,");
        else if (line.starts_with("Output #"))
            inFirstInput = false;
        std::smatch match;
        if (!inFirstInput || !std::regex_search(line, match, streamLine))
            continue;
        Stream stream{std::stoi(match[1]), match[2], match[3],
                      line.find("(attached pic)") != std::string::npos};
        // Accepted indexes run 0, 1, 2 and so on, so a stream's index equals its place in the
        // vector. A second line for stream 0 is dropped, and so is index 3 while only two streams
        // are known.
        if (stream.index != static_cast<int>(streams.size()))
            continue;
        streams.push_back(std::move(stream));
    }
    return streams;
}

QXPostprocessor::Result QXPostprocessor::run() {
    auto option = effectiveOption(_request.option);
    // Comes before the look at the file: with nothing to do, even a missing file is returned
    // without an error.
    if (option == Option::none || option == Option::followPreference)
        return {_request.fileURL, std::nullopt};
    // A stop() that came before run() ends here, before anything is started or written.
    if (isStopped())
        return cancelled();
    struct stat st {};
    if (::stat(_request.fileURL.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return failure(Localized("Postprocessing"), Localized("The downloaded file is missing."));
    switch (option) {
    case Option::mp4:
    case Option::audio:
        return convert(option);
    case Option::ostrel:
        return sendToOstrel();
    case Option::customScript:
        return runScript();
    default:
        return {_request.fileURL, std::nullopt};
    }
}

// May run before, during or after a child's life. It only asks the child to end; the thread inside
// run() then sees the flag, tidies up and returns.
void QXPostprocessor::stop() {
    // Set before the lock is taken. If runChild() has not published its child yet, it will find
    // the flag set under the same lock; if it has, the child is ended below. Either way a stop is
    // not lost.
    _stopped = true;
    std::lock_guard lock(_mutex);
    if (_child)
        _child->terminate();
}

// Pairs the error with the original file's URL, as a failed step leaves that file in place.
// Callers that only hand on an error take the .error member of the result, and the log entry is
// written either way.
QXPostprocessor::Result QXPostprocessor::failure(const std::string& step, const std::string& reason) const {
    auto text = Localized("%@ failed: %@", step, reason);
    QXLog("{}: {}", _request.fileURL.lastPathComponent(), text);
    return {_request.fileURL, QXError{ErrorType::postprocessingFailed, text}};
}

QXPostprocessor::Result QXPostprocessor::cancelled() const {
    return {_request.fileURL, QXError{ErrorType::cancelled, Localized("The download was cancelled.")}};
}

QXChildProcess::Termination QXPostprocessor::runChild(std::vector<std::string> arguments) {
    auto child = std::make_shared<QXChildProcess>(std::move(arguments));
    {
        std::lock_guard lock(_mutex);
        _child = child;
        // A stop() that came before _child was set had nothing to end, so the request is passed on
        // here, ahead of the child's run().
        if (_stopped)
            child->terminate();
    }
    // Runs without the lock. Holding it would make stop() wait for the very program it is meant to
    // end.
    auto ended = child->run();
    std::lock_guard lock(_mutex);
    // From here on stop() finds no child and cannot signal one that has already ended. The next
    // run puts its own child in place.
    _child.reset();
    return ended;
}

// Returns an error only for a stop or a program that did not start. An FFmpeg that ran and failed
// gives nullopt, and the caller judges its exit through `termination`; the listing run depends on
// this.
std::optional<QXError> QXPostprocessor::runFFmpeg(const std::string& step, std::vector<std::string> arguments,
                                                  QXChildProcess::Termination* termination) {
    // Copied before the arguments are moved away, since the messages below still name the program.
    auto program = arguments.front();
    auto ended = runChild(std::move(arguments));
    if (termination)
        *termination = ended;
    // Asked first, so that a program ended by stop() is reported as cancelled and not as a
    // failure.
    if (ended.wasTerminated || isStopped())
        return cancelled().error;
    using Reason = QXChildProcess::Termination::Reason;
    // For a program that did not start, status holds an errno value instead of an exit status.
    if (ended.reason == Reason::notStarted)
        return failure(step, ended.status == ENOENT ? Localized("FFmpeg was not found at %@.", program)
                                                    : Localized("FFmpeg at %@ could not be started (%@).",
                                                                program, errnoText(ended.status)))
            .error;
    return std::nullopt;
}

// Works in a fixed order: list the streams, plan, claim the temporary name, encode, check, sync,
// rename, and only then remove the original. Until the rename the original is untouched, so every
// earlier way out only has to remove the temporary file.
QXPostprocessor::Result QXPostprocessor::convert(Option option) {
    auto step = option == Option::mp4 ? Localized("Converting to MP4") : Localized("Extracting the audio");
    auto ffmpeg = ffmpegPath();
    if (!ffmpeg)
        return failure(step, Localized("FFmpeg was not found."));
    auto input = _request.fileURL.path();

    // FFmpeg's own listing of the streams: the binary the user chose is all that is needed.
    QXChildProcess::Termination listing;
    // FFmpeg ends with an error status when it is given an input but no output, so this run's exit
    // status says nothing. What counts is whether its text lists streams.
    if (auto error = runFFmpeg(step, ffmpegInputArguments(*ffmpeg, input, false), &listing))
        return {_request.fileURL, error};
    auto streams = streamsFromListing(listing.standardError);
    if (streams.empty()) {
        auto reason = lastLine(listing.standardError);
        return failure(step, reason.empty() ? Localized("FFmpeg could not read the file.")
                                            : Localized("FFmpeg could not read the file (%@).", reason));
    }
    auto plan = option == Option::mp4 ? mp4Plan(streams)
                                      : audioPlan(streams, QXPreferencesTavroCore::audioFormatPreference());
    if (!plan)
        return failure(step, option == Option::mp4 ? Localized("The file has no video or audio.")
                                                   : Localized("The file has no audio."));

    // The same choice of folder as in temporaryOutputURL(), so the temporary file and the result
    // share a folder and the last step can be a plain rename.
    auto folder = _request.destinationFolderURL ? _request.destinationFolderURL->path()
                                                : _request.fileURL.deletingLastPathComponent().path();
    auto temporary = temporaryOutputURL(_request.fileURL, _request.destinationFolderURL).path();
    // Left over from a run that was cut short; the name is this file's own.
    ::unlink(temporary.c_str());
    // Creating the file first shows a folder that cannot be written before any time goes into
    // encoding. O_EXCL refuses a name that exists, symbolic links included; the umask narrows
    // 0666.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return failure(step,
                       Localized("The result could not be written to %@ (%@).", folder, errnoText(errno)));
    ::close(fd);

    auto arguments = ffmpegInputArguments(*ffmpeg, input, true);
    arguments.insert(arguments.end(), plan->arguments.begin(), plan->arguments.end());
    // "-f" is needed because the temporary name ends in ".postprocessing", from which FFmpeg
    // cannot tell the format. "-y" lets it write over the empty file made above.
    arguments.insert(arguments.end(), {"-f", plan->format, "-y", ffmpegFileArgument(temporary)});
    QXChildProcess::Termination conversion;
    auto error = runFFmpeg(step, std::move(arguments), &conversion);
    if (!error && !conversion.succeeded()) {
        // The input arguments were built with quiet set, so standard error holds errors only and
        // its last line can serve as the reason.
        auto reason = lastLine(conversion.standardError);
        error =
            failure(step, reason.empty() ? Localized("FFmpeg ended with exit status %li.", conversion.status)
                                         : Localized("FFmpeg failed (%@).", reason))
                .error;
    }
    struct stat written {};
    // The file exists since the open above, so existence proves nothing; a size of 0 means FFmpeg
    // put nothing into it.
    if (!error && (::stat(temporary.c_str(), &written) != 0 || written.st_size == 0))
        error = failure(step, Localized("FFmpeg wrote no result.")).error;
    if (!error) {
        // The result is on disk before it takes a name that says it is complete.
        if (int out = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC); out >= 0) {
            ::fsync(out);
            ::close(out);
        }
        // The last look at the flag. A stop() after this point no longer holds back the rename,
        // and the result is kept.
        if (isStopped())
            error = cancelled().error;
    }
    if (error) {
        ::unlink(temporary.c_str());
        return {_request.fileURL, error};
    }

    bool keepOriginal = QXPreferencesTavroCore::keepOriginalDownloadFiles();
    // Only the last extension is replaced: "talk.part1.webm" becomes "talk.part1.mp4".
    auto name = fs::path(_request.fileURL.lastPathComponent()).stem().string() + "." + plan->extension;
    std::optional<std::string> replaceable;
    // Applies when the result would take the original's own path, as with "a.mp4" converted to MP4
    // in its own folder. The original may then be written over instead of the result being
    // numbered; with keepOriginalDownloadFiles on, it may not.
    if (!keepOriginal && folder + "/" + name == input)
        replaceable = input;
    auto moved = QXFileMover::moveToFreeName(temporary, folder, name, replaceable, _request.willNameResult);
    if (!moved.path) {
        ::unlink(temporary.c_str());
        return failure(
            step, Localized("The result could not be written to %@ (%@).", folder, errnoText(moved.error)));
    }
    // If the result took over the original's path, that path now holds the result, and removing it
    // would delete what was just made.
    if (!keepOriginal && *moved.path != input) {
        // A failed removal is only logged, because the result is already complete under its final
        // name.
        if (::unlink(input.c_str()) != 0)
            QXLog("Could not remove {} after postprocessing: {}", input, errnoText(errno));
        QXFileMover::syncFolder(_request.fileURL.deletingLastPathComponent().path());
    }
    return {URL::fileURL(*moved.path), std::nullopt};
}

QXPostprocessor::Result QXPostprocessor::sendToOstrel() {
    auto step = Localized("Sending to Ostrel");
    // The download's own preset wins over the setting; with neither, the step fails before the
    // converter is asked.
    auto preset = _request.ostrelPreset ? _request.ostrelPreset : QXPreferencesTavroCore::ostrelPreset();
    if (!preset)
        return failure(step, Localized("No Ostrel preset is set."));
    if (auto error = QXOstrelIntegration::shared()->convertFile(_request.fileURL, *preset))
        return failure(step, error->localizedDescription);
    // The URL stays that of the download: what the converter makes of it is not tracked here.
    return {_request.fileURL, std::nullopt};
}

QXPostprocessor::Result QXPostprocessor::runScript() {
    auto step = Localized("Running the custom script");
    // The script is the user's text, run as it stands; the file name, which a web page
    // chose, reaches it only as "$1" and is never part of a command line.
    auto folder = QXPathUtilities::temporaryDirectoryURL().path();
    std::string scriptPath = folder + "/postprocessing-XXXXXX";
    // mkstemp() replaces the six X in place, so scriptPath holds the real name afterwards. Each
    // run gets a file of its own, and scripts of parallel downloads do not overwrite each other.
    int fd = ::mkstemp(scriptPath.data());
    if (fd < 0)
        return failure(step, Localized("The script could not be written (%@).", errnoText(errno)));
    auto script = QXPreferencesTavroCore::customPostprocssingShellScript();
    int writeError = ::fchmod(fd, 0700) == 0 ? 0 : errno;
    // write() may take only part of the text, so the loop goes on from offset; a call interrupted
    // by a signal is repeated. An empty script skips the loop and leaves an empty file, which the
    // shell runs with status 0.
    for (std::size_t offset = 0; !writeError && offset < script.size();) {
        ssize_t n = ::write(fd, script.data() + offset, script.size() - offset);
        if (n > 0)
            offset += static_cast<std::size_t>(n);
        else if (n == 0 || errno != EINTR)
            writeError = n == 0 ? EIO : errno;
    }
    // Some file systems report a failed write only on close. An error found earlier is kept, as it
    // is nearer to the cause.
    if (::close(fd) != 0 && !writeError)
        writeError = errno;
    if (writeError) {
        ::unlink(scriptPath.c_str());
        return failure(step, Localized("The script could not be written (%@).", errnoText(writeError)));
    }

    // The shell takes the first argument after the script's path as "$1". The path is absolute, so
    // it starts with "/" and cannot be read as an option, and it holds even if the script changes
    // its folder.
    auto ended = runChild({"/bin/sh", scriptPath, fs::absolute(_request.fileURL.path()).string()});
    ::unlink(scriptPath.c_str());
    // Logged for a successful script too, since its warnings are otherwise lost.
    if (!ended.standardError.empty())
        QXLog("The custom script wrote: {}", ended.standardError);
    // Must come before the switch: a script ended by stop() would otherwise be reported as ended
    // by a signal.
    if (ended.wasTerminated || isStopped())
        return cancelled();
    using Reason = QXChildProcess::Termination::Reason;
    switch (ended.reason) {
    case Reason::notStarted:
        return failure(step, Localized("The shell could not be started (%@).", errnoText(ended.status)));
    case Reason::signalled:
        return failure(step, Localized("The script was ended by signal %li.", ended.status));
    case Reason::exited:
        if (ended.status != 0)
            return failure(step, Localized("The script ended with exit status %li.", ended.status));
        break;
    }
    // The original URL is returned whatever the script did to the file; a script that renames it
    // does not change the result.
    return {_request.fileURL, std::nullopt};
}
