/*
 * Turns the resource loads of a web page into listed items: streams, direct files, subtitles and
 * images. process starts on the main thread, drops repeats and classifies on a serial queue, then
 * returns to the main thread to ask for cookies; deliver hands those to the downloader, and add
 * lists the item and tells the delegate. _generation ties this path together: each step compares
 * the number taken at the start with the current one, so work begun before pageDidCommit or
 * clearProcessingQueue is dropped. The _seen set belongs to the serial queue, which is why it has
 * no lock.
 */
#include <TavroCore/UGEResourceProcessor.h>

#include <Foundation/ASCII.h>
#include <Foundation/Date.h>
#include <Foundation/DispatchQueue.h>
#include <Foundation/HTTPCookie.h>
#include <Foundation/MainThread.h>
#include <TavroCore/HLSDownloader.h>
#include <TavroCore/HLSPlaylist.h>
#include <TavroCore/HTTPDirectDownloader.h>
#include <TavroCore/QXDownloader.h>
#include <TavroCore/QXPathUtilities.h>
#include <TavroCore/UGECore.h>
#include <TavroCore/UGEResourceProcessorDelegate.h>
#include <WebKit/WKResourceLoadDelegate.h>
#include <WebKit/WKWebsiteDataStore.h>

#include <algorithm>
#include <cstdlib>

using Type = WKResourceLoad::Type;

// What one load turned out to be, with what its downloader is to send.
struct UGEResourceProcessor::Found {
    // Set whenever classify returns a Found; a load that yields no item gives a null Found
    // instead.
    std::shared_ptr<ExtractedItem> item;
};

namespace {

bool isPlaylistExtension(const std::string& extension) {
    return extension == "m3u8" || extension == "m3u";
}

bool isSubtitleType(const std::string& type) {
    return type == "text/vtt" || type == "application/x-subrip" || type == "application/ttml+xml" ||
           type == "text/srt" || type == "application/x-srt";
}

// The whole file's size: a partial answer states it after its range ("bytes 0-99/12345").
std::optional<std::int64_t> fileSize(const HTTPURLResponse& response) {
    // A partial answer's content length covers only its range. For "bytes 0-99/12345" that is 100,
    // while the text after the slash gives 12345.
    if (response.statusCode() == 206) {
        auto range = response.value("Content-Range");
        if (!range)
            return std::nullopt;
        auto slash = range->rfind('/');
        // A "*" after the slash means that the server does not know the full size.
        if (slash == std::string::npos || range->substr(slash + 1) == "*")
            return std::nullopt;
        char* end = nullptr;
        auto total = std::strtoll(range->c_str() + slash + 1, &end, 10);
        // The number must reach the end of the header and be above zero, so an empty or garbled
        // total counts as unknown.
        return end && *end == '\0' && total > 0 ? std::optional<std::int64_t>(total) : std::nullopt;
    }
    auto length = response.expectedContentLength();
    // A negative length stands for an unknown one; zero is kept as a real size.
    return length >= 0 ? std::optional<std::int64_t>(length) : std::nullopt;
}

// Expects the host in lower case, as cookieString passes it. A domain of ".shop.test" fits
// "shop.test" and "cdn.shop.test" but not "myshop.test", because the dot is part of the compared
// ending. Without a leading dot only the same host fits.
bool domainMatches(const HTTPCookie& cookie, const std::string& host) {
    auto domain = platform::asciiLowercased(cookie.domain);
    if (domain.starts_with('.')) {
        auto bare = domain.substr(1);
        return host == bare || (host.size() > domain.size() && host.ends_with(domain));
    }
    return host == domain;
}

bool pathMatches(const std::string& cookiePath, const std::string& path) {
    if (cookiePath.empty() || cookiePath == "/")
        return true;
    if (!path.starts_with(cookiePath))
        return false;
    // A prefix counts only at a segment border: "/video" fits "/video" and "/video/1" but not
    // "/videos". The equal-size test comes first, so the index is within the path when it is
    // reached.
    return path.size() == cookiePath.size() || cookiePath.ends_with('/') || path[cookiePath.size()] == '/';
}

} // namespace

