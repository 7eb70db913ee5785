/*
 * Holds one unasked question as a value that can be compared and used as a key in unordered
 * containers.
 */
#pragma once

#include <Foundation/Date.h>
#include <Foundation/URL.h>

#include <cstddef>
#include <functional>

// A question that automated mode left unasked, for the user to act on later.
struct SuppressedAction {
    enum class ActionType : int {
        duplicateDownloadPrompt = 0,
        loginPrompt = 1,
        unsupportedLink = 2,
    };

    URL link;
    ActionType type = ActionType::unsupportedLink;
    // Part of equality: the same question at two different times makes two distinct actions.
    Date time;

    friend bool operator==(const SuppressedAction&, const SuppressedAction&) = default;
};

// Equal actions must hash alike, so only fields that == compares may go in.
template <> struct std::hash<SuppressedAction> {
    std::size_t operator()(const SuppressedAction& action) const noexcept {
        auto seed = std::hash<URL>()(action.link);
        seed ^= std::hash<int>()(static_cast<int>(action.type)) + 0x9e3779b9 + (seed << 6) + (seed >> 2);
        seed ^= std::hash<double>()(action.time.timeIntervalSinceReferenceDate) + 0x9e3779b9 + (seed << 6) +
                (seed >> 2);
        return seed;
    }
};
