#pragma once

#include "ui/main_window/QXProgressManager.h"
#include "ui/status_bar/QXLinkAcceptingView.h"

#include <AppKit/NSPopover.h>
#include <AppKit/NSView.h>

#include <memory>
#include <string>

class NSMenu;
class QXStatusBarItemPopoverContentViewController;

// The menu-bar item's view: the tinted icon, widened with a percentage while downloads
// are under way and pulsing while links are processed; a click opens or closes the
// queue's popover, a right click or force click shows the popover's menu, and dropped
// links go to the link funnel. Main thread only.
class QXStatusBarItemView final : public QXLinkAcceptingView,
                                  public QXLinkProcessingProgressObserver,
                                  public QXOverallProgressObserver {
public:
    static constexpr TimeInterval showRetryDelay = 1.0;

    static std::shared_ptr<QXStatusBarItemView> make(NSRect frame);

    // Created with the view, never replaced.
    const std::shared_ptr<NSPopover> _popover = std::make_shared<NSPopover>();

    // The overall progress, 0 to 1 after any write; 0.99 until the first.
    CGFloat _progress() const { return _progressValue; }
    // Clamps, resizes the shown item (wider while the value lies strictly between 0 and 1)
    // and redraws.
    void _setProgress(CGFloat progress);
    void setOverallProgress(double progress) override { _setProgress(progress); }

    void _togglePopover();
    // The popover's menu, its content made first when there is none.
    std::shared_ptr<NSMenu> _menu();

    void mouseUp(const NSEvent& event) override;
    void rightMouseUp(const NSEvent& event) override;
    void pressureChange(const NSEvent& event) override;
    void setFrameOrigin(NSPoint origin) override;
    void setFrameSize(NSSize size) override;
    void draw(NSRect dirtyRect) override;
    void viewDidMoveToWindow() override;

    void linkProcessingDidBegin() override;
    void linkProcessingDidEnd(const std::vector<QXDownloadsController::ProcessedURL>& failedLinks) override;

    bool isAccessibilityElement() const override { return true; }
    bool isAccessibilityEnabled() const { return true; }
    bool accessibilityPerformPress();
    std::string accessibilityValueDescription() const override { return "Tavro"; }
    bool allowsVibrancy() const override { return false; }

    explicit QXStatusBarItemView(NSRect frame);

private:
    // Makes the popover's content when it has none.
    void _createPopoverContentIfNeeded();
    void _showPopover();
    void _showMenu();

    CGFloat _progressValue = 0.99;
};
