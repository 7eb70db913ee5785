#pragma once

#include <TavroCore/HLSPlaylist.h>
#include <TavroCore/QXFileDownloader.h>
#include <TavroCore/QXHTTPFetch.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// The download of an HTTP live stream. A master playlist's variants are its qualities (the
// highest bandwidth is the best); the chosen variant's segments are fetched in order, a few
// ahead, and written one after the other into one partial file, each initialisation section
// before the segments that need it; AES-128 segments are decrypted. Every request carries
// the link's referer, and its cookies go to the link's host only.
//
// Where the file stands (the next segment and the file's length after the last whole one)
// is recorded with the download once its bytes are on disk, so that after an interruption,
// a killed process included, the file is cut back to that length and continues with that
// segment. A live playlist is read again every target duration and its new segments
// appended, until the stream ends, the download is stopped or its stop date comes: then
// the file is finished with what was recorded.
class HLSDownloader final : public QXFileDownloader {
public:
    HLSDownloader(URL url, QXDownloadQualities qualities);
    HLSDownloader(URL url, QXDownloadQualities qualities, std::string uuid);

    // Reads a playlist pasted by a developer as if it were served at the link, and logs
    // what a download of it would offer.
    static void performTest(const URL& url, const std::string& source, QXParsedSource::Format format);
    // Whether a link names a stream's playlist by its extension.
    static bool isPlaylistLink(const URL& url);
    // Whether a content type (lower case, no parameters) is that of a stream's playlist.
    static bool isPlaylistType(std::string_view contentType);

    // The container the segments come in: "mp4" with initialisation sections, else by the
    // segments' extension, "ts" until known.
    std::string fileNamePathExtension() const override;

    // At most this many segments are fetched at once; each is held in memory up to this size.
    static constexpr std::size_t segmentsAhead = 3;
    static constexpr std::size_t maximumSegmentSize = 256 * 1024 * 1024;

protected:
    std::string typeName() const override { return "HLSDownloader"; }
    std::optional<QXError> prepareDownload() override;
    bool namesFileAfterTitle() const override { return true; }
    QXVideoQualityRef chooseOfferedQuality(const std::vector<QXVideoQualityRef>& offered) const override;
    void encodeState(nlohmann::json& details) const override;
    void decodeState(const nlohmann::json& details) override;
    void forgetFile() override;
    bool finishRecording() override;
    void beginTransfer() override;
    void interruptTransfer(Interruption interruption) override;
    std::optional<QXError> willBeginTransfer(std::uint64_t generation) override;
    QXFileTransfer::Result transferFile(std::uint64_t generation, const std::string& partialPath) override;

private:
    struct Session;

    // Where a partial file stands: after its last whole segment.
    struct Position {
        std::string partialPath;
        std::string playlist; // the link of the media playlist it comes from
        std::int64_t nextSequence = 0;
        std::int64_t length = 0;
        // The initialisation section written last (its link and range), if any.
        std::optional<std::string> section;
    };

    // What a link leads to: the media playlist it names, or that of the best variant of the
    // master playlist it names.
    struct Stream {
        std::vector<HLSPlaylist::Variant> variants; // of the master playlist
        HLSPlaylist media;
        std::optional<URL> mediaURL;
    };

    QXHTTPFetch::Options requestOptions(const std::atomic<bool>* cancelled) const;
    HLSPlaylist::ParseResult readPlaylist(const URL& link, const std::atomic<bool>* cancelled) const;
    // Reads the stream behind a link; an error when it cannot be downloaded (DRM included).
    std::optional<QXError> readStream(const URL& link, const std::atomic<bool>* cancelled,
                                      Stream& stream) const;
    // Sleeps until `deadline` on the engine's clock, or until the transfer is interrupted.
    void waitUntil(Date deadline);
    void wake();

    mutable std::mutex _streamMutex;
    std::optional<Position> _position;
    std::string _extension = "ts";
    // The media playlist the next transfer starts from, read just before it.
    std::optional<HLSPlaylist> _mediaPlaylist;
    std::optional<URL> _mediaPlaylistURL;

    std::atomic<bool> _abort = false;           // ends every request of the transfer
    std::atomic<bool> _finishRequested = false; // a live recording is to end now
    std::atomic<bool> _recordingLive = false;
    std::mutex _waitMutex;
    std::condition_variable _wake;
};
