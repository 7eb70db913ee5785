/*
 * Builds downloader classes and an extractor class for tests and hands them to QXDownloader's
 * static registration calls. Downloads made here are plain HTTPDirectDownloader objects. The two
 * extensions share one ExtensionCalls, which their callbacks append to and the test reads back;
 * its mutex lets both happen on different threads.
 */
#include <testing/TestSiteClasses.h>

#include <TavroCore/HTTPDirectDownloader.h>
#include <TavroCore/QXUserGuidedExtractionInterface.h>

namespace frameworks::testing {

QXDownloaderClass registerSiteDownloaderClass(const std::string& name, const std::string& host) {
    QXDownloaderClass site{name,
                           [](const URL& url, const QXDownloadQualities& qualities) {
                               return std::static_pointer_cast<QXDownloader>(
                                   std::make_shared<HTTPDirectDownloader>(url, qualities));
                           },
                           nullptr, [host](const URL& url) { return url.host() == host; }, false};
    QXDownloader::registerDownloaderClass(site);
    return site;
}

void ExtensionCalls::record(std::string line) {
    std::lock_guard lock(_mutex);
    _lines.push_back(std::move(line));
}

// Returns a copy made under the lock, so the caller can walk it while more calls are recorded.
std::vector<std::string> ExtensionCalls::lines() const {
    std::lock_guard lock(_mutex);
    return _lines;
}

namespace {

QXUGEExtension recordingExtension(const std::string& name, const std::string& pattern,
                                  const std::shared_ptr<ExtensionCalls>& calls) {
    return QXUGEExtension(
        pattern, [name, calls](const std::shared_ptr<QXUserGuidedExtractionInterface>& interface,
                               const URLRequest& request, const HTTPURLResponse&) {
            // Recorded before the interface is checked, so a call without one still leaves its
            // line. The request must carry a URL.
            calls->record(name + " " + request.url->absoluteString());
            if (interface)
                interface->addDownloaders(
                    {std::make_shared<HTTPDirectDownloader>(*request.url, QXDownloadQualities::empty())});
        });
}

} // namespace

void registerExtensions(const std::shared_ptr<ExtensionCalls>& calls, const std::string& downloaderPattern,
                        const std::string& extractorPattern) {
    // The URL test refuses every link, so this class claims none itself and matters only for the
    // extension it carries.
    QXDownloaderClass downloader{"TestExtensionDownloader",
                                 [](const URL& url, const QXDownloadQualities& qualities) {
                                     return std::static_pointer_cast<QXDownloader>(
                                         std::make_shared<HTTPDirectDownloader>(url, qualities));
                                 },
                                 nullptr,
                                 [](const URL&) { return false; },
                                 false,
                                 recordingExtension("downloader", downloaderPattern, calls)};
    QXDownloader::registerDownloaderClass(std::move(downloader));
    QXDownloader::registerExtractorClass(
        {"TestExtensionExtractor", recordingExtension("extractor", extractorPattern, calls)});
}

} // namespace frameworks::testing
