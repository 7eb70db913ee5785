// Any bytes as a stream's playlist, served on the web or read from disk (the first byte
// picks which): the reader answers with a playlist or an error, never both; within its
// caps; every link absolute, http or https with a host (or a file beside a playlist on
// disk); segments numbered one after the other; durations and byte ranges in bounds.
#include <TavroCore/HLSPlaylist.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace {

bool isAllowedLink(const URL& url, bool local) {
    auto scheme = url.scheme();
    if (scheme == "http" || scheme == "https")
        return url.host() && !url.host()->empty();
    return local && scheme == "file";
}

bool isSoundRange(const std::optional<HLSPlaylist::ByteRange>& range) {
    return !range || (range->length >= 0 && range->offset >= 0 &&
                      range->offset <= std::numeric_limits<std::int64_t>::max() - range->length);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const URL webURL = *URL::fromString("https://example.com/dir/index.m3u8?token=1");
    static const URL fileURL = URL::fileURL("/tmp/stream/index.m3u8");
    std::string_view text(reinterpret_cast<const char*>(data), size);
    bool local = !text.empty() && (static_cast<unsigned char>(text.front()) & 1);
    if (!text.empty())
        text.remove_prefix(1);
    auto read = HLSPlaylist::parse(text, local ? fileURL : webURL);
    if (read.playlist.has_value() == read.error.has_value())
        std::abort();
    if (!read.playlist)
        return 0;
    const auto& p = *read.playlist;
    if (p.variants.size() > HLSPlaylist::maximumNumberOfVariants ||
        p.segments.size() > HLSPlaylist::maximumNumberOfSegments)
        std::abort();
    if (p.kind == HLSPlaylist::Kind::master ? (p.variants.empty() || !p.segments.empty())
                                            : !p.variants.empty())
        std::abort();
    if (!std::isfinite(p.targetDuration) || p.targetDuration < 0 || p.mediaSequence < 0)
        std::abort();
    for (const auto& v : p.variants)
        if (!isAllowedLink(v.url, local) || v.bandwidth < 0 || v.width < 0 || v.height < 0)
            std::abort();
    for (std::size_t i = 0; i < p.segments.size(); ++i) {
        const auto& s = p.segments[i];
        if (!isAllowedLink(s.url, local) ||
            s.sequenceNumber != p.mediaSequence + static_cast<std::int64_t>(i) ||
            !std::isfinite(s.duration) || s.duration < 0 || !isSoundRange(s.range))
            std::abort();
        if (s.key && s.key->url && !isAllowedLink(*s.key->url, local))
            std::abort();
        if (s.map && (!isAllowedLink(s.map->url, local) || !isSoundRange(s.map->range)))
            std::abort();
    }
    return 0;
}
