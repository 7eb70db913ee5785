#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// A universally unique identifier; a new one is random (version 4).
class UUID {
public:
    UUID();
    explicit UUID(const std::array<std::uint8_t, 16>& bytes) : _bytes(bytes) {}

    // Accepts upper and lower case in the 8-4-4-4-12 form.
    static std::optional<UUID> fromString(std::string_view string);

    std::string uuidString() const; // upper case, e.g. "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"
    const std::array<std::uint8_t, 16>& bytes() const { return _bytes; }

    friend bool operator==(const UUID&, const UUID&) = default;
    friend auto operator<=>(const UUID&, const UUID&) = default;

private:
    std::array<std::uint8_t, 16> _bytes{};
};

template <> struct std::hash<UUID> {
    std::size_t operator()(const UUID& uuid) const noexcept {
        std::size_t h = 0;
        for (auto b : uuid.bytes())
            h = h * 131 + b;
        return h;
    }
};
