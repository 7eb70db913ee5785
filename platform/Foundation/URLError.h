/*
 * Pairs URL-loading failure codes with their domain string, so that an error can be told by domain
 * and number.
 */
#pragma once

#include <Foundation/NSError.h>

#include <string>

// The errors of URL loading, in Foundation's domain with its codes.
struct URLError {
    static inline const std::string errorDomain = "NSURLErrorDomain";
    // Unscoped with an integer base, so a Code converts implicitly where a number is wanted.
    enum Code : long {
        unknown = -1,
        cancelled = -999,
        badURL = -1000,
        timedOut = -1001,
        unsupportedURL = -1002,
        cannotFindHost = -1003,
        cannotConnectToHost = -1004,
        networkConnectionLost = -1005,
        httpTooManyRedirects = -1007,
        badServerResponse = -1011,
        secureConnectionFailed = -1200,
        serverCertificateUntrusted = -1202,
    };
    static NSError make(Code code, std::string description) {
        return NSError(errorDomain, code, std::move(description));
    }
};
