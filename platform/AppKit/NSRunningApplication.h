#pragma once

#include <optional>
#include <string>

// A running application of the user, as the desktop lists it.
class NSRunningApplication {
public:
    NSRunningApplication(std::optional<std::string> bundleIdentifier,
                         std::optional<std::string> localizedName, int processIdentifier)
        : _bundleIdentifier(std::move(bundleIdentifier)), _localizedName(std::move(localizedName)),
          _processIdentifier(processIdentifier) {}

    // Applications that the desktop cannot name have none.
    const std::optional<std::string>& bundleIdentifier() const { return _bundleIdentifier; }
    const std::optional<std::string>& localizedName() const { return _localizedName; }
    int processIdentifier() const { return _processIdentifier; }

private:
    std::optional<std::string> _bundleIdentifier;
    std::optional<std::string> _localizedName;
    int _processIdentifier;
};
