/*
 * Creates random identifiers and converts them between 16 bytes and their 36-character text. Both
 * directions keep the bytes in the order in which the text shows them.
 */
#include <Foundation/UUID.h>

#include <cctype>
#include <random>
#include <sys/random.h>

UUID::UUID() {
    auto* p = _bytes.data();
    std::size_t done = 0;
    // getrandom may deliver fewer bytes than asked, so the loop continues behind those already
    // filled. An error ends it, and the fallback then refills all the bytes.
    while (done < _bytes.size()) {
        ssize_t n = ::getrandom(p + done, _bytes.size() - done, 0);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    if (done < _bytes.size()) {
        std::random_device device;
        for (auto& b : _bytes)
            b = static_cast<std::uint8_t>(device());
    }
    // The high half of byte 6 becomes 4, the version, and the top two bits of byte 8 become 10,
    // the variant: 0xff turns into 0x4f and 0xbf.
    _bytes[6] = static_cast<std::uint8_t>((_bytes[6] & 0x0f) | 0x40);
    _bytes[8] = static_cast<std::uint8_t>((_bytes[8] & 0x3f) | 0x80);
}

std::optional<UUID> UUID::fromString(std::string_view s) {
    if (s.size() != 36)
        return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    std::size_t b = 0;
    for (std::size_t i = 0; i < s.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (s[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        // Reading s[i + 1] stays in range: the length is 36 and each group between hyphens has an
        // even number of digits, so the last pair starts at 34.
        auto hi = s[i], lo = s[i + 1];
        if (!std::isxdigit(static_cast<unsigned char>(hi)) || !std::isxdigit(static_cast<unsigned char>(lo)))
            return std::nullopt;
        auto value = [](char c) {
            return std::isdigit(static_cast<unsigned char>(c))
                       ? c - '0'
                       : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        };
        // "E6" gives 14 * 16 + 6 = 230. The 32 digits fill exactly 16 bytes.
        bytes[b++] = static_cast<std::uint8_t>(value(hi) * 16 + value(lo));
        i += 2;
    }
    return UUID(bytes);
}

std::string UUID::uuidString() const {
    static const char* hex = "0123456789ABCDEF";
    std::string s;
    s.reserve(36);
    for (std::size_t i = 0; i < _bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            s += '-';
        s += hex[_bytes[i] >> 4];
        s += hex[_bytes[i] & 15];
    }
    return s;
}
