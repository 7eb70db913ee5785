#pragma once

#include <AppKit/NSWindow.h>

#include <memory>

class QXDropZoneView;

// The main window: a transparent title bar, pasted links go to the intake, and presses and
// drags on a table or a plain control anywhere in the frame, title bar included, go
// straight to it.
class QXMainWindow : public NSWindow {
public:
    QXMainWindow(NSRect contentRect, NSWindowStyleMask style, NSBackingStoreType backing, bool defer);

    // The drop zone shown while the queue is empty.
    std::weak_ptr<QXDropZoneView> canvas;

    void awakeFromNib() override;
    virtual void paste(const std::shared_ptr<void>& sender);
    void sendEvent(const NSEvent& event) override;

    bool titlebarAppearsTransparent() const { return _titlebarAppearsTransparent; }
    void setTitlebarAppearsTransparent(bool transparent) { _titlebarAppearsTransparent = transparent; }

private:
    bool _titlebarAppearsTransparent = false;
};
