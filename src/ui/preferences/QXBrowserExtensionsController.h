#pragma once

#include <QXCoreUI/QXPreferencePaneViewController.h>

#include <string>

// The settings pane of the browser extensions; its identifier is its class name.
class QXBrowserExtensionsController final : public QXPreferencePaneViewController {
public:
    static inline const std::string identifier = "QXBrowserExtensionsController";
    std::string paneIdentifier() const override { return identifier; }
};
