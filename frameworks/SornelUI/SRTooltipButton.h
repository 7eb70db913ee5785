#pragma once

#include <AppKit/NSButton.h>

#include <memory>
#include <string>

class NSTrackingArea;

// A button that shows its own tooltip while the pointer rests on it, and draws its image
// at the tint's opacity. It keeps one tracking area over its visible part; entries and
// exits go on to its superview after it has handled them.
class SRTooltipButton : public NSButton {
public:
    using NSButton::NSButton;

    const std::string& userTooltip() const { return _userTooltip; }
    void setUserTooltip(std::string tooltip);
    // The opacity of the image, from 0 to 1.
    CGFloat tintAlpha() const { return _tintAlpha; }
    void setTintAlpha(CGFloat alpha);
    // Whether the tooltip shows now.
    bool isShowingTooltip() const { return _showingTooltip; }

    void updateTrackingAreas() override;
    void mouseEntered(const NSEvent& event) override;
    void mouseExited(const NSEvent& event) override;
    void viewDidMoveToWindow() override;

protected:
    void drawImage(const NSImage& image, NSRect rect) override;

private:
    std::string _userTooltip;
    CGFloat _tintAlpha = 1;
    bool _showingTooltip = false;
    std::shared_ptr<NSTrackingArea> _trackingArea;
};
