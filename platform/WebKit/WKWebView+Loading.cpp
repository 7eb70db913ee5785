/*
 * Takes a web view's navigation from the request to the finished page. A PageLoad carries the
 * state: navigate queues it in _deciding, an allowed policy moves it to _load as provisional, the
 * main frame's answer commits it, and end closes it with a finish or a failure. Once committed,
 * the main document is scanned and what it names is requested; frames and playlists found there
 * can add more loads. The page finishes when its count of pending work falls to zero. Delegates
 * and late completions can arrive after a newer navigation, so steps check again that their load
 * is still current.
 */
#include <WebKit/WKWebView.h>

#include <Foundation/ASCII.h>
#include <Foundation/DispatchQueue.h>
#include <Foundation/MainThread.h>
#include <Foundation/Timer.h>
#include <Foundation/URLError.h>
#include <WebKit/PageResources.h>
#include <WebKit/WebNetworkSession.h>

#include <algorithm>
#include <unordered_set>

using platform::PageResources;
using platform::WebNetworkSession;
using Type = WKResourceLoad::Type;

// One load of a page: the main frame, a frame, or what a document named.
struct WKWebView::Subresource {
    // The address as it was asked for; after redirects the answer's own address can differ.
    URL url;
    Type type = Type::mainFrame;
    int depth = 0;                  // of the document that named it; the main frame's is 0
    std::optional<URL> documentURL; // that document
    // Keeps a variant from being read as a playlist in its turn, so following a master stops after
    // one step.
    bool isVariant = false;         // the first variant of an HLS master
};

struct WKWebView::Completion {
    Subresource resource;
    WebNetworkSession::Result result;
};

// One navigation and, once it committed, every load of its page.
struct WKWebView::PageLoad {
    explicit PageLoad(URL start) : url(std::move(start)) {}

    // Moves forward only. A load whose action is refused stays in deciding and never becomes
    // _load; end sets ended whether the page finished, failed or was stopped.
    enum class Phase { deciding, provisional, committed, ended };

    std::shared_ptr<WKNavigation> navigation = std::make_shared<WKNavigation>();
    // Ties the network loads of this page together, so that end and the destructor can cancel them
    // with one call.
    WebNetworkSession::Group group = WebNetworkSession::makeGroup();
    WKNavigationAction action;
    URL url; // where it is, after redirects
    Phase phase = Phase::deciding;
    // Used by commit only while it is still inside the list; otherwise the navigation is recorded
    // as a new or replacing item.
    std::optional<int> historyIndex; // of the item it goes back or forward to, or reloads
    bool replacesHistory = false;
    std::optional<URL> referrer;
    std::string userAgent;
    std::optional<HTTPURLResponse> response; // the main frame's, once its policy allowed it
    bool isMediaPage = false;
    std::optional<Completion> early; // the main frame's end, come before its policy was answered
    // Raised before each piece of work starts and lowered after any follow-up work has been
    // counted. Reaching zero early would finish the page too soon.
    std::size_t pending = 0;         // loads and readings under way
    // Both leave out the main frame and serve the progress value; total also enforces the limit on
    // subresources.
    std::size_t total = 0, finished = 0;
    // Addresses already asked for by this page, so that an image named twice loads once. Commit
    // adds the page's own address, so a frame that names the page does not load it again.
    std::unordered_set<std::string> requested;
    // Taken from the main document alone, and acted on once the page has finished.
    std::optional<PageResources::Refresh> refresh;
};

