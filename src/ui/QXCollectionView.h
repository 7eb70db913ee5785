#pragma once

#include <AppKit/NSCollectionView.h>

#include <string>

// The queue's list: takes dropped and pasted links into the intake and moves the window
// when its empty background is dragged.
class QXCollectionView : public NSCollectionView {
public:
    using NSCollectionView::NSCollectionView;

    std::string accessibilityLabel() const override;
    // Copy for plain text or a readable link, nothing otherwise.
    NSDragOperation draggingEntered(const NSDraggingInfo& sender) override;
    NSDragOperation draggingUpdated(const NSDraggingInfo& sender) override;
    bool performDragOperation(const NSDraggingInfo& sender) override;
    void mouseDown(const NSEvent& event) override;
    // Only the main window's list takes pasted links.
    virtual void paste(const std::shared_ptr<void>& sender);

    // What a drag of that pasteboard may do over the list.
    static NSDragOperation dragOperation(const NSPasteboard& pasteboard);
};
