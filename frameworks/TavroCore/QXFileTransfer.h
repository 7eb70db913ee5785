#pragma once

#include <Foundation/URL.h>
#include <TavroCore/QXDownloader.h>
#include <TavroCore/QXError.h>

#include <curl/curl.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Fetches one file (http, https or file) into its partial file, over several connections
// when the server allows it, and continues it after any interruption, a killed process
// included.
//
// The first request of every run asks for a range from the first missing byte. Ranges are
// used only once a server proves it honours them: a 206 whose Content-Range starts where
// asked and states the total size. Then, with chunking on, up to the given number of
// ranges run at once over libcurl multi on the calling thread, each written at its offset
// into the partial file; a connection that falls idle takes half of the largest range
// left. Any other first answer makes it one connection, which continues a partial file
// from its size when the server answers a range, and starts it over when it does not.
//
// While ranges are in use a range map (QXRangeMap) lies beside the partial file, written
// once a second after the file's data has reached the disk. The next run asks only for
// what it lacks, with If-Range; a changed file starts over from zero into the same partial
// file. A partial file without a map is a prefix of the file. The map is deleted once the
// complete file has been synced. Syncing runs on a helper thread, so that the connections
// never wait for the disk.
class QXFileTransfer {
public:
    static constexpr int maximumConnections = 16;

    struct Request {
        URL url;
        std::optional<URL> refererURL = std::nullopt;
        // A cookie string handed over with the link ("a=1; b=2"): sent to the link's own host
        // only, never to a host a redirect leads to.
        std::optional<std::string> cookies = std::nullopt;
        // Recorded by the caller before the transfer creates it.
        std::string partialPath = {};
        // Clamped to 1...maximumConnections.
        std::int64_t maximumNumberOfConnections = 4;
        bool areChunkedDownloadsEnabled = true;
        std::string userAgent = "Tavro/1.0";
        // A connection that brings no byte for this long is broken off and asked again.
        long stallTimeoutSeconds = 60;
        // Called on the transferring thread, at most ten times a second and once at the end.
        std::function<void(const QXDownloader::Progress&)> progressHandler = nullptr;
    };

    struct Result {
        enum class Status { completed, interrupted, failed };
        Status status = Status::failed;
        // Of a completed transfer: its size and the file's entity tag, if the server gave one.
        std::int64_t totalBytes = 0;
        std::optional<std::string> entityTag;
        std::optional<QXError> error;
    };

    explicit QXFileTransfer(Request request);
    ~QXFileTransfer();
    QXFileTransfer(const QXFileTransfer&) = delete;
    QXFileTransfer& operator=(const QXFileTransfer&) = delete;

    // Transfers until the file is complete, interrupted or failed, blocking the calling
    // thread. Once per object. Whatever happens, the partial file is kept; after an
    // interruption or a failure it can be continued by a new transfer.
    Result run();
    // From any thread: ends the run soon with `interrupted`, keeping what is on disk (a
    // pause; a caller that cancels then deletes the partial file and its map).
    void interrupt();

    static int clampedConnectionCount(std::int64_t requested);
    // Writes all of `data` at `offset` of a file; 0, or the errno of the write that failed.
    static int writeAt(int fd, const char* data, std::size_t size, std::int64_t offset);

private:
    struct Session;

    Request _request;
    std::atomic<bool> _interrupted = false;
    std::mutex _multiMutex;
    CURLM* _multi = nullptr; // while run() runs, to wake it
};
