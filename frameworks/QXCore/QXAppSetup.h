#pragma once

#include <string>

// Facts about the running application that the base framework hands to everyone.
struct QXAppSetup {
    // The running application's bundle identifier.
    static std::string application();
    // A debug build of the application.
    static bool isRunningInDebugMode();
};
