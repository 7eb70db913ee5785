#include "WebViewTestSupport.h"

#include <Foundation/RunLoop.h>

void Recorder::webViewDecidePolicyForNavigationAction(WKWebView&, const WKNavigationAction& action,
                                                      std::function<void(WKNavigationActionPolicy)> decide) {
    actions.push_back(action);
    events.push_back("action " + pathOf(*action.request.url));
    decide(WKNavigationActionPolicy::allow);
}

void Recorder::webViewDecidePolicyForNavigationResponse(
    WKWebView&, const WKNavigationResponse& response,
    std::function<void(WKNavigationResponsePolicy)> decide) {
    responses.push_back(response);
    events.push_back("response " + std::to_string(response.response.statusCode()));
    decide(allowsResponses ? WKNavigationResponsePolicy::allow : WKNavigationResponsePolicy::cancel);
}

void Recorder::webViewDidStartProvisionalNavigation(WKWebView&, const std::shared_ptr<WKNavigation>&) {
    events.push_back("start");
}

void Recorder::webViewDidReceiveServerRedirectForProvisionalNavigation(WKWebView&,
                                                                       const std::shared_ptr<WKNavigation>&) {
    events.push_back("redirect");
}

void Recorder::webViewDidFailProvisionalNavigation(WKWebView&, const std::shared_ptr<WKNavigation>&,
                                                   const NSError& error) {
    events.push_back("fail provisional " + std::to_string(error.code()));
    ++ended;
}

void Recorder::webViewDidCommit(WKWebView&, const std::shared_ptr<WKNavigation>&) {
    events.push_back("commit");
}

void Recorder::webViewDidFinish(WKWebView&, const std::shared_ptr<WKNavigation>&) {
    events.push_back("finish");
    ++ended;
}

void Recorder::webViewDidFail(WKWebView&, const std::shared_ptr<WKNavigation>&, const NSError& error) {
    events.push_back("fail " + std::to_string(error.code()));
    ++ended;
}

std::shared_ptr<WKWebView>
Recorder::webViewCreateWebView(WKWebView&, const std::shared_ptr<WKWebViewConfiguration>& configuration,
                               const WKNavigationAction& action, const WKWindowFeatures&) {
    events.push_back("window " + pathOf(*action.request.url));
    if (!makesWindows)
        return nullptr;
    auto view = std::make_shared<WKWebView>(NSRect{}, configuration);
    windows.push_back(view);
    return view;
}

void Recorder::webViewDidCompleteResourceLoad(WKWebView&, const WKResourceLoad& load) {
    loads.push_back(load);
}

std::vector<WKResourceLoad> Recorder::loadsOf(const std::string& path) const {
    std::vector<WKResourceLoad> matching;
    for (auto& load : loads)
        if (load.request.url && pathOf(*load.request.url) == path)
            matching.push_back(load);
    return matching;
}

bool Recorder::waitForEnd(int count, double seconds) {
    return platform::testing::runMainLoopUntil([&] { return ended >= count; }, seconds);
}

std::shared_ptr<WKWebView> makeWebView(const std::shared_ptr<Recorder>& recorder) {
    auto view =
        std::make_shared<WKWebView>(NSRect{{0, 0}, {800, 600}}, std::make_shared<WKWebViewConfiguration>());
    view->setNavigationDelegate(recorder);
    view->setUIDelegate(recorder);
    view->setResourceLoadDelegate(recorder);
    return view;
}

std::string pathOf(const URL& url) {
    if (url.scheme() != "http" && url.scheme() != "https")
        return url.absoluteString();
    auto text = url.absoluteString();
    auto start = text.find('/', text.find("//") + 2);
    return start == std::string::npos ? "/" : text.substr(start);
}
