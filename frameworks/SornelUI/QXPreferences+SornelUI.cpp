/*
 * Typed access to entries of the shared settings store. The flags and the crash count pass false
 * or 0 as their fallback, while the address and date are optionals. Only the drop zone flag has a
 * setter here; SRAppDelegate writes the crash entries through their keys.
 */
#include <SornelUI/QXPreferences+SornelUI.h>

bool QXPreferencesSornelUI::lastLaunchDidCrash() {
    return QXPreferences::shared()->boolean(lastLaunchDidCrashKey, false);
}

std::int64_t QXPreferencesSornelUI::numberOfConsecutiveCrashes() {
    return QXPreferences::shared()->integer(numberOfConsecutiveCrashesKey, 0);
}

bool QXPreferencesSornelUI::dropZoneDidProcessAnyContent() {
    return QXPreferences::shared()->boolean(dropZoneDidProcessAnyContentKey, false);
}

void QXPreferencesSornelUI::setDropZoneDidProcessAnyContent(bool value) {
    QXPreferences::shared()->setBoolean(value, dropZoneDidProcessAnyContentKey);
}

std::optional<std::string> QXPreferencesSornelUI::lastEmailAddressUsed() {
    return QXPreferences::shared()->value<std::string>(lastEmailAddressUsedKey);
}

std::optional<Date> QXPreferencesSornelUI::lastReportSentDate() {
    return QXPreferences::shared()->value<Date>(lastReportSentDateKey);
}
