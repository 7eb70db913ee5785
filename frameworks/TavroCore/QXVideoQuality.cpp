/*
 * Names, recognises and ranks the formats of video and subtitle tracks. One table gives the
 * display names and extensions of video formats and is searched in both directions;
 * formatWithString() first settles MIME types and aliases the table cannot. Qualities are ordered
 * by operator<, with playability() as the last tie-breaker, and described for display by
 * titleParts(). The subtitle half does the same recognising and naming with plain comparisons, and
 * matches track titles against the user's labels.
 */
#include <TavroCore/QXVideoQuality.h>

#include <QXCore/QXLocalizationCenter.h>
#include <QXCore/String+ASCII.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <TavroCore/QXSubtitleQuality.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <tuple>

namespace {

struct FormatName {
    QXVideoQuality::Format format;
    const char* display;
    const char* extension;
};

// Format::unknown has no row, which is what leads the lookups to their fallbacks. A new format
// needs a row here and a case in playability(), and isAudioFormat() needs its number if it is
// sound only.
const FormatName formatNames[] = {
    {QXVideoQuality::Format::mp4, "MP4", "mp4"},    {QXVideoQuality::Format::m4a, "M4A", "m4a"},
    {QXVideoQuality::Format::mp3, "MP3", "mp3"},    {QXVideoQuality::Format::aac, "AAC", "aac"},
    {QXVideoQuality::Format::webm, "WebM", "webm"}, {QXVideoQuality::Format::opus, "Opus", "opus"},
    {QXVideoQuality::Format::ogg, "Ogg", "ogg"},    {QXVideoQuality::Format::flv, "FLV", "flv"},
    {QXVideoQuality::Format::flac, "FLAC", "flac"}, {QXVideoQuality::Format::mov, "MOV", "mov"},
    {QXVideoQuality::Format::mkv, "MKV", "mkv"},    {QXVideoQuality::Format::threeGP, "3GP", "3gp"},
    {QXVideoQuality::Format::ts, "TS", "ts"},       {QXVideoQuality::Format::hls, "HLS", "m3u8"},
    {QXVideoQuality::Format::wav, "WAV", "wav"},    {QXVideoQuality::Format::webmAudio, "WebM Audio", "weba"},
    {QXVideoQuality::Format::avi, "AVI", "avi"},    {QXVideoQuality::Format::dash, "DASH", "mpd"},
    {QXVideoQuality::Format::wmv, "WMV", "wmv"},    {QXVideoQuality::Format::mpeg, "MPEG", "mpg"},
    {QXVideoQuality::Format::ogv, "OGV", "ogv"},    {QXVideoQuality::Format::m4v, "M4V", "m4v"},
};

// How widely a format plays, for ordering qualities that are otherwise alike.
int playability(QXVideoQuality::Format format) {
    using F = QXVideoQuality::Format;
    // Only the order of these numbers matters, and equal ones leave two formats level. There is no
    // default case, so a compiler can warn when a new format is missing; the return after the
    // switch covers values outside the enum.
    switch (format) {
    case F::mp4:
        return 9;
    case F::m4a:
        return 9;
    case F::m4v:
        return 8;
    case F::mp3:
        return 8;
    case F::mov:
        return 7;
    case F::aac:
        return 7;
    case F::webm:
        return 6;
    case F::opus:
        return 6;
    case F::webmAudio:
        return 5;
    case F::mkv:
        return 5;
    case F::flac:
        return 5;
    case F::ogg:
        return 4;
    case F::ogv:
        return 4;
    case F::wav:
        return 4;
    case F::ts:
        return 3;
    case F::hls:
        return 3;
    case F::dash:
        return 3;
    case F::mpeg:
        return 2;
    case F::threeGP:
        return 2;
    case F::flv:
        return 1;
    case F::avi:
        return 1;
    case F::wmv:
        return 1;
    case F::unknown:
        return 0;
    }
    return 0;
}

} // namespace

std::string QXVideoQuality::stringValue(Format format) {
    for (const auto& name : formatNames)
        if (name.format == format)
            return name.display;
    return Localized("Unknown");
}

// Empty for an unknown format, so a caller building a file name must handle that.
std::string QXVideoQuality::pathExtension(Format format) {
    for (const auto& name : formatNames)
        if (name.format == format)
            return name.extension;
    return {};
}

