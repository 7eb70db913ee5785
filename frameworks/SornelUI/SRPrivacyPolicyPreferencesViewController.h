#pragma once

#include <SornelUI/SRNibPreferencePaneViewController.h>

// The settings pane that lists SRPrivacyPoliciesProvider's rules with a switch each.
class SRPrivacyPolicyPreferencesViewController : public SRNibPreferencePaneViewController {
public:
    using SRNibPreferencePaneViewController::SRNibPreferencePaneViewController;
    std::string paneIdentifier() const override { return "SRPrivacyPolicyPreferencesViewController"; }
};
