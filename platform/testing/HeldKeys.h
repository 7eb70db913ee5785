#pragma once

#include <AppKit/NSEvent.h>

#include <atomic>
#include <memory>

namespace platform::testing {

// The keyboard in a test: the test says which modifier keys are held.
class HeldKeys final : public KeyboardState {
public:
    // Creates the keyboard, holding no key, and makes it NSEvent's keyboard.
    static std::shared_ptr<HeldKeys> install();

    void hold(NSEvent::ModifierFlags flags) { _flags = flags.rawValue; }
    void releaseAll() { _flags = 0; }
    NSEvent::ModifierFlags modifierFlags() const override { return {_flags.load()}; }

private:
    std::atomic<std::uint64_t> _flags{0};
};

} // namespace platform::testing
