/*
 * Turns the web view's public calls into navigations and keeps its observable properties. load,
 * reload, go and followLink check their input and then meet in navigate, which gets the request,
 * the kind of navigation, a history index where there is one, and whether history is replaced. The
 * property setters store a value only when it differs and then call notify, which runs that
 * property's observers before it returns. The history methods read around _current, where a
 * negative index means there is no current entry.
 */
#include <WebKit/WKWebView.h>

#include <Foundation/ASCII.h>
#include <Foundation/DispatchQueue.h>
#include <Foundation/Log.h>
#include <Foundation/MainThread.h>
#include <Foundation/Timer.h>

#include <algorithm>

// A null configuration is replaced by a fresh one, so the view starts with one in any case.
WKWebView::WKWebView(NSRect frame, std::shared_ptr<WKWebViewConfiguration> configuration)
    : NSView(frame),
      _configuration(configuration ? std::move(configuration) : std::make_shared<WKWebViewConfiguration>()) {}

void WKWebView::setCustomUserAgent(std::string agent) {
    platform::assertMainThread();
    // The length is given because the set includes a NUL, at which a plain literal would end; an
    // agent holding one is refused too.
    if (agent.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        NSLog("The user agent was not changed: it holds a line break.");
        return;
    }
    _customUserAgent = std::move(agent);
}

const std::string& WKWebView::defaultUserAgent() {
    static const std::string agent =
        "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)";
    return agent;
}

std::string WKWebView::effectiveUserAgent() const {
    return _customUserAgent.empty() ? defaultUserAgent() : _customUserAgent;
}

std::shared_ptr<WKNavigation> WKWebView::load(const URLRequest& request) {
    platform::assertMainThread();
    if (!request.url)
        return nullptr;
    return navigate(request, WKNavigationType::other, std::nullopt, false);
}

std::shared_ptr<WKNavigation> WKWebView::reload() {
    platform::assertMainThread();
    auto item = _backForwardList.currentItem();
    if (!item)
        return nullptr;
    // The request is built from the entry's address alone, so headers of the request that first
    // loaded it are not carried over.
    return navigate(URLRequest(item->url()), WKNavigationType::reload, _backForwardList._current, true);
}

std::shared_ptr<WKNavigation> WKWebView::goBack() {
    return go(_backForwardList.backItem());
}

std::shared_ptr<WKNavigation> WKWebView::goForward() {
    return go(_backForwardList.forwardItem());
}

std::shared_ptr<WKNavigation> WKWebView::go(const std::shared_ptr<WKBackForwardListItem>& item) {
    platform::assertMainThread();
    auto& items = _backForwardList._items;
    // Shared pointers compare by object, so two entries with one address stay distinct and an item
    // of another list is refused. goBack and goForward pass null when there is no such entry,
    // which ends here as well.
    auto it = std::find(items.begin(), items.end(), item);
    if (!item || it == items.end())
        return nullptr;
    return navigate(URLRequest(item->url()), WKNavigationType::backForward,
                    static_cast<int>(it - items.begin()), false);
}

void WKWebView::stopLoading() {
    platform::assertMainThread();
    // What could still begin later, the navigation awaiting its policy and the refresh timer, is
    // dropped before the current load is stopped.
    _deciding.reset();
    if (_refreshTimer) {
        _refreshTimer->invalidate();
        _refreshTimer.reset();
    }
    stopCurrent();
}

void WKWebView::evaluateJavaScript(
    const std::string& script,
    std::function<void(std::optional<std::string>, std::optional<NSError>)> completion) {
    (void)script;
    if (!completion)
        return;
    // The answer comes through the main queue, not from inside this call.
    DispatchQueue::main().async([completion = std::move(completion)] {
        completion(std::nullopt, NSError(WKError::errorDomain, WKError::javaScriptExceptionOccurred,
                                         "No JavaScript runs in this web view."));
    });
}

std::shared_ptr<WKNavigation> WKWebView::followLink(const Link& link) {
    platform::assertMainThread();
    // A link must equal one of the present page in both address and target, so one kept from an
    // earlier page may be refused.
    if (std::find(_links.begin(), _links.end(), link) == _links.end())
        return nullptr;
    auto target = platform::asciiLowercased(link.target);
    // Case does not matter: "_TOP" loads in this view. Another name, such as "help", goes to a new
    // window, and the caller gets null.
    if (target.empty() || target == "_self" || target == "_top" || target == "_parent")
        return navigate(URLRequest(link.url), WKNavigationType::linkActivated, std::nullopt, false);
    openInNewWindow(URLRequest(link.url));
    return nullptr;
}

std::shared_ptr<WKWebView::Observation> WKWebView::observe(KeyPath keyPath,
                                                           std::function<void(WKWebView&)> handler) {
    auto observation = std::make_shared<Observation>();
    observation->_keyPath = keyPath;
    observation->_handler = std::move(handler);
    // Released observations are swept out whenever one is added; notify merely skips them.
    std::erase_if(_observations, [](auto& weak) { return weak.expired(); });
    _observations.push_back(observation);
    return observation;
}

void WKWebView::notify(KeyPath keyPath) {
    // Handlers may add or release observations, so the loop that calls them runs over a snapshot
    // that also keeps them alive.
    std::vector<std::shared_ptr<Observation>> live;
    for (auto& weak : _observations)
        if (auto observation = weak.lock(); observation && observation->_keyPath == keyPath)
            live.push_back(std::move(observation));
    // The handler is copied before the call, since invalidate called from inside it would destroy
    // the function being run. One invalidated earlier in the same round is skipped.
    for (auto& observation : live)
        if (auto handler = observation->_handler)
            handler(*this);
}

void WKWebView::setURL(std::optional<URL> url) {
    if (_url == url)
        return;
    _url = std::move(url);
    notify(KeyPath::url);
}

void WKWebView::setTitle(std::optional<std::string> title) {
    if (_title == title)
        return;
    _title = std::move(title);
    notify(KeyPath::title);
}

void WKWebView::setLoading(bool loading) {
    if (_isLoading == loading)
        return;
    _isLoading = loading;
    notify(KeyPath::isLoading);
}

void WKWebView::setProgress(double progress) {
    if (_estimatedProgress == progress)
        return;
    _estimatedProgress = progress;
    notify(KeyPath::estimatedProgress);
}

std::vector<std::shared_ptr<WKBackForwardListItem>> WKBackForwardList::backList() const {
    if (_current <= 0)
        return {};
    // The current entry is in neither list: with five items and _current 2, this gives 0 and 1,
    // and forwardList gives 3 and 4.
    return {_items.begin(), _items.begin() + _current};
}

std::vector<std::shared_ptr<WKBackForwardListItem>> WKBackForwardList::forwardList() const {
    if (_current < 0)
        return {};
    return {_items.begin() + _current + 1, _items.end()};
}

std::shared_ptr<WKBackForwardListItem> WKBackForwardList::itemAt(int index) const {
    // The index counts from the current entry: with _current 2, -1 means item 1, and -3 gives
    // position -1 and so null.
    long position = static_cast<long>(_current) + index;
    if (_current < 0 || position < 0 || position >= static_cast<long>(_items.size()))
        return nullptr;
    return _items[static_cast<std::size_t>(position)];
}
