/*
 * Writes both launch settings inside one perform call.
 */
#include <testing/PreviousLaunches.h>

#include <SornelUI/QXPreferences+SornelUI.h>

namespace frameworks::testing {

void setPreviousLaunchesCrashed(std::int64_t crashes) {
    QXPreferences::shared()->perform([&](QXPreferences& store) {
        store.setBoolean(crashes > 0, QXPreferencesSornelUI::launchIsRunningKey);
        // The running flag accounts for the latest crash: 3 crashes store true and 2, zero stores
        // false and 0.
        store.setInteger(crashes > 0 ? crashes - 1 : 0, QXPreferencesSornelUI::numberOfConsecutiveCrashesKey);
    });
}

} // namespace frameworks::testing
