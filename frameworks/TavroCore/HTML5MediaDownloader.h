#pragma once

#include <TavroCore/HTML5MediaPage.h>
#include <TavroCore/QXFileDownloader.h>

#include <string>

// The download of a web page that embeds video or audio in its own media elements: each
// file a quality (by its type, size and bit rate), its tracks the subtitles, its poster or
// Open Graph image the preview and its title the download's. The chosen file is fetched
// with the page as referer and named after the title.
class HTML5MediaDownloader final : public QXFileDownloader {
public:
    HTML5MediaDownloader(URL url, QXDownloadQualities qualities);
    HTML5MediaDownloader(URL url, QXDownloadQualities qualities, std::string uuid);

    // Reads a page source pasted by a developer as if it were served at the link, and logs
    // what a download of it would offer.
    static void performTest(const URL& url, const std::string& source, QXParsedSource::Format format);
    // What a page offers, as a download's qualities and tracks.
    static QXDownloadQualities qualities(const HTML5MediaPage& page);

protected:
    std::string typeName() const override { return "HTML5MediaDownloader"; }
    std::optional<QXError> prepareDownload() override;
    bool namesFileAfterTitle() const override { return true; }
};
