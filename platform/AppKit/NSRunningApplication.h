#pragma once

#include <Foundation/URL.h>

#include <optional>
#include <string>

// A running application of the user, as the desktop lists it.
class NSRunningApplication {
public:
    NSRunningApplication(std::optional<std::string> bundleIdentifier,
                         std::optional<std::string> localizedName, int processIdentifier,
                         std::optional<URL> bundleURL = std::nullopt)
        : _bundleIdentifier(std::move(bundleIdentifier)), _localizedName(std::move(localizedName)),
          _processIdentifier(processIdentifier), _bundleURL(std::move(bundleURL)) {}

    // Applications that the desktop cannot name have none.
    const std::optional<std::string>& bundleIdentifier() const { return _bundleIdentifier; }
    const std::optional<std::string>& localizedName() const { return _localizedName; }
    int processIdentifier() const { return _processIdentifier; }
    // The file URL of the application's executable, when it can be told.
    const std::optional<URL>& bundleURL() const { return _bundleURL; }

private:
    std::optional<std::string> _bundleIdentifier;
    std::optional<std::string> _localizedName;
    int _processIdentifier;
    std::optional<URL> _bundleURL;
};
