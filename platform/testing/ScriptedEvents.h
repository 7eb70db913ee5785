#pragma once

#include <AppKit/NSEvent.h>

#include <deque>
#include <memory>
#include <optional>

namespace platform::testing {

// The pointer in a test: events the test scripts, each coming a number of seconds after
// the one before (or after the script was started), read by the tracking loops that wait
// for events (NSApplication::nextEvent). When the script has run out, no event can come.
class ScriptedEvents final : public EventSource {
public:
    // Creates the script, empty, and makes it the event source.
    static std::shared_ptr<ScriptedEvents> install();

    // Adds an event that comes `delay` seconds after the previous one.
    void post(NSEvent event, TimeInterval delay = 0);
    std::size_t pendingCount() const { return _events.size(); }

    std::optional<Date> nextEventDate() const override;
    std::optional<NSEvent> takeEvent() override;

private:
    struct Scripted {
        NSEvent event;
        Date date;
    };
    std::deque<Scripted> _events;
};

} // namespace platform::testing
