#pragma once

#include <Foundation/URL.h>

#include <optional>
#include <string>

// The activity type of a web page the user was looking at, handed over to the application.
inline const std::string NSUserActivityTypeBrowsingWeb = "NSUserActivityTypeBrowsingWeb";

// A user activity that the system hands to the application to continue.
class NSUserActivity {
public:
    explicit NSUserActivity(std::string activityType) : _activityType(std::move(activityType)) {}

    const std::string& activityType() const { return _activityType; }
    const std::optional<URL>& webpageURL() const { return _webpageURL; }
    void setWebpageURL(std::optional<URL> url) { _webpageURL = std::move(url); }

private:
    std::string _activityType;
    std::optional<URL> _webpageURL;
};