// Accepts an extension, a display name or a MIME type, in any ASCII case. "audio/webm;
// codecs=opus" loses its parameters, splits into "audio" and "webm" and gives webmAudio; ".MP4"
// becomes "mp4" and is found in the table.
QXVideoQuality::Format QXVideoQuality::formatWithString(std::string_view formatString) {
    auto text = asciiLowercased(formatString);
    if (auto semicolon = text.find(';'); semicolon != std::string::npos)
        text.resize(semicolon);
    // Cutting at the semicolon can leave a space, as in "video/mp4 ; codecs=...", which would
    // defeat the comparisons below.
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    // MIME types: the container names by their subtype, with the usual aliases.
    bool audioType = text.starts_with("audio/");
    if (auto slash = text.find('/'); slash != std::string::npos) {
        auto type = text.substr(0, slash);
        auto subtype = text.substr(slash + 1);
        if (subtype == "x-mpegurl" || subtype == "vnd.apple.mpegurl" || subtype == "mpegurl")
            return Format::hls;
        if (subtype == "dash+xml")
            return Format::dash;
        // The main type decides here: "audio/mpeg" is MP3, while "video/mpeg" passes through and
        // becomes MPEG below. These tests must therefore come before the type is dropped.
        if (type == "audio" && (subtype == "mpeg" || subtype == "mp3"))
            return Format::mp3;
        if (type == "audio" && (subtype == "mp4" || subtype == "x-m4a" || subtype == "m4a"))
            return Format::m4a;
        if (type == "audio" && subtype == "webm")
            return Format::webmAudio;
        if (type == "audio" && subtype == "ogg")
            return Format::ogg;
        if (type == "video" && subtype == "ogg")
            return Format::ogv;
        if (subtype == "quicktime")
            return Format::mov;
        if (subtype == "x-matroska")
            return Format::mkv;
        if (subtype == "x-flv")
            return Format::flv;
        if (subtype == "x-msvideo")
            return Format::avi;
        if (subtype == "x-ms-wmv")
            return Format::wmv;
        if (subtype == "mp2t")
            return Format::ts;
        if (subtype == "3gpp")
            return Format::threeGP;
        if (subtype == "x-wav" || subtype == "wave")
            return Format::wav;
        if (subtype == "x-flac")
            return Format::flac;
        // Other subtypes go on as if they were plain names, so "video/mp4" is looked up as "mp4"
        // and "audio/flac" as "flac".
        text = subtype;
    }
    if (text.starts_with("."))
        text.erase(0, 1);
    if (text == "mpeg" || text == "mpg")
        return Format::mpeg;
    // The audio extension of Matroska has no format of its own and shares the container's.
    if (text == "mkv" || text == "mka")
        return Format::mkv;
    if (text == "m3u8" || text == "m3u")
        return Format::hls;
    if (text == "webm")
        return audioType ? Format::webmAudio : Format::webm;
    // Comparing the display name as well catches names that differ from the extension, such as
    // "hls" for "m3u8" or "dash" for "mpd".
    for (const auto& name : formatNames)
        if (text == name.extension || text == asciiLowercased(name.display))
            return name.format;
    return Format::unknown;
}

// Works on the raw values of Format, so renumbering the enum or inserting a value in its middle
// would silently change the answers.
bool QXVideoQuality::isAudioFormat(Format format) {
    switch (static_cast<int>(format)) {
    case 2:
    case 3:
    case 4:
    case 6:
    case 7:
    case 9:
    case 15:
    case 16:
        return true;
    default:
        return false;
    }
}

// Negative measures become 0, which titleParts() leaves out as not known.
QXVideoQuality::QXVideoQuality(std::optional<URL> url, Format format, int width, int height, int bitrate,
                               bool isLive)
    : _url(std::move(url)), _format(format), _width(std::max(width, 0)), _height(std::max(height, 0)),
      _bitrate(std::max(bitrate, 0)), _isLive(isLive) {}

// The flag is true only for the format's name, which is always the last part, so the list is never
// empty. An MP4 of height 1080 and bitrate 4500 gives "1080p", "4500 kbit/s" and "MP4". "Unknown
// quality" appears only when nothing else precedes the format.
std::vector<std::pair<std::string, bool>> QXVideoQuality::titleParts() const {
    std::vector<std::pair<std::string, bool>> parts;
    if (_isLive)
        parts.emplace_back(Localized("Live"), false);
    if (_height > 0)
        parts.emplace_back(fmt::format("{}p", _height), false);
    else if (isAudioOnly())
        parts.emplace_back(Localized("Audio"), false);
    if (_bitrate > 0)
        parts.emplace_back(fmt::format("{} kbit/s", _bitrate), false);
    if (parts.empty())
        parts.emplace_back(Localized("Unknown quality"), false);
    parts.emplace_back(stringValue(_format), true);
    return parts;
}

