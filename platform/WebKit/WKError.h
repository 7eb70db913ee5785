#pragma once

#include <Foundation/NSError.h>

#include <string>

// The errors of web views.
struct WKError {
    static inline const std::string errorDomain = "WKErrorDomain";
    enum Code : long { unknown = 1, javaScriptExceptionOccurred = 4 };
    // The older domain of frame loads, for a load that a policy interrupted.
    static inline const std::string webKitErrorDomain = "WebKitErrorDomain";
    static constexpr long frameLoadInterruptedByPolicyChange = 102;
};
