#pragma once

#include <Foundation/NSObject.h>

#include <memory>

class NSTextView;
class NSWindow;

// The open-links sheet: a text view of links on a sheet of the main window. The main
// interface connects its outlets.
class QXOpenURLsController : public NSObject {
public:
    // The main window that carries the sheet.
    std::weak_ptr<NSWindow> _mainWindow;
    std::shared_ptr<NSWindow> _openWindow;
    std::shared_ptr<NSTextView> _textView;
};
