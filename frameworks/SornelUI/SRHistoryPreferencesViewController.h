#pragma once

#include <SornelUI/SRNibPreferencePaneViewController.h>

// The settings pane of the history: how long downloads are remembered.
class SRHistoryPreferencesViewController : public SRNibPreferencePaneViewController {
public:
    using SRNibPreferencePaneViewController::SRNibPreferencePaneViewController;
    std::string paneIdentifier() const override { return "SRHistoryPreferencesViewController"; }
};
