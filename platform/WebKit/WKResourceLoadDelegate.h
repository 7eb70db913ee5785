#pragma once

#include <Foundation/HTTPURLResponse.h>
#include <Foundation/NSError.h>
#include <Foundation/URLRequest.h>

#include <cstdint>
#include <optional>
#include <string>

class WKWebView;

// One load of a page, reported once it has ended: the main frame, a frame or a resource.
struct WKResourceLoad {
    // What the page asked for it as.
    enum class Type {
        mainFrame,
        frame,
        image,
        media, // a video or audio file, asked for its first bytes only
        track,
        stylesheet,
        icon,
        preload,
        playlist, // an HLS or DASH playlist, and an HLS master's first variant
        subtitle,
    };

    URLRequest request; // as sent (agent, referrer, range)
    Type type = Type::mainFrame;
    std::optional<HTTPURLResponse> response; // none when no answer came
    std::optional<std::string> body;         // when it was read whole
    std::uint64_t bytesReceived = 0;
    std::optional<NSError> error;   // a load that did not end well
    std::optional<URL> documentURL; // the frame whose document named it; none for the main frame
};

// Told of every load of the pages a web view shows, on the main thread. Loads of a page
// that was left are not reported.
class WKResourceLoadDelegate {
public:
    virtual ~WKResourceLoadDelegate() = default;
    virtual void webViewDidCompleteResourceLoad(WKWebView& webView, const WKResourceLoad& load) = 0;
};
