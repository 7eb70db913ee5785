#pragma once

#include <SornelUI/SRDropZoneView.h>

#include <memory>
#include <optional>
#include <string>

// The zone the main window shows while the queue holds no download: the outlined
// application icon, which takes dropped links and text into the intake and offers to add
// the pasteboard's links or clear finished downloads. The queue controller sets its mode.
class QXDropZoneView : public SRDropZoneView {
public:
    using SRDropZoneView::SRDropZoneView;

    std::shared_ptr<NSImage> backgroundImage() const override;
    // Copy for plain text or a readable link, else none.
    NSDragOperation dragOperation(const NSPasteboard& pasteboard) const override;
    std::string helpOverlayText() const override;
    bool processContents(const NSPasteboard& pasteboard) override;
    void registerRequiredDragTypes() override;

    // "Add From Pasteboard" while the general pasteboard holds text or a link, then
    // "Clear Finished Downloads" when a download has finished; otherwise the base's menu.
    std::shared_ptr<NSMenu> menu(const NSEvent& event) override;
    std::optional<std::string> accessibilityTitle() const override;
};
