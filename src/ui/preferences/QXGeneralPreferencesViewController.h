#pragma once

#include <QXCoreUI/QXPreferencePaneViewController.h>

#include <string>

// The general settings pane; its identifier is its class name.
class QXGeneralPreferencesViewController final : public QXPreferencePaneViewController {
public:
    static inline const std::string identifier = "QXGeneralPreferencesViewController";
    std::string paneIdentifier() const override { return identifier; }
};
