/*
 * Turns a download's state into texts and choices for the user, and saves subtitles and preview
 * images as files. sizeInformation(), qualityForQuickLook() and fileNamePathExtension() read the
 * members under _mutex. Subtitles go from subtitleFileContents(), which fetches and where needed
 * converts them, to writeData(); one caller does this on its own thread and throws, the other
 * works on a global queue and shows an alert on failure. Preview images are loaded if necessary,
 * encoded as JPEG on a global queue and written the same way, with the outcome passed to a
 * completion handler.
 */
#include <TavroCore/QXDownloader.h>

#include <AppKit/NSAlert+Error.h>
#include <AppKit/NSBitmapImageRep.h>
#include <AppKit/NSImage.h>
#include <Foundation/DispatchQueue.h>
#include <Foundation/FileManager.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCore/QXLog.h>
#include <QXCore/String+ASCII.h>
#include <TavroCore/QXByteCount.h>
#include <TavroCore/QXHTTPFetch.h>
#include <TavroCore/QXPreviewImages.h>
#include <TavroCore/QXWebVTTConverter.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sys/stat.h>

namespace {

// "30 seconds", "4 minutes", "1 hour, 5 minutes".
std::string timeLeft(double seconds) {
    // Rounded up, so that 0.2 seconds left reads as 1 second and not as 0.
    auto s = static_cast<long long>(std::ceil(seconds));
    if (s < 60)
        return s == 1 ? Localized("1 second") : Localized("%lli seconds", s);
    if (s < 3600) {
        // Rounded to the nearest minute: 89 seconds give 119 / 60 = 1, 90 seconds give 120 / 60 =
        // 2.
        auto minutes = (s + 30) / 60;
        return minutes == 1 ? Localized("1 minute") : Localized("%lli minutes", minutes);
    }
    // From an hour on, left-over seconds are dropped: 3900 gives "1 hour, 5 minutes", 7259 gives
    // "2 hours".
    auto hours = s / 3600, minutes = (s % 3600) / 60;
    auto hoursText = hours == 1 ? Localized("1 hour") : Localized("%lli hours", hours);
    if (minutes == 0)
        return hoursText;
    return hoursText + ", " + (minutes == 1 ? Localized("1 minute") : Localized("%lli minutes", minutes));
}

NSError subtitleError(const std::string& reason) {
    return NSError(QXError::domain, static_cast<long>(QXError::ErrorType::fileWriteFailed),
                   Localized("The subtitles could not be saved: %@", reason));
}

} // namespace

const std::vector<QXDownloader::PostProcessingOption>& QXDownloader::allOptions() {
    static const std::vector<PostProcessingOption> all = {PostProcessingOption::followPreference,
                                                          PostProcessingOption::none,
                                                          PostProcessingOption::mp4,
                                                          PostProcessingOption::audio,
                                                          PostProcessingOption::ostrel,
                                                          PostProcessingOption::customScript};
    return all;
}

std::string QXDownloader::localizedName(PostProcessingOption option) {
    switch (option) {
    case PostProcessingOption::followPreference:
        return Localized("Use Settings");
    case PostProcessingOption::none:
        return Localized("No Postprocessing");
    case PostProcessingOption::mp4:
        return Localized("MP4");
    // The name follows the audio format set at the time of the call, so a kept copy goes stale
    // when the setting changes.
    case PostProcessingOption::audio:
        switch (QXPreferencesTavroCore::audioFormatPreference()) {
        case QXAudioFormatPreference::m4a:
            return Localized("M4A");
        case QXAudioFormatPreference::mp3:
            return Localized("MP3");
        case QXAudioFormatPreference::original:
            return Localized("Audio");
        }
        // Reached only with a value outside the enumerators above, since each case returns.
        return Localized("Audio");
    case PostProcessingOption::ostrel:
        return Localized("Send to Ostrel");
    case PostProcessingOption::customScript:
        return Localized("Custom");
    }
    return {};
}

// An image at hand, or the lack of any, is also reported through the main queue, so the completion
// doesn't run inside this call in those cases. A null image means there is no preview.
void QXDownloader::Metadata::loadPreviewImage(
    std::function<void(std::shared_ptr<NSImage>)> completion) const {
    if (previewImage) {
        DispatchQueue::main().async(
            [image = previewImage, completion = std::move(completion)] { completion(image); });
        return;
    }
    if (!previewImageURL) {
        DispatchQueue::main().async([completion = std::move(completion)] { completion(nullptr); });
        return;
    }
    QXPreviewImages::load(*previewImageURL, std::move(completion));
}

