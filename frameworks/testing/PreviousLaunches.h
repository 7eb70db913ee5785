#pragma once

#include <cstdint>

namespace frameworks::testing {

// Leaves the settings store as `crashes` launches in a row that ended without a clean
// termination would: the next SRAppDelegate sees lastLaunchDidCrash and that count.
// Zero leaves it as after a clean termination.
void setPreviousLaunchesCrashed(std::int64_t crashes);

} // namespace frameworks::testing
