/*
 * Keeps the Dock tile in step with a progress value: each change rebuilds the image and redisplays
 * the tile, or gives the tile back its plain icon.
 */
#include <QXCoreUI/QXDockIconProgress.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSDockTile.h>
#include <Foundation/MainThread.h>

void QXDockIconProgress::setProgressValue(double value) {
    _progressValue = value;
    updateDockIcon();
}

void QXDockIconProgress::updateDockIcon() {
    platform::assertMainThread();
    auto& tile = NSApp()->dockTile();
    if (isShowingProgress(_progressValue) || providesCustomIconEvenWithNoProgress()) {
        // Created on first need at the tile's size, then reused; later updates only change its
        // image.
        if (!_imageView)
            _imageView = std::make_shared<NSImageView>(NSRect{NSPoint{}, tile->size()});
        _imageView->setImage(createProgressImage());
        tile->setContentView(_imageView);
    } else {
        tile->setContentView(nullptr);
    }
    tile->display();
}

std::shared_ptr<NSImage> QXDockIconProgress::createProgressImage() {
    // The drawing closure captures this copy, so it does not depend on the object still existing
    // when it runs.
    double progress = _progressValue;
    return NSImage::imageWithSize({256, 256}, false, [progress](NSRect rect) {
        if (auto icon = NSImage::imageNamed(NSImage::applicationIconName))
            icon->drawInRect(rect);
        if (!isShowingProgress(progress))
            return true;
        auto track = NSMakeRect(rect.minX() + 24, rect.minY() + 16, rect.width() - 48, 20);
        NSColor::colorWithRGBA(0, 0, 0, 0.5).setFill();
        NSRectFill(track);
        NSColor::white().setFill();
        // At progress 0.5 in a 256-wide rect the track is 208 wide and the white part 104.
        NSRectFill(NSMakeRect(track.minX(), track.minY(), track.width() * progress, track.height()));
        return true;
    });
}
