#pragma once

#include <atomic>

// The switch of the kit's debug log: users turn it on to capture what a failing
// download does. Turning it on also turns the application's log on.
struct QXDebugLog {
    static bool isLoggingEnabled();
    static void setIsLoggingEnabled(bool enabled);
};
