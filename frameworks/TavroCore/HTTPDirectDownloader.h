#pragma once

#include <TavroCore/QXFileDownloader.h>

#include <string>

// The download of a link that names a file: one quality, the file itself.
class HTTPDirectDownloader final : public QXFileDownloader {
public:
    HTTPDirectDownloader(URL url, QXDownloadQualities qualities);
    HTTPDirectDownloader(URL url, QXDownloadQualities qualities, std::string uuid);

    // Logs what the class would work from: itself, the link, the source's format and the
    // links in the source.
    static void performTest(const URL& url, const std::string& source, QXParsedSource::Format format);

protected:
    std::string typeName() const override { return "HTTPDirectDownloader"; }
    std::optional<QXError> prepareDownload() override;
    // A direct link stays valid: a restored download needs no new preparation.
    bool preparesAgainAfterRestore() const override { return false; }
};
