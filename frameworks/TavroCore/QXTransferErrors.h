#pragma once

#include <TavroCore/QXError.h>

#include <curl/curl.h>

#include <string>

// The engine's error kinds for what a transfer meets: an HTTP status, a libcurl result,
// a file the disk refused. Shared by every downloader, so that one failure reads the same
// whichever class met it.
struct QXTransferErrors {
    struct CurlFailure {
        QXError error;
        // A broken or stalled connection, worth another request; the rest fail at once.
        bool isTransient = false;
    };

    // An answer of 400 and above.
    static QXError errorForStatus(long status);
    // A libcurl result other than CURLE_OK.
    static CurlFailure errorForCurlCode(CURLcode code);
    // A file operation that failed with `error` (errno) on `path`.
    static QXError writeError(int error, const std::string& path);
    // What ends a transfer whose server kept sending answers that cannot be used.
    static QXError unusableAnswerError();
    static QXError interruptedConnectionError();
};
