#pragma once

#include <optional>
#include <string>
#include <vector>

// Plays a short sound by name as an alert sound, unless Do Not Disturb is on: the
// application's resource "<name>.aif", else the first "<name>.aiff" among the system
// sound folders. Nothing plays when there is no such file. Main thread.
//
// Do Not Disturb is read from the user-defaults suite "com.apple.notificationcenterui"
// ("doNotDisturb", or the quiet span "dndStart" to "dndEnd" in minutes after midnight).
// No Linux desktop writes that suite, so it is off unless someone sets it there.
void AlertAudioPlay(const std::string& name);

// The folders searched for a system sound, in order: "/System/Library/Sounds/",
// "/Library/Sounds/", then the user's own "<home>/Library/Sounds/" (symbolic links resolved).
std::vector<std::string> AlertAudioSystemSoundFolders();
// Replaces the folders (a test's own); std::nullopt restores the standard ones.
void AlertAudioSetSystemSoundFolders(std::optional<std::vector<std::string>> folders);