// The base class is constructed before the members, so downloader->url() is read before the
// pointer is moved into _downloader.
UGEResourceProcessor::DownloaderItem::DownloaderItem(std::shared_ptr<QXDownloader> downloader,
                                                     BrowserContext browserContext,
                                                     std::optional<std::string> customTitle)
    : ExtractedItem(downloader->url(), std::move(browserContext)), _downloader(std::move(downloader)),
      _customTitle(std::move(customTitle)) {}

std::string UGEResourceProcessor::DownloaderItem::displayName() const {
    if (_customTitle && !_customTitle->empty())
        return *_customTitle;
    // An address without a file name gives an empty component or "/", and the whole address is
    // shown instead.
    auto name = url().lastPathComponent();
    return name.empty() || name == "/" ? url().absoluteString() : name;
}

// The queue is serial, so loads are checked and classified one at a time, in the order process
// received them.
UGEResourceProcessor::UGEResourceProcessor()
    : _cookieStore(WKWebsiteDataStore::defaultDataStore()->httpCookieStore()),
      _queue(DispatchQueue::makeSerial("UGEResourceProcessor")) {}

UGEResourceProcessor::~UGEResourceProcessor() = default;

std::shared_ptr<UGEResourceProcessorDelegate> UGEResourceProcessor::delegate() const {
    // The delegate is read on the processing queue as well as for list changes, hence the mutex.
    // It is held weakly, so callers must check the result for null.
    std::lock_guard lock(_delegateMutex);
    return _delegate.lock();
}

void UGEResourceProcessor::setDelegate(const std::shared_ptr<UGEResourceProcessorDelegate>& delegate) {
    std::lock_guard lock(_delegateMutex);
    _delegate = delegate;
}

void UGEResourceProcessor::setCookieStore(std::shared_ptr<WKHTTPCookieStore> store) {
    platform::assertMainThread();
    // A null store is ignored and the previous one stays in use.
    if (store)
        _cookieStore = std::move(store);
}