namespace {

// An answer without a type counts as HTML, so it is shown and scanned as a document.
bool isHTMLType(const std::optional<std::string>& type) {
    return !type || *type == "text/html" || *type == "application/xhtml+xml";
}

bool isPlaylistType(const std::string& type) {
    return type == "application/vnd.apple.mpegurl" || type == "application/x-mpegurl" ||
           type == "audio/mpegurl" || type == "audio/x-mpegurl" || type == "application/dash+xml";
}

bool isSubtitleType(const std::string& type) {
    return type == "text/vtt" || type == "application/x-subrip" || type == "application/ttml+xml";
}

// Playlist types are excluded because some share the audio prefix: audio/mpegurl would otherwise
// be taken for a media file and cut off after its first bytes.
bool isMediaType(const std::string& type) {
    return (type.starts_with("video/") || type.starts_with("audio/") || type == "application/octet-stream" ||
            type == "application/mp4") &&
           !isPlaylistType(type);
}

// How much of an answer a page reads: media files only as far as their metadata, what
// it shows or parses whole (within its cap).
WebNetworkSession::BodyPolicy bodyPolicy(Type type, const URL& url, const HTTPURLResponse& response) {
    using Policy = WebNetworkSession::BodyPolicy;
    // The declared type is judged first, whatever the page asked for: a playlist named by a video
    // element is still read whole, and an MP4 file named as a preload is not.
    auto& mime = response.mimeType();
    if (mime && (isPlaylistType(*mime) || isSubtitleType(*mime)))
        return Policy::whole;
    if (mime && isMediaType(*mime))
        return Policy::firstBytes;
    // Without a type, the address is the only hint that this is a media file.
    if (!mime && PageResources::referencedKind(url) == PageResources::Kind::media)
        return Policy::firstBytes;
    // Something asked for as media stays limited even under an unexpected type, except text, such
    // as an HTML error page, which is read whole.
    if (type == Type::media && !(mime && mime->starts_with("text/")))
        return Policy::firstBytes;
    return Policy::whole;
}

std::string acceptFor(Type type) {
    switch (type) {
    case Type::mainFrame:
    case Type::frame:
        return "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
    case Type::image:
    case Type::icon:
        return "image/webp,image/avif,image/png,image/svg+xml,image/*;q=0.8,*/*;q=0.5";
    case Type::stylesheet:
        return "text/css,*/*;q=0.1";
    default:
        return "*/*";
    }
}

// Video, audio and other media whose address points to a playlist become playlist loads. This
// matters in requestResource, which asks for a range only for the media type.
Type typeFor(PageResources::Kind kind, const URL& url) {
    using Kind = PageResources::Kind;
    switch (kind) {
    case Kind::image:
    case Kind::poster:
        return Type::image;
    case Kind::video:
    case Kind::audio:
    case Kind::media:
        return PageResources::referencedKind(url) == Kind::playlist ? Type::playlist : Type::media;
    case Kind::track:
        return Type::track;
    case Kind::frame:
        return Type::frame;
    case Kind::stylesheet:
        return Type::stylesheet;
    case Kind::icon:
        return Type::icon;
    case Kind::preload:
        return Type::preload;
    case Kind::playlist:
        return Type::playlist;
    case Kind::subtitle:
        return Type::subtitle;
    }
    return Type::preload;
}

// What a request tells of the document that made it, as browsers do by default: the
// whole address within the site, its origin to another site, nothing from https to http.
std::optional<URL> referrer(const URL& document, const URL& target) {
    // A document such as about:blank has no web address to tell.
    if (document.scheme() != "http" && document.scheme() != "https")
        return std::nullopt;
    if (document.scheme() == "https" && target.scheme() == "http")
        return std::nullopt;
    auto documentOrigin = WebNetworkSession::origin(document);
    // The fragment is cut off: a document at /p?q=1#top is told as /p?q=1 within its origin, and
    // as the bare origin with a slash to another one. Without a fragment, find gives npos and the
    // whole text is kept.
    if (documentOrigin == WebNetworkSession::origin(target)) {
        auto text = document.absoluteString();
        return URL::fromString(text.substr(0, text.find('#')));
    }
    return URL::fromString(documentOrigin + "/");
}

// Compares the whole address without regard to case; an address with anything after it, such as a
// fragment, does not match.
bool isAboutBlank(const URL& url) {
    return platform::equalsIgnoringASCIICase(url.absoluteString(), "about:blank");
}

// The first variant of an HLS master playlist.
std::optional<URL> firstVariant(std::string_view playlist, const URL& base) {
    // Stays set across blank lines and further tags until an address line comes. For the lines
    // #EXTM3U, #EXT-X-STREAM-INF:BANDWIDTH=1 and low.m3u8, the third is resolved against the base
    // and returned.
    bool afterStreamInfo = false;
    std::size_t p = 0;
    while (p < playlist.size()) {
        auto end = playlist.find('\n', p);
        auto line = platform::asciiTrimmed(playlist.substr(p, end == std::string_view::npos ? end : end - p));
        // A last line without a line break moves p to the end, which ends the loop after that line
        // has been read.
        p = end == std::string_view::npos ? playlist.size() : end + 1;
        if (line.starts_with("#EXT-X-STREAM-INF"))
            afterStreamInfo = true;
        else if (afterStreamInfo && !line.empty() && !line.starts_with('#'))
            return PageResources::resolvedLink(line, base);
    }
    return std::nullopt;
}

// A decision handler that counts only its first answer.
template <typename Policy> std::function<void(Policy)> once(std::function<void(Policy)> handler) {
    // The flag is shared because copies of a std::function must count as one handler. It is set
    // before the handler runs, so an answer given from inside that call is ignored too.
    auto answered = std::make_shared<bool>(false);
    return [answered, handler = std::move(handler)](Policy policy) {
        if (*answered)
            return;
        *answered = true;
        handler(policy);
    };
}

} // namespace

