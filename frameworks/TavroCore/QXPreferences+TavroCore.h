#pragma once

#include <Foundation/URL.h>

#include <cstdint>

// The engine's members of the settings store: each reads QXPreferences::shared() anew.
enum class QXPostprocessingPreference : int { none = 0, mp4 = 1, audio = 2, ostrel = 3, customScript = 4 };

struct QXPreferencesTavroCore {
    static bool automaticallyStartsDownloads(); // true
    static void setAutomaticallyStartsDownloads(bool value);
    // The stored value, 3 by default; below 1 counts as 1.
    static std::int64_t maxNumberOfConcurrentDownloads();
    static void setMaxNumberOfConcurrentDownloads(std::int64_t value);
    // The folder new files go to; the user's downloads folder by default.
    static URL downloadFolderURL();
    static void setDownloadFolderURL(const URL& folder);
    static QXPostprocessingPreference postprocessingPreference(); // none
    static void setPostprocessingPreference(QXPostprocessingPreference value);
    static bool postsNotificationWhenDone(); // true
    static void setPostsNotificationWhenDone(bool value);
    static bool playsSoundWhenDone(); // true
    static void setPlaysSoundWhenDone(bool value);
    static bool informedAboutLittleSnitchAndHandsOff(); // false
    static void setInformedAboutLittleSnitchAndHandsOff(bool value);
    static bool keepsFilesOfFailedDownloads(); // false
    static void setKeepsFilesOfFailedDownloads(bool value);
    static bool skipDuplicateDownloads(); // false
    static void setSkipDuplicateDownloads(bool value);
    static bool automaticallyRemoveCompletedDownloads(); // false
    static void setAutomaticallyRemoveCompletedDownloads(bool value);
    static bool automaticallyOpenUnsupportedLinksInUGE(); // false
    static void setAutomaticallyOpenUnsupportedLinksInUGE(bool value);
    static bool runInAutomatedMode(); // false
    static void setRunInAutomatedMode(bool value);
    // Ask before the User-Guided Extraction window closes with many results listed.
    static bool warnWhenClosingUGEWithResults(); // true
    static void setWarnWhenClosingUGEWithResults(bool value);
};
