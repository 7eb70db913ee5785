#pragma once

#include <SornelCore/SRPrivacyPolicyRule.h>

// SornelUI's own privacy rules.
struct SRPrivacyPolicyRuleSornelUI {
    // Whether anonymous usage analytics are sent.
    static SRPrivacyPolicyRule analyticsRule();

    static inline const char* const sendsAnalyticsKey = "SRSendsAnonymousAnalytics";
};