// Stops the timer and the network without telling a delegate. A load that has ended needs no
// cancelling, since end already did it.
WKWebView::~WKWebView() {
    if (_refreshTimer)
        _refreshTimer->invalidate();
    if (_load && _load->phase != PageLoad::Phase::ended)
        WebNetworkSession::shared().cancel(_load->group);
}

// Needs a request with a URL, which is dereferenced at once. The decision is put off to the main
// queue, so the caller holds the returned navigation before a delegate hears of it. The page now
// shown keeps loading until the new one is allowed.
std::shared_ptr<WKNavigation> WKWebView::navigate(URLRequest request, WKNavigationType type,
                                                  std::optional<int> historyIndex, bool replacesHistory) {
    auto load = std::make_shared<PageLoad>(*request.url);
    WKFrameInfo source{true, _committedURL ? URLRequest(*_committedURL) : URLRequest()};
    // Source and target are the same main frame, since the navigation stays in this view.
    load->action = {request, type, source, source};
    load->historyIndex = historyIndex;
    load->replacesHistory = replacesHistory;
    load->userAgent = effectiveUserAgent();
    // Only a followed link tells where it came from; reloads, history moves and refreshes send no
    // referrer.
    if (type == WKNavigationType::linkActivated && _committedURL)
        load->referrer = referrer(*_committedURL, load->url);
    // Replaces an earlier navigation still waiting for its policy; decideAction and its handler
    // then find another load here and drop the older one.
    _deciding = load;
    DispatchQueue::main().async([weak = weakAs<WKWebView>(), load] {
        if (auto self = weak.lock())
            self->decideAction(load);
    });
    return load->navigation;
}

// Asks the navigation policy with no target frame, then lets the UI delegate supply the web view
// that loads the request. This view's own load and _deciding are untouched. Without a UI delegate,
// or when it answers none, nothing opens.
void WKWebView::openInNewWindow(URLRequest request) {
    WKFrameInfo source{true, _committedURL ? URLRequest(*_committedURL) : URLRequest()};
    WKNavigationAction action{std::move(request), WKNavigationType::linkActivated, source, std::nullopt};
    DispatchQueue::main().async([weak = weakAs<WKWebView>(), action] {
        auto self = weak.lock();
        if (!self)
            return;
        // Answering only once also means that one link cannot open two windows.
        auto decide = once<WKNavigationActionPolicy>([weak, action](WKNavigationActionPolicy policy) {
            auto self = weak.lock();
            auto delegate = self ? self->UIDelegate() : nullptr;
            if (!delegate || policy != WKNavigationActionPolicy::allow)
                return;
            if (auto made =
                    delegate->webViewCreateWebView(*self, self->_configuration, action, WKWindowFeatures{}))
                made->load(action.request);
        });
        if (auto delegate = self->navigationDelegate())
            delegate->webViewDecidePolicyForNavigationAction(*self, action, decide);
        else
            decide(WKNavigationActionPolicy::allow);
    });
}

void WKWebView::decideAction(const std::shared_ptr<PageLoad>& load) {
    if (_deciding != load)
        return;
    auto decide =
        once<WKNavigationActionPolicy>([weak = weakAs<WKWebView>(), load](WKNavigationActionPolicy policy) {
            auto self = weak.lock();
            // The answer may come much later, when a newer navigation has taken over.
            if (!self || self->_deciding != load)
                return;
            // Cleared before the load starts, because delegates called from there may navigate
            // again, and clearing afterwards would lose that new navigation. On a refusal nothing
            // more happens: the current page stays and no failure is reported.
            self->_deciding.reset();
            if (policy == WKNavigationActionPolicy::allow)
                self->startProvisional(load);
        });
    if (auto delegate = navigationDelegate())
        delegate->webViewDecidePolicyForNavigationAction(*this, load->action, decide);
    else
        decide(WKNavigationActionPolicy::allow);
}

