#include "ui/main_window/table_view/QXDownloadTitleTextField.h"

#include <AppKit/NSEvent.h>

QXDownloadTitleTextField::QXDownloadTitleTextField() = default;

QXDownloadTitleTextField::QXDownloadTitleTextField(NSRect frame) {
    setFrame(frame);
}

std::shared_ptr<NSView> QXDownloadTitleTextField::hitTest(NSPoint point) {
    if (!_doubleAction)
        return nullptr;
    return NSTextField::hitTest(point);
}

void QXDownloadTitleTextField::mouseUp(const NSEvent& event) {
    // A triple click ends with a mouse-up of count 3: it must not rename as well.
    if (event.clickCount() == 2 && _doubleAction)
        sendAction(_doubleAction, target());
}
