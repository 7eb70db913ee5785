#pragma once

#include <AppKit/NSControl.h>
#include <AppKit/NSDraggingSession.h>

#include <memory>
#include <optional>
#include <string>

class NSImage;
class QXDownloader;
class Timer;

// The preview image of a download's row (and of the history's items). The owner installs
// the layer that shows the image; without an image the view paints a black placeholder
// with the download's name. Holding the button down for a second on a finished
// download's preview drags its file out. Main thread only.
class QXThumbnailImageView : public NSControl, public NSDraggingSource {
public:
    QXThumbnailImageView();
    explicit QXThumbnailImageView(NSRect frame);
    ~QXThumbnailImageView() override;

    // The rounding of preview images: 10 points from macOS 26 on, 3 before; fixed on first use.
    static CGFloat cornerRadius();

    const std::shared_ptr<QXDownloader>& downloader() const { return _downloader; }
    // Recomputes the placeholder name; redrawing is left to the owner.
    void setDownloader(std::shared_ptr<QXDownloader> downloader);
    const std::optional<std::string>& downloaderName() const { return _downloaderName; }
    void setDownloaderName(std::optional<std::string> name) { _downloaderName = std::move(name); }
    const std::shared_ptr<NSImage>& image() const { return _image; }
    void setImage(std::shared_ptr<NSImage> image) { _image = std::move(image); }
    // Shows the image in a layer of its own, filled, behind other content and rounded along
    // the top edge; removes the layer without an image. Marks the view for display.
    void updateImageLayer();

    // The first click into an inactive window already acts on the view.
    bool acceptsFirstMouse(const NSEvent* event) const override;
    void mouseDown(const NSEvent& event) override;
    void mouseUp(const NSEvent& event) override;
    // The end of a drag that the view began.
    void draggingEnded(NSDraggingSession& session);
    // Whether a press on a finished download's preview is under way: held, or dragging,
    // until the release or the end of the drag.
    bool isHolding() const { return static_cast<bool>(_draggingTimer); }

    // A move, or a copy while the Option key is held.
    NSDragOperation draggingSessionSourceOperationMaskFor(NSDraggingSession& session,
                                                          NSDraggingContext context) override;
    void draggingSessionEndedAt(NSDraggingSession& session, NSPoint screenPoint,
                                NSDragOperation operation) override;

    void viewWillMoveToWindow(const std::shared_ptr<NSWindow>& window) override;
    void draw(NSRect dirtyRect) override;

private:
    void endHold();

    std::shared_ptr<Timer> _draggingTimer;
    std::shared_ptr<QXDownloader> _downloader;
    std::optional<std::string> _downloaderName;
    std::shared_ptr<NSImage> _image;
};