// An unknown or zero total leaves just the completed amount. With 300 of 900 bytes done at 10
// bytes per second, the remaining 600 take 60 seconds, and the text in brackets ends with "1
// minute left".
std::string QXDownloader::Progress::localizedDescription() const {
    std::string text;
    if (totalBytes && *totalBytes > 0)
        text = Localized("%@ of %@", QXFormattedByteCount(completedBytes), QXFormattedByteCount(*totalBytes));
    else
        text = QXFormattedByteCount(completedBytes);
    if (bytesPerSecond > 0) {
        std::string detail = QXFormattedSpeed(bytesPerSecond);
        // Keeps a zero or negative remainder, as when more bytes arrived than announced, from
        // being shown as time left.
        if (totalBytes && *totalBytes > completedBytes)
            detail += ", " + Localized("%@ left", timeLeft(static_cast<double>(*totalBytes - completedBytes) /
                                                           bytesPerSecond));
        text += " (" + detail + ")";
    }
    return text;
}

// Takes the best figure there is: the announced total, else the bytes completed so far, else the
// size of the file on disk. totalSizeString is filled in for an announced total only.
QXDownloader::SizeInformation QXDownloader::sizeInformation() const {
    SizeInformation info;
    Progress p;
    std::optional<URL> file;
    {
        // Copied under the lock, so that formatting and the file system call run without it.
        std::lock_guard lock(_mutex);
        p = _progress;
        file = _fileURL;
    }
    if (p.totalBytes && *p.totalBytes > 0) {
        info.totalSizeString = QXFormattedByteCount(*p.totalBytes);
        info.byteCount = *p.totalBytes;
        return info;
    }
    info.byteCount = p.completedBytes;
    struct stat st {};
    // If the file can't be examined, the count stays 0.
    if (info.byteCount == 0 && file && ::stat(file->path().c_str(), &st) == 0)
        info.byteCount = static_cast<std::int64_t>(st.st_size);
    return info;
}

// A download finished without error is previewed from its file, and a file that is gone gives null
// instead of falling back to the remote address. Before that, the selected quality serves if it
// has a URL and is not live.
QXVideoQualityRef QXDownloader::qualityForQuickLook() const {
    std::lock_guard lock(_mutex);
    if (_state == State::finished && !_error && _fileURL) {
        struct stat st {};
        if (::stat(_fileURL->path().c_str(), &st) != 0)
            return nullptr;
        auto format = QXVideoQuality::formatWithString(_fileURL->pathExtension());
        // The size comes from the selected quality, not from the file; 0 stands for unknown.
        int width = _selectedQuality ? _selectedQuality->width() : 0;
        int height = _selectedQuality ? _selectedQuality->height() : 0;
        return std::make_shared<QXVideoQuality>(*_fileURL, format, width, height);
    }
    if (_selectedQuality && _selectedQuality->url() && !_selectedQuality->isLive())
        return _selectedQuality;
    return nullptr;
}

// Asks the file, then the selected format, then the link. The first source that applies decides,
// even if its extension is empty.
std::string QXDownloader::fileNamePathExtension() const {
    std::lock_guard lock(_mutex);
    if (_fileURL)
        return asciiLowercased(_fileURL->pathExtension());
    if (_selectedQuality && _selectedQuality->format() != QXVideoQuality::Format::unknown)
        return QXVideoQuality::pathExtension(_selectedQuality->format());
    return asciiLowercased(_url.pathExtension());
}

// Compares contents, not object identity: separately built objects match when these six fields
// agree.
bool QXDownloader::sameQuality(const QXVideoQuality& a, const QXVideoQuality& b) {
    return a.url() == b.url() && a.format() == b.format() && a.width() == b.width() &&
           a.height() == b.height() && a.bitrate() == b.bitrate() && a.isLive() == b.isLive();
}

