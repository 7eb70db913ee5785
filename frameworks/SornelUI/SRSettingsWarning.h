#pragma once

#include <string>

// A setting that may be why something goes wrong, shown in the support dialog with the
// settings pane where it is changed.
struct SRSettingsWarning {
    std::string title;
    std::string message;
    std::string paneIdentifier;
    friend bool operator==(const SRSettingsWarning&, const SRSettingsWarning&) = default;
};
