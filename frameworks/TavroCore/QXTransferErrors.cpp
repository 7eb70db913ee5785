/*
 * Sorts HTTP statuses, libcurl results and errno values into the engine's error kinds, each with a
 * localized sentence. Where there is a status, a library message or a path, it follows in
 * brackets, so the cause stays visible. The functions keep no state and only build the error;
 * retrying is left to the caller.
 */
#include <TavroCore/QXTransferErrors.h>

#include <QXCore/QXLocalizationCenter.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

using ErrorType = QXError::ErrorType;

// The tests run from specific to general: 404 and 410 mean the file is gone, 401, 403 and 407 a
// refusal. 408, 429 and everything from 500 up are conditions that may pass, so 503 becomes
// worthTryingAgain, while 400 or 416 falls through to httpError.
QXError QXTransferErrors::errorForStatus(long status) {
    if (status == 404 || status == 410)
        return {ErrorType::fileNotFound,
                fmt::format("{} (HTTP {})", Localized("The file was not found on the server."), status)};
    if (status == 401 || status == 403 || status == 407)
        return {ErrorType::accessDenied,
                fmt::format("{} (HTTP {})", Localized("The server refused access to the file."), status)};
    if (status == 408 || status == 429 || status >= 500)
        return {ErrorType::worthTryingAgain,
                fmt::format("{} (HTTP {})", Localized("The server could not deliver the file right now."),
                            status)};
    return {ErrorType::httpError,
            fmt::format("{} (HTTP {})", Localized("The server answered with an error."), status)};
}

QXTransferErrors::CurlFailure QXTransferErrors::errorForCurlCode(CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
        return {{ErrorType::network, fmt::format("{} ({})", Localized("The server could not be reached."),
                                                 curl_easy_strerror(code))},
                false};
    // The only group marked transient. A code moved in or out of it changes whether callers see
    // the failure as worth another request.
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return {
            {ErrorType::connectionInterrupted,
             fmt::format("{} ({})", Localized("The connection was interrupted."), curl_easy_strerror(code))},
            true};
    case CURLE_FILE_COULDNT_READ_FILE:
        return {{ErrorType::fileNotFound, Localized("The file does not exist.")}, false};
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return {{ErrorType::unsupportedURL, Localized("This link is not supported.")}, false};
    case CURLE_TOO_MANY_REDIRECTS:
        return {{ErrorType::httpError, Localized("The server redirected the download too many times.")},
                false};
    // Codes not listed above are not transient, and their libcurl message is kept.
    default:
        return {{ErrorType::network,
                 fmt::format("{} ({})", Localized("The download failed."), curl_easy_strerror(code))},
                false};
    }
}

// Takes errno as a value, so the caller must save it before another call can change it.
QXError QXTransferErrors::writeError(int error, const std::string& path) {
    if (error == ENOSPC || error == EDQUOT)
        return {ErrorType::insufficientDiskSpace,
                fmt::format("{} ({})", Localized("There is not enough free space on the disk."), path)};
    // ENOENT and ENOTDIR count against the folder: when a file is created they mean that part of
    // its path is missing or is not a directory.
    if (error == EACCES || error == EPERM || error == EROFS || error == ENOENT || error == ENOTDIR)
        return {ErrorType::destinationFolderUnavailable,
                fmt::format("{} ({}: {})", Localized("The destination folder cannot be written to."), path,
                            std::strerror(error))};
    return {
        ErrorType::fileWriteFailed,
        fmt::format("{} ({}: {})", Localized("The file could not be written."), path, std::strerror(error))};
}

QXError QXTransferErrors::unusableAnswerError() {
    return {ErrorType::httpError, Localized("The server sent an unusable answer.")};
}

// Same kind and sentence as the transient libcurl group, for a break that has no libcurl code to
// show.
QXError QXTransferErrors::interruptedConnectionError() {
    return {ErrorType::connectionInterrupted, Localized("The connection was interrupted.")};
}
