#pragma once

#include <QXCoreUI/QXPreferencePaneViewController.h>

#include <string>

// The settings pane that lists the supported sites; its identifier is its class name.
class QXSupportedSitesViewController final : public QXPreferencePaneViewController {
public:
    static inline const std::string identifier = "QXSupportedSitesViewController";
    std::string paneIdentifier() const override { return identifier; }
};
