#pragma once

#include <Foundation/URL.h>
#include <TavroCore/QXChildProcess.h>
#include <TavroCore/QXDownloader.h>
#include <TavroCore/QXError.h>
#include <TavroCore/QXPreferences+TavroCore.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Turns a finished download's file into what its postprocessing option asks for: the
// file as it is, an MP4 (streams copied, re-encoded only where MP4 cannot hold them), the
// audio alone (M4A, MP3 or the source's own stream, by audioFormatPreference), a hand-off
// to the converter application, or the user's custom script.
//
// FFmpeg is customFFmpegPath when set, else the "ffmpeg" on PATH. Its output is written
// under temporaryOutputURL() and takes its final name only once complete, numbered when
// the name is taken; the original is then removed unless keepOriginalDownloadFiles.
// Whatever fails leaves the original as it was and nothing under a final name.
//
// run() blocks (a worker thread of the download); stop() may come from any thread.
class QXPostprocessor {
public:
    using Option = QXDownloader::PostProcessingOption;

    struct Request {
        Request(URL fileURL, Option option, std::optional<QXOstrelPreset> ostrelPreset = std::nullopt,
                std::optional<URL> destinationFolderURL = std::nullopt)
            : fileURL(std::move(fileURL)), option(option), ostrelPreset(std::move(ostrelPreset)),
              destinationFolderURL(std::move(destinationFolderURL)) {}

        URL fileURL;
        Option option = Option::followPreference;
        // The download's own converter preset; the setting's when absent.
        std::optional<QXOstrelPreset> ostrelPreset;
        // Where results go; the file's own folder when absent.
        std::optional<URL> destinationFolderURL;
        // Hears the name the result is about to take, just before the rename (to record it).
        std::function<void(const std::string&)> willNameResult;
    };

    struct Result {
        Result(URL fileURL, std::optional<QXError> error = std::nullopt)
            : fileURL(std::move(fileURL)), error(std::move(error)) {}

        // The download's file afterwards: the result, or the original when nothing was
        // made or the step failed.
        URL fileURL;
        // Kind 11 naming the step that failed; kind 13 after stop().
        std::optional<QXError> error;
    };

    explicit QXPostprocessor(Request request);

    Result run();
    // Kills the running FFmpeg or script and removes what it wrote; a run that has not
    // started yet does nothing.
    void stop();

    // The option that applies to a download: option 0 follows postprocessingPreference.
    static Option effectiveOption(Option option);
    // Where a run for the file writes before its result is complete. Removing it is safe
    // whenever no run for that file is going on (after a crash, for instance).
    static URL temporaryOutputURL(const URL& fileURL,
                                  const std::optional<URL>& destinationFolderURL = std::nullopt);

    // One stream as FFmpeg lists it.
    struct Stream {
        int index = 0;
        std::string type;  // "Video", "Audio", "Subtitle", "Data", "Attachment"
        std::string codec; // "h264", "opus", …
        bool isAttachedPicture = false;
    };
    // The streams of FFmpeg's listing of its first input (what "ffmpeg -i file" writes to
    // standard error); none when it lists no input.
    static std::vector<Stream> streamsFromListing(const std::string& listing);

private:
    Result convert(Option option);
    Result runScript();
    Result sendToOstrel();
    // Runs a program as the one child that stop() ends.
    QXChildProcess::Termination runChild(std::vector<std::string> arguments);
    std::optional<QXError> runFFmpeg(const std::string& step, std::vector<std::string> arguments,
                                     QXChildProcess::Termination* termination = nullptr);
    Result failure(const std::string& step, const std::string& reason) const;
    Result cancelled() const;
    bool isStopped() const { return _stopped.load(); }

    Request _request;
    std::atomic<bool> _stopped = false;
    std::mutex _mutex;
    std::shared_ptr<QXChildProcess> _child;
};
