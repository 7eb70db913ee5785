#pragma once

#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSView.h>

#include <cstddef>
#include <memory>
#include <vector>

// The application's tile in the Dock. With a content view, display() draws that view
// into the tile; without one the tile shows the application icon. What the tile shows
// is the display list of its last display().
class NSDockTile {
public:
    NSSize size() const { return {256, 256}; }

    const std::shared_ptr<NSView>& contentView() const { return _contentView; }
    void setContentView(std::shared_ptr<NSView> view) { _contentView = std::move(view); }
    void display();

    const std::vector<NSDrawingCommand>& displayList() const { return _displayList; }
    std::size_t displayCount() const { return _displayCount; }

private:
    std::shared_ptr<NSView> _contentView;
    std::vector<NSDrawingCommand> _displayList;
    std::size_t _displayCount = 0;
};
