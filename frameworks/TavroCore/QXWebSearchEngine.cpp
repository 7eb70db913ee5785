/*
 * Reads the list of search engines and runs a search on one of them. Each entry of the list
 * becomes an engine, which is kept only if its template passes a trial fill. A search fills the
 * template, fetches that one page, parses its links and keeps those a downloader class takes.
 * Preview images are requested once the results are built, and each is announced by a
 * notification. The engine must be owned by a shared_ptr before a search, because the results
 * refer back to it.
 */
#include <TavroCore/QXWebSearchEngine.h>

#include <AppKit/NSImage.h>
#include <Foundation/Data.h>
#include <Foundation/FileManager.h>
#include <Foundation/JSON.h>
#include <Foundation/NotificationCenter.h>
#include <QXCore/QXLog.h>
#include <TavroCore/QXDownloader.h>
#include <TavroCore/QXEngineNotifications.h>
#include <TavroCore/QXHTTPFetch.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <TavroCore/QXPreviewImages.h>
#include <TavroCore/QXSearchResult.h>
#include <TavroCore/QXSearchResultsPage.h>

#include <fstream>
#include <sstream>

namespace {

constexpr std::string_view placeholder = "%@";
constexpr std::size_t maximumListSize = 1024 * 1024;

// The placeholder is looked for first, since a template without it could pass the trial fill with
// "x" and then give the same link for every text.
bool isUsableTemplate(const QXWebSearchEngine& engine) {
    if (engine.searchURLTemplate().find(placeholder) == std::string::npos)
        return false;
    auto url = engine.searchURL("x");
    return url && (url->scheme() == "http" || url->scheme() == "https") && url->host();
}

std::optional<std::string> readSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // One byte more than the limit is asked for: a file of exactly 1 MiB is accepted, and a longer
    // one is recognised without reading the rest.
    std::string text(maximumListSize + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A shorter file ends the read early, which is normal here, so the byte count decides and not
    // the stream's state.
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > maximumListSize)
        return std::nullopt;
    return text;
}

} // namespace

QXWebSearchEngine::QXWebSearchEngine(std::string identifier, std::string name, std::string searchURLTemplate)
    : QXSearchEngine(std::move(identifier), std::move(name)), _template(std::move(searchURLTemplate)) {}

std::vector<std::shared_ptr<QXWebSearchEngine>> QXWebSearchEngine::enginesListedIn(const std::string& path) {
    std::vector<std::shared_ptr<QXWebSearchEngine>> engines;
    auto text = readSmallFile(path);
    if (!text)
        return engines;
    JSON list;
    try {
        list = JSONSerialization::jsonObject(Data(text->begin(), text->end()));
    } catch (const NSError& error) {
        QXLog("The list of search engines {} is damaged: {}", path, error.localizedDescription());
        return engines;
    }
    if (!list.is_array()) {
        QXLog("The list of search engines {} is no list", path);
        return engines;
    }
    for (const auto& entry : list) {
        // An entry that is no object, or a key that is missing or no string, gives an empty text,
        // so one bad entry is dropped below without ending the loop.
        auto field = [&](const char* key) -> std::string {
            if (!entry.is_object() || !entry.contains(key) || !entry[key].is_string())
                return {};
            return entry[key].get<std::string>();
        };
        auto identifier = field("identifier"), name = field("name"), searchURL = field("searchURL");
        auto engine = std::make_shared<QXWebSearchEngine>(identifier, name, searchURL);
        if (identifier.empty() || name.empty() || !isUsableTemplate(*engine)) {
            QXLog("A search engine of {} is left out: it needs an identifier, a name and an http(s) "
                  "searchURL with %@",
                  path);
            continue;
        }
        engines.push_back(std::move(engine));
    }
    return engines;
}

std::optional<URL> QXWebSearchEngine::searchURL(const std::string& text) const {
    // Only unreserved characters stay, so that the text cannot end the query or add to it.
    auto encoded = URL::percentEncode(text, "-._~");
    std::string link;
    std::size_t from = 0;
    // The search goes on behind each placeholder of the template, never in the inserted text. With
    // "a b" as the text, "q=%@&r=%@" becomes "q=a%20b&r=a%20b".
    for (auto at = _template.find(placeholder); at != std::string::npos;
         at = _template.find(placeholder, from)) {
        link.append(_template, from, at - from);
        link += encoded;
        from = at + placeholder.size();
    }
    link.append(_template, from);
    return URL::fromString(link);
}

std::vector<std::shared_ptr<QXSearchResult>> QXWebSearchEngine::search(const std::string& text) {
    std::vector<std::shared_ptr<QXSearchResult>> results;
    auto url = searchURL(text);
    if (!url) {
        QXLog("Search engine {} has no usable link for the search", name());
        return results;
    }
    QXHTTPFetch::Options options;
    options.maximumBytes = maximumPageSize;
    options.truncates = false;
    options.timeout = timeout;
    options.protocols = "http,https";
    options.proxy = QXPreferencesTavroCore::proxy();
    // The comparison is exact, so a type with parameters or capitals would not match.
    options.wantsBody = [](const std::string& type) {
        return type == "text/html" || type == "application/xhtml+xml";
    };
    auto response = QXHTTPFetch::get(*url, options);
    if (response.bodySkipped || response.error) {
        // The skipped body is tested first because the error is read in the last case, and only a
        // response whose body was not skipped is sure to have one here.
        auto reason = response.bodySkipped
                          ? fmt::format("the page is not HTML ({})", response.contentType.value_or(""))
                      : response.timedOut  ? std::string("the page took too long")
                      : response.truncated ? std::string("the page is too large")
                                           : response.error->localizedDescription;
        QXLog("Search engine {} found nothing: {}", name(), reason);
        return results;
    }
    // The fetch's effective address, where there is one, serves both the parser and the same-host
    // test below, so a search that ends on another host is judged by that host.
    auto pageURL = response.effectiveURL.value_or(*url);
    auto page = QXSearchResultsPage::parse(response.body, response.charset, pageURL);
    auto self = std::static_pointer_cast<QXSearchEngine>(shared_from_this());
    for (auto& link : page.links) {
        auto downloaderClass = QXDownloader::downloaderClass(link.url);
        // A page of the site itself, shown as a find, is one the page downloader reads.
        if (!downloaderClass && link.previewImageURL && link.url.host() == pageURL.host())
            downloaderClass = QXDownloader::pageDownloaderClass();
        // Without a downloader class the link could not be fetched, so it gives no result.
        if (!downloaderClass)
            continue;
        auto title = link.title.value_or(link.url.lastPathComponent());
        auto result = std::make_shared<QXSearchResult>(title, link.url);
        result->searchEngine = self;
        result->downloaderClass = std::move(downloaderClass);
        result->duration = link.duration.value_or(0);
        result->previewImageURL = link.previewImageURL;
        results.push_back(std::move(result));
    }
    for (const auto& result : results) {
        if (!result->previewImageURL)
            continue;
        // The weak pointer keeps a pending image from holding on to a result that the caller has
        // dropped.
        QXPreviewImages::load(*result->previewImageURL, [weak = std::weak_ptr<QXSearchResult>(result)](
                                                            std::shared_ptr<NSImage> image) {
            auto result = weak.lock();
            if (!result || !image)
                return;
            // The image is set before the notification is posted, so that observers find it in
            // place.
            result->setPreviewImage(std::move(image));
            NotificationCenter::defaultCenter().post(QXSearchResultDidLoadPreviewImage, result);
        });
    }
    return results;
}
