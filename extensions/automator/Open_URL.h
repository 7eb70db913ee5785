#pragma once

#include <Automator/AMBundleAction.h>

#include <optional>
#include <vector>

// The workflow step that opens the web links it is given, unchanged, with the
// application: a running edition of it, or else the one that handles its scheme.
class Open_URL final : public AMBundleAction {
public:
    static constexpr const char* storeEditionIdentifier = "com.quarnby.Tavro-stallery";
    static constexpr const char* regularEditionIdentifier = "com.quarnby.Tavro-4";
    static constexpr const char* schemeProbeURL = "tavro://";
    static constexpr int errorNumber = -1731;

    // The executable to open the links with: the first running edition in the desktop's
    // order, else the handler of the application's scheme.
    std::optional<URL> _urlForApplication() const;
    // Opens the links in one open request. No application: the error dictionary says so.
    void _sendURLs(const std::vector<URL>& urls, PropertyListValue::Dictionary* error) const;
    // A list, or a single URL; elements of a list that are no URLs are left out. Never
    // hands anything on.
    std::optional<AMObject> runWithInput(const std::optional<AMObject>& input,
                                         const std::shared_ptr<AMBundleAction>& fromAction,
                                         PropertyListValue::Dictionary* error) override;
};
