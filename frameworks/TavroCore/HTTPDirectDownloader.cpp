/*
 * Prepares the download of a direct file link without any request: the link itself becomes the
 * only quality, its format judged by the extension. Qualities already set are left untouched.
 */
#include <TavroCore/HTTPDirectDownloader.h>

HTTPDirectDownloader::HTTPDirectDownloader(URL url, QXDownloadQualities qualities)
    : QXFileDownloader(std::move(url), std::move(qualities)) {}

HTTPDirectDownloader::HTTPDirectDownloader(URL url, QXDownloadQualities qualities, std::string uuid)
    : QXFileDownloader(std::move(url), std::move(qualities), std::move(uuid)) {}

std::optional<QXError> HTTPDirectDownloader::prepareDownload() {
    // The file is the one quality there is, unless whoever queued it offered others.
    if (qualities().empty()) {
        auto quality =
            std::make_shared<QXVideoQuality>(url(), QXVideoQuality::formatWithString(url().pathExtension()));
        QXDownloadQualities offered;
        offered.videoQualities = {quality};
        // The new set replaces the old one, so subtitles already attached are carried over.
        offered.subtitleQualities = subtitleQualities();
        setQualities(std::move(offered));
    }
    return std::nullopt;
}
