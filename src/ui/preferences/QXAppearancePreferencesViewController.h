#pragma once

#include <QXCoreUI/QXPreferencePaneViewController.h>

#include <string>

// The appearance settings pane; its identifier is its class name.
class QXAppearancePreferencesViewController final : public QXPreferencePaneViewController {
public:
    static inline const std::string identifier = "QXAppearancePreferencesViewController";
    std::string paneIdentifier() const override { return identifier; }
};
