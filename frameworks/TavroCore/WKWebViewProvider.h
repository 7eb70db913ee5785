/*
 * Declares a provider that joins a web view it creates, a bridge that takes the web view's
 * callbacks, and a resource processor handed in by the caller and shared with it. Delegates arrive
 * through setDelegate of the base class, which calls setDelegates here. The state has no lock and
 * belongs to the main thread. tearDown is final, since nothing sets its flag back.
 */
#pragma once

#include <TavroCore/WebViewProvider.h>

#include <memory>
#include <optional>
#include <vector>

class UGEResourceProcessor;
class WKWebView;

// The engine's extraction web view: a WKWebView whose main-frame loads go to the delegate
// and whose every load goes to the resource processor, with the page it belongs to.
class WKWebViewProvider final : public WebViewProvider {
public:
    explicit WKWebViewProvider(std::shared_ptr<UGEResourceProcessor> resourceProcessor);
    ~WKWebViewProvider() override;

    void evaluateJavaScript(const std::string& script,
                            std::function<void(std::optional<std::string>)> completion) override;
    std::vector<std::shared_ptr<UGECore::AuxilliaryWebViewController>>
    auxilliaryWebViewControllers() const override;
    bool canGoBack() const override;
    bool canGoForward() const override;
    void setCompatibilityLayer(bool enabled) override;
    bool compatibilityLayer() const { return _compatibilityLayer; }
    std::optional<std::string> pageTitle() const override;
    std::optional<URL> currentURL() const override;
    void load(const URL& url) override;
    std::string userAgent() const override;
    void setUserAgent(const std::string& agent) override;
    std::shared_ptr<NSView> webView() const override;
    void exportPDF(const URL& fileURL, std::function<void(std::optional<NSError>)> completion) override;
    void goBack() override;
    void goForward() override;
    void tearDown() override;
    void reload() override;
    void find(const std::shared_ptr<void>& sender) override;
    void setMuted(bool muted) override;
    bool isMuted() const { return _muted; }
    void closeAllAuxilliaryWebViewWindows() override;
    void closeAllAuxilliaryWebViewWindow(const std::shared_ptr<NSView>& webView) override;

    const std::shared_ptr<UGEResourceProcessor>& resourceProcessor() const { return _resourceProcessor; }

protected:
    void setDelegates(const std::shared_ptr<WebViewProviderDelegate>& delegate,
                      const std::shared_ptr<UGEResourceProcessorDelegate>& resourceDelegate) override;

private:
    class Bridge;
    // The view is the key by which a closed window is found again, so it must be the same object
    // the controller was made with.
    struct PopUp {
        std::shared_ptr<NSView> webView;
        std::shared_ptr<UGECore::AuxilliaryWebViewController> controller;
    };

    std::shared_ptr<WKWebView> makePopUp(WKWebView& webView);

    std::shared_ptr<UGEResourceProcessor> _resourceProcessor;
    std::shared_ptr<WKWebView> _webView;
    // Shared so that a pop-up's callback can hold it weakly and notice when the provider has gone.
    std::shared_ptr<Bridge> _bridge;
    // Not kept alive from here: each report locks it first and is skipped when it has gone.
    std::weak_ptr<WebViewProviderDelegate> _delegate;
    // Handed to the delegate as the previous address at the next commit; none before the first.
    std::optional<URL> _committedURL;
    std::vector<PopUp> _popUps;
    bool _compatibilityLayer = true;
    bool _muted = false;
    bool _tornDown = false;
};
