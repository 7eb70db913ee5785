#pragma once

#include <AppKit/NSWindow.h>

// A window that serves another: a utility panel that may float above the document
// windows.
class NSPanel : public NSWindow {
public:
    NSPanel(NSRect contentRect, NSWindowStyleMask style, NSBackingStoreType backing, bool defer)
        : NSWindow(contentRect, style, backing, defer) {}

    bool canBecomeMainWindow() const override { return false; }

    bool isFloatingPanel() const { return _floatingPanel; }
    void setFloatingPanel(bool floating) { _floatingPanel = floating; }

private:
    bool _floatingPanel = false;
};
