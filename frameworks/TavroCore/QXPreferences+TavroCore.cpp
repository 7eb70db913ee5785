#include <TavroCore/QXPreferences+TavroCore.h>

#include <Foundation/Paths.h>
#include <QXCore/QXPreferences.h>

#include <algorithm>
#include <string>

namespace {

bool read(const char* key, bool defaultValue) { return QXPreferences::shared()->boolean(key, defaultValue); }
void write(const char* key, bool value) { QXPreferences::shared()->setBoolean(value, key); }

} // namespace

bool QXPreferencesTavroCore::automaticallyStartsDownloads() { return read("automaticallyStartsDownloads", true); }
void QXPreferencesTavroCore::setAutomaticallyStartsDownloads(bool v) { write("automaticallyStartsDownloads", v); }

std::int64_t QXPreferencesTavroCore::maxNumberOfConcurrentDownloads() {
    return std::max<std::int64_t>(1, QXPreferences::shared()->integer("maxNumberOfConcurrentDownloads", 3));
}
void QXPreferencesTavroCore::setMaxNumberOfConcurrentDownloads(std::int64_t v) {
    QXPreferences::shared()->setInteger(v, "maxNumberOfConcurrentDownloads");
}

URL QXPreferencesTavroCore::downloadFolderURL() {
    if (auto stored = QXPreferences::shared()->value<std::string>("downloadFolderURL")) {
        if (auto url = URL::fromString(*stored); url && url->isFileURL())
            return *url;
        if (!stored->empty() && stored->front() == '/')
            return URL::fileURL(*stored, true);
    }
    return URL::fileURL(platform::Paths::downloadsDirectory(), true);
}
void QXPreferencesTavroCore::setDownloadFolderURL(const URL& folder) {
    QXPreferences::shared()->setValue(PropertyListValue(folder.absoluteString()), "downloadFolderURL");
}

QXPostprocessingPreference QXPreferencesTavroCore::postprocessingPreference() {
    auto raw = QXPreferences::shared()->integer("postprocessingPreference", 0);
    if (raw < 0 || raw > 4)
        raw = 0;
    return static_cast<QXPostprocessingPreference>(raw);
}
void QXPreferencesTavroCore::setPostprocessingPreference(QXPostprocessingPreference v) {
    QXPreferences::shared()->setInteger(static_cast<int>(v), "postprocessingPreference");
}

bool QXPreferencesTavroCore::postsNotificationWhenDone() { return read("postsNotificationWhenDone", true); }
void QXPreferencesTavroCore::setPostsNotificationWhenDone(bool v) { write("postsNotificationWhenDone", v); }
bool QXPreferencesTavroCore::playsSoundWhenDone() { return read("playsSoundWhenDone", true); }
void QXPreferencesTavroCore::setPlaysSoundWhenDone(bool v) { write("playsSoundWhenDone", v); }
bool QXPreferencesTavroCore::informedAboutLittleSnitchAndHandsOff() {
    return read("informedAboutLittleSnitchAndHandsOff", false);
}
void QXPreferencesTavroCore::setInformedAboutLittleSnitchAndHandsOff(bool v) {
    write("informedAboutLittleSnitchAndHandsOff", v);
}
bool QXPreferencesTavroCore::keepsFilesOfFailedDownloads() { return read("keepsFilesOfFailedDownloads", false); }
void QXPreferencesTavroCore::setKeepsFilesOfFailedDownloads(bool v) { write("keepsFilesOfFailedDownloads", v); }
bool QXPreferencesTavroCore::skipDuplicateDownloads() { return read("skipDuplicateDownloads", false); }
void QXPreferencesTavroCore::setSkipDuplicateDownloads(bool v) { write("skipDuplicateDownloads", v); }
bool QXPreferencesTavroCore::automaticallyRemoveCompletedDownloads() {
    return read("automaticallyRemoveCompletedDownloads", false);
}
void QXPreferencesTavroCore::setAutomaticallyRemoveCompletedDownloads(bool v) {
    write("automaticallyRemoveCompletedDownloads", v);
}
bool QXPreferencesTavroCore::automaticallyOpenUnsupportedLinksInUGE() {
    return read("automaticallyOpenUnsupportedLinksInUGE", false);
}
void QXPreferencesTavroCore::setAutomaticallyOpenUnsupportedLinksInUGE(bool v) {
    write("automaticallyOpenUnsupportedLinksInUGE", v);
}
bool QXPreferencesTavroCore::runInAutomatedMode() { return read("runInAutomatedMode", false); }
void QXPreferencesTavroCore::setRunInAutomatedMode(bool v) { write("runInAutomatedMode", v); }

bool QXPreferencesTavroCore::warnWhenClosingUGEWithResults() { return read("warnWhenClosingUGEWithResults", true); }
void QXPreferencesTavroCore::setWarnWhenClosingUGEWithResults(bool v) { write("warnWhenClosingUGEWithResults", v); }
