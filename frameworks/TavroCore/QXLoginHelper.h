#pragma once

#include <Foundation/URL.h>

#include <optional>

// The engine's login prompt: lets the user sign in to a site so that later downloads
// from it carry the session.
class QXLoginHelper {
public:
    struct Configuration {
        static const Configuration& defaultConfiguration();
        friend bool operator==(const Configuration&, const Configuration&) = default;
    };

    // `url` is the page to sign in on; `originalURL` the link that needed the session.
    QXLoginHelper(URL url, std::optional<URL> originalURL, Configuration configuration);

    // Asks the person on the main thread and waits for the answer; from any thread. True
    // when they signed in. In automated mode nobody is asked unless `overrideAutomatedMode`:
    // the question is recorded in the suppressed-actions log instead, and the answer is false.
    bool runModal(bool overrideAutomatedMode);

    const URL& url() const { return _url; }
    const std::optional<URL>& originalURL() const { return _originalURL; }

private:
    URL _url;
    std::optional<URL> _originalURL;
    Configuration _configuration;
};
