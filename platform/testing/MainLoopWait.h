#pragma once

#include <functional>

namespace platform::testing {

// Runs the main run loop's pending work until `condition` holds, waking whenever another
// thread hands work to the main thread. Returns false when it still does not hold after
// `realTimeoutSeconds` of real time. For results that come from other threads; time on
// the clock does not move.
bool runMainLoopUntil(const std::function<bool()>& condition, double realTimeoutSeconds = 10);

} // namespace platform::testing
