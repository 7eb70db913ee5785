#pragma once

#include <Foundation/NSError.h>
#include <Foundation/URL.h>
#include <TavroCore/UGECore.h>
#include <TavroCore/UGEResourceProcessorDelegate.h>
#include <TavroCore/WebViewProviderDelegate.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

class NSView;

// The web view of the User-Guided Extraction and what the window does with it. Main thread.
class WebViewProvider {
public:
    virtual ~WebViewProvider() = default;

    // The completion, on the main thread, gets the page's answer; none when there is none.
    virtual void evaluateJavaScript(const std::string& script,
                                    std::function<void(std::optional<std::string>)> completion) = 0;
    // The windows of the page's pop-up web views that are open.
    virtual std::vector<std::shared_ptr<UGECore::AuxilliaryWebViewController>>
    auxilliaryWebViewControllers() const = 0;
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;

    // One object is told of both the page's loads and what the processor finds in them.
    template <class Delegate> void setDelegate(const std::shared_ptr<Delegate>& delegate) {
        static_assert(std::is_base_of_v<WebViewProviderDelegate, Delegate> &&
                      std::is_base_of_v<UGEResourceProcessorDelegate, Delegate>);
        setDelegates(delegate, delegate);
    }
    void setDelegate(std::nullptr_t) { setDelegates(nullptr, nullptr); }

    virtual void setCompatibilityLayer(bool enabled) = 0;
    virtual std::optional<std::string> pageTitle() const = 0;
    virtual std::optional<URL> currentURL() const = 0;
    virtual void load(const URL& url) = 0;
    virtual std::string userAgent() const = 0;
    virtual void setUserAgent(const std::string& agent) = 0;
    virtual std::shared_ptr<NSView> webView() const = 0;
    // The completion, on the main thread, gets the error when the file was not written.
    virtual void exportPDF(const URL& fileURL, std::function<void(std::optional<NSError>)> completion) = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    // Ends the page's loads and lets go of the window: nothing is reported afterwards.
    virtual void tearDown() = 0;
    virtual void reload() = 0;
    // Shows the page's find bar for the sender of the find command.
    virtual void find(const std::shared_ptr<void>& sender) = 0;
    virtual void setMuted(bool muted) = 0;
    virtual void closeAllAuxilliaryWebViewWindows() = 0;
    // A pop-up window showing `webView` has closed: it is forgotten.
    virtual void closeAllAuxilliaryWebViewWindow(const std::shared_ptr<NSView>& webView) = 0;

protected:
    virtual void setDelegates(const std::shared_ptr<WebViewProviderDelegate>& delegate,
                              const std::shared_ptr<UGEResourceProcessorDelegate>& resourceDelegate) = 0;
};