void WKWebView::startProvisional(const std::shared_ptr<PageLoad>& load) {
    // A refresh still waiting from the old page must not fire over the new one.
    if (_refreshTimer) {
        _refreshTimer->invalidate();
        _refreshTimer.reset();
    }
    // Must come before _load is replaced, so that the old navigation is the one reported as
    // cancelled.
    stopCurrent();
    _load = load;
    load->phase = PageLoad::Phase::provisional;
    setLoading(true);
    setProgress(0.1);
    setURL(load->url);
    if (auto delegate = navigationDelegate())
        delegate->webViewDidStartProvisionalNavigation(*this, load->navigation);
    // The delegate may have stopped or replaced this navigation during the call.
    if (!isCurrent(load) || load->phase != PageLoad::Phase::provisional)
        return;
    auto scheme = load->url.scheme();
    // Needs no network and asks no response policy. Nothing is pending after the commit, so it
    // finishes at once.
    if (isAboutBlank(load->url)) {
        load->response = HTTPURLResponse(load->url, 200, {{"Content-Type", "text/html"}});
        commit(load);
        finishIfDone(load);
    } else if (scheme == "http" || scheme == "https") {
        requestResource(load, Subresource{load->url, Type::mainFrame, 0, std::nullopt, false});
    } else {
        // The phase is provisional here, so this is reported as a provisional failure and the
        // shown address goes back to the committed one.
        end(load, URLError::make(URLError::unsupportedURL,
                                 scheme == "about"
                                     ? "The address “" + load->url.absoluteString() + "” is not supported."
                                     : "The URL scheme “" + scheme + "” is not supported."));
    }
}

// Does nothing once a load has ended, so a finished navigation is not failed afterwards.
void WKWebView::stopCurrent() {
    if (!_load || _load->phase == PageLoad::Phase::ended)
        return;
    end(_load, URLError::make(URLError::cancelled, "The navigation was cancelled."));
}

void WKWebView::end(const std::shared_ptr<PageLoad>& load, const std::optional<NSError>& error) {
    // The old phase is kept to choose between the two failure callbacks. The load is marked ended
    // before observers and delegates run, so that a stop made from one of them does not end it a
    // second time.
    auto phase = load->phase;
    load->phase = PageLoad::Phase::ended;
    WebNetworkSession::shared().cancel(load->group);
    if (error && phase == PageLoad::Phase::provisional)
        setURL(_committedURL);
    setProgress(1.0);
    setLoading(false);
    auto delegate = navigationDelegate();
    // Only a page that finished gets its refresh; a failed or stopped one does not.
    if (!error) {
        scheduleRefresh(load);
        if (delegate)
            delegate->webViewDidFinish(*this, load->navigation);
    } else if (delegate && phase == PageLoad::Phase::provisional) {
        delegate->webViewDidFailProvisionalNavigation(*this, load->navigation, *error);
    } else if (delegate) {
        delegate->webViewDidFail(*this, load->navigation, *error);
    }
}

void WKWebView::mainFrameRedirected(const std::shared_ptr<PageLoad>& load, const URL& to) {
    if (!isCurrent(load) || load->phase != PageLoad::Phase::provisional)
        return;
    // Commit records this address as the page's own, while the history item also receives the one
    // first requested.
    load->url = to;
    setURL(to);
    if (auto delegate = navigationDelegate())
        delegate->webViewDidReceiveServerRedirectForProvisionalNavigation(*this, load->navigation);
}

