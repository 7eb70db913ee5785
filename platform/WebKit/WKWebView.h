#pragma once

#include <AppKit/NSView.h>
#include <Foundation/NSError.h>
#include <Foundation/URLRequest.h>
#include <WebKit/WKBackForwardList.h>
#include <WebKit/WKError.h>
#include <WebKit/WKNavigation.h>
#include <WebKit/WKNavigationDelegate.h>
#include <WebKit/WKResourceLoadDelegate.h>
#include <WebKit/WKUIDelegate.h>
#include <WebKit/WKWebViewConfiguration.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Timer;

// A browser view, headless: it loads http and https pages (and about:blank) as a browser
// would, with everything they name that a browser fetches, and tells its delegates about
// each navigation and each load. Nothing is drawn and no JavaScript runs. Main thread only.
class WKWebView : public NSView {
public:
    WKWebView(NSRect frame, std::shared_ptr<WKWebViewConfiguration> configuration);
    ~WKWebView() override;

    const std::shared_ptr<WKWebViewConfiguration>& configuration() const { return _configuration; }
    std::shared_ptr<WKNavigationDelegate> navigationDelegate() const { return _navigationDelegate.lock(); }
    void setNavigationDelegate(const std::shared_ptr<WKNavigationDelegate>& delegate) {
        _navigationDelegate = delegate;
    }
    std::shared_ptr<WKUIDelegate> UIDelegate() const { return _UIDelegate.lock(); }
    void setUIDelegate(const std::shared_ptr<WKUIDelegate>& delegate) { _UIDelegate = delegate; }
    std::shared_ptr<WKResourceLoadDelegate> resourceLoadDelegate() const {
        return _resourceLoadDelegate.lock();
    }
    void setResourceLoadDelegate(const std::shared_ptr<WKResourceLoadDelegate>& delegate) {
        _resourceLoadDelegate = delegate;
    }

    // The agent that every request of the view's pages sends; empty for the view's own.
    const std::string& customUserAgent() const { return _customUserAgent; }
    // An agent that holds a line break would end the header it goes in: it is refused,
    // logged, and the previous one stays.
    void setCustomUserAgent(std::string agent);
    static const std::string& defaultUserAgent();

    // Each answers the navigation it starts; its delegate callbacks follow on the main
    // thread. The back, forward and reload ones answer none when there is nothing to do.
    std::shared_ptr<WKNavigation> load(const URLRequest& request);
    std::shared_ptr<WKNavigation> reload();
    std::shared_ptr<WKNavigation> goBack();
    std::shared_ptr<WKNavigation> goForward();
    std::shared_ptr<WKNavigation> go(const std::shared_ptr<WKBackForwardListItem>& item);
    // Ends the navigation under way and every load of its page.
    void stopLoading();

    bool canGoBack() const { return _backForwardList.backItem() != nullptr; }
    bool canGoForward() const { return _backForwardList.forwardItem() != nullptr; }
    const WKBackForwardList& backForwardList() const { return _backForwardList; }
    const std::optional<std::string>& title() const { return _title; }
    // The page's address: the one being loaded while a navigation is provisional.
    const std::optional<URL>& url() const { return _url; }
    // From 0.1 when a navigation starts to 1.0 when it finishes.
    double estimatedProgress() const { return _estimatedProgress; }
    bool isLoading() const { return _isLoading; }

    // No JavaScript runs here: the completion always answers no result, with an error.
    void
    evaluateJavaScript(const std::string& script,
                       std::function<void(std::optional<std::string>, std::optional<NSError>)> completion);

    // The links of the page shown (<a> and <area>), and a click on one of them: in this
    // view, or for a target of its own in a new window that the UI delegate makes.
    struct Link {
        URL url;
        std::string target;
        friend bool operator==(const Link&, const Link&) = default;
    };
    const std::vector<Link>& links() const { return _links; }
    std::shared_ptr<WKNavigation> followLink(const Link& link);

    // Tells `handler` after each change of the property, until the observation is
    // released or invalidated.
    enum class KeyPath { title, url, estimatedProgress, isLoading, canGoBack, canGoForward };
    class Observation {
    public:
        void invalidate() { _handler = nullptr; }

    private:
        friend class WKWebView;
        KeyPath _keyPath = KeyPath::title;
        std::function<void(WKWebView&)> _handler;
    };
    [[nodiscard]] std::shared_ptr<Observation> observe(KeyPath keyPath,
                                                       std::function<void(WKWebView&)> handler);

    // Caps of one page, its frames included.
    static constexpr std::size_t maximumDocumentSize = 16 * 1024 * 1024;
    static constexpr std::size_t maximumResourceSize = 16 * 1024 * 1024;
    static constexpr std::size_t maximumNumberOfSubresources = 2000;
    static constexpr int maximumFrameDepth = 3;
    // What a media file is read of, as for its metadata.
    static constexpr std::size_t mediaFirstBytes = 64 * 1024;

private:
    struct PageLoad;
    struct Subresource;
    struct Completion;

    std::shared_ptr<WKNavigation> navigate(URLRequest request, WKNavigationType type,
                                           std::optional<int> historyIndex, bool replacesHistory);
    void openInNewWindow(URLRequest request);
    void decideAction(const std::shared_ptr<PageLoad>& load);
    void startProvisional(const std::shared_ptr<PageLoad>& load);
    void stopCurrent();
    void end(const std::shared_ptr<PageLoad>& load, const std::optional<NSError>& error);
    void mainFrameRedirected(const std::shared_ptr<PageLoad>& load, const URL& to);
    void mainFrameResponded(const std::shared_ptr<PageLoad>& load, const HTTPURLResponse& response);
    void commit(const std::shared_ptr<PageLoad>& load);
    void requestResource(const std::shared_ptr<PageLoad>& load, const Subresource& resource);
    void resourceCompleted(const std::shared_ptr<PageLoad>& load, const Completion& completion);
    void readDocument(const std::shared_ptr<PageLoad>& load, const Completion& completion);
    void readPlaylist(const std::shared_ptr<PageLoad>& load, const Completion& completion);
    void finishIfDone(const std::shared_ptr<PageLoad>& load);
    void scheduleRefresh(const std::shared_ptr<PageLoad>& load);
    bool isCurrent(const std::shared_ptr<PageLoad>& load) const { return load && _load == load; }
    std::string effectiveUserAgent() const;

    void setURL(std::optional<URL> url);
    void setTitle(std::optional<std::string> title);
    void setLoading(bool loading);
    void setProgress(double progress);
    void notify(KeyPath keyPath);

    std::shared_ptr<WKWebViewConfiguration> _configuration;
    std::weak_ptr<WKNavigationDelegate> _navigationDelegate;
    std::weak_ptr<WKUIDelegate> _UIDelegate;
    std::weak_ptr<WKResourceLoadDelegate> _resourceLoadDelegate;
    std::string _customUserAgent;

    std::shared_ptr<PageLoad> _deciding; // waiting for its action's policy
    std::shared_ptr<PageLoad> _load;     // the navigation under way, or the last one
    std::optional<URL> _committedURL;
    std::shared_ptr<Timer> _refreshTimer;

    WKBackForwardList _backForwardList;
    std::optional<std::string> _title;
    std::optional<URL> _url;
    double _estimatedProgress = 0;
    bool _isLoading = false;
    std::vector<Link> _links;
    std::vector<std::weak_ptr<Observation>> _observations;
};
