#pragma once

#include <Foundation/JSON.h>
#include <Foundation/URL.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

// What the User-Guided Extraction keeps beyond one window: its browsing options and the
// page it shows.
class UGECore {
public:
    struct Options {
        bool collapseHLSItems = true;
        bool includeCompatibilityLayer = true;
        bool isMuted = false;
        bool showsSidebar = true;
        std::string userAgent;
        friend bool operator==(const Options&, const Options&) = default;
        // As support reports show it.
        std::string description() const;
    };

    static const std::shared_ptr<UGECore>& shared();

    // Stored in the settings store; every write replaces the whole value.
    Options options() const;
    void setOptions(const Options& options);

    std::optional<URL> currentURL() const;
    void setCurrentURL(std::optional<URL> url);

private:
    mutable std::mutex _mutex;
    std::optional<URL> _currentURL;
};

// The stored form of the options; members missing from it keep their defaults.
void to_json(JSON& json, const UGECore::Options& options);
void from_json(const JSON& json, UGECore::Options& options);
