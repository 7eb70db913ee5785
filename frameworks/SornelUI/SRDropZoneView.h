#pragma once

#include <AppKit/NSDraggingSession.h>
#include <AppKit/NSView.h>

#include <memory>
#include <string>

class NSImage;
class NSPasteboard;

// The zone that fills an empty window and takes dropped content: a large faint image with
// a help text under it, outlined while a drag it accepts hovers over it. Subclasses say
// what the zone shows and takes; the zone tracks the drag and hands a drop to them. Its
// mode says whether the zone invites a drop (the window has nothing else to show), is
// under an accepted drag, or stands back behind content. Main thread only.
class SRDropZoneView : public NSView {
public:
    enum class Mode : int { empty = 0, hovering = 1, behindContent = 2 };

    using NSView::NSView;

    Mode mode() const { return _mode; }
    // Behind content the zone hides, so that the content takes its clicks.
    void setMode(Mode mode);

    // What subclasses fill in. The image drawn in the middle of the zone; none by default.
    virtual std::shared_ptr<NSImage> backgroundImage() const;
    // What a drop of the pasteboard's content would do; none refuses it (the default).
    virtual NSDragOperation dragOperation(const NSPasteboard& pasteboard) const;
    // The help text under the image, shown until anything was ever dropped or pasted.
    virtual std::string helpOverlayText() const;
    // Takes a drop; whether anything was taken. Nothing by default.
    virtual bool processContents(const NSPasteboard& pasteboard);
    // Registers the pasteboard types the zone takes, once it enters a window.
    virtual void registerRequiredDragTypes() {}

    // Whether the help text shows now.
    bool showsHelpOverlay() const;

    bool acceptsFirstResponder() const override { return true; }
    void viewDidMoveToWindow() override;
    void draw(NSRect dirtyRect) override;

    NSDragOperation draggingEntered(const NSDraggingInfo& sender) override;
    NSDragOperation draggingUpdated(const NSDraggingInfo& sender) override;
    void draggingExited(const NSDraggingInfo& sender) override;
    bool prepareForDragOperation(const NSDraggingInfo& sender) override;
    bool performDragOperation(const NSDraggingInfo& sender) override;
    void concludeDragOperation(const NSDraggingInfo& sender) override;

private:
    // Back to the mode the drag found, unless someone set another one meanwhile.
    void endHovering();

    Mode _mode = Mode::empty;
    Mode _modeBeforeHovering = Mode::empty;
    NSDragOperation _offered;
    bool _registeredDragTypes = false;
};
