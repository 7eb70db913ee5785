#pragma once

#include <string>

namespace platform {

// Every place the program writes hangs off one root: $TAVRO_HOME when set (each test sets
// it to a fresh folder), else the user's XDG folders. Folders are created on first use.
struct Paths {
    static std::string configRoot();                  // $TAVRO_HOME/config or ~/.config/Tavro
    static std::string dataRoot();                    // $TAVRO_HOME/data or ~/.local/share/Tavro
    static std::string cacheRoot();                   // $TAVRO_HOME/cache or ~/.cache/Tavro
    static std::string preferencesDirectory();        // configRoot()/Preferences: the user defaults
    static std::string applicationSupportDirectory(); // dataRoot()/Application Support
    static std::string groupContainerDirectory(const std::string& groupIdentifier);
    static std::string temporaryDirectory(); // cacheRoot()/tmp
    static std::string downloadsDirectory(); // $TAVRO_HOME/Downloads or ~/Downloads
    // Sockets of this user's programs: $TAVRO_HOME/run, else $XDG_RUNTIME_DIR/Tavro, else
    // /tmp/tavro-<uid>; always mode 0700 and owned by the user (otherwise throws NSError).
    // Every other folder here throws NSError when it cannot be created.
    static std::string runtimeDirectory();
    static std::string homeDirectory();
};

} // namespace platform
