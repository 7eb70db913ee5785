#pragma once

#include <Foundation/NSError.h>

#include <string>

// Why a download or a link failed. The kinds are counted from 0 in declaration order;
// the user interface acts on their raw values.
struct QXError {
    enum class ErrorType : int {
        unknown = 0,
        unsupportedURL = 1,
        noMediaFound = 2,
        extractionFailed = 3,
        httpError = 4,
        network = 5,
        insufficientDiskSpace = 6,
        fileWriteFailed = 7,
        accessDenied = 8,
        fileNotFound = 9,
        worthTryingAgain = 10,
        postprocessingFailed = 11,
        destinationFolderUnavailable = 12,
        cancelled = 13,
        connectionInterrupted = 14,
        loginRequired = 15,
        openedInUserGuidedExtraction = 16,
        drmProtected = 17,
        requiresNewerOS = 18,
    };

    ErrorType type = ErrorType::unknown;
    std::string localizedDescription;

    static inline const std::string domain = "QXErrorDomain";

    int rawValue() const { return static_cast<int>(type); }
    NSError nsError() const { return NSError(domain, rawValue(), localizedDescription); }

    friend bool operator==(const QXError&, const QXError&) = default;
};
