#pragma once

#include <AppKit/NSTextField.h>
#include <AppKit/Selector.h>

#include <memory>
#include <string>

// The title label of a download's row. Clicks pass through it to what lies behind unless
// it has a double-click action, which a double click (and only a double click) sends to
// the field's target.
class QXDownloadTitleTextField : public NSTextField {
public:
    QXDownloadTitleTextField();
    explicit QXDownloadTitleTextField(NSRect frame);

    // None: clicks pass through.
    const Selector& doubleAction() const { return _doubleAction; }
    void setDoubleAction(Selector action) { _doubleAction = std::move(action); }

    std::shared_ptr<NSView> hitTest(NSPoint point) override;
    void mouseUp(const NSEvent& event) override;

private:
    Selector _doubleAction;
};
