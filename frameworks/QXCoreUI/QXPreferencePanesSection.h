#pragma once

#include <QXCoreUI/QXPreferencePaneViewController.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// One group of panes of the settings window, with an optional heading.
struct QXPreferencePanesSection {
    std::vector<std::shared_ptr<QXPreferencePaneViewController>> panes;
    std::optional<std::string> title;
};
