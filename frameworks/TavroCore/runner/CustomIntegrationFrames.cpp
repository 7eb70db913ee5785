/*
 * Turns messages into length-prefixed bytes and back. The reader buffers chunks of whatever size
 * arrive, with an offset marking the first unread byte, and checks a frame's length once its four
 * bytes are in. Call next until it returns nothing, then ask failed() whether to wait for more
 * bytes or give up.
 */
#include <TavroCore/runner/CustomIntegrationFrames.h>

#include <cstdint>

namespace {

// Most significant byte first: 300 becomes 00 00 01 2C. A length must fit in 32 bits.
void appendLength(std::string& out, std::size_t length) {
    auto n = static_cast<std::uint32_t>(length);
    out.push_back(static_cast<char>(n >> 24));
    out.push_back(static_cast<char>(n >> 16));
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(n));
}

// The step through unsigned char keeps bytes of 0x80 and above from being sign-extended over the
// higher ones.
std::size_t readLength(const char* p) {
    auto b = [p](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])); };
    return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

} // namespace

std::optional<std::size_t> CustomIntegrationFrame::fieldCount(char kind) {
    switch (static_cast<Kind>(kind)) {
    case Kind::start:
        return 5;
    case Kind::answer:
        return 4;
    case Kind::titledLink:
    case Kind::failure:
        return 2;
    case Kind::fetchFailed:
    case Kind::log:
    case Kind::fetch:
    case Kind::link:
        return 1;
    case Kind::nothing:
        return 0;
    }
    return std::nullopt;
}

// The frame length leaves out its own four bytes: a link with the field "abc" has length 1 + 4 + 3
// = 8 and takes 12 bytes in all.
std::string CustomIntegrationFrame::encoded() const {
    std::size_t length = 1;
    for (const auto& field : fields)
        length += 4 + field.size();
    std::string out;
    out.reserve(4 + length);
    appendLength(out, length);
    out.push_back(static_cast<char>(kind));
    for (const auto& field : fields) {
        appendLength(out, field.size());
        out += field;
    }
    return out;
}

void CustomIntegrationFrameReader::append(std::string_view bytes) {
    if (_failed)
        return;
    if (_offset > 0 && _offset == _buffer.size()) {
        _buffer.clear();
        _offset = 0;
    }
    _buffer.append(bytes);
    checkNextLength();
}

// A frame that claims too much fails as soon as its length is known.
void CustomIntegrationFrameReader::checkNextLength() {
    if (_buffer.size() - _offset >= 4) {
        auto length = readLength(_buffer.data() + _offset);
        if (length == 0 || length > _maximumLength)
            _failed = true;
    }
}

std::optional<CustomIntegrationFrame> CustomIntegrationFrameReader::next() {
    if (_failed || _buffer.size() - _offset < 4)
        return std::nullopt;
    const char* start = _buffer.data() + _offset;
    std::size_t length = readLength(start);
    if (_buffer.size() - _offset - 4 < length)
        return std::nullopt;

    const char* p = start + 4;
    const char* end = p + length;
    // The kind byte exists, because checkNextLength has already failed the reader on a length of
    // 0.
    auto count = CustomIntegrationFrame::fieldCount(*p);
    if (!count) {
        _failed = true;
        return std::nullopt;
    }
    CustomIntegrationFrame frame;
    frame.kind = static_cast<CustomIntegrationFrame::Kind>(*p++);
    frame.fields.reserve(*count);
    for (std::size_t i = 0; i < *count; ++i) {
        if (end - p < 4) {
            _failed = true;
            return std::nullopt;
        }
        std::size_t size = readLength(p);
        p += 4;
        if (static_cast<std::size_t>(end - p) < size) {
            _failed = true;
            return std::nullopt;
        }
        frame.fields.emplace_back(p, size);
        p += size;
    }
    if (p != end) {
        _failed = true;
        return std::nullopt;
    }
    _offset += 4 + length;
    // Keep the buffer from growing with what was handed out already.
    if (_offset == _buffer.size()) {
        _buffer.clear();
        _offset = 0;
    } else if (_offset > 1024 * 1024 && _offset > _buffer.size() / 2) {
        // Erasing moves the unread rest to the front, so it waits until the used part is past 1
        // MiB and over half the buffer.
        _buffer.erase(0, _offset);
        _offset = 0;
    }
    // The next length may be buffered already, with no further append to check it. If it is bad
    // the reader fails, yet the frame just read is still returned.
    checkNextLength();
    return frame;
}
