/*
 * Counts sleep requests in an atomic and answers true, so that callers go on as if the sleep was
 * granted.
 */
#include <testing/RecordingPowerManagement.h>

namespace platform::testing {

bool RecordingPowerManagement::sleepSystem() {
    ++_sleepRequests;
    return true;
}

std::shared_ptr<RecordingPowerManagement> RecordingPowerManagement::install() {
    auto recorder = std::make_shared<RecordingPowerManagement>();
    PowerManagement::setCurrent(recorder);
    return recorder;
}

} // namespace platform::testing
