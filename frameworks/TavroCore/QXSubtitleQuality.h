#pragma once

#include <Foundation/URL.h>

#include <optional>
#include <string>
#include <string_view>

// The format of a subtitle track: seven plain formats (raw 0 to 6) and WebVTT, which
// carries the kind of WebVTT text it is (its path extension, usually "vtt").
class QXSubtitleFormat {
public:
    enum class Kind : int { ttml = 0, srt = 1, tt = 2, dfxp = 3, ass = 4, xml = 5, sub = 6, webVTT = 7 };

    explicit QXSubtitleFormat(Kind kind) : _kind(kind) {}
    static QXSubtitleFormat webVTT(std::string variant = "vtt") {
        QXSubtitleFormat format(Kind::webVTT);
        format._variant = std::move(variant);
        return format;
    }
    // The format an extension or a MIME type names; none for anything else.
    static std::optional<QXSubtitleFormat> withString(std::string_view formatString);

    Kind kind() const { return _kind; }
    // The raw value of a plain format; none for WebVTT.
    std::optional<int> rawValue() const;
    const std::string& variant() const { return _variant; }
    // The display name: "TTML", "SRT", …, "WebVTT".
    std::string stringValue() const;
    // The format written out as text (menus show it for a track without a title).
    std::string description() const;

    friend bool operator==(const QXSubtitleFormat&, const QXSubtitleFormat&) = default;

private:
    Kind _kind;
    std::string _variant;
};

// One subtitle track of a download. Shared objects, compared by identity.
class QXSubtitleQuality {
public:
    QXSubtitleQuality(URL url, QXSubtitleFormat format, std::optional<std::string> title,
                      std::optional<std::string> language, int sortWeight = 0, bool isDefault = false);

    const URL& url() const { return _url; }
    const QXSubtitleFormat& format() const { return _format; }
    const std::optional<std::string>& title() const { return _title; }
    const std::optional<std::string>& language() const { return _language; }
    // Higher comes first in menus.
    int sortWeight() const { return _sortWeight; }
    // The track the page marks as its default.
    bool isDefault() const { return _isDefault; }
    // Whether the track is downloaded in the label mode: its title is one of the labels of
    // the setting automaticSubtitleSelectionTitles (ignoring case).
    bool isAutomaticallySelected() const;

private:
    URL _url;
    QXSubtitleFormat _format;
    std::optional<std::string> _title;
    std::optional<std::string> _language;
    int _sortWeight = 0;
    bool _isDefault = false;
};
