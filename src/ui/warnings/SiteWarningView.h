#pragma once

#include <Foundation/URL.h>

#include <string>
#include <vector>

// One-time warnings about sites whose downloads need something from the user first.
class SiteWarningView {
public:
    // A site's warning: the hosts it applies to.
    struct Configuration {
        std::string identifier;
        std::vector<std::string> hosts;

        // Whether any link's host is one of the hosts or below one of them.
        bool matchesAny(const std::vector<URL>& urls) const;

        // The sites that have a warning; none so far.
        static const std::vector<Configuration>& all();
    };

    // Shows, without waiting, the warning of each site that the links reach and whose
    // warning was not shown before. Main thread.
    static void showIfNecessary(const std::vector<URL>& urls);
};
