#pragma once

#include <SornelUI/SRSettingsWarning.h>

#include <vector>

// What the support dialog asks, whenever it shows, for the settings that may be misconfigured.
class SRSettingsWarningProvider {
public:
    virtual ~SRSettingsWarningProvider() = default;
    virtual std::vector<SRSettingsWarning> potentiallyMisconfiguredSettings() const = 0;
};
