#pragma once

#include <XPC/NSXPCInterface.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::xpc {

// One message of a connection. A frame on the socket is the payload's length (4 bytes,
// big-endian) followed by the payload:
//   kind (1 byte: 1 request, 2 reply), identifier (4 bytes), for a request the selector
//   (2-byte length, UTF-8), then a value count (1 byte) and the values, each a tag byte
//   (0 nil, 1 string, 2 URL as its absolute string, 3 Boolean) followed, for text and
//   URLs, by a 4-byte length and the bytes, for a Boolean by one byte 0 or 1.
// Anything else (unknown kinds or tags, short or trailing bytes, a URL that does not
// parse, a Boolean byte other than 0 or 1) is malformed.
struct XPCMessage {
    enum class Kind : std::uint8_t { request = 1, reply = 2 };

    Kind kind = Kind::request;
    std::uint32_t identifier = 0;
    std::string selector;
    std::vector<NSXPCValue> values;
};

// The largest payload either side accepts; a longer frame is malformed.
inline constexpr std::size_t maximumPayloadSize = 1 << 20;

std::string encodePayload(const XPCMessage& message);
std::optional<XPCMessage> decodePayload(std::string_view payload);
// The whole frame: length prefix and payload.
std::string encodeFrame(const XPCMessage& message);

} // namespace platform::xpc
