/*
 * Turns messages into bytes for the socket and back. The encoder appends big-endian fields to a
 * string, and the decoder takes them off the front of a view through Reader in the same order.
 * Decoding is all or nothing: the first field that is short or out of range yields no message. A
 * change to the layout therefore has to be made in encodePayload() and decodePayload() together.
 */
#include <XPC/XPCMessage.h>

namespace platform::xpc {

namespace {

// These numbers go on the wire, so both ends must agree on them.
enum class Tag : std::uint8_t { nil = 0, string = 1, url = 2, boolean = 3 };

void putU8(std::string& out, std::uint8_t v) {
    out.push_back(static_cast<char>(v));
}
void putU16(std::string& out, std::uint16_t v) {
    // High byte first: 0x1234 is written as 12 34.
    putU8(out, static_cast<std::uint8_t>(v >> 8));
    putU8(out, static_cast<std::uint8_t>(v));
}
void putU32(std::string& out, std::uint32_t v) {
    // Shifts by 24, 16, 8 and 0, so 258 is written as 00 00 01 02.
    for (int shift = 24; shift >= 0; shift -= 8)
        putU8(out, static_cast<std::uint8_t>(v >> shift));
}

// A cursor over bytes it does not own, which must outlive it. Each read checks what is left and
// returns false when that is too short. A failed multi-byte read may already have consumed some
// bytes, so callers give up at the first failure.
class Reader {
public:
    explicit Reader(std::string_view data) : _data(data) {}
    bool u8(std::uint8_t& v) {
        if (_data.size() < 1)
            return false;
        v = static_cast<std::uint8_t>(_data[0]);
        _data.remove_prefix(1);
        return true;
    }
    bool u16(std::uint16_t& v) {
        std::uint8_t a, b;
        if (!u8(a) || !u8(b))
            return false;
        v = static_cast<std::uint16_t>((a << 8) | b);
        return true;
    }
    bool u32(std::uint32_t& v) {
        v = 0;
        for (int i = 0; i < 4; ++i) {
            std::uint8_t b;
            if (!u8(b))
                return false;
            // Moves the earlier bytes up by one place: 00 00 01 02 becomes 0, 0, 1 and then 258.
            v = (v << 8) | b;
        }
        return true;
    }
    bool bytes(std::size_t count, std::string& out) {
        // The count comes from the message, so it is compared with the bytes really left before
        // anything is copied. A huge claimed length fails here without a matching allocation.
        if (_data.size() < count)
            return false;
        out.assign(_data.substr(0, count));
        _data.remove_prefix(count);
        return true;
    }
    bool atEnd() const { return _data.empty(); }

private:
    std::string_view _data;
};

} // namespace

// A reply with identifier 7 and the single value true becomes 02 00 00 00 07 01 03 01: kind,
// identifier, count, tag, Boolean.
std::string encodePayload(const XPCMessage& message) {
    std::string out;
    putU8(out, static_cast<std::uint8_t>(message.kind));
    putU32(out, message.identifier);
    // A reply carries no selector; its identifier is all that ties it to a request. The decoder
    // skips the field under the same condition.
    if (message.kind == XPCMessage::Kind::request) {
        putU16(out, static_cast<std::uint16_t>(message.selector.size()));
        out += message.selector;
    }
    putU8(out, static_cast<std::uint8_t>(message.values.size()));
    for (const auto& value : message.values) {
        if (const auto* s = std::get_if<std::string>(&value)) {
            putU8(out, static_cast<std::uint8_t>(Tag::string));
            putU32(out, static_cast<std::uint32_t>(s->size()));
            out += *s;
        } else if (const auto* u = std::get_if<URL>(&value)) {
            putU8(out, static_cast<std::uint8_t>(Tag::url));
            putU32(out, static_cast<std::uint32_t>(u->absoluteString().size()));
            out += u->absoluteString();
        } else if (const auto* b = std::get_if<bool>(&value)) {
            putU8(out, static_cast<std::uint8_t>(Tag::boolean));
            putU8(out, *b ? 1 : 0);
        } else {
            putU8(out, static_cast<std::uint8_t>(Tag::nil));
        }
    }
    return out;
}

std::optional<XPCMessage> decodePayload(std::string_view payload) {
    if (payload.size() > maximumPayloadSize)
        return std::nullopt;
    Reader in(payload);
    XPCMessage message;
    std::uint8_t kind;
    // The kind is checked as a plain number before the cast, so message.kind holds one of its two
    // named values.
    if (!in.u8(kind) || (kind != 1 && kind != 2) || !in.u32(message.identifier))
        return std::nullopt;
    message.kind = static_cast<XPCMessage::Kind>(kind);
    if (message.kind == XPCMessage::Kind::request) {
        std::uint16_t length;
        // A request must name a method, so a selector of length 0 is malformed.
        if (!in.u16(length) || length == 0 || !in.bytes(length, message.selector))
            return std::nullopt;
    }
    std::uint8_t count;
    if (!in.u8(count))
        return std::nullopt;
    for (std::uint8_t i = 0; i < count; ++i) {
        std::uint8_t tag;
        if (!in.u8(tag))
            return std::nullopt;
        switch (static_cast<Tag>(tag)) {
        case Tag::nil:
            message.values.emplace_back(std::monostate{});
            break;
        case Tag::string:
        // Text and URLs share one layout, a length and bytes, and part ways only once the bytes
        // are read.
        case Tag::url: {
            std::uint32_t length;
            std::string text;
            if (!in.u32(length) || !in.bytes(length, text))
                return std::nullopt;
            if (static_cast<Tag>(tag) == Tag::string) {
                message.values.emplace_back(std::move(text));
            } else {
                auto url = URL::fromString(text);
                if (!url)
                    return std::nullopt;
                message.values.emplace_back(*url);
            }
            break;
        }
        case Tag::boolean: {
            std::uint8_t b;
            if (!in.u8(b) || b > 1)
                return std::nullopt;
            message.values.emplace_back(b == 1);
            break;
        }
        // Without a known tag the length of the value is unknown, so nothing after it could be
        // read either.
        default:
            return std::nullopt;
        }
    }
    // Bytes left after the last value mean that the count and the contents disagree.
    if (!in.atEnd())
        return std::nullopt;
    return message;
}

std::string encodeFrame(const XPCMessage& message) {
    std::string payload = encodePayload(message);
    std::string frame;
    // The prefix counts the payload without its own four bytes: an 8-byte payload makes a 12-byte
    // frame starting 00 00 00 08.
    putU32(frame, static_cast<std::uint32_t>(payload.size()));
    frame += payload;
    return frame;
}

} // namespace platform::xpc
