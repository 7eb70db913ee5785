/*
 * Turns a sound name into a file and plays it through the system's alert sound service. A request
 * passes the Do Not Disturb check, a check of the name and then the file lookup, and ends without
 * a sound at the first of these that fails. The folder list can be replaced, and the replacement
 * holds for the whole process.
 */
#include "ui/util/AlertAudioPlay.h"

#include <AudioToolbox/AudioServices.h>
#include <Foundation/Bundle.h>
#include <Foundation/Date.h>
#include <Foundation/Paths.h>
#include <Foundation/URL.h>
#include <Foundation/UserDefaults.h>
#include <QXCore/QXLog.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

std::optional<std::vector<std::string>>& folderOverride() {
    // No value means the standard folders. A value holding an empty list is still a replacement,
    // and then no folder is searched.
    static std::optional<std::vector<std::string>> folders;
    return folders;
}

std::string resolvedHomeDirectory() {
    auto home = platform::Paths::homeDirectory();
    // When the path cannot be resolved, the home directory is used as it was given.
    char resolved[PATH_MAX];
    if (::realpath(home.c_str(), resolved))
        return resolved;
    return home;
}

std::optional<URL> _SystemSoundURL(const std::string& name) {
    for (auto folder : AlertAudioSystemSoundFolders()) {
        if (!folder.empty() && folder.back() != '/')
            folder += '/';
        // With the slash added, folder "/tmp/s" and name "Ping" give "/tmp/s/Ping.aiff".
        auto path = folder + name + ".aiff";
        if (::access(path.c_str(), R_OK) == 0)
            return URL::fileURL(path);
    }
    return std::nullopt;
}

bool _IsDoNotDisturbModeEnabled() {
    auto defaults = UserDefaults::suite("com.apple.notificationcenterui");
    if (!defaults)
        return false;
    if (defaults->boolForKey("doNotDisturb"))
        return true;
    auto seconds = static_cast<std::time_t>(Date::now().timeIntervalSince1970());
    std::tm local{};
    if (!::localtime_r(&seconds, &local))
        return false;
    // Local time in minutes after midnight: 22:30 gives 22 * 60 + 30 = 1350. Both ends of the span
    // belong to it.
    std::int64_t now = local.tm_hour * 60 + local.tm_min;
    return defaults->integerForKey("dndStart") <= now && now <= defaults->integerForKey("dndEnd");
}

void _AlertAudio_PlaybackCompleted(SystemSoundID soundID, void*) {
    AudioServicesDisposeSystemSoundID(soundID);
}

} // namespace

std::vector<std::string> AlertAudioSystemSoundFolders() {
    if (folderOverride())
        return *folderOverride();
    return {"/System/Library/Sounds/", "/Library/Sounds/", resolvedHomeDirectory() + "/Library/Sounds/"};
}

void AlertAudioSetSystemSoundFolders(std::optional<std::vector<std::string>> folders) {
    folderOverride() = std::move(folders);
}

void AlertAudioPlay(const std::string& name) {
    if (_IsDoNotDisturbModeEnabled()) {
        QXLog("Not playing any sound as DND mode is enabled.");
        return;
    }
    QXLog("Will try to play sound with name '" + name + "'.");
    // A name from the settings must not reach outside the sound folders.
    if (name.empty() || name.find('/') != std::string::npos)
        return;
    auto url = Bundle::main()->urlForResource(name, "aif");
    if (!url)
        url = _SystemSoundURL(name);
    if (!url)
        return;
    SystemSoundID soundID = 0;
    if (AudioServicesCreateSystemSoundID(*url, &soundID) != kAudioServicesNoError)
        return;
    // Registered before playback starts. The sound must live until it has finished, so its ID is
    // disposed of in the completion and not here.
    AudioServicesAddSystemSoundCompletion(soundID, nullptr, nullptr, _AlertAudio_PlaybackCompleted, nullptr);
    AudioServicesPlayAlertSound(soundID);
}
