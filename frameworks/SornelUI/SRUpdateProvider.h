#pragma once

#include <memory>

// How the support dialog has the application look for an update before a report is sent.
class SRUpdateProvider {
public:
    virtual ~SRUpdateProvider() = default;
    virtual void checkForUpdates(const std::shared_ptr<void>& sender) = 0;
};
