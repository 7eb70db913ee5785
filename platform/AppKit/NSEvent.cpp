#include <AppKit/NSEvent.h>

#include <mutex>

namespace {
std::mutex keyboardMutex;
std::shared_ptr<platform::KeyboardState>& keyboard() {
    static std::shared_ptr<platform::KeyboardState>& state =
        *new std::shared_ptr<platform::KeyboardState>(std::make_shared<platform::NoKeyboardState>());
    return state;
}
} // namespace

NSEvent::ModifierFlags NSEvent::modifierFlags() {
    return keyboardState()->modifierFlags();
}

std::shared_ptr<platform::KeyboardState> NSEvent::keyboardState() {
    std::lock_guard lock(keyboardMutex);
    return keyboard();
}

void NSEvent::setKeyboardState(std::shared_ptr<platform::KeyboardState> state) {
    std::lock_guard lock(keyboardMutex);
    keyboard() = state ? std::move(state) : std::make_shared<platform::NoKeyboardState>();
}