// Builds the value of a Cookie header from the cookies that fit the address, in the order given,
// such as "a=1; b=2". A cookie without an expiry date passes the date test; one that expires
// exactly now does not. The result is nullopt, not an empty string, when none fits.
std::optional<std::string> UGEResourceProcessor::cookieString(const std::vector<HTTPCookie>& cookies,
                                                              const URL& url) {
    auto host = platform::asciiLowercased(url.host().value_or(""));
    // An address without a path asks for the root, so it is matched as "/".
    auto path = url.path().empty() ? std::string("/") : url.path();
    bool secure = url.scheme() == "https";
    auto now = Date::now();
    std::string text;
    for (auto& cookie : cookies) {
        if (!domainMatches(cookie, host) || !pathMatches(cookie.path, path) || (cookie.isSecure && !secure) ||
            (cookie.expiresDate && *cookie.expiresDate <= now))
            continue;
        if (!text.empty())
            text += "; ";
        text += cookie.name + "=" + cookie.value;
    }
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

void UGEResourceProcessor::process(const WKResourceLoad& load, BrowserContext context) {
    platform::assertMainThread();
    if (!load.request.url || !load.response)
        return;
    // Taken here, on the main thread, so that the load belongs to the page that was current when
    // it came in, however long it waits in the queue.
    auto generation = _generation.load();
    _queue->async([weak = weak_from_this(), generation, load, context = std::move(context)] {
        auto self = weak.lock();
        if (!self || generation != self->_generation.load())
            return;
        // The set is emptied by the first load of a new generation and not in pageDidCommit,
        // because only this queue may touch it.
        if (self->_seenGeneration != generation) {
            self->_seen.clear();
            self->_seenGeneration = generation;
        }
        // The address is noted before it is classified, so within one generation a second load of
        // it stops here, whatever the first one came to.
        if (!self->_seen.insert(load.request.url->absoluteString()).second)
            return;
        // This delegate call runs on the processing queue, not on the main thread.
        if (auto delegate = self->delegate())
            delegate->resourceProcessorWillBeProcessing(*self, load.request, *load.response);
        auto found = self->classify(load, context);
        if (!found)
            return;
        // Captures the weak pointer again, so that waiting work does not keep the processor alive.
        DispatchQueue::main().async([weak, generation, found] {
            auto self = weak.lock();
            if (!self || generation != self->_generation.load())
                return;
            // The store's cookies as they are now; its answers come in the order asked.
            self->_cookieStore->getAllCookies([weak, generation, found](std::vector<HTTPCookie> cookies) {
                if (auto self = weak.lock())
                    self->deliver(generation, found, cookies);
            });
        });
    });
}

// Decides the kind of item by a fixed order of tests: playlist, subtitle, media, image. The order
// matters, since a playlist sent with an "audio/" type would otherwise pass as a direct file. It
// runs on the processing queue and changes no member; null means that the load is nothing to list.
std::shared_ptr<UGEResourceProcessor::Found>
UGEResourceProcessor::classify(const WKResourceLoad& load, const BrowserContext& context) const {
    auto& response = *load.response;
    if (load.error || response.statusCode() >= 400 || response.statusCode() < 200)
        return nullptr;
    const URL& url = *load.request.url;
    auto mime = response.mimeType().value_or("");
    auto extension = platform::asciiLowercased(url.pathExtension());
    // The document that made the request is the better referer; the page's address stands in when
    // the load names none.
    auto referer = load.documentURL ? load.documentURL : context.pageURL;
    auto agent = load.request.value("User-Agent");
    // Gives a downloader the referer and user agent of the page's own request. Both downloader
    // kinds below go through it.
    auto made = [&](std::shared_ptr<QXDownloader> downloader) {
        downloader->setRefererURL(referer);
        downloader->setUserAgent(agent);
        return downloader;
    };
    auto found = std::make_shared<Found>();

    // The type or the "#EXTM3U" start is enough alone. The extension counts only when the type is
    // missing or vague, so an error page sent as text/html under an ".m3u8" address is not taken
    // for a playlist.
    bool isPlaylist = HLSDownloader::isPlaylistType(mime) ||
                      (load.body && load.body->starts_with("#EXTM3U")) ||
                      ((mime.empty() || mime == "text/plain" || mime == "application/octet-stream") &&
                       isPlaylistExtension(extension));
    if (isPlaylist) {
        // A playlist whose text is missing or does not parse ends here; it does not go on to the
        // tests for other kinds.
        if (!load.body)
            return nullptr;
        auto parsed = HLSPlaylist::parse(*load.body, response.url());
        if (!parsed.playlist)
            return nullptr;
        std::vector<URL> variants;
        for (auto& variant : parsed.playlist->variants)
            variants.push_back(variant.url);
        // Only a master playlist is a root. Its variant addresses are what add compares with other
        // streams to fold them in.
        bool isRoot = parsed.playlist->kind == HLSPlaylist::Kind::master;
        found->item = std::make_shared<HLSDownloadItem>(
            made(std::make_shared<HLSDownloader>(url, QXDownloadQualities::empty())), context, isRoot,
            std::move(variants));
        return found;
    }
    if (load.type == Type::track || load.type == Type::subtitle || isSubtitleType(mime) ||
        QXSubtitleFormat::withString(extension)) {
        auto format = QXSubtitleFormat::withString(mime);
        // A format found from the type counts only for the known subtitle types; otherwise the
        // extension decides.
        if (!format || !isSubtitleType(mime))
            format = QXSubtitleFormat::withString(extension);
        // Last resort for a load that neither type nor extension explains, such as a page's track
        // sent as plain text.
        if (!format && load.body && load.body->starts_with("WEBVTT"))
            format = QXSubtitleFormat::webVTT();
        // An extension such as "xml" says little: only a track the page named is taken by it.
        if (format &&
            (load.type == Type::track || load.type == Type::subtitle || isSubtitleType(mime) ||
             extension == "vtt" || extension == "srt" || extension == "ttml" || extension == "dfxp")) {
            found->item = std::make_shared<SubtitleItem>(url, context, *format);
            return found;
        }
    }
    bool isMedia =
        mime.starts_with("video/") || mime.starts_with("audio/") ||
        ((mime.empty() || mime == "application/octet-stream" || mime == "application/mp4") &&
         (load.type == Type::media || load.type == Type::mainFrame || QXPathUtilities::isDirectFile(url)));
    // An image load is kept out even when its type is "video/"; it then fails the image test as
    // well and gives no item.
    if (isMedia && load.type != Type::image) {
        auto downloader = made(std::make_shared<HTTPDirectDownloader>(url, QXDownloadQualities::empty()));
        found->item = std::make_shared<DirectDownloadItem>(downloader, context, fileSize(response));
        return found;
    }
    if (mime.starts_with("image/") ||
        ((load.type == Type::image || load.type == Type::icon) && mime.empty())) {
        // The size of a body at hand is exact, so the headers are asked only when there is none.
        auto bytes = load.body ? std::optional<std::int64_t>(static_cast<std::int64_t>(load.body->size()))
                               : fileSize(response);
        found->item = std::make_shared<ImageItem>(url, context, Date::now().timeIntervalSince1970(),
                                                  response.mimeType(), bytes);
        return found;
    }
    return nullptr;
}

void UGEResourceProcessor::deliver(std::uint64_t generation, const std::shared_ptr<Found>& found,
                                   const std::vector<HTTPCookie>& cookies) {
    // Checked once more because the cookies arrive later, and the page may have changed in
    // between.
    if (generation != _generation.load())
        return;
    // Only items with a downloader get cookies; image and subtitle items go straight to add. When
    // no cookie fits, the downloader is given nullopt.
    if (auto item = std::dynamic_pointer_cast<DownloaderItem>(found->item))
        // Sent to the item's own host only, and kept in memory only.
        item->downloader()->setCookies(cookieString(cookies, item->url()));
    add(found->item);
}

// Puts an item into the list of its kind and then tells the delegate. Streams need more care,
// because a master playlist and its variants can arrive in either order and should end as one
// entry when collapsing is on.
void UGEResourceProcessor::add(const std::shared_ptr<ExtractedItem>& item) {
    auto delegate = this->delegate();
    // Read anew for every item, so a changed option affects later items and leaves the listed ones
    // alone.
    bool collapses = UGECore::shared()->options().collapseHLSItems;
    if (auto stream = std::dynamic_pointer_cast<HLSDownloadItem>(item)) {
        // The root is already listed: the variant is kept inside it and never enters
        // _downloaderItems, so the delegate hears nothing about it. Addresses must be equal for a
        // match.
        if (collapses && !stream->isRootPlaylist()) {
            for (auto& listed : _downloaderItems) {
                auto root = std::dynamic_pointer_cast<HLSDownloadItem>(listed);
                if (root && root->isRootPlaylist() &&
                    std::find(root->_variantURLs.begin(), root->_variantURLs.end(), stream->url()) !=
                        root->_variantURLs.end()) {
                    root->_collapsedItems.push_back(stream);
                    return;
                }
            }
        }
        _downloaderItems.push_back(stream);
        if (delegate)
            delegate->resourceProcessorDidAddItem(*this, stream);
        if (!collapses || !stream->isRootPlaylist())
            return;
        // Media playlists listed before their root fold into it now.
        std::vector<std::shared_ptr<HLSDownloadItem>> folded;
        // The new root is itself in the list by now, but the root test keeps it there. With two
        // variants listed and a master naming both, the list shrinks to the master; the delegate
        // gets one added call and then two collapsed calls.
        std::erase_if(_downloaderItems, [&](const std::shared_ptr<DownloaderItem>& listed) {
            auto variant = std::dynamic_pointer_cast<HLSDownloadItem>(listed);
            if (!variant || variant->isRootPlaylist() ||
                std::find(stream->_variantURLs.begin(), stream->_variantURLs.end(), variant->url()) ==
                    stream->_variantURLs.end())
                return false;
            folded.push_back(variant);
            return true;
        });
        // Runs after the erasure, so the delegate never sees a variant both listed and collapsed.
        for (auto& variant : folded) {
            stream->_collapsedItems.push_back(variant);
            if (delegate)
                delegate->resourceProcessorDidCollapseItem(*this, variant);
        }
        return;
    }
    // Of the items with a downloader only direct files get this far; streams have returned above.
    if (auto downloadable = std::dynamic_pointer_cast<DownloaderItem>(item))
        _downloaderItems.push_back(downloadable);
    else if (auto image = std::dynamic_pointer_cast<ImageItem>(item))
        _imageItems.push_back(image);
    else if (auto subtitle = std::dynamic_pointer_cast<SubtitleItem>(item))
        _subtitleItems.push_back(subtitle);
    if (delegate)
        delegate->resourceProcessorDidAddItem(*this, item);
}

namespace {

// Takes the listed ones of `items` out of `list`, in the order given.
template <class Item>
std::vector<std::shared_ptr<UGEResourceProcessor::ExtractedItem>>
takeOut(std::vector<std::shared_ptr<Item>>& list, const std::vector<std::shared_ptr<Item>>& items) {
    std::vector<std::shared_ptr<UGEResourceProcessor::ExtractedItem>> removed;
    // Items are compared by pointer, not by address. One that is not listed, or is given twice, is
    // skipped, so the result holds only what was really taken out.
    for (auto& item : items)
        if (auto it = std::find(list.begin(), list.end(), item); it != list.end()) {
            removed.push_back(*it);
            list.erase(it);
        }
    return removed;
}

} // namespace

void UGEResourceProcessor::tellRemoved(const std::vector<std::shared_ptr<ExtractedItem>>& items) {
    // Called after the lists have changed. When nothing was removed the delegate is not called at
    // all.
    if (items.empty())
        return;
    if (auto delegate = this->delegate())
        delegate->resourceProcessorDidRemoveItems(*this, items);
}

void UGEResourceProcessor::removeFileItems(const std::vector<std::shared_ptr<DownloaderItem>>& items) {
    platform::assertMainThread();
    tellRemoved(takeOut(_downloaderItems, items));
}

void UGEResourceProcessor::removeImageItems(const std::vector<std::shared_ptr<ImageItem>>& items) {
    platform::assertMainThread();
    tellRemoved(takeOut(_imageItems, items));
}

void UGEResourceProcessor::removeSubtitleItem(const std::shared_ptr<SubtitleItem>& item) {
    platform::assertMainThread();
    // The braces make a one-element vector; the item type is deduced from _subtitleItems alone.
    tellRemoved(takeOut(_subtitleItems, {item}));
}

void UGEResourceProcessor::pageDidCommit() {
    platform::assertMainThread();
    // Raised first, so that loads of the previous page still in the queue or waiting for cookies
    // find a different number and stop.
    ++_generation;
    std::vector<std::shared_ptr<ExtractedItem>> removed;
    removed.insert(removed.end(), _downloaderItems.begin(), _downloaderItems.end());
    removed.insert(removed.end(), _imageItems.begin(), _imageItems.end());
    removed.insert(removed.end(), _subtitleItems.begin(), _subtitleItems.end());
    _downloaderItems.clear();
    _imageItems.clear();
    _subtitleItems.clear();
    // The lists are emptied before this single call, so a delegate that reads them finds them
    // empty, while the removed vector keeps the items alive until it returns.
    tellRemoved(removed);
}

void UGEResourceProcessor::clearProcessingQueue() {
    platform::assertMainThread();
    // The queued blocks stay in the queue but return at their first check, and one already
    // classifying is dropped on the main thread. Listed items stay, unlike in pageDidCommit.
    ++_generation;
}