// Less means worse, so the best quality is the greatest. The tuple is compared from the left:
// audio-only comes below everything else, then height decides, so 1080p at 500 beats 720p at 1000.
// Two qualities with equal keys are equivalent here even if their URLs differ, which matters for
// sorted sets.
bool operator<(const QXVideoQuality& a, const QXVideoQuality& b) {
    auto key = [](const QXVideoQuality& q) {
        return std::make_tuple(!q.isAudioOnly(), q._height, q._width, q._bitrate, playability(q._format));
    };
    return key(a) < key(b);
}

// Subtitle tracks.

std::optional<QXSubtitleFormat> QXSubtitleFormat::withString(std::string_view formatString) {
    auto text = asciiLowercased(formatString);
    if (auto semicolon = text.find(';'); semicolon != std::string::npos)
        text.resize(semicolon);
    // Only the subtype counts, whatever stands before the slash: "text/vtt" becomes "vtt" and
    // "application/ttml+xml" becomes "ttml+xml".
    if (auto slash = text.find('/'); slash != std::string::npos)
        text = text.substr(slash + 1);
    if (text.starts_with("."))
        text.erase(0, 1);
    // The variant is the default "vtt", whichever spelling was given.
    if (text == "vtt" || text == "webvtt")
        return webVTT();
    if (text == "ttml" || text == "ttml+xml")
        return QXSubtitleFormat(Kind::ttml);
    if (text == "srt" || text == "x-subrip" || text == "subrip")
        return QXSubtitleFormat(Kind::srt);
    if (text == "tt")
        return QXSubtitleFormat(Kind::tt);
    if (text == "dfxp")
        return QXSubtitleFormat(Kind::dfxp);
    // SSA has no kind of its own and is treated as ASS.
    if (text == "ass" || text == "ssa" || text == "x-ssa" || text == "x-ass")
        return QXSubtitleFormat(Kind::ass);
    if (text == "xml" || text == "srv1" || text == "srv2" || text == "srv3")
        return QXSubtitleFormat(Kind::xml);
    if (text == "sub")
        return QXSubtitleFormat(Kind::sub);
    return std::nullopt;
}

// WebVTT gives none because a bare number could not carry its variant.
std::optional<int> QXSubtitleFormat::rawValue() const {
    if (_kind == Kind::webVTT)
        return std::nullopt;
    return static_cast<int>(_kind);
}

// The return after the switch is reached only by a value outside the enum, which is then shown as
// SRT.
std::string QXSubtitleFormat::stringValue() const {
    switch (_kind) {
    case Kind::ttml:
        return "TTML";
    case Kind::srt:
        return "SRT";
    case Kind::tt:
        return "TT";
    case Kind::dfxp:
        return "DFXP";
    case Kind::ass:
        return "ASS";
    case Kind::xml:
        return "XML";
    case Kind::sub:
        return "SUB";
    case Kind::webVTT:
        return "WebVTT";
    }
    return "SRT";
}

// Unlike stringValue(), this includes the WebVTT variant, so the default gives "webVTT(vtt)".
std::string QXSubtitleFormat::description() const {
    switch (_kind) {
    case Kind::ttml:
        return "ttml";
    case Kind::srt:
        return "srt";
    case Kind::tt:
        return "tt";
    case Kind::dfxp:
        return "dfxp";
    case Kind::ass:
        return "ass";
    case Kind::xml:
        return "xml";
    case Kind::sub:
        return "sub";
    case Kind::webVTT:
        return "webVTT(" + _variant + ")";
    }
    return "srt";
}

QXSubtitleQuality::QXSubtitleQuality(URL url, QXSubtitleFormat format, std::optional<std::string> title,
                                     std::optional<std::string> language, int sortWeight, bool isDefault)
    : _url(std::move(url)), _format(std::move(format)), _title(std::move(title)),
      _language(std::move(language)), _sortWeight(sortWeight), _isDefault(isDefault) {}

// A label must equal the whole title: "english" selects "English" but not "English (CC)". A track
// without a title is never selected.
bool QXSubtitleQuality::isAutomaticallySelected() const {
    if (!_title)
        return false;
    auto title = asciiLowercased(*_title);
    for (const auto& label : QXPreferencesTavroCore::automaticSubtitleSelectionTitles())
        if (asciiLowercased(label) == title)
            return true;
    return false;
}
