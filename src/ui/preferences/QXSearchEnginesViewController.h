#pragma once

#include <QXCoreUI/QXPreferencePaneViewController.h>

#include <string>

// The settings pane of the search engines; its identifier is its class name.
class QXSearchEnginesViewController final : public QXPreferencePaneViewController {
public:
    static inline const std::string identifier = "QXSearchEnginesViewController";
    std::string paneIdentifier() const override { return identifier; }
};
