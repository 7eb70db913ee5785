#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One message between the engine and the runner of a custom integration's code. On the
// pipe a frame is a 4-byte big-endian length, then that many bytes: the kind, then each
// field of the kind as a 4-byte big-endian length and its bytes.
struct CustomIntegrationFrame {
    enum class Kind : char {
        // From the engine.
        start = 'S',       // code, page URL, page title, page HTML, the page's resources as JSON
        answer = 'A',      // status, URL, content type, text
        fetchFailed = 'F', // message
        // From the runner.
        log = 'L',        // line
        fetch = 'G',      // URL
        link = 'R',       // URL
        titledLink = 'T', // URL, title
        nothing = 'N',
        failure = 'E', // reason (one of the names below), message
    };

    Kind kind = Kind::nothing;
    std::vector<std::string> fields;

    // The number of fields a kind carries; nothing for a byte that names no kind.
    static std::optional<std::size_t> fieldCount(char kind);
    std::string encoded() const;

    // The runner's descriptors: it reads the engine's frames from the first, writes its own
    // to the second.
    static constexpr int runnerInput = 3;
    static constexpr int runnerOutput = 4;
    // The longest frame each side accepts: the engine's carry a page or a fetched text.
    static constexpr std::size_t maximumEngineFrameLength = 40 * 1024 * 1024;
    static constexpr std::size_t maximumRunnerFrameLength = 1024 * 1024;

    // Reasons of a failure frame.
    static constexpr std::string_view codeFailed = "code";    // it threw or does not compile
    static constexpr std::string_view heapExhausted = "heap"; // past the heap limit
    static constexpr std::string_view timeExhausted = "time"; // past the script time
    static constexpr std::string_view pageTooLarge = "page";  // the document tree would not fit
    static constexpr std::string_view badResult = "result";   // returned neither a link nor {url, title}
    static constexpr std::string_view badFrame = "frame";     // the engine's frame was malformed
    static constexpr std::string_view internalError = "internal";
};

// Takes bytes as they come off a pipe and hands out whole frames. A frame longer than the
// bound (told by its first four bytes, before any more is buffered), an empty one, one of an
// unknown kind or one whose fields do not fill it exactly makes the reader fail for good.
class CustomIntegrationFrameReader {
public:
    explicit CustomIntegrationFrameReader(std::size_t maximumLength) : _maximumLength(maximumLength) {}

    void append(std::string_view bytes);
    // The next whole frame, if one has arrived.
    std::optional<CustomIntegrationFrame> next();
    bool failed() const { return _failed; }
    // Bytes received that are not yet part of a frame handed out.
    std::size_t pendingBytes() const { return _buffer.size() - _offset; }

private:
    void checkNextLength();

    std::size_t _maximumLength;
    std::string _buffer;
    std::size_t _offset = 0;
    bool _failed = false;
};
