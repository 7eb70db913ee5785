#pragma once

#include <Foundation/URL.h>
#include <TavroCore/QXSubtitleQuality.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

class DispatchQueue;
class QXDownloader;
class UGEResourceProcessorDelegate;
class WKHTTPCookieStore;
struct HTTPCookie;
struct WKResourceLoad;

// Sorts what a page of the User-Guided Extraction loads into what can be downloaded
// (direct files and HLS streams), images and subtitles: each URL once a page, off the
// main thread, in the order the page loaded them. The lists and their changes belong to
// the main thread; a new page's commit empties them.
class UGEResourceProcessor : public std::enable_shared_from_this<UGEResourceProcessor> {
public:
    // Where an item was found: the page and its title at that moment.
    struct BrowserContext {
        std::optional<URL> pageURL;
        std::optional<std::string> title;
        friend bool operator==(const BrowserContext&, const BrowserContext&) = default;
    };

    // Items are compared by identity.
    class ExtractedItem {
    public:
        virtual ~ExtractedItem() = default;
        const URL& url() const { return _url; }
        const BrowserContext& browserContext() const { return _browserContext; }

    protected:
        ExtractedItem(URL url, BrowserContext browserContext)
            : _url(std::move(url)), _browserContext(std::move(browserContext)) {}

    private:
        URL _url;
        BrowserContext _browserContext;
    };

    // Something to download, with the downloader that the queue takes as it is.
    class DownloaderItem : public ExtractedItem {
    public:
        DownloaderItem(std::shared_ptr<QXDownloader> downloader, BrowserContext browserContext,
                       std::optional<std::string> customTitle);
        const std::shared_ptr<QXDownloader>& downloader() const { return _downloader; }
        // The name the user gave the result; main thread.
        const std::optional<std::string>& customTitle() const { return _customTitle; }
        void setCustomTitle(std::optional<std::string> title) { _customTitle = std::move(title); }
        // The custom title, else the file name of the link, else the link.
        std::string displayName() const;

    private:
        std::shared_ptr<QXDownloader> _downloader;
        std::optional<std::string> _customTitle;
    };

    // A media file the page loaded.
    class DirectDownloadItem : public DownloaderItem {
    public:
        DirectDownloadItem(std::shared_ptr<QXDownloader> downloader, BrowserContext browserContext,
                           std::optional<std::int64_t> size)
            : DownloaderItem(std::move(downloader), std::move(browserContext), std::nullopt), _size(size) {}
        // Of the whole file, as the server told it; none when it did not.
        std::optional<std::int64_t> size() const { return _size; }

    private:
        std::optional<std::int64_t> _size;
    };

    // An HLS playlist: the root (master) playlist of a stream, or one of its media playlists.
    class HLSDownloadItem : public DirectDownloadItem {
    public:
        HLSDownloadItem(std::shared_ptr<QXDownloader> downloader, BrowserContext browserContext,
                        bool isRootPlaylist, std::vector<URL> variantURLs)
            : DirectDownloadItem(std::move(downloader), std::move(browserContext), std::nullopt),
              _isRootPlaylist(isRootPlaylist), _variantURLs(std::move(variantURLs)) {}
        bool isRootPlaylist() const { return _isRootPlaylist; }
        // Of a root playlist: the media playlists it names.
        const std::vector<URL>& variantURLs() const { return _variantURLs; }
        // The media playlists folded into this root while HLS items are collapsed; main thread.
        const std::vector<std::shared_ptr<HLSDownloadItem>>& collapsedItems() const {
            return _collapsedItems;
        }

    private:
        friend class UGEResourceProcessor;
        bool _isRootPlaylist;
        std::vector<URL> _variantURLs;
        std::vector<std::shared_ptr<HLSDownloadItem>> _collapsedItems;
    };