void WKWebView::mainFrameResponded(const std::shared_ptr<PageLoad>& load, const HTTPURLResponse& response) {
    if (!isCurrent(load) || load->phase != PageLoad::Phase::provisional)
        return;
    // Anything that is not HTML is offered as a media page, which is not scanned as a document.
    bool canShow = isHTMLType(response.mimeType());
    auto decide = once<WKNavigationResponsePolicy>([weak = weakAs<WKWebView>(), load, response,
                                                    canShow](WKNavigationResponsePolicy policy) {
        auto self = weak.lock();
        if (!self || !self->isCurrent(load) || load->phase != PageLoad::Phase::provisional)
            return;
        // A refusal ends the navigation as a provisional failure with code 102, and cancelling the
        // group stops the rest of the body.
        if (policy != WKNavigationResponsePolicy::allow) {
            self->end(load, NSError(WKError::webKitErrorDomain, WKError::frameLoadInterruptedByPolicyChange,
                                    "Frame load interrupted"));
            return;
        }
        load->response = response;
        load->isMediaPage = !canShow;
        self->commit(load);
    });
    if (auto delegate = navigationDelegate())
        delegate->webViewDecidePolicyForNavigationResponse(
            *this, WKNavigationResponse{response, true, canShow}, decide);
    else
        decide(WKNavigationResponsePolicy::allow);
}

void WKWebView::commit(const std::shared_ptr<PageLoad>& load) {
    load->phase = PageLoad::Phase::committed;
    // Read before the list changes, so that observers are notified only of a real change.
    bool couldGoBack = canGoBack(), couldGoForward = canGoForward();
    auto& items = _backForwardList._items;
    auto& current = _backForwardList._current;
    auto item = std::make_shared<WKBackForwardListItem>(*load->action.request.url, load->url);
    // A history move or reload reuses its item, a replacing load swaps the current one, and any
    // other drops the items ahead and appends. With three items and current at 0, a new page cuts
    // the list to one, then makes it two with current at 1. With current at -1 the list is emptied
    // first and current becomes 0.
    if (load->historyIndex && *load->historyIndex < static_cast<int>(items.size())) {
        current = *load->historyIndex;
        items[static_cast<std::size_t>(current)]->_url = load->url;
        // The title set below must go to the item kept in the list, not to the new one made above.
        item = items[static_cast<std::size_t>(current)];
    } else if (load->replacesHistory && current >= 0) {
        items[static_cast<std::size_t>(current)] = item;
    } else {
        items.resize(static_cast<std::size_t>(current + 1));
        items.push_back(item);
        current = static_cast<int>(items.size()) - 1;
    }
    _committedURL = load->url;
    load->requested.insert(load->url.absoluteString());
    _links.clear();
    std::optional<std::string> title;
    // A media page has no document to give a title, so the file name serves; an HTML page has none
    // until readDocument sets it.
    if (load->isMediaPage)
        title = load->url.lastPathComponent();
    item->_title = title;
    setTitle(title);
    setURL(load->url);
    setProgress(std::max(_estimatedProgress, 0.3));
    if (couldGoBack != canGoBack())
        notify(KeyPath::canGoBack);
    if (couldGoForward != canGoForward())
        notify(KeyPath::canGoForward);
    if (auto delegate = navigationDelegate())
        delegate->webViewDidCommit(*this, load->navigation);
    // The main frame's body may have ended while its policy was being asked. It is handled only
    // now, after the delegate has heard of the commit, and only if that call left the load in
    // place.
    if (!isCurrent(load) || load->phase != PageLoad::Phase::committed || !load->early)
        return;
    auto early = std::move(*load->early);
    load->early.reset();
    resourceCompleted(load, early);
}

