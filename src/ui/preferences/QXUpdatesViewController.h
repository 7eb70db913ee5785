#pragma once

#include <QXCoreUI/QXPreferencePaneViewController.h>

#include <string>

// The settings pane of updates; its identifier is its class name.
class QXUpdatesViewController final : public QXPreferencePaneViewController {
public:
    static inline const std::string identifier = "QXUpdatesViewController";
    std::string paneIdentifier() const override { return identifier; }
};
