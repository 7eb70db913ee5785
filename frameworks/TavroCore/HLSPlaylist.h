#pragma once

#include <Foundation/URL.h>
#include <TavroCore/QXError.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One playlist of an HTTP live stream, as the engine reads it: a master playlist lists the
// variants of a stream (one per bandwidth and picture size), a media playlist the segments
// of one variant, in order, with what decrypts them and the initialisation section that
// precedes them. Links are absolute: resolved against the playlist's own (final) URL, and
// http or https only, unless the playlist itself is a local file.
struct HLSPlaylist {
    enum class Kind { master, media };

    struct Variant {
        URL url;
        std::int64_t bandwidth = 0; // bits per second
        int width = 0;
        int height = 0;
        std::string codecs = {}; // as written, e.g. "avc1.64001f,mp4a.40.2"
        // Whether the codecs name sound only (no picture is named and no size given).
        bool isAudioOnly() const;
    };

    // A part of a resource: `length` bytes from `offset`.
    struct ByteRange {
        std::int64_t length = 0;
        std::int64_t offset = 0;
        friend bool operator==(const ByteRange&, const ByteRange&) = default;
    };

    struct Key {
        enum class Method { aes128, sampleAES, other };
        Method method = Method::other;
        std::string methodName; // as written
        std::optional<URL> url;
        std::optional<std::array<std::uint8_t, 16>> iv;
        std::string keyFormat = "identity";
        friend bool operator==(const Key&, const Key&) = default;
    };

    // The initialisation section (EXT-X-MAP) written before the segments that follow it.
    struct Map {
        URL url;
        std::optional<ByteRange> range = std::nullopt;
        std::shared_ptr<const Key> key = nullptr; // the key in effect where the map stands
        // Whether two maps name the same bytes.
        bool isSameSection(const Map& other) const { return url == other.url && range == other.range; }
    };

    struct Segment {
        URL url;
        double duration = 0; // seconds
        std::int64_t sequenceNumber = 0;
        std::optional<ByteRange> range = std::nullopt;
        std::shared_ptr<const Key> key = nullptr; // none when the segment is not encrypted
        std::shared_ptr<const Map> map = nullptr; // none when the segments carry their own headers
    };

    Kind kind = Kind::media;
    std::vector<Variant> variants; // of a master playlist, in the playlist's order
    std::vector<Segment> segments; // of a media playlist
    double targetDuration = 0;     // seconds
    std::int64_t mediaSequence = 0;
    bool hasEndList = false;

    // A media playlist that the server keeps extending.
    bool isLive() const { return kind == Kind::media && !hasEndList; }
    double totalDuration() const;

    // Bounds of what is read; a playlist beyond any of them is refused.
    static constexpr std::size_t maximumSize = 4 * 1024 * 1024;
    static constexpr std::size_t maximumLineLength = 64 * 1024;
    static constexpr std::size_t maximumNumberOfVariants = 256;
    static constexpr std::size_t maximumNumberOfSegments = 100000;

    struct ParseResult;
    // Reads a playlist served at `url` (its URL after redirects). Any bytes give an answer.
    static ParseResult parse(std::string_view text, const URL& url);
};

struct HLSPlaylist::ParseResult {
    std::optional<HLSPlaylist> playlist;
    std::optional<QXError> error; // why the text is no playlist the engine can use
};
