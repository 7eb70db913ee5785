/*
 * Collects the page-load hooks of the downloader and extractor classes and offers each load to
 * them. runAll() tests the URL against every pattern and calls the handlers that match, one after
 * another on the calling thread.
 */
#include <TavroCore/QXUGEExtension.h>

#include <TavroCore/QXDownloader.h>

QXUGEExtension::QXUGEExtension(const std::string& pattern, Handler handler, unsigned regexOptions)
    : _regex(std::make_shared<QXRegex>(pattern, regexOptions)), _handler(std::move(handler)) {}

// Copies of an extension share both the expression and its mutex, so matching through any copy
// takes the same lock. It is released before handle() runs.
bool QXUGEExtension::matches(const std::string& absoluteString) const {
    std::lock_guard lock(*_regexMutex);
    return _regex->matches(absoluteString);
}

void QXUGEExtension::handle(const std::shared_ptr<QXUserGuidedExtractionInterface>& interface,
                            const URLRequest& request, const HTTPURLResponse& response) const {
    if (_handler)
        _handler(interface, request, response);
}

// The vector is never freed, so the reference stays valid even during program exit. Extensions
// added to the engine after the first call are not picked up.
const std::vector<QXUGEExtension>& QXUGEExtension::all() {
    static const auto* extensions = [] {
        auto* found = new std::vector<QXUGEExtension>();
        for (auto& downloader : QXDownloader::availableDownloaders())
            if (downloader.ugeExtension)
                found->push_back(*downloader.ugeExtension);
        for (auto& extractor : QXDownloader::availableExtractors())
            if (extractor.ugeExtension)
                found->push_back(*extractor.ugeExtension);
        return found;
    }();
    return *extensions;
}

void QXUGEExtension::runAll(const std::shared_ptr<QXUserGuidedExtractionInterface>& interface,
                            const URLRequest& request, const HTTPURLResponse& response) {
    if (!request.url)
        return;
    auto text = request.url->absoluteString();
    for (auto& extension : all())
        if (extension.matches(text))
            extension.handle(interface, request, response);
}
