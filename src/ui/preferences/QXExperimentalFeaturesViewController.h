#pragma once

#include <QXCoreUI/QXPreferencePaneViewController.h>

#include <string>

// The settings pane of experimental features; its identifier is its class name.
class QXExperimentalFeaturesViewController final : public QXPreferencePaneViewController {
public:
    static inline const std::string identifier = "QXExperimentalFeaturesViewController";
    std::string paneIdentifier() const override { return identifier; }
};
