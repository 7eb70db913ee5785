/*
 * Turns the text of an HTTP live stream playlist into a master playlist with its variants or a
 * media playlist with its segments. Small helpers read attribute lists, numbers, byte ranges and
 * initialisation vectors, and return an empty result for damaged text. The parser walks the lines
 * once from the top, holding what one tag says until the link line it describes, while the key and
 * initialisation section in effect carry on from segment to segment. The order of lines therefore
 * decides the result. Damage that would make segments wrong ends the parse with an error, while an
 * unusable variant link or a damaged target duration is passed over.
 */
#include <TavroCore/HLSPlaylist.h>

#include <QXCore/QXLocalizationCenter.h>
#include <QXCore/String+ASCII.h>

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

namespace {

using ErrorType = QXError::ErrorType;

// One pair of a tag's attribute list. A quoted value is kept exactly as written between its
// quotes, an unquoted one has its surrounding blanks removed.
struct Attribute {
    std::string name;
    std::string value; // without its quotes
};

// Returns a view into the same characters, so the result lives only as long as the text passed in.
// A carriage return is dropped at the end only, which lets lines ending in CR LF read like those
// ending in LF.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// NAME=VALUE pairs separated by commas; a quoted value may hold commas.
std::vector<Attribute> attributes(std::string_view list) {
    std::vector<Attribute> result;
    std::size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && (list[i] == ' ' || list[i] == ','))
            ++i;
        // Text without a further equals sign ends the list, and the pairs found before it are
        // kept.
        auto eq = list.find('=', i);
        if (eq == std::string_view::npos)
            break;
        Attribute a;
        a.name = std::string(trimmed(list.substr(i, eq - i)));
        i = eq + 1;
        if (i < list.size() && list[i] == '"') {
            // The closing quote is looked for before any comma, so CODECS="avc1,mp4a",BANDWIDTH=5
            // gives two pairs. Without a closing quote the value runs to the end of the list.
            auto close = list.find('"', i + 1);
            if (close == std::string_view::npos)
                close = list.size();
            a.value = std::string(list.substr(i + 1, close - i - 1));
            i = close + 1;
            // After an unclosed quote i is one past the end, hence the bound. Whatever stands
            // between a closing quote and the next comma is skipped.
            auto comma = list.find(',', std::min(i, list.size()));
            i = comma == std::string_view::npos ? list.size() : comma + 1;
        } else {
            auto comma = list.find(',', i);
            auto end = comma == std::string_view::npos ? list.size() : comma;
            a.value = std::string(trimmed(list.substr(i, end - i)));
            i = end == list.size() ? end : end + 1;
        }
        result.push_back(std::move(a));
    }
    return result;
}

// The first of several equal names wins, and case matters. The pointer leads into the list, so the
// list must outlive it.
const std::string* find(const std::vector<Attribute>& list, std::string_view name) {
    for (const auto& a : list)
        if (a.name == name)
            return &a.value;
    return nullptr;
}

