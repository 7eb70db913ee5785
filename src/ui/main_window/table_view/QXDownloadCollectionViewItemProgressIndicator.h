/*
 * Opts the spinner out of vibrancy and declares it opaque, so AppKit may skip drawing views
 * behind.
 */
#pragma once

#include <AppKit/NSProgressIndicator.h>

// The spinner of a download row.
class QXDownloadCollectionViewItemProgressIndicator : public NSProgressIndicator {
public:
    using NSProgressIndicator::NSProgressIndicator;

    bool allowsVibrancy() const override { return false; }
    bool isOpaque() const override { return true; }
};
