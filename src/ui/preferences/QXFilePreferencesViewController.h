#pragma once

#include <QXCoreUI/QXPreferencePaneViewController.h>

#include <string>

// The settings pane of the destination folder and the file names; its identifier is its class name.
class QXFilePreferencesViewController final : public QXPreferencePaneViewController {
public:
    static inline const std::string identifier = "QXFilePreferencesViewController";
    std::string paneIdentifier() const override { return identifier; }
};
