#pragma once

#include <memory>
#include <string>

class QXApplicationStateProvider;

// Facts about the running application that the base framework hands to everyone.
struct QXAppSetup {
    // The running application's bundle identifier.
    static std::string application();
    // A debug build of the application.
    static bool isRunningInDebugMode();

    // What support reports take the application's state from.
    static std::shared_ptr<QXApplicationStateProvider> applicationStateProvider();
    static void setApplicationStateProvider(std::shared_ptr<QXApplicationStateProvider> provider);
};
