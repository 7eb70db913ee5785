#pragma once

#include <Foundation/NSError.h>
#include <WebKit/WKNavigation.h>

#include <functional>
#include <memory>

class WKWebView;

// What a web view tells about its main frame's navigations, on the main thread, in this
// order: the action's policy, the provisional start, each server redirect, the response's
// policy, the commit, and the finish once every resource of the page has ended; or a
// failure, provisional (before the commit) or not. A navigation that is replaced or
// stopped before it finished fails with NSURLErrorDomain -999.
class WKNavigationDelegate {
public:
    virtual ~WKNavigationDelegate() = default;

    // Both policies may be answered later; without an answer the navigation waits.
    virtual void
    webViewDecidePolicyForNavigationAction(WKWebView& webView, const WKNavigationAction& action,
                                           std::function<void(WKNavigationActionPolicy)> decisionHandler) {
        (void)webView;
        (void)action;
        decisionHandler(WKNavigationActionPolicy::allow);
    }
    virtual void webViewDecidePolicyForNavigationResponse(
        WKWebView& webView, const WKNavigationResponse& response,
        std::function<void(WKNavigationResponsePolicy)> decisionHandler) {
        (void)webView;
        (void)response;
        decisionHandler(WKNavigationResponsePolicy::allow);
    }
    virtual void webViewDidStartProvisionalNavigation(WKWebView&, const std::shared_ptr<WKNavigation>&) {}
    virtual void
    webViewDidReceiveServerRedirectForProvisionalNavigation(WKWebView&,
                                                            const std::shared_ptr<WKNavigation>&) {}
    virtual void webViewDidFailProvisionalNavigation(WKWebView&, const std::shared_ptr<WKNavigation>&,
                                                     const NSError&) {}
    virtual void webViewDidCommit(WKWebView&, const std::shared_ptr<WKNavigation>&) {}
    virtual void webViewDidFinish(WKWebView&, const std::shared_ptr<WKNavigation>&) {}
    virtual void webViewDidFail(WKWebView&, const std::shared_ptr<WKNavigation>&, const NSError&) {}
};
