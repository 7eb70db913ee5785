#pragma once

#include <AppKit/NSViewController.h>

#include <string>

// One pane of the settings window, known by its identifier.
class QXPreferencePaneViewController : public NSViewController {
public:
    virtual std::string paneIdentifier() const = 0;
};