QXVideoQualityRef QXDownloader::chooseQuality(const std::vector<QXVideoQualityRef>& qualities,
                                              QXQualitySelectionPreference preference,
                                              QXCustomSizeLimit limit) {
    // Audio is chosen only when the page offers no video.
    std::vector<QXVideoQualityRef> candidates;
    // Null entries are skipped here and in the fallback below, so the rest of the method can
    // dereference freely. The result is null only when the list holds no quality at all.
    for (const auto& q : qualities)
        if (q && !q->isAudioOnly())
            candidates.push_back(q);
    if (candidates.empty())
        for (const auto& q : qualities)
            if (q)
                candidates.push_back(q);
    if (candidates.empty())
        return nullptr;
    auto less = [](const QXVideoQualityRef& a, const QXVideoQualityRef& b) { return *a < *b; };
    // max_element() and min_element() return end() for an empty list, which must not be
    // dereferenced; the callers below therefore pass lists known to have an entry. Among equals
    // the earliest in the list wins.
    auto largest = [&](const std::vector<QXVideoQualityRef>& list) {
        return *std::max_element(list.begin(), list.end(), less);
    };
    auto smallest = [&](const std::vector<QXVideoQualityRef>& list) {
        return *std::min_element(list.begin(), list.end(), less);
    };
    switch (preference) {
    case QXQualitySelectionPreference::best:
        return largest(candidates);
    case QXQualitySelectionPreference::smallest:
        return smallest(candidates);
    case QXQualitySelectionPreference::custom: {
        std::vector<QXVideoQualityRef> within;
        // A limit of 0 or less leaves that side open. With width 1280 and height 0, a quality 1920
        // wide is left out and one 1280 wide stays, whatever its height. A quality of width or
        // height 0 passes that side's limit.
        for (const auto& q : candidates)
            if ((limit.width <= 0 || q->width() <= limit.width) &&
                (limit.height <= 0 || q->height() <= limit.height))
                within.push_back(q);
        // When nothing fits the limits the smallest is taken, so the user still gets a download.
        return within.empty() ? smallest(candidates) : largest(within);
    }
    // The preferences without a case of their own carry the wanted height as their numeric value,
    // so a new one that is not a height needs a case above.
    default: {
        // A height: the tallest at or below it, else the smallest above it. Qualities of
        // unknown height count only when no quality says its height.
        int wanted = static_cast<int>(preference);
        std::vector<QXVideoQualityRef> sized, below, above;
        for (const auto& q : candidates)
            if (q->height() > 0)
                sized.push_back(q);
        if (sized.empty())
            return largest(candidates);
        // With 720 wanted and heights 480 and 1080, 480 goes below and is chosen. With 1080 alone,
        // `below` is empty and 1080 is taken from `above`, which then can't be empty because
        // `sized` is not.
        for (const auto& q : sized)
            (q->height() <= wanted ? below : above).push_back(q);
        return below.empty() ? smallest(above) : largest(below);
    }
    }
}

// A track marked for automatic selection wins over the default one, and list order decides between
// equals. Without either mark the first entry is returned as it is.
QXSubtitleQualityRef QXDownloader::chooseSubtitleTrack(const std::vector<QXSubtitleQualityRef>& tracks) {
    for (const auto& t : tracks)
        if (t && t->isAutomaticallySelected())
            return t;
    for (const auto& t : tracks)
        if (t && t->isDefault())
            return t;
    return tracks.empty() ? nullptr : tracks.front();
}

std::string QXDownloader::subtitleFileExtension(const QXSubtitleQuality& track) {
    // The extension also steers subtitleFileContents(), which converts WebVTT when it is "srt".
    if (!QXPreferencesTavroCore::keepOriginalSubtitlesFormat())
        return "srt";
    switch (track.format().kind()) {
    case QXSubtitleFormat::Kind::ttml:
        return "ttml";
    case QXSubtitleFormat::Kind::srt:
        return "srt";
    case QXSubtitleFormat::Kind::tt:
        return "tt";
    // DFXP is the earlier name of TTML, so both share one extension.
    case QXSubtitleFormat::Kind::dfxp:
        return "ttml";
    case QXSubtitleFormat::Kind::ass:
        return "ass";
    case QXSubtitleFormat::Kind::xml:
        return "xml";
    case QXSubtitleFormat::Kind::sub:
        return "sub";
    case QXSubtitleFormat::Kind::webVTT:
        // A variant, where the format names one, is itself the file extension.
        return track.format().variant().empty() ? "vtt" : track.format().variant();
    }
    return "srt";
}

