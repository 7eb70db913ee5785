/*
 * Serves preview images by URL from a memory list of decoded images, then from files on disk, and
 * last from the network. A load that misses in memory moves to a background queue, where the bytes
 * are read or downloaded, decoded and remembered. Its completion runs on the main queue with the
 * image, or with null on failure. The list is shared between threads, so each access holds one
 * mutex.
 */
#include <TavroCore/QXPreviewImages.h>

#include <AppKit/NSImage.h>
#include <Foundation/DispatchQueue.h>
#include <Foundation/FileManager.h>
#include <QXCore/QXLog.h>
#include <QXCore/String+MD5.h>
#include <TavroCore/QXHTTPFetch.h>
#include <TavroCore/QXPathUtilities.h>

#include <filesystem>
#include <list>
#include <mutex>
#include <utility>

namespace {

constexpr std::size_t decodedImagesKept = 64;

// Hashing the URL gives a fixed-length file name without slashes. A folder that can't be created
// shows up later as a failed read or write.
std::string cachePath(const URL& url) {
    auto folder = QXPathUtilities::temporaryDirectoryURL().path() + "/Previews";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder + "/" + md5Digest(url.absoluteString());
}

// Allocated once and not destroyed, so background work still running at exit can lock it.
std::mutex& decodedMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::list<std::pair<std::string, std::shared_ptr<NSImage>>>& decodedImages() {
    static auto* images = new std::list<std::pair<std::string, std::shared_ptr<NSImage>>>;
    return *images;
}

std::shared_ptr<NSImage> decodedImage(const std::string& key) {
    std::lock_guard lock(decodedMutex());
    auto& images = decodedImages();
    for (auto it = images.begin(); it != images.end(); ++it)
        if (it->first == key) {
            // Moves the hit to the front, keeping the list in order of last use; splice leaves the
            // iterator valid for the return.
            images.splice(images.begin(), images, it);
            return it->second;
        }
    return nullptr;
}

void keepDecoded(const std::string& key, const std::shared_ptr<NSImage>& image) {
    std::lock_guard lock(decodedMutex());
    auto& images = decodedImages();
    // Two simultaneous loads of one URL can both add the key; lookup finds the newer entry first.
    images.emplace_front(key, image);
    // With 64 kept, a 65th entry drops the least recently used one.
    while (images.size() > decodedImagesKept)
        images.pop_back();
}

} // namespace

std::optional<Data> QXPreviewImages::data(const URL& url) {
    return FileManager::defaultManager()->contents(cachePath(url));
}

std::optional<Data> QXPreviewImages::fetch(const URL& url) {
    if (auto cached = data(url))
        return cached;
    QXHTTPFetch::Options options;
    options.maximumBytes = NSImage::maximumDataSize;
    options.truncates = false;
    options.timeout = 20;
    auto response = QXHTTPFetch::get(url, options);
    if (response.error || response.body.empty()) {
        QXLog("No preview image from {}", url.absoluteString());
        return std::nullopt;
    }
    Data bytes(response.body.begin(), response.body.end());
    try {
        platform::writeFileAtomically(cachePath(url), bytes);
    } catch (const NSError& error) {
        // A failed write costs only the disk copy: the bytes are still returned.
        QXLog("Could not keep a preview image: {}", error.localizedDescription());
    }
    return bytes;
}

void QXPreviewImages::load(const URL& url, std::function<void(std::shared_ptr<NSImage>)> completion) {
    auto key = url.absoluteString();
    if (auto image = decodedImage(key)) {
        // Even a memory hit completes asynchronously, as a miss does.
        DispatchQueue::main().async([completion = std::move(completion), image] { completion(image); });
        return;
    }
    DispatchQueue::global().async([url, key, completion = std::move(completion)]() mutable {
        std::shared_ptr<NSImage> image;
        if (auto bytes = fetch(url))
            image = NSImage::imageWithData(*bytes);
        if (image)
            keepDecoded(key, image);
        DispatchQueue::main().async([completion = std::move(completion), image] { completion(image); });
    });
}
