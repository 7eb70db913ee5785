/*
 * Detects crashes with a stored flag that construction turns on and the will-terminate
 * notification turns off. Finding it already on means the last launch never got that far.
 * Construction therefore changes the store, and a second delegate in the same process would count
 * as a crash.
 */
#include <SornelUI/SRAppDelegate.h>

#include <SornelUI/QXPreferences+SornelUI.h>

#include <QXCore/QXLog.h>
#include <QXCore/QXPreferences.h>

SRAppDelegate::SRAppDelegate() {
    recordLaunch();
}

SRAppDelegate::SRAppDelegate(const NSCoder&) {
    recordLaunch();
}

void SRAppDelegate::recordLaunch() {
    auto preferences = QXPreferences::shared();
    // Must be read before the block below turns the flag on for this launch.
    bool crashed = preferences->boolean(QXPreferencesSornelUI::launchIsRunningKey, false);
    // After two crashes in a row a third makes 3; one clean exit resets the count to 0.
    std::int64_t crashes =
        crashed ? preferences->integer(QXPreferencesSornelUI::numberOfConsecutiveCrashesKey, 0) + 1 : 0;
    // On disk before anything else can crash this launch.
    preferences->perform([&](QXPreferences& store) {
        store.setBoolean(crashed, QXPreferencesSornelUI::lastLaunchDidCrashKey);
        store.setInteger(crashes, QXPreferencesSornelUI::numberOfConsecutiveCrashesKey);
        store.setBoolean(true, QXPreferencesSornelUI::launchIsRunningKey);
    });
    if (crashed)
        QXLog("The previous launch did not terminate cleanly ({} in a row)", crashes);
    // The handler captures this, so it must not outlive the delegate.
    _terminationObservation = NotificationCenter::defaultCenter().addObserver(
        NSApplication::willTerminateNotification, nullptr, nullptr,
        [this](const NSNotification&) { recordCleanTermination(); });
}

void SRAppDelegate::recordCleanTermination() {
    QXPreferences::shared()->perform(
        [](QXPreferences& store) { store.setBoolean(false, QXPreferencesSornelUI::launchIsRunningKey); });
}

void SRAppDelegate::applicationDidFinishLaunching(const NSNotification&) {}

NSApplication::TerminateReply SRAppDelegate::applicationShouldTerminate(NSApplication&) {
    return NSApplication::TerminateReply::terminateNow;
}
