/*
 * Locks around the preview image, so one thread can set it while another reads.
 */
#include <TavroCore/QXSearchResult.h>

std::shared_ptr<NSImage> QXSearchResult::previewImage() const {
    std::lock_guard lock(_mutex);
    return _previewImage;
}

void QXSearchResult::setPreviewImage(std::shared_ptr<NSImage> image) {
    std::lock_guard lock(_mutex);
    _previewImage = std::move(image);
}
