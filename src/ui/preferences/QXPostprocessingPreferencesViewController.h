#pragma once

#include <QXCoreUI/QXPreferencePaneViewController.h>

#include <string>

// The postprocessing settings pane; its identifier is its class name.
class QXPostprocessingPreferencesViewController final : public QXPreferencePaneViewController {
public:
    static inline const std::string identifier = "QXPostprocessingPreferencesViewController";
    std::string paneIdentifier() const override { return identifier; }
};
