/*
 * Delivers change announcements to subscribers held in a mutex-guarded list that publisher and
 * handles share. Subscribing adds an entry and returns a handle whose cancelling flags and removes
 * it; sending works through a copy of the list.
 */
#include <Combine/ObservableObjectPublisher.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace Combine {

AnyCancellable& AnyCancellable::operator=(AnyCancellable&& other) noexcept {
    if (this != &other) {
        // The subscription held so far ends before the other handle's is taken over.
        cancel();
        _cancel = std::exchange(other._cancel, nullptr);
    }
    return *this;
}

void AnyCancellable::cancel() {
    // Emptied before the call, so a second or nested cancel does nothing.
    if (auto cancel = std::exchange(_cancel, nullptr))
        cancel();
}

struct ObservableObjectPublisher::Subscribers {
    struct Subscription {
        std::function<void()> receive;
        // Set on cancel, so that a send already under way skips it.
        std::atomic<bool> cancelled = false;
    };
    std::mutex mutex;
    std::vector<std::shared_ptr<Subscription>> list;
};

ObservableObjectPublisher::ObservableObjectPublisher() : _subscribers(std::make_shared<Subscribers>()) {}

void ObservableObjectPublisher::send() const {
    std::vector<std::shared_ptr<Subscribers::Subscription>> snapshot;
    {
        std::lock_guard lock(_subscribers->mutex);
        // Copied so that callbacks run unlocked and may change the list; a subscriber added during
        // a send waits for the next one.
        snapshot = _subscribers->list;
    }
    for (const auto& subscription : snapshot)
        if (!subscription->cancelled)
            subscription->receive();
}

AnyCancellable ObservableObjectPublisher::sink(std::function<void()> receiveValue) const {
    auto subscription = std::make_shared<Subscribers::Subscription>();
    subscription->receive = std::move(receiveValue);
    {
        std::lock_guard lock(_subscribers->mutex);
        _subscribers->list.push_back(subscription);
    }
    // Weak, so a handle neither keeps the list alive nor fails when it outlives the publisher.
    std::weak_ptr<Subscribers> weak = _subscribers;
    return AnyCancellable([weak, subscription] {
        subscription->cancelled = true;
        if (auto subscribers = weak.lock()) {
            std::lock_guard lock(subscribers->mutex);
            std::erase(subscribers->list, subscription);
        }
    });
}

} // namespace Combine
