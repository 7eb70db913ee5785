#pragma once

#include <Foundation/HTTPURLResponse.h>
#include <Foundation/URLRequest.h>

#include <optional>

// One navigation of a web view, from its start to its finish or failure; the delegate's
// callbacks name it. Compared by identity.
class WKNavigation {
public:
    virtual ~WKNavigation() = default;
};

// The frame a navigation comes from or goes to.
struct WKFrameInfo {
    bool isMainFrame = true;
    URLRequest request; // what the frame shows
};

enum class WKNavigationType : int {
    linkActivated = 0,
    formSubmitted = 1,
    backForward = 2,
    reload = 3,
    formResubmitted = 4,
    other = -1,
};

// What a navigation is about to do, asked before anything loads.
struct WKNavigationAction {
    URLRequest request;
    WKNavigationType navigationType = WKNavigationType::other;
    WKFrameInfo sourceFrame;
    // None when the navigation would open a new window.
    std::optional<WKFrameInfo> targetFrame;
};

enum class WKNavigationActionPolicy : int { cancel = 0, allow = 1 };

// The answer of a main-frame navigation, asked about before it is shown.
struct WKNavigationResponse {
    HTTPURLResponse response;
    bool isForMainFrame = true;
    // Whether the web view shows such a page itself (HTML) rather than as a media page.
    bool canShowMIMEType = true;
};

enum class WKNavigationResponsePolicy : int { cancel = 0, allow = 1 };

// What a page asks of a new window; the web view reads nothing of it.
struct WKWindowFeatures {};
