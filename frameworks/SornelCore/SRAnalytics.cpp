/*
 * Appends event names to a list under a mutex and logs them after releasing it. Readers get a
 * copy, unaffected by later events.
 */
#include <SornelCore/SRAnalytics.h>

#include <QXCore/QXLog.h>

const std::shared_ptr<SRAnalytics>& SRAnalytics::shared() {
    static const auto analytics = std::make_shared<SRAnalytics>();
    return analytics;
}

void SRAnalytics::reportEvent(const std::string& name) {
    {
        std::lock_guard lock(_mutex);
        _events.push_back(name);
    }
    QXLog("Usage event {}", name);
}

std::vector<std::string> SRAnalytics::reportedEvents() const {
    std::lock_guard lock(_mutex);
    return _events;
}
