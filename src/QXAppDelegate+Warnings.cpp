/*
 * Looks for running applications that may interfere with downloads and tells the user about each
 * kind once. Both detection methods follow the same order: return if the notice was given before,
 * search the running applications, show a modal alert, then store the flag. The flag is stored
 * only after a notice, so as long as nothing is found, every later call searches again.
 */
#include "QXAppDelegate.h"

#include <AppKit/NSAlert.h>
#include <AppKit/NSWorkspace.h>
#include <Foundation/UserDefaults.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCore/QXPreferences.h>
#include <TavroCore/QXPreferences+TavroCore.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <string_view>

namespace {

// A substring search that ignores letter case, with no locale.
bool containsIgnoringCase(std::string_view text, std::string_view part) {
    // An empty part would match any non-empty text, so the lists passed to isRunning should hold
    // no empty strings.
    auto it = std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    return it != text.end();
}

// Whether a running application's identifier contains one of `wanted` and none of `excluded`.
bool isRunning(std::initializer_list<std::string_view> wanted, std::initializer_list<std::string_view> excluded) {
    for (const auto& application : NSWorkspace::shared()->runningApplications()) {
        auto identifier = application->bundleIdentifier();
        // Some processes have no bundle identifier and cannot be matched.
        if (!identifier)
            continue;
        auto has = [&](std::string_view part) { return containsIgnoringCase(*identifier, part); };
        // Exclusions apply to one application at a time. An identifier containing both "obdev" and
        // "launchbar" is passed over, but another one containing "snitch" still counts. An empty
        // excluded list rules nothing out.
        if (std::any_of(wanted.begin(), wanted.end(), has) && std::none_of(excluded.begin(), excluded.end(), has))
            return true;
    }
    return false;
}

void showNotice(const char* message, const char* informative) {
    auto alert = std::make_shared<NSAlert>();
    alert->setMessageText(Localized(message));
    alert->setInformativeText(Localized(informative));
    alert->addButton(Localized("OK"));
    // Blocks until the user dismisses the alert, so the callers store their flag after it has been
    // seen.
    alert->runModal();
}

} // namespace

void QXAppDelegate::_detectAdLock() {
    if (QXPreferences::shared()->boolean("QXDidInformAboutAdlock", false))
        return;
    if (!isRunning({"adlock"}, {}))
        return;
    showNotice("Tavro has found that you are running AdLock. Please note that there have been numerous reports of "
               "AdLock interfering with Tavro's ability to download content from YouTube. If you run into such "
               "issues, please stop AdLock and try again.",
               "This message will be shown only once.");
    QXPreferences::shared()->perform([](QXPreferences& store) { store.setBoolean(true, "QXDidInformAboutAdlock"); });
}

void QXAppDelegate::_detectLittleSnitchOrHandsOff() {
    if (QXPreferencesTavroCore::informedAboutLittleSnitchAndHandsOff())
        return;
    if (!isRunning({"obdev", "snitch"}, {"launchbar", "micro", "com.macpaw"}))
        return;
    showNotice("Tavro has detected that you may be running Little Snitch - while running it is totally fine, please "
               "make sure that you haven't denied Internet access to Tavro.",
               "If you deny all Internet access to Tavro, it won't work properly since downloading anything "
               "requires Internet access. This message will be shown only once.");
    QXPreferencesTavroCore::setInformedAboutLittleSnitchAndHandsOff(true);
    // Writes the defaults out at once instead of waiting for the system's own schedule.
    UserDefaults::standard()->synchronize();
}
