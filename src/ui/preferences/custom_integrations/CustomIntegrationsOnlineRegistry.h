#pragma once

#include <Foundation/URL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The one client of the online registry of community custom integrations.
class CustomIntegrationsOnlineRegistry {
public:
    // One integration the registry offers.
    struct Entry {
        std::string identifier;
        std::string name;
        // The pattern of the links the integration takes, as the registry sent it.
        std::string supportedURLRegex;

        // Whether the link's absolute text matches the pattern, ignoring case. The pattern
        // comes from the network: a match that runs too long counts as none, and a
        // malformed pattern raises NSException.
        bool canHandleURL(const URL& url) const;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // Steps of the match engine one test of a link may take (about a millisecond each);
    // the test runs on the main thread.
    static constexpr std::int32_t matchTimeLimit = 50;

    static const std::shared_ptr<CustomIntegrationsOnlineRegistry>& shared();

    // The Info.plist key of the registry's location; this build names none.
    static inline const std::string registryLocationKey{"QXCustomIntegrationsRegistryURL"};
    // The launch's background reload of the registry. Returns at once; with no registry
    // location it only logs that it skips the registry. Main thread.
    static void initialize();

    // In the registry's order; empty until the registry has loaded. Main thread.
    const std::vector<Entry>& entries() const { return _entries; }
    // What a load of the registry gave. Main thread.
    void setEntries(std::vector<Entry> entries);

private:
    std::vector<Entry> _entries;
};
