#pragma once

#include <atomic>
#include <memory>

class NSMenu;

// The switch of the kit's debug log: users turn it on to capture what a failing
// download does. Turning it on also turns the application's log on.
struct QXDebugLog {
    static inline const char* const debugMenuTitle = "Debug";
    static inline const char* const loggingItemTitle = "Enable Debug Logging";

    static bool isLoggingEnabled();
    static void setIsLoggingEnabled(bool enabled);

    // A new debug menu: the log switch, ticked while the log is on.
    static std::shared_ptr<NSMenu> createDebugMenu();
    // Appends a "Debug" menu with the log switch to the application's main menu, in debug
    // mode or while the log is on (so that it can be switched off again); once.
    static void installDebugMenu();
};
