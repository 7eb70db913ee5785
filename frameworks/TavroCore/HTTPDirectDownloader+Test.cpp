#include <TavroCore/HTTPDirectDownloader.h>

#include <QXCore/QXLog.h>
#include <QXCore/URL+QXRedaction.h>
#include <TavroCore/String+URLs.h>

// A direct file needs no page: the test shows what the links in the source would give.
void HTTPDirectDownloader::performTest(const URL& url, const std::string& source,
                                       QXParsedSource::Format format) {
    QXLog([&] {
        return fmt::format(
            "Testing HTTPDirectDownloader with {} ({} source, {} bytes): links in the source: {}",
            redactedDescription(url), QXParsedSource::name(format), source.size(),
            redactedDescription(allURLs(source)));
    });
}
