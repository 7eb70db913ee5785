#pragma once

#include <QXCore/QXPreferences.h>

#include <cstdint>
#include <optional>
#include <string>

// SornelUI's members of the settings store, kept by SRAppDelegate: whether the previous
// launch ended without a clean termination, and how many launches in a row did.
struct QXPreferencesSornelUI {
    static bool lastLaunchDidCrash();
    static std::int64_t numberOfConsecutiveCrashes();
    // Whether anything was ever dropped or pasted into the application; the drop zone
    // stops explaining itself once it was.
    static bool dropZoneDidProcessAnyContent();
    static void setDropZoneDidProcessAnyContent(bool value);
    // What the support dialog remembers of the last report the user sent.
    static std::optional<std::string> lastEmailAddressUsed();
    static std::optional<Date> lastReportSentDate();

    static inline const QXPreferences::Key lastLaunchDidCrashKey{"SRLastLaunchDidCrash"};
    static inline const QXPreferences::Key numberOfConsecutiveCrashesKey{"SRNumberOfConsecutiveCrashes"};
    static inline const QXPreferences::Key dropZoneDidProcessAnyContentKey{"SRDropZoneDidProcessAnyContent"};
    static inline const QXPreferences::Key lastEmailAddressUsedKey{"SRLastEmailAddressUsed"};
    static inline const QXPreferences::Key lastReportSentDateKey{"SRLastReportSentDate"};
    // On from a launch until its clean termination; still on at the next launch means a crash.
    static inline const QXPreferences::Key launchIsRunningKey{"SRLaunchIsRunning"};
};
