#pragma once

#include <QXCore/QXPreferences.h>

#include <cstdint>

// SornelUI's members of the settings store, kept by SRAppDelegate: whether the previous
// launch ended without a clean termination, and how many launches in a row did.
struct QXPreferencesSornelUI {
    static bool lastLaunchDidCrash();
    static std::int64_t numberOfConsecutiveCrashes();

    static inline const QXPreferences::Key lastLaunchDidCrashKey{"SRLastLaunchDidCrash"};
    static inline const QXPreferences::Key numberOfConsecutiveCrashesKey{"SRNumberOfConsecutiveCrashes"};
    // On from a launch until its clean termination; still on at the next launch means a crash.
    static inline const QXPreferences::Key launchIsRunningKey{"SRLaunchIsRunning"};
};
