#pragma once

#include <AppKit/NSAppearance.h>
#include <AppKit/NSGeometry.h>
#include <AppKit/NSResponder.h>

#include <memory>
#include <string>
#include <vector>

class NSWindow;

// A rectangle of a window's view tree. Headless: it holds its frame, its place in the
// tree and its flags; draw() records into the current NSGraphicsContext, nothing is rasterised.
class NSView : public NSResponder {
public:
    NSView() = default;
    explicit NSView(NSRect frame) : _frame(frame) {}

    NSRect frame() const { return _frame; }
    void setFrame(NSRect frame) { _frame = frame; }
    NSRect bounds() const { return NSRect{NSPoint{}, _frame.size}; }

    bool isHidden() const { return _hidden; }
    void setHidden(bool hidden) { _hidden = hidden; }

    const std::string& identifier() const { return _identifier; }
    void setIdentifier(std::string identifier) { _identifier = std::move(identifier); }

    // The view's own appearance; none lets the superview's (or window's) apply.
    const std::shared_ptr<NSAppearance>& appearance() const { return _appearance; }
    void setAppearance(std::shared_ptr<NSAppearance> appearance) { _appearance = std::move(appearance); }
    std::shared_ptr<NSAppearance> effectiveAppearance() const;

    const std::vector<std::shared_ptr<NSView>>& subviews() const { return _subviews; }
    std::shared_ptr<NSView> superview() const { return _superview.lock(); }
    void addSubview(const std::shared_ptr<NSView>& view);
    void removeFromSuperview();

    // The window whose view tree holds this view.
    std::shared_ptr<NSWindow> window() const;

    // Draws the view's own content into the current graphics context.
    virtual void draw(NSRect dirtyRect) { (void)dirtyRect; }
    bool needsDisplay() const { return _needsDisplay; }
    void setNeedsDisplay(bool needsDisplay) { _needsDisplay = needsDisplay; }

private:
    friend class NSWindow;
    void setWindow(const std::shared_ptr<NSWindow>& window);

    NSRect _frame;
    bool _hidden = false;
    bool _needsDisplay = false;
    std::string _identifier;
    std::shared_ptr<NSAppearance> _appearance;
    std::vector<std::shared_ptr<NSView>> _subviews;
    std::weak_ptr<NSView> _superview;
    std::weak_ptr<NSWindow> _window;
};
