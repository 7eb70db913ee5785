#pragma once

#include <Combine/AnyCancellable.h>

#include <functional>
#include <memory>

namespace Combine {

// Announces that an object is about to change. Subscribers are told on the sending
// thread, with no lock held, so one may subscribe or cancel while being told.
class ObservableObjectPublisher {
public:
    ObservableObjectPublisher();

    void send() const;
    // Calls `receiveValue` on every send until the returned handle goes away.
    [[nodiscard]] AnyCancellable sink(std::function<void()> receiveValue) const;

private:
    struct Subscribers;
    std::shared_ptr<Subscribers> _subscribers;
};

} // namespace Combine
