#pragma once

#include <Foundation/PropertyList.h>
#include <Foundation/URL.h>

#include <optional>
#include <string>

// The settings file shared by the application, which writes it, and the browser
// extension, which reads it once per process. Static members only; each is made once
// per process, safely when two threads need it first at the same moment.
class SafariPreferences {
public:
    enum class Keys : int {
        closeTabAfterSendingLink = 0,
        hidePostprocessingContextualMenuOptions = 1,
        sendLinksWithoutActivation = 2,
        passCookies = 3,
    };
    static const char* keyString(Keys key);
    static bool defaultValue(Keys key);

    static constexpr const char* applicationGroupIdentifier = "R5TJ8WQ2LZ.com.quarnby.Tavro.Safari";
    static constexpr const char* olderApplicationGroupIdentifier = "com.quarnby.Tavro.Safari";
    static constexpr const char* fileName = "SafariExtensionPreferences.plist";

    // The file in the group's container; nothing when the system gives no container. In
    // the application (not in the extension) a file of the older group is copied here
    // once when none is here yet.
    static const std::optional<URL>& defaultsURL();
    // The file's dictionary, read on first use and never again in this process; empty when
    // the file is missing or unreadable. Writers set entries here, then synchronize().
    static PropertyListValue::Dictionary& defaults();
    // The value under the key when it is a Boolean (or the integer 0 or 1), else the key's
    // default.
    static bool readValue(Keys key);
    // Replaces the file with the whole dictionary, atomically: the extension may be
    // reading it. A failure is logged; the values stay in memory.
    static void synchronize();

    // The reading of a file's contents and of one value, as defaults() and readValue do.
    static PropertyListValue::Dictionary dictionary(const Data& contents);
    static bool value(Keys key, const PropertyListValue::Dictionary& values);

    SafariPreferences() = delete;
};
