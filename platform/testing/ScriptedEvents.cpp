/*
 * Keeps a queue of events with absolute due dates, so a waiting loop can ask when the front one is
 * due and take it once that moment has come.
 */
#include <testing/ScriptedEvents.h>

namespace platform::testing {

std::shared_ptr<ScriptedEvents> ScriptedEvents::install() {
    auto events = std::make_shared<ScriptedEvents>();
    NSEvent::setEventSource(events);
    return events;
}

void ScriptedEvents::post(NSEvent event, TimeInterval delay) {
    // An empty queue counts from now, so delays of 1 then 2 seconds fall due at 1 and 3.
    Date after = _events.empty() ? Date::now() : _events.back().date;
    _events.push_back({std::move(event), after + delay});
}

std::optional<Date> ScriptedEvents::nextEventDate() const {
    if (_events.empty())
        return std::nullopt;
    return _events.front().date;
}

std::optional<NSEvent> ScriptedEvents::takeEvent() {
    if (_events.empty() || _events.front().date > Date::now())
        return std::nullopt;
    auto event = std::move(_events.front().event);
    _events.pop_front();
    return event;
}

} // namespace platform::testing
