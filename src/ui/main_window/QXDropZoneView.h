#pragma once

#include <SornelUI/SRDropZoneView.h>

#include <optional>
#include <string>

// The zone the main window shows while the queue holds no download; the main window's
// queue controller sets its mode.
class QXDropZoneView : public SRDropZoneView {
public:
    using SRDropZoneView::SRDropZoneView;

    std::optional<std::string> accessibilityTitle() const override;
};
