#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Usage events of the application. They are recorded in memory and logged, never sent.
class SRAnalytics {
public:
    static const std::shared_ptr<SRAnalytics>& shared();

    void reportEvent(const std::string& name);
    // Every event reported in this process, oldest first.
    std::vector<std::string> reportedEvents() const;

private:
    mutable std::mutex _mutex;
    std::vector<std::string> _events;
};
