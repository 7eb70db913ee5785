#pragma once

#include <Foundation/URL.h>

#include <optional>
#include <string>

// What the browser tells of a page. Its URL is absent for pages that have none, or one
// that is no URL.
class SFSafariPageProperties {
public:
    SFSafariPageProperties(std::optional<URL> url, std::optional<std::string> title, bool usesPrivateBrowsing,
                           bool isActive)
        : _url(std::move(url)), _title(std::move(title)), _usesPrivateBrowsing(usesPrivateBrowsing),
          _isActive(isActive) {}

    const std::optional<URL>& url() const { return _url; }
    const std::optional<std::string>& title() const { return _title; }
    bool usesPrivateBrowsing() const { return _usesPrivateBrowsing; }
    bool isActive() const { return _isActive; }

    std::string description() const;

private:
    std::optional<URL> _url;
    std::optional<std::string> _title;
    bool _usesPrivateBrowsing;
    bool _isActive;
};
