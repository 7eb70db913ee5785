/*
 * Turns a web page's embedded media into a download that the base class can carry out.
 * prepareDownload() takes the page from the link probe, passes it through qualities() to get the
 * choices, and hands these to the base class with the referer and the metadata. performTest() puts
 * pasted source through the same parser and the same qualities(), so its log shows what a real
 * download would offer.
 */
#include <TavroCore/HTML5MediaDownloader.h>

#include <QXCore/QXLocalizationCenter.h>
#include <QXCore/QXLog.h>
#include <QXCore/URL+QXRedaction.h>
#include <TavroCore/QXLinkProbe.h>

#include <fmt/format.h>

namespace {

using Format = QXVideoQuality::Format;

// The format of one source: its type, else its extension; an <audio> file as audio.
Format formatOf(const HTML5MediaPage::Source& source) {
    // A type that is missing or not recognised falls back to the extension, so a source without a
    // type whose path ends in mp4 still counts as mp4.
    auto format = source.mimeType ? QXVideoQuality::formatWithString(*source.mimeType) : Format::unknown;
    if (format == Format::unknown)
        format = QXVideoQuality::formatWithString(source.pathExtension);
    // Containers that can hold either picture or sound become their audio counterpart, e.g. mp4
    // from an <audio> element becomes m4a. Other formats pass through unchanged.
    if (source.isAudio) {
        if (format == Format::mp4 || format == Format::m4v)
            return Format::m4a;
        if (format == Format::webm)
            return Format::webmAudio;
        if (format == Format::ogv)
            return Format::ogg;
    }
    return format;
}

} // namespace

HTML5MediaDownloader::HTML5MediaDownloader(URL url, QXDownloadQualities qualities)
    : QXFileDownloader(std::move(url), std::move(qualities)) {}

HTML5MediaDownloader::HTML5MediaDownloader(URL url, QXDownloadQualities qualities, std::string uuid)
    : QXFileDownloader(std::move(url), std::move(qualities), std::move(uuid)) {}

QXDownloadQualities HTML5MediaDownloader::qualities(const HTML5MediaPage& page) {
    QXDownloadQualities offered;
    // Sources keep the page's order. A size or bit rate of 0 stands for one the page does not
    // give, and audio has size 0 even if its source carries one.
    for (const auto& source : page.sources)
        offered.videoQualities.push_back(std::make_shared<QXVideoQuality>(
            source.url, formatOf(source), source.isAudio ? 0 : source.width.value_or(0),
            source.isAudio ? 0 : source.height.value_or(0), source.bitrate.value_or(0)));
    for (const auto& track : page.tracks) {
        auto format = QXSubtitleFormat::withString(track.url.pathExtension());
        // A <track> holds WebVTT unless its link says otherwise.
        offered.subtitleQualities.push_back(
            std::make_shared<QXSubtitleQuality>(track.url, format.value_or(QXSubtitleFormat::webVTT()),
                                                track.label ? track.label : track.language, track.language,
                                                track.isDefault ? 1 : 0, track.isDefault));
    }
    return offered;
}

std::optional<QXError> HTML5MediaDownloader::prepareDownload() {
    // The page as link processing read it, else read now.
    auto answer = QXLinkProbe::cachedResult(url());
    // A cached answer of another kind holds no page to read, so the link is probed again, this
    // time with the download's cookies.
    if (!answer || answer->kind != QXLinkProbe::Kind::page)
        answer = QXLinkProbe::probe(url(), cookies());
    if (answer->error)
        return answer->error;
    // A reference into `answer`, which must therefore stay alive and unchanged until the end of
    // the method.
    const auto& page = answer->page;
    if (page.sources.empty())
        return QXError{QXError::ErrorType::noMediaFound, Localized("The page embeds no video or audio.")};
    setQualities(qualities(page));
    setRefererURL(url());
    auto m = metadata();
    // A title chosen by the user or set on purpose wins over the page's. Preview and duration
    // below are taken from the page without such a check.
    if (!m.hasCustomTitle && !m.isRenamedByUser && page.title && !page.title->empty())
        m.title = page.title;
    m.previewImageURL = page.previewImageURL;
    m.duration = page.duration;
    setMetadata(std::move(m));
    return std::nullopt;
}

void HTML5MediaDownloader::performTest(const URL& url, const std::string& source,
                                       QXParsedSource::Format format) {
    // Pasted text comes without a Content-Type header, hence no charset. `format` is only logged:
    // the source is read as HTML whatever it says.
    auto page = HTML5MediaPage::parse(source, std::nullopt, url);
    auto offered = qualities(page);
    QXLog([&] {
        std::string text =
            fmt::format("HTML5MediaDownloader test of {} (format {}): title {}, {} qualities, {} tracks",
                        redactedDescription(url), static_cast<int>(format), page.title.value_or("(none)"),
                        offered.videoQualities.size(), offered.subtitleQualities.size());
        for (const auto& q : offered.videoQualities)
            text +=
                fmt::format("\n\t{} {}x{} {} kbit/s {}", QXVideoQuality::stringValue(q->format()), q->width(),
                            q->height(), q->bitrate(), q->url() ? redactedDescription(*q->url()) : "");
        for (const auto& t : offered.subtitleQualities)
            text += fmt::format("\n\tsubtitles {} ({}) {}", t->title().value_or("untitled"),
                                t->format().stringValue(), redactedDescription(t->url()));
        return text;
    });
}
