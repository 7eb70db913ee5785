#pragma once

#include <AppKit/NSTrackingArea.h>
#include <QXCoreUI/QXView.h>

#include <memory>

class QXDownloadCollectionViewItem;

// The root view of a download row: always dark and vibrant, opaque, sized as its owner
// says. It keeps one tracking area over its bounds and counts the pointer's entries,
// including those its buttons pass up, so that the hover strip switches only on the
// first entry and the last exit.
class QXDownloadCollectionViewItemBackgroundView : public QXView {
public:
    using QXView::QXView;

    long _insideCount = 0;
    std::shared_ptr<NSTrackingArea> _trackingArea;
    NSSize forcedIntrinsicContentSize;
    std::weak_ptr<QXDownloadCollectionViewItem> parentController;

    bool allowsVibrancy() const override { return false; }
    bool isOpaque() const override { return true; }
    std::shared_ptr<NSAppearance> effectiveAppearance() const override;
    NSSize intrinsicContentSize() const override { return forcedIntrinsicContentSize; }
    NSSize fittingSize() const override { return forcedIntrinsicContentSize; }

    // Frame and bounds changes come through here too.
    void updateTrackingAreas() override;
    void mouseEntered(const NSEvent& event) override;
    void mouseExited(const NSEvent& event) override;
};
