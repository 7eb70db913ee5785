#pragma once

#include <QXCoreUI/QXPreferencePaneViewController.h>

#include <string>

// The settings pane of the proxy server; its identifier is its class name.
class QXNetworkPreferencesViewController final : public QXPreferencePaneViewController {
public:
    static inline const std::string identifier = "QXNetworkPreferencesViewController";
    std::string paneIdentifier() const override { return identifier; }
};
