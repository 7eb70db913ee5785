#pragma once

#include <AppKit/NSGeometry.h>

#include <memory>
#include <vector>

// A display. Headless, the system has one virtual screen, which is always the main one.
class NSScreen {
public:
    static std::shared_ptr<NSScreen> main();
    static std::vector<std::shared_ptr<NSScreen>> screens();

    NSRect frame() const { return _frame; }
    // The frame without the menu bar.
    NSRect visibleFrame() const;

    explicit NSScreen(NSRect frame) : _frame(frame) {}

private:
    NSRect _frame;
};
