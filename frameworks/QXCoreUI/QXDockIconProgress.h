#pragma once

#include <AppKit/NSImage.h>
#include <AppKit/NSImageView.h>

#include <memory>

// Shows a progress in the application's Dock tile. Subclasses draw the tile in
// createProgressImage(); the base class draws the application icon with a bar.
// Main thread only.
class QXDockIconProgress : public std::enable_shared_from_this<QXDockIconProgress> {
public:
    virtual ~QXDockIconProgress() = default;

    // A fraction, or -1.0 for none; the tile shows a progress only strictly between 0 and 1.
    double progressValue() const { return _progressValue; }
    // Redraws the tile.
    void setProgressValue(double value);

    // Redraws the tile now: the image of createProgressImage() while there is a progress
    // (or always when providesCustomIconEvenWithNoProgress()), else the plain icon.
    void updateDockIcon();

    virtual std::shared_ptr<NSImage> createProgressImage();
    virtual bool providesCustomIconEvenWithNoProgress() const { return false; }

    static bool isShowingProgress(double value) { return value > 0 && value < 1; }

protected:
    QXDockIconProgress() = default;

private:
    double _progressValue = -1.0;
    std::shared_ptr<NSImageView> _imageView;
};