// The whole text must be a number: empty text, trailing characters, negative values and values
// beyond 64 bits all give nothing. Callers can thus add and compare lengths and offsets without
// checking the sign.
std::optional<std::int64_t> integer(std::string_view text) {
    text = trimmed(text);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

std::optional<double> seconds(std::string_view text) {
    text = trimmed(text);
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The conversion also accepts "inf" and "nan", which would spoil each sum of durations, so
    // only finite values pass.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

// "LENGTH[@OFFSET]"; without an offset the range follows `implicitOffset`.
std::optional<HLSPlaylist::ByteRange> byteRange(std::string_view text, std::int64_t implicitOffset) {
    // Without an @, the position is npos and the substring is the whole text. "1000@500" gives
    // length 1000 at offset 500, while "1000" alone takes the implicit offset.
    auto at = text.find('@');
    auto length = integer(text.substr(0, at));
    if (!length)
        return std::nullopt;
    std::int64_t offset = implicitOffset;
    if (at != std::string_view::npos) {
        auto explicitOffset = integer(text.substr(at + 1));
        if (!explicitOffset)
            return std::nullopt;
        offset = *explicitOffset;
    }
    // Guarantees that offset plus length fits into 64 bits. The parser relies on this when it
    // computes where the next range begins.
    if (offset > std::numeric_limits<std::int64_t>::max() - *length)
        return std::nullopt;
    return HLSPlaylist::ByteRange{*length, offset};
}

// "0x" and up to 32 hexadecimal digits, as a big-endian 128-bit number.
std::optional<std::array<std::uint8_t, 16>> initializationVector(std::string_view text) {
    if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return std::nullopt;
    auto digits = text.substr(2);
    if (digits.size() > 32)
        return std::nullopt;
    std::array<std::uint8_t, 16> iv{};
    int position = 31; // of the nibble, counted from the left of 32
    // Digits are filled in from the right, so a short number gets leading zeros. For "0x1F", F
    // goes to position 31 and 1 to position 30, both in iv[15], which becomes 0x1F while the other
    // bytes stay 0.
    for (auto it = digits.rbegin(); it != digits.rend(); ++it, --position) {
        char c = *it;
        int nibble = c >= '0' && c <= '9'   ? c - '0'
                     : c >= 'a' && c <= 'f' ? c - 'a' + 10
                     : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                            : -1;
        if (nibble < 0)
            return std::nullopt;
        iv[static_cast<std::size_t>(position / 2)] |=
            static_cast<std::uint8_t>(position % 2 ? nibble : nibble << 4);
    }
    return iv;
}

// Builds the error for every failure in parsing. Only the general sentence is localised; the
// reason follows it in parentheses as passed in.
QXError unreadable(const std::string& reason) {
    return {ErrorType::extractionFailed,
            fmt::format("{} ({})", Localized("The stream's playlist could not be read."), reason)};
}

} // namespace

// True only when no picture size is given and each codec listed begins with a known audio prefix.
// Without a codec list nothing is known, so the answer is no. "mp4a.40.2" is audio only,
// "mp4a.40.2,avc1.4d401f" is not.
bool HLSPlaylist::Variant::isAudioOnly() const {
    if (width > 0 || height > 0 || codecs.empty())
        return false;
    static constexpr std::string_view audio[] = {"mp4a", "ac-3", "ec-3", "ac-4",
                                                 "opus", "flac", "mp3",  "alac"};
    std::string_view rest = codecs;
    while (!rest.empty()) {
        auto comma = rest.find(',');
        auto codec = asciiLowercased(trimmed(rest.substr(0, comma)));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (codec.empty())
            continue;
        bool isAudio = false;
        for (auto prefix : audio)
            isAudio = isAudio || std::string_view(codec).starts_with(prefix);
        if (!isAudio)
            return false;
    }
    return true;
}

// Segments without a stated duration count as 0, and a master playlist gives 0 because parse()
// clears its segments.
double HLSPlaylist::totalDuration() const {
    double total = 0;
    for (const auto& s : segments)
        total += s.duration;
    return total;
}

// The link is the playlist's own: relative references are resolved against it, and it decides
// whether local files may be named. On failure the result carries the error and no playlist, even
// if many lines were read before.
HLSPlaylist::ParseResult HLSPlaylist::parse(std::string_view text, const URL& url) {
    ParseResult result;
    if (text.size() > maximumSize) {
        result.error = unreadable("too large");
        return result;
    }
    // A UTF-8 byte order mark would otherwise hide the header tag from the check below.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    bool local = url.isFileURL();
    // A playlist from the web names web resources only: never a file of this computer.
    auto resolve = [&](std::string_view reference) -> std::optional<URL> {
        auto resolved = URL::fromString(trimmed(reference), url);
        if (!resolved)
            return std::nullopt;
        auto scheme = resolved->scheme();
        if ((scheme == "http" || scheme == "https") && resolved->host() && !resolved->host()->empty())
            return resolved;
        if (local && scheme == "file")
            return resolved;
        return std::nullopt;
    };

    HLSPlaylist playlist;
    bool sawHeader = false;
    bool sawVariant = false;
    std::optional<Variant> pendingVariant;
    std::optional<double> pendingDuration;
    std::optional<std::string> pendingRange;
    std::map<std::string, std::shared_ptr<const Key>> keys; // in effect, by key format
    std::shared_ptr<const Key> currentKey;
    std::shared_ptr<const Map> currentMap;
    std::size_t start = 0;
    while (start < text.size()) {
        auto newline = text.find('\n', start);
        auto end = newline == std::string_view::npos ? text.size() : newline;
        if (end - start > maximumLineLength) {
            result.error = unreadable("a line is too long");
            return result;
        }
        auto line = trimmed(text.substr(start, end - start));
        // Moved on before any continue below, so each pass advances. Without a last newline this
        // lands past the end and stops the loop.
        start = end + 1;
        if (line.empty())
            continue;
        // Blank lines may come before the header, anything else may not.
        if (!sawHeader) {
            if (!line.starts_with("#EXTM3U")) {
                result.error = unreadable("not a playlist");
                return result;
            }
            sawHeader = true;
            continue;
        }
        if (line.front() != '#') {
            // A link after a variant tag belongs to that variant. If the link cannot be used, just
            // this variant is dropped and the others remain on offer.
            if (pendingVariant) {
                if (auto link = resolve(line)) {
                    if (playlist.variants.size() >= maximumNumberOfVariants) {
                        result.error = unreadable("too many variants");
                        return result;
                    }
                    pendingVariant->url = *link;
                    playlist.variants.push_back(std::move(*pendingVariant));
                }
                pendingVariant.reset();
                continue;
            }
            auto link = resolve(line);
            // Unlike a variant, a segment cannot be skipped: the file would have a gap, and later
            // segments would get wrong sequence numbers, since these are counted from the list's
            // size.
            if (!link) {
                result.error = unreadable("a segment's link cannot be used");
                return result;
            }
            if (playlist.segments.size() >= maximumNumberOfSegments) {
                result.error = unreadable("too many segments");
                return result;
            }
            Segment segment{*link};
            segment.duration = pendingDuration.value_or(0);
            // With a media sequence of 100, the third segment gets 102.
            segment.sequenceNumber =
                playlist.mediaSequence + static_cast<std::int64_t>(playlist.segments.size());
            if (pendingRange) {
                // Without an offset a range follows the previous one of the same resource.
                std::int64_t follows = 0;
                if (!playlist.segments.empty()) {
                    const auto& previous = playlist.segments.back();
                    // If the previous segment covers 1000 bytes from 500 and this one says "200"
                    // for the same link, it starts at 1500. After another link, or a segment
                    // without a range, it starts at 0.
                    if (previous.range && previous.url == segment.url)
                        follows = previous.range->offset + previous.range->length;
                }
                segment.range = byteRange(*pendingRange, follows);
                if (!segment.range) {
                    result.error = unreadable("a byte range is damaged");
                    return result;
                }
            }
            segment.key = currentKey;
            segment.map = currentMap;
            playlist.segments.push_back(std::move(segment));
            // Duration and range hold for one segment only; the key and the initialisation section
            // stay in effect for the next ones.
            pendingDuration.reset();
            pendingRange.reset();
            continue;
        }

        // Only the first colon separates, so links inside a value keep theirs. A tag without a
        // colon is the whole line with an empty value, and comments and unknown tags match no
        // branch below.
        auto colon = line.find(':');
        auto tag = line.substr(0, colon);
        auto value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
        if (tag == "#EXT-X-STREAM-INF") {
            auto list = attributes(value);
            // The playlist's own link is only a placeholder until the next link line supplies the
            // variant's.
            Variant variant{url};
            if (auto bandwidth = find(list, "BANDWIDTH"))
                variant.bandwidth = integer(*bandwidth).value_or(0);
            if (auto resolution = find(list, "RESOLUTION")) {
                auto x = resolution->find_first_of("xX");
                auto width = integer(std::string_view(*resolution).substr(0, x));
                auto height = x == std::string::npos ? std::nullopt
                                                     : integer(std::string_view(*resolution).substr(x + 1));
                // Width and height are taken together or not at all, and the limit keeps both
                // within an int. "1920x1080" splits at the x into 1920 and 1080.
                if (width && height && *width <= 100000 && *height <= 100000) {
                    variant.width = static_cast<int>(*width);
                    variant.height = static_cast<int>(*height);
                }
            }
            if (auto codecs = find(list, "CODECS"))
                variant.codecs = *codecs;
            pendingVariant = std::move(variant);
            sawVariant = true;
        } else if (tag == "#EXTINF") {
            // The title after the comma is ignored: "9.009,Intro" gives 9.009.
            auto duration = seconds(value.substr(0, value.find(',')));
            if (!duration) {
                result.error = unreadable("a segment's duration is damaged");
                return result;
            }
            pendingDuration = duration;
        } else if (tag == "#EXT-X-BYTERANGE") {
            // Kept as text because the implicit offset depends on the link, which comes on a later
            // line.
            pendingRange = std::string(value);
        } else if (tag == "#EXT-X-TARGETDURATION") {
            if (auto duration = seconds(value))
                playlist.targetDuration = *duration;
        } else if (tag == "#EXT-X-MEDIA-SEQUENCE") {
            auto sequence = integer(value);
            // Sequence numbers count on from here without overflowing.
            if (!sequence || *sequence > std::numeric_limits<std::int64_t>::max() -
                                             static_cast<std::int64_t>(maximumNumberOfSegments)) {
                result.error = unreadable("the media sequence is damaged");
                return result;
            }
            // Once a segment is listed its number is fixed, so a later tag changes nothing.
            if (playlist.segments.empty())
                playlist.mediaSequence = *sequence;
        } else if (tag == "#EXT-X-KEY") {
            auto list = attributes(value);
            auto method = find(list, "METHOD");
            if (!method) {
                result.error = unreadable("a key names no method");
                return result;
            }
            if (*method == "NONE") {
                // Segments already listed hold their own reference to the key and remain
                // encrypted; those that follow are plain.
                keys.clear();
                currentKey.reset();
                continue;
            }
            Key key;
            key.methodName = *method;
            key.method = *method == "AES-128"                                     ? Key::Method::aes128
                         : *method == "SAMPLE-AES" || *method == "SAMPLE-AES-CTR" ? Key::Method::sampleAES
                                                                                  : Key::Method::other;
            if (auto format = find(list, "KEYFORMAT"); format && !format->empty())
                key.keyFormat = *format;
            // A link that resolve() refuses leaves the key without one. That is an error below
            // only for AES-128 with the identity format; other keys are kept with their method
            // name.
            if (auto uri = find(list, "URI"))
                key.url = resolve(*uri);
            if (auto iv = find(list, "IV")) {
                key.iv = initializationVector(*iv);
                if (!key.iv) {
                    result.error = unreadable("a key's initialisation vector is damaged");
                    return result;
                }
            }
            if (key.method == Key::Method::aes128 && key.keyFormat == "identity" && !key.url) {
                result.error = unreadable("a key's link cannot be used");
                return result;
            }
            keys[key.keyFormat] = std::make_shared<const Key>(std::move(key));
            // Where keys of several formats apply, the plain one is the one to use.
            auto identity = keys.find("identity");
            currentKey = identity != keys.end() ? identity->second : keys.begin()->second;
        } else if (tag == "#EXT-X-MAP") {
            auto list = attributes(value);
            auto uri = find(list, "URI");
            auto link = uri ? resolve(*uri) : std::nullopt;
            if (!link) {
                result.error = unreadable("an initialisation section's link cannot be used");
                return result;
            }
            Map map{*link};
            if (auto range = find(list, "BYTERANGE")) {
                // There is no previous range to follow here, so a missing offset means the start
                // of the resource: "720" covers bytes 0 to 719.
                map.range = byteRange(*range, 0);
                if (!map.range) {
                    result.error = unreadable("a byte range is damaged");
                    return result;
                }
            }
            // The section uses the key in effect at its own tag, and a key tag further down does
            // not change it.
            map.key = currentKey;
            currentMap = std::make_shared<const Map>(std::move(map));
        } else if (tag == "#EXT-X-ENDLIST") {
            playlist.hasEndList = true;
        }
    }
    if (!sawHeader) {
        result.error = unreadable("not a playlist");
        return result;
    }
    // One usable variant makes this a master playlist, and segments listed beside it are
    // discarded. Variant tags without a usable link are an error, so such a playlist is not
    // mistaken for a media playlist. A header alone succeeds with no segments.
    if (!playlist.variants.empty()) {
        playlist.kind = Kind::master;
        playlist.segments.clear();
    } else if (sawVariant) {
        result.error = unreadable("no variant's link can be used");
        return result;
    }
    result.playlist = std::move(playlist);
    return result;
}
