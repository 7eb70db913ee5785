#pragma once

#include <Foundation/URL.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QXSubtitleQuality;

// One quality a download can be fetched in: a file of a page (or the link itself) with
// its container format, picture size and bit rate. Qualities are shared objects: a
// download's selection is one of the objects in its list, compared by identity.
class QXVideoQuality {
public:
    // The container or stream format. 0 stands for a format the engine does not know; the
    // audio formats are 2, 3, 4, 6, 7, 9, 15 and 16.
    enum class Format : int {
        unknown = 0,
        mp4 = 1,
        m4a = 2,
        mp3 = 3,
        aac = 4,
        webm = 5,
        opus = 6,
        ogg = 7,
        flv = 8,
        flac = 9,
        mov = 10,
        mkv = 11,
        threeGP = 12,
        ts = 13,
        hls = 14,
        wav = 15,
        webmAudio = 16,
        avi = 17,
        dash = 18,
        wmv = 19,
        mpeg = 20,
        ogv = 21,
        m4v = 22,
    };
    // The display name ("MP4", "WebM Audio", …); "Unknown" for 0.
    static std::string stringValue(Format format);
    // The format a file extension or a MIME type names ("mp4", "MP3", "video/webm",
    // "application/x-mpegURL"); `unknown` for anything else.
    static Format formatWithString(std::string_view formatString);
    static bool isAudioFormat(Format format);
    // The extension a file of the format takes ("mp4", "m4a", …); empty for `unknown`.
    static std::string pathExtension(Format format);

    QXVideoQuality(std::optional<URL> url, Format format, int width = 0, int height = 0, int bitrate = 0,
                   bool isLive = false);

    const std::optional<URL>& url() const { return _url; }
    Format format() const { return _format; }
    int width() const { return _width; }     // pixels; 0 when unknown or audio
    int height() const { return _height; }   // pixels; 0 when unknown or audio
    int bitrate() const { return _bitrate; } // kbit/s; 0 when unknown
    bool isLive() const { return _isLive; }
    bool isAudioOnly() const { return isAudioFormat(_format); }

    // The quality's title for menus, in display order: texts, and (flag true) the format
    // shown as a badge. E.g. ("1080p", false), ("MP4", true).
    std::vector<std::pair<std::string, bool>> titleParts() const;

    // The engine's order of qualities, from least to most wanted: audio before video, then
    // by picture height, width and bit rate, then by how widely the format plays.
    friend bool operator<(const QXVideoQuality& a, const QXVideoQuality& b);

private:
    std::optional<URL> _url;
    Format _format = Format::unknown;
    int _width = 0;
    int _height = 0;
    int _bitrate = 0;
    bool _isLive = false;
};

using QXVideoQualityRef = std::shared_ptr<const QXVideoQuality>;
using QXSubtitleQualityRef = std::shared_ptr<const QXSubtitleQuality>;

// The qualities offered for one link.
struct QXDownloadQualities {
    std::vector<QXVideoQualityRef> videoQualities;
    std::vector<QXSubtitleQualityRef> subtitleQualities;

    static const QXDownloadQualities& empty() {
        static const QXDownloadQualities none;
        return none;
    }
    bool isEmpty() const { return videoQualities.empty() && subtitleQualities.empty(); }
};
