#include <SornelUI/QXPreferences+SornelUI.h>

bool QXPreferencesSornelUI::lastLaunchDidCrash() {
    return QXPreferences::shared()->boolean(lastLaunchDidCrashKey, false);
}

std::int64_t QXPreferencesSornelUI::numberOfConsecutiveCrashes() {
    return QXPreferences::shared()->integer(numberOfConsecutiveCrashesKey, 0);
}
