#pragma once

#include <cstdint>
#include <memory>

namespace platform {
class KeyboardState;
}

// Events of the keyboard and mouse. So far only which modifier keys are held.
class NSEvent {
public:
    struct ModifierFlags {
        std::uint64_t rawValue = 0;

        static constexpr std::uint64_t capsLockMask = 1 << 16;
        static constexpr std::uint64_t shiftMask = 1 << 17;
        static constexpr std::uint64_t controlMask = 1 << 18;
        static constexpr std::uint64_t optionMask = 1 << 19;
        static constexpr std::uint64_t commandMask = 1 << 20;

        static constexpr ModifierFlags capsLock() { return {capsLockMask}; }
        static constexpr ModifierFlags shift() { return {shiftMask}; }
        static constexpr ModifierFlags control() { return {controlMask}; }
        static constexpr ModifierFlags option() { return {optionMask}; }
        static constexpr ModifierFlags command() { return {commandMask}; }

        constexpr bool contains(ModifierFlags other) const {
            return (rawValue & other.rawValue) == other.rawValue;
        }
        friend constexpr ModifierFlags operator|(ModifierFlags a, ModifierFlags b) {
            return {a.rawValue | b.rawValue};
        }
        friend constexpr bool operator==(ModifierFlags, ModifierFlags) = default;
    };

    // The modifier keys held now, as the keyboard reports them.
    static ModifierFlags modifierFlags();

    static std::shared_ptr<platform::KeyboardState> keyboardState();
    static void setKeyboardState(std::shared_ptr<platform::KeyboardState> state);
};

namespace platform {

// The keyboard of the person in front of the program.
class KeyboardState {
public:
    virtual ~KeyboardState() = default;
    virtual NSEvent::ModifierFlags modifierFlags() const = 0;
};

// The production keyboard: a headless program has no keyboard whose keys it could see
// held, so no modifier is ever down.
class NoKeyboardState final : public KeyboardState {
public:
    NSEvent::ModifierFlags modifierFlags() const override { return {}; }
};

} // namespace platform