    class ImageItem : public ExtractedItem {
    public:
        ImageItem(URL url, BrowserContext browserContext, double timestamp,
                  std::optional<std::string> mimeType, std::optional<std::int64_t> byteCount)
            : ExtractedItem(std::move(url), std::move(browserContext)), _timestamp(timestamp),
              _mimeType(std::move(mimeType)), _byteCount(byteCount) {}
        // When the page loaded it, in seconds since 1970.
        double timestamp() const { return _timestamp; }
        const std::optional<std::string>& mimeType() const { return _mimeType; }
        std::optional<std::int64_t> byteCount() const { return _byteCount; }

    private:
        double _timestamp;
        std::optional<std::string> _mimeType;
        std::optional<std::int64_t> _byteCount;
    };

    class SubtitleItem : public ExtractedItem {
    public:
        SubtitleItem(URL url, BrowserContext browserContext, QXSubtitleFormat format)
            : ExtractedItem(std::move(url), std::move(browserContext)), _format(std::move(format)) {}
        const QXSubtitleFormat& format() const { return _format; }

    private:
        QXSubtitleFormat _format;
    };

    UGEResourceProcessor();
    ~UGEResourceProcessor();
    UGEResourceProcessor(const UGEResourceProcessor&) = delete;
    UGEResourceProcessor& operator=(const UGEResourceProcessor&) = delete;

    std::shared_ptr<UGEResourceProcessorDelegate> delegate() const;
    void setDelegate(const std::shared_ptr<UGEResourceProcessorDelegate>& delegate);
    // Where the cookies of the downloads come from: the web view's store.
    void setCookieStore(std::shared_ptr<WKHTTPCookieStore> store);

    // Main thread.
    const std::vector<std::shared_ptr<DownloaderItem>>& downloaderItems() const { return _downloaderItems; }
    const std::vector<std::shared_ptr<ImageItem>>& imageItems() const { return _imageItems; }
    const std::vector<std::shared_ptr<SubtitleItem>>& subtitleItems() const { return _subtitleItems; }
    // Each removal tells the delegate which of the items were listed.
    void removeFileItems(const std::vector<std::shared_ptr<DownloaderItem>>& items);
    void removeImageItems(const std::vector<std::shared_ptr<ImageItem>>& items);
    void removeSubtitleItem(const std::shared_ptr<SubtitleItem>& item);

    // Fed by the web view, on the main thread. A new page's commit removes every item of the
    // page before; nothing of that page is listed after it.
    void pageDidCommit();
    void process(const WKResourceLoad& load, BrowserContext context);
    // Drops what is waiting to be classified.
    void clearProcessingQueue();

    // The cookie header a browser would send with a request to `url` from these cookies.
    static std::optional<std::string> cookieString(const std::vector<HTTPCookie>& cookies, const URL& url);

private:
    struct Found;
    // On the processor's thread.
    std::shared_ptr<Found> classify(const WKResourceLoad& load, const BrowserContext& context) const;
    void deliver(std::uint64_t generation, const std::shared_ptr<Found>& found,
                 const std::vector<HTTPCookie>& cookies);
    void add(const std::shared_ptr<ExtractedItem>& item);
    void tellRemoved(const std::vector<std::shared_ptr<ExtractedItem>>& items);

    mutable std::mutex _delegateMutex;
    std::weak_ptr<UGEResourceProcessorDelegate> _delegate;
    std::shared_ptr<WKHTTPCookieStore> _cookieStore;
    std::shared_ptr<DispatchQueue> _queue;
    // Work of an older generation is dropped; a commit or a clearing starts a new one.
    std::atomic<std::uint64_t> _generation = 1;
    // The processor's thread only: the URLs of the generation already looked at.
    std::uint64_t _seenGeneration = 0;
    std::unordered_set<std::string> _seen;

    std::vector<std::shared_ptr<DownloaderItem>> _downloaderItems;
    std::vector<std::shared_ptr<ImageItem>> _imageItems;
    std::vector<std::shared_ptr<SubtitleItem>> _subtitleItems;
};
