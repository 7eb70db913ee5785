#pragma once

#include <Foundation/URL.h>
#include <TavroCore/QXDownloader.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

class NSImage;
class QXSearchEngine;

// One find of a search engine: a link to download with what a list shows of it. The
// preview image arrives later, from the engine's image loading.
class QXSearchResult : public std::enable_shared_from_this<QXSearchResult> {
public:
    QXSearchResult(std::string title, std::optional<URL> url)
        : title(std::move(title)), url(std::move(url)) {}

    const std::string title;
    const std::optional<URL> url;
    std::shared_ptr<QXSearchEngine> searchEngine;
    // The class that downloads the link.
    std::optional<QXDownloaderClass> downloaderClass;
    // A line about the result besides its origin, when the engine has one.
    std::optional<std::string> detailText;
    // Seconds; 0 when unknown.
    double duration = 0;
    std::optional<URL> previewImageURL;

    // Any thread.
    std::shared_ptr<NSImage> previewImage() const;
    void setPreviewImage(std::shared_ptr<NSImage> image);

private:
    mutable std::mutex _mutex;
    std::shared_ptr<NSImage> _previewImage;
};