// Blocks until the track is fetched, so it belongs off the main thread. A failed fetch or
// conversion throws before anything is written.
Data QXDownloader::subtitleFileContents(const QXSubtitleQuality& track,
                                        std::string_view pathExtension) const {
    QXHTTPFetch::Options options;
    options.maximumBytes = 16 * 1024 * 1024;
    options.truncates = false;
    options.timeout = 30;
    // Without a referring page, the download's own link is sent as the referer.
    options.referer = refererURL() ? refererURL() : std::optional<URL>(url());
    options.cookies = cookieLines();
    auto response = QXHTTPFetch::get(track.url(), options);
    if (response.error)
        throw subtitleError(response.error->localizedDescription);
    // The body is examined too, so a track declared as another format is still converted when it
    // turns out to be WebVTT.
    bool isWebVTT = track.format().kind() == QXSubtitleFormat::Kind::webVTT ||
                    QXWebVTTConverter::detectedFormat(response.body) == QXWebVTTConverter::Format::webVTT;
    // Compared in lower case, so a file named with "SRT" is converted as well. In all other cases
    // the bytes are returned as received.
    if (isWebVTT && asciiLowercased(std::string(pathExtension)) == "srt") {
        auto srt = QXWebVTTConverter::srtFromWebVTT(response.body);
        if (!srt)
            throw subtitleError(Localized("The track is not WebVTT."));
        return Data(srt->begin(), srt->end());
    }
    return Data(response.body.begin(), response.body.end());
}

// Fetches and writes on the calling thread and throws on failure. With no track selected, the
// first one offered is used.
void QXDownloader::downloadSubtitlesToFile(const URL& fileURL) {
    auto track = selectedSubtitleQuality();
    if (!track) {
        auto tracks = subtitleQualities();
        if (tracks.empty())
            throw NSError(QXError::domain, static_cast<long>(QXError::ErrorType::noMediaFound),
                          Localized("The download has no subtitles."));
        track = tracks.front();
    }
    writeData(subtitleFileContents(*track, fileURL.pathExtension()), fileURL, true);
}

void QXDownloader::downloadSubtitlesWithUIFeedback(const QXSubtitleQualityRef& track, const URL& fileURL) {
    if (!track)
        return;
    // Keeps the downloader alive until the background work is done; the object must already be
    // owned by a shared_ptr.
    auto self = shared_from_this();
    DispatchQueue::global().async([self, track, fileURL] {
        std::optional<NSError> failure;
        try {
            writeData(self->subtitleFileContents(*track, fileURL.pathExtension()), fileURL, true);
        } catch (const NSError& error) {
            failure = error;
        }
        // AppKit alerts have to run on the main thread. A successful save shows nothing.
        if (failure)
            DispatchQueue::main().async([failure = *failure] { NSAlertWithError(failure)->runModal(); });
    });
}

// completionHandler runs on a global queue, so a caller that updates the interface must switch to
// the main one. It gets nullopt on success, else the error.
void QXDownloader::writeThumbnailJPEG(const URL& fileURL,
                                      std::function<void(std::optional<NSError>)> completionHandler) {
    auto m = metadata();
    auto encode = [fileURL, completionHandler](std::shared_ptr<NSImage> image) {
        DispatchQueue::global().async([fileURL, completionHandler, image] {
            // A missing image and a failed encoding both end up as an empty `jpeg`, which is
            // reported as one error.
            auto rep = image ? NSBitmapImageRep::imageRepWithImage(*image) : nullptr;
            auto jpeg = rep ? rep->representation(NSBitmapImageRep::FileType::jpeg, {0.9}) : std::nullopt;
            if (!jpeg) {
                completionHandler(NSError(QXError::domain,
                                          static_cast<long>(QXError::ErrorType::fileWriteFailed),
                                          Localized("The download has no preview image.")));
                return;
            }
            try {
                writeData(*jpeg, fileURL, true);
                completionHandler(std::nullopt);
            } catch (const NSError& error) {
                completionHandler(error);
            }
        });
    };
    // With neither an image nor a URL, encode() is still called with null, so that the handler
    // hears of the failure.
    if (m.previewImage || !m.previewImageURL)
        encode(m.previewImage);
    else
        QXPreviewImages::load(*m.previewImageURL, encode);
}
