/*
 * Runs one web view and splits what it reports: commits, ends of loads and progress go to the page
 * delegate, while completed resource loads go to the resource processor. The nested bridge
 * receives the web view's callbacks and works on the provider's private state. The constructor
 * hooks the bridge in and tearDown unhooks it; after that, navigation calls and requests for
 * pop-ups do nothing. Pop-ups get their windows from a controller factory held by UGECore and stay
 * listed until they close.
 */
#include <TavroCore/WKWebViewProvider.h>

#include <Foundation/DispatchQueue.h>
#include <Foundation/MainThread.h>
#include <Foundation/URLError.h>
#include <QXCore/QXLog.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <TavroCore/UGEResourceProcessor.h>
#include <WebKit/WKWebView.h>

#include <algorithm>

// What the web view tells, passed on to the provider that owns both.
class WKWebViewProvider::Bridge final : public WKNavigationDelegate,
                                        public WKUIDelegate,
                                        public WKResourceLoadDelegate {
public:
    explicit Bridge(WKWebViewProvider& provider) : _provider(provider) {}

    // The old address is copied before it is overwritten, so the delegate gets both. The processor
    // hears of the commit first, so the old page's items are gone by the time the delegate is
    // told.
    void webViewDidCommit(WKWebView& webView, const std::shared_ptr<WKNavigation>&) override {
        auto previous = _provider._committedURL;
        _provider._committedURL = webView.url();
        _provider._resourceProcessor->pageDidCommit();
        if (auto delegate = _provider._delegate.lock())
            delegate->webViewDidCommitMainFrameLoad(webView.url(), previous);
    }
    // A visit is recorded only when the page has finished loading; a failed load skips the
    // history.
    void webViewDidFinish(WKWebView& webView, const std::shared_ptr<WKNavigation>&) override {
        if (auto url = webView.url())
            UGECore::shared()->historyController().recordVisit(*url, webView.title());
        ended();
    }
    void webViewDidFail(WKWebView&, const std::shared_ptr<WKNavigation>&, const NSError& error) override {
        failed(error);
    }
    void webViewDidFailProvisionalNavigation(WKWebView&, const std::shared_ptr<WKNavigation>&,
                                             const NSError& error) override {
        failed(error);
    }
    std::shared_ptr<WKWebView> webViewCreateWebView(WKWebView& webView,
                                                    const std::shared_ptr<WKWebViewConfiguration>&,
                                                    const WKNavigationAction&,
                                                    const WKWindowFeatures&) override {
        return _provider.makePopUp(webView);
    }
    // Address and title are read as the load completes, so an item keeps the page as it was then.
    void webViewDidCompleteResourceLoad(WKWebView& webView, const WKResourceLoad& load) override {
        _provider._resourceProcessor->process(load, {webView.url(), webView.title()});
    }

    std::shared_ptr<WKWebView::Observation> progressObservation;

private:
    void failed(const NSError& error) {
        // A navigation that another one replaced: that one reports its own end.
        if (error.domain() == URLError::errorDomain && error.code() == URLError::cancelled)
            return;
        QXLog("The page did not load: {}", error.localizedDescription());
        ended();
    }
    // Finished and failed loads both end here, giving the delegate one signal for either; a
    // cancelled load does not reach it.
    void ended() {
        if (auto delegate = _provider._delegate.lock())
            delegate->webViewDidFinishMainFrameLoad();
    }

    // A plain reference: the provider owns the bridge, and its destructor unhooks the bridge
    // before the members go.
    WKWebViewProvider& _provider;
};

WKWebViewProvider::WKWebViewProvider(std::shared_ptr<UGEResourceProcessor> resourceProcessor)
    : _resourceProcessor(std::move(resourceProcessor)),
      _webView(std::make_shared<WKWebView>(NSRect{}, std::make_shared<WKWebViewConfiguration>())),
      _bridge(std::make_shared<Bridge>(*this)) {
    _webView->setNavigationDelegate(_bridge);
    _webView->setUIDelegate(_bridge);
    _webView->setResourceLoadDelegate(_bridge);
    _resourceProcessor->setCookieStore(_webView->configuration()->websiteDataStore()->httpCookieStore());
    // The callback uses the provider directly, which holds only because tearDown, also run by the
    // destructor, invalidates the observation.
    _bridge->progressObservation =
        _webView->observe(WKWebView::KeyPath::estimatedProgress, [this](WKWebView& webView) {
            if (auto delegate = _delegate.lock())
                delegate->updateLoadProgress(webView.estimatedProgress());
        });
}

WKWebViewProvider::~WKWebViewProvider() {
    tearDown();
}

void WKWebViewProvider::setDelegates(const std::shared_ptr<WebViewProviderDelegate>& delegate,
                                     const std::shared_ptr<UGEResourceProcessorDelegate>& resourceDelegate) {
    platform::assertMainThread();
    _delegate = delegate;
    _resourceProcessor->setDelegate(resourceDelegate);
}

// The script's error is dropped: the completion sees just the result, and may itself be empty.
void WKWebViewProvider::evaluateJavaScript(const std::string& script,
                                           std::function<void(std::optional<std::string>)> completion) {
    _webView->evaluateJavaScript(script, [completion = std::move(completion)](
                                             std::optional<std::string> result, std::optional<NSError>) {
        if (completion)
            completion(std::move(result));
    });
}

