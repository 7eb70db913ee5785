#pragma once

#include <WebKit/WKWebView.h>

#include <testing/LoopbackSite.h>
#include <testing/MainLoopWait.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Records what a web view tells its delegates, one line an event: "action /a",
// "start", "redirect", "response 200", "commit", "finish", "fail -999",
// "fail provisional -1004", "window /popup".
class Recorder final : public WKNavigationDelegate, public WKUIDelegate, public WKResourceLoadDelegate {
public:
    std::vector<std::string> events;
    std::vector<WKNavigationAction> actions;
    std::vector<WKNavigationResponse> responses;
    std::vector<WKResourceLoad> loads;
    std::vector<std::shared_ptr<WKWebView>> windows;
    int ended = 0; // finishes and failures
    bool allowsResponses = true;
    bool makesWindows = true;

    void
    webViewDecidePolicyForNavigationAction(WKWebView&, const WKNavigationAction& action,
                                           std::function<void(WKNavigationActionPolicy)> decide) override;
    void
    webViewDecidePolicyForNavigationResponse(WKWebView&, const WKNavigationResponse& response,
                                             std::function<void(WKNavigationResponsePolicy)> decide) override;
    void webViewDidStartProvisionalNavigation(WKWebView&, const std::shared_ptr<WKNavigation>&) override;
    void
    webViewDidReceiveServerRedirectForProvisionalNavigation(WKWebView&,
                                                            const std::shared_ptr<WKNavigation>&) override;
    void webViewDidFailProvisionalNavigation(WKWebView&, const std::shared_ptr<WKNavigation>&,
                                             const NSError& error) override;
    void webViewDidCommit(WKWebView&, const std::shared_ptr<WKNavigation>&) override;
    void webViewDidFinish(WKWebView&, const std::shared_ptr<WKNavigation>&) override;
    void webViewDidFail(WKWebView&, const std::shared_ptr<WKNavigation>&, const NSError& error) override;
    std::shared_ptr<WKWebView> webViewCreateWebView(WKWebView&,
                                                    const std::shared_ptr<WKWebViewConfiguration>&,
                                                    const WKNavigationAction& action,
                                                    const WKWindowFeatures&) override;
    void webViewDidCompleteResourceLoad(WKWebView&, const WKResourceLoad& load) override;

    // The reports whose request went to `path`.
    std::vector<WKResourceLoad> loadsOf(const std::string& path) const;
    // Runs the main loop until `count` navigations have ended in all (finished or failed).
    bool waitForEnd(int count, double seconds = 20);
};

// A web view whose delegates are all `recorder`.
std::shared_ptr<WKWebView> makeWebView(const std::shared_ptr<Recorder>& recorder);
// A URL's path and query, as the events and the site name them.
std::string pathOf(const URL& url);
