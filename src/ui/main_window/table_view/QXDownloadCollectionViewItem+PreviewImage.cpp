/*
 * Chooses the picture behind a row: none if the preference turns thumbnails off, the metadata's
 * own image at once, or else one loaded from its link. A loaded image returns through
 * _previewImageCompletion, which moves to the main queue before it touches the row.
 */
#include "ui/main_window/table_view/QXDownloadCollectionViewItem.h"

#include "ui/main_window/table_view/QXThumbnailImageView.h"

#include <AppKit/NSImage.h>
#include <QXCore/DispatchQueue+QXCore.h>
#include <QXCore/QXPreferences.h>

void QXDownloadCollectionViewItem::_updatePreviewImage(const QXDownloader::Metadata& metadata) {
    outlet(_backgroundImageView, "_backgroundImageView")->setDownloader(_downloader);
    if (QXPreferences::shared()->boolean("QXDisableThumbnails", false)) {
        clearPreviewImage();
        return;
    }
    if (metadata.previewImage) {
        showPreviewImage(metadata.previewImage);
        return;
    }
    // Clears first, so that the picture of an earlier download does not stay while the new one
    // loads, or for good if there is no link.
    clearPreviewImage();
    if (metadata.previewImageURL && _downloader)
        metadata.loadPreviewImage(_previewImageCompletion(_downloader));
}

std::function<void(std::shared_ptr<NSImage>)>
QXDownloadCollectionViewItem::_previewImageCompletion(const std::shared_ptr<QXDownloader>& downloader) {
    // The row is held weakly, the downloader strongly: while it lives, its address cannot pass to
    // another downloader, so comparing the pointers is conclusive.
    std::weak_ptr<QXDownloadCollectionViewItem> weak = sharedAs<QXDownloadCollectionViewItem>();
    return [weak, downloader](std::shared_ptr<NSImage> image) {
        onMain([weak, downloader, image = std::move(image)] {
            // A late load for a row that shows another download by now is ignored.
            auto row = weak.lock();
            if (!row || row->_downloader != downloader)
                return;
            if (image)
                row->showPreviewImage(image);
            else
                row->clearPreviewImage();
        });
    };
}

void QXDownloadCollectionViewItem::clearPreviewImage() {
    auto view = outlet(_backgroundImageView, "_backgroundImageView");
    view->setImage(nullptr);
    // Follows each change of the image, here and in showPreviewImage, to bring the layer up to
    // date.
    view->updateImageLayer();
}

void QXDownloadCollectionViewItem::showPreviewImage(const std::shared_ptr<NSImage>& image) {
    auto view = outlet(_backgroundImageView, "_backgroundImageView");
    view->setImage(image);
    view->updateImageLayer();
}
