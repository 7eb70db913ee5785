#pragma once

#include <memory>
#include <optional>
#include <string>

class QXApplicationStateProvider;

// Facts about the running application that the base framework hands to everyone.
struct QXAppSetup {
    // How this build reaches its users, which decides who installs updates.
    enum class BuildType : int {
        // Downloaded from the product's web page; the application updates itself.
        directDistribution = 0,
        // Installed and updated by the system's package manager.
        systemPackage = 1,
    };
    // From the Info.plist key "QXBuildType" ("direct" or "package"); a package when unset.
    static BuildType buildType();
    // The product's web page, from the Info.plist key "QXProductWebPage".
    static std::string productWebPage();

    // The running application's bundle identifier.
    static std::string application();
    // A debug build of the application, unless a tester says otherwise.
    static bool isRunningInDebugMode();
    static void overrideRunningInDebugMode(std::optional<bool> debugMode);
    // A beta build: the Info.plist key "QXBetaBuild" is true (off when unset).
    static bool isBetaBuild();

    // What support reports take the application's state from.
    static std::shared_ptr<QXApplicationStateProvider> applicationStateProvider();
    static void setApplicationStateProvider(std::shared_ptr<QXApplicationStateProvider> provider);
};
