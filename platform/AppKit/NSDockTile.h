#pragma once

#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSView.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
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

    // The badge over the tile's corner; none shows no badge.
    const std::optional<std::string>& badgeLabel() const { return _badgeLabel; }
    void setBadgeLabel(std::optional<std::string> label) { _badgeLabel = std::move(label); }
    // Whether the application's own badge shows.
    bool showsApplicationBadge() const { return _showsApplicationBadge; }
    void setShowsApplicationBadge(bool shows) { _showsApplicationBadge = shows; }

private:
    std::optional<std::string> _badgeLabel;
    bool _showsApplicationBadge = true;
    std::shared_ptr<NSView> _contentView;
    std::vector<NSDrawingCommand> _displayList;
    std::size_t _displayCount = 0;
};
