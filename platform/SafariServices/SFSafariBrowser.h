#pragma once

#include <Foundation/JSON.h>

#include <functional>
#include <optional>
#include <string>

namespace platform {

// The browser at the other end, as the extension's objects reach it.
class SafariBrowser {
public:
    virtual ~SafariBrowser() = default;
    // Asks the browser; `reply` runs once, on a thread of DispatchQueue::global(), with
    // the browser's answer, or with nothing when none comes in time or the browser went away.
    virtual void request(const std::string& request, JSON arguments,
                         std::function<void(std::optional<JSON> reply)> reply) = 0;
    // Tells the browser something that needs no answer.
    virtual void send(JSON message) = 0;
};

} // namespace platform