std::vector<std::shared_ptr<UGECore::AuxilliaryWebViewController>>
WKWebViewProvider::auxilliaryWebViewControllers() const {
    std::vector<std::shared_ptr<UGECore::AuxilliaryWebViewController>> controllers;
    for (auto& popUp : _popUps)
        controllers.push_back(popUp.controller);
    return controllers;
}

bool WKWebViewProvider::canGoBack() const {
    return _webView->canGoBack();
}

bool WKWebViewProvider::canGoForward() const {
    return _webView->canGoForward();
}

void WKWebViewProvider::setCompatibilityLayer(bool enabled) {
    _compatibilityLayer = enabled;
}

std::optional<std::string> WKWebViewProvider::pageTitle() const {
    return _webView->title();
}

std::optional<URL> WKWebViewProvider::currentURL() const {
    return _webView->url();
}

void WKWebViewProvider::load(const URL& url) {
    platform::assertMainThread();
    if (!_tornDown)
        _webView->load(URLRequest(url));
}

std::string WKWebViewProvider::userAgent() const {
    return _webView->customUserAgent();
}

void WKWebViewProvider::setUserAgent(const std::string& agent) {
    _webView->setCustomUserAgent(agent);
}

std::shared_ptr<NSView> WKWebViewProvider::webView() const {
    return _webView;
}

// The completion is posted rather than called, so it does not run inside this call. It captures
// nothing of the provider, which may be gone by then.
void WKWebViewProvider::exportPDF(const URL& fileURL,
                                  std::function<void(std::optional<NSError>)> completion) {
    (void)fileURL;
    // Nothing is laid out or drawn here, so there is nothing to print.
    DispatchQueue::main().async([completion = std::move(completion)] {
        if (completion)
            completion(NSError(WKError::errorDomain, WKError::unknown,
                               "The page cannot be saved as PDF: it is not laid out."));
    });
}

void WKWebViewProvider::goBack() {
    if (!_tornDown)
        _webView->goBack();
}

void WKWebViewProvider::goForward() {
    if (!_tornDown)
        _webView->goForward();
}

// Does its work once: the flag turns the destructor's call after an explicit one into a no-op. The
// page delegate is let go before loading stops, so nothing that stopLoading sets off reaches it
// from here.
void WKWebViewProvider::tearDown() {
    if (_tornDown)
        return;
    _tornDown = true;
    _delegate.reset();
    if (_bridge->progressObservation)
        _bridge->progressObservation->invalidate();
    _webView->stopLoading();
    _webView->setNavigationDelegate(nullptr);
    _webView->setUIDelegate(nullptr);
    _webView->setResourceLoadDelegate(nullptr);
    _resourceProcessor->clearProcessingQueue();
}

void WKWebViewProvider::reload() {
    if (!_tornDown)
        _webView->reload();
}

void WKWebViewProvider::find(const std::shared_ptr<void>& sender) {
    // The headless page has no find bar to show.
    (void)sender;
}

void WKWebViewProvider::setMuted(bool muted) {
    _muted = muted;
}

// Returns null, so that no window opens, after tearDown, without a controller factory, with
// pop-ups switched off in the preferences, or when the factory yields no controller. Otherwise the
// new view takes over the opener's configuration and user agent, and is listed before it is shown.
std::shared_ptr<WKWebView> WKWebViewProvider::makePopUp(WKWebView& webView) {
    auto makeController = UGECore::shared()->providers().auxilliaryWebViewControllerType;
    if (_tornDown || !makeController ||
        !QXPreferencesTavroCore::arePopupWindowsEnabledInUserGuidedExtraction())
        return nullptr;
    auto popUp = std::make_shared<WKWebView>(NSRect{}, webView.configuration());
    popUp->setCustomUserAgent(webView.customUserAgent());
    // The closing callback may outlive the provider. The weak bridge tells whether the provider
    // still exists: when it cannot be locked, the provider is not touched.
    auto controller = makeController(
        popUp, [](const std::shared_ptr<NSView>&) {},
        [weak = std::weak_ptr<Bridge>(_bridge), this](const std::shared_ptr<NSView>& closed) {
            if (weak.lock())
                closeAllAuxilliaryWebViewWindow(closed);
        });
    if (!controller)
        return nullptr;
    _popUps.push_back({popUp, controller});
    controller->show();
    return popUp;
}

// Walks a copy, since closing a window can run the callback from makePopUp, which erases from
// _popUps. With two pop-ups, the first close may leave one in the list while the loop still goes
// on to the second. The final clear drops entries that no callback removed.
void WKWebViewProvider::closeAllAuxilliaryWebViewWindows() {
    auto popUps = _popUps;
    for (auto& popUp : popUps)
        popUp.controller->close();
    _popUps.clear();
}

void WKWebViewProvider::closeAllAuxilliaryWebViewWindow(const std::shared_ptr<NSView>& webView) {
    std::erase_if(_popUps, [&](const PopUp& popUp) { return popUp.webView == webView; });
}
