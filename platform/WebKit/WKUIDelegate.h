#pragma once

#include <WebKit/WKNavigation.h>

#include <memory>

class WKWebView;
class WKWebViewConfiguration;

// What a web view asks of the application's windows, on the main thread.
class WKUIDelegate {
public:
    virtual ~WKUIDelegate() = default;

    // A link asks for a new window: answer a web view made with `configuration`, which then
    // loads the action's request, or none to open nothing.
    virtual std::shared_ptr<WKWebView>
    webViewCreateWebView(WKWebView& webView, const std::shared_ptr<WKWebViewConfiguration>& configuration,
                         const WKNavigationAction& action, const WKWindowFeatures& windowFeatures) {
        (void)webView;
        (void)configuration;
        (void)action;
        (void)windowFeatures;
        return nullptr;
    }
};
