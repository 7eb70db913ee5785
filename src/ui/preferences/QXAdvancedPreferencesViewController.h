#pragma once

#include <QXCoreUI/QXPreferencePaneViewController.h>

#include <string>

// The advanced settings pane; its identifier is its class name.
class QXAdvancedPreferencesViewController final : public QXPreferencePaneViewController {
public:
    static inline const std::string identifier = "QXAdvancedPreferencesViewController";
    std::string paneIdentifier() const override { return identifier; }
};