void WKWebView::requestResource(const std::shared_ptr<PageLoad>& load, const Subresource& resource) {
    bool isDocument = resource.type == Type::mainFrame || resource.type == Type::frame;
    // The main frame is exempt from both the limit and the check for repeats. The limit is tested
    // first, so an address turned away by it is not noted as requested.
    if (resource.type != Type::mainFrame) {
        if (load->total >= maximumNumberOfSubresources ||
            !load->requested.insert(resource.url.absoluteString()).second)
            return;
        ++load->total;
    }
    // Balanced by resourceCompleted when the load ends, whether well or badly.
    ++load->pending;
    WebNetworkSession::Request request{.url = resource.url,
                                       .userAgent = load->userAgent,
                                       .referrer = std::nullopt,
                                       .accept = acceptFor(resource.type),
                                       .asksRange = resource.type == Type::media,
                                       .bodyPolicy = {},
                                       .maximumBodySize =
                                           isDocument ? maximumDocumentSize : maximumResourceSize,
                                       .firstBytes = mediaFirstBytes};
    if (resource.type == Type::mainFrame)
        request.referrer = load->referrer;
    else if (resource.documentURL)
        request.referrer = referrer(*resource.documentURL, resource.url);
    request.bodyPolicy = [type = resource.type, url = resource.url](const HTTPURLResponse& response) {
        return bodyPolicy(type, url, response);
    };

    auto weak = weakAs<WKWebView>();
    // Brings the session's callbacks to the main thread and drops them if the view is gone or
    // shows another load by the time they run. The weak reference keeps a download from holding
    // the view alive.
    auto onMain = [weak, load](auto work) {
        DispatchQueue::main().async([weak, load, work = std::move(work)]() mutable {
            if (auto self = weak.lock(); self && self->isCurrent(load))
                work(*self);
        });
    };
    WebNetworkSession::Callbacks callbacks;
    // Redirects and response policies concern only the navigation itself; other resources report
    // just their end.
    if (resource.type == Type::mainFrame) {
        callbacks.redirected = [onMain, load](const HTTPURLResponse&, const URL& to) {
            onMain([load, to](WKWebView& self) { self.mainFrameRedirected(load, to); });
        };
        callbacks.responded = [onMain, load](const HTTPURLResponse& response) {
            onMain([load, response](WKWebView& self) { self.mainFrameResponded(load, response); });
        };
    }
    callbacks.completed = [onMain, load, resource](WebNetworkSession::Result result) {
        onMain([load, completion = Completion{resource, std::move(result)}](WKWebView& self) {
            self.resourceCompleted(load, completion);
        });
    };
    WebNetworkSession::shared().start(load->group, std::move(request), std::move(callbacks));
}

void WKWebView::resourceCompleted(const std::shared_ptr<PageLoad>& load, const Completion& completion) {
    auto& resource = completion.resource;
    auto& result = completion.result;
    bool isMainFrame = resource.type == Type::mainFrame;
    if (isMainFrame && load->phase == PageLoad::Phase::provisional) {
        // With an answer in, the response's policy is being asked; the rest waits for it.
        if (result.response) {
            // Pending is left as it is, since commit passes this same completion in again.
            load->early = completion;
            return;
        }
    } else if (load->phase != PageLoad::Phase::committed) {
        return;
    }
    WKResourceLoad report{result.request,       resource.type, result.response,     std::nullopt,
                          result.bytesReceived, result.error,  resource.documentURL};
    // A body cut short, as with media files, is left out of the report.
    if (result.isWhole && result.response)
        report.body = result.body;
    if (auto delegate = resourceLoadDelegate())
        delegate->webViewDidCompleteResourceLoad(*this, report);
    if (!isCurrent(load))
        return;
    // A main frame that fails takes the navigation with it, before or after the commit. Failures
    // of other resources are reported and counted, and the page goes on.
    if (isMainFrame && (result.error || load->phase == PageLoad::Phase::provisional)) {
        end(load, result.error.value_or(
                      URLError::make(URLError::badServerResponse, "The server’s answer could not be read.")));
        return;
    }
    if (result.response && !result.error && !result.body.empty()) {
        auto& mime = result.response->mimeType();
        // A main frame shown as a media page is not a document, but it can still be read as a
        // playlist below.
        bool isDocument = isMainFrame ? !load->isMediaPage : resource.type == Type::frame;
        if (isDocument && isHTMLType(mime))
            readDocument(load, completion);
        else if (!resource.isVariant &&
                 ((mime && isPlaylistType(*mime)) || result.body.starts_with("#EXTM3U") ||
                  PageResources::referencedKind(result.response->url()) == PageResources::Kind::playlist))
            readPlaylist(load, completion);
    }
    // Lowered only after readDocument or readPlaylist has counted its own work; the other order
    // could bring the count to zero with work still to come.
    --load->pending;
    if (!isMainFrame) {
        ++load->finished;
        // With 3 of 6 loads finished this gives 0.5 + 0.45 × 0.5 = 0.725. Total can grow when a
        // frame names more, so the maximum keeps progress from falling. It stops at 0.95, leaving
        // 1.0 to end.
        setProgress(std::max(_estimatedProgress, 0.5 + 0.45 * static_cast<double>(load->finished) /
                                                           static_cast<double>(load->total)));
    }
    finishIfDone(load);
}

