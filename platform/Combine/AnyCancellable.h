#pragma once

#include <functional>
#include <utility>

namespace Combine {

// A subscription's handle: the subscription ends when the handle is cancelled or destroyed.
class AnyCancellable {
public:
    AnyCancellable() = default;
    explicit AnyCancellable(std::function<void()> cancel) : _cancel(std::move(cancel)) {}
    AnyCancellable(AnyCancellable&& other) noexcept : _cancel(std::exchange(other._cancel, nullptr)) {}
    AnyCancellable& operator=(AnyCancellable&& other) noexcept;
    AnyCancellable(const AnyCancellable&) = delete;
    AnyCancellable& operator=(const AnyCancellable&) = delete;
    ~AnyCancellable() { cancel(); }

    void cancel();

private:
    std::function<void()> _cancel;
};

} // namespace Combine
