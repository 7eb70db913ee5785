#pragma once

#include <SornelCore/SRPrivacyPolicyRule.h>

#include <vector>

// The privacy rules that the privacy settings pane lists, set by the application. Main thread.
struct SRPrivacyPoliciesProvider {
    static const std::vector<SRPrivacyPolicyRule>& privacyPolicies();
    static void setPrivacyPolicies(std::vector<SRPrivacyPolicyRule> rules);
};
