/*
 * Holds one process-wide rule list. The getter returns a reference, so setting new rules changes
 * what its holders see.
 */
#include <SornelCore/SRPrivacyPoliciesProvider.h>

namespace {
std::vector<SRPrivacyPolicyRule>& storage() {
    static std::vector<SRPrivacyPolicyRule> rules;
    return rules;
}
} // namespace

const std::vector<SRPrivacyPolicyRule>& SRPrivacyPoliciesProvider::privacyPolicies() {
    return storage();
}

void SRPrivacyPoliciesProvider::setPrivacyPolicies(std::vector<SRPrivacyPolicyRule> rules) {
    storage() = std::move(rules);
}