void WKWebView::readDocument(const std::shared_ptr<PageLoad>& load, const Completion& completion) {
    ++load->pending;
    auto& response = *completion.result.response;
    // A resource carries the depth of the document that named it, so a frame named by the main
    // document (0) is itself a document at depth 1.
    int depth = completion.resource.type == Type::mainFrame ? 0 : completion.resource.depth + 1;
    // Scanning runs off the main thread, on a copy of the body; its results are applied back on
    // the main thread.
    DispatchQueue::global().async([weak = weakAs<WKWebView>(), load, body = completion.result.body,
                                   charset = response.textEncodingName(), url = response.url(), depth] {
        PageResources::Options options;
        options.maximumBytes = maximumDocumentSize;
        options.maximumResources = maximumNumberOfSubresources;
        options.findsLinks = depth == 0;
        // Frames are not collected where they would lie too deep: with a maximum of 2, documents
        // at depths 0 and 1 may name frames and one at depth 2 may not.
        if (depth + 1 > maximumFrameDepth)
            options.kinds &= ~PageResources::bit(PageResources::Kind::frame);
        auto page = std::make_shared<PageResources>(PageResources::scan(body, charset, url, options));
        DispatchQueue::main().async([weak, load, page, depth, url] {
            auto self = weak.lock();
            if (!self || !self->isCurrent(load) || load->phase != PageLoad::Phase::committed)
                return;
            // Links, title and refresh belong to the page as a whole, so frames do not touch them.
            if (depth == 0) {
                for (auto& link : page->links)
                    self->_links.push_back({link.url, link.target});
                if (auto item = self->_backForwardList.currentItem())
                    item->_title = page->title;
                self->setTitle(page->title);
                load->refresh = page->refresh;
            }
            for (auto& found : page->resources)
                self->requestResource(
                    load, Subresource{found.url, typeFor(found.kind, found.url), depth, url, false});
            // Comes after the requests above, which raise the count themselves; lowering it first
            // could finish the page without its resources.
            --load->pending;
            self->setProgress(std::max(self->_estimatedProgress, 0.5));
            self->finishIfDone(load);
        });
    });
}

void WKWebView::readPlaylist(const std::shared_ptr<PageLoad>& load, const Completion& completion) {
    auto& resource = completion.resource;
    auto& url = completion.result.response->url();
    // Only a master playlist has this tag, so a plain media playlist or a DASH one leads to no
    // further load.
    if (completion.result.body.find("#EXT-X-STREAM-INF") == std::string::npos)
        return;
    if (auto variant = firstVariant(completion.result.body, url)) {
        // The variant is attributed to the document that named the master, or to the page itself
        // when the master is the main frame; its referrer is worked out from that address.
        auto document =
            resource.type == Type::mainFrame ? std::optional<URL>(load->url) : resource.documentURL;
        requestResource(load, Subresource{*variant, Type::playlist, resource.depth, document, true});
    }
}

// Called wherever pending may have reached zero; the phase check keeps an ended load from
// finishing again.
void WKWebView::finishIfDone(const std::shared_ptr<PageLoad>& load) {
    if (isCurrent(load) && load->phase == PageLoad::Phase::committed && load->pending == 0)
        end(load, std::nullopt);
}

void WKWebView::scheduleRefresh(const std::shared_ptr<PageLoad>& load) {
    if (!load->refresh)
        return;
    // A refresh without an address reloads the page itself. A delay of 0 to another page replaces
    // the history item, while a delay of 5 adds a new one.
    auto target = load->refresh->url.value_or(load->url);
    auto delay = load->refresh->delay;
    // A quick refresh, or one to the page itself, takes the page's place in the history.
    bool replaces = delay <= 1 || target == load->url;
    _refreshTimer =
        Timer::scheduledTimer(delay, false, [weak = weakAs<WKWebView>(), load, target, replaces](Timer&) {
            auto self = weak.lock();
            // _load still points to the page after it has ended, so a difference here means
            // another navigation has started since.
            if (!self || self->_load != load)
                return;
            self->_refreshTimer.reset();
            self->navigate(URLRequest(target), WKNavigationType::other, std::nullopt, replaces);
        });
}
