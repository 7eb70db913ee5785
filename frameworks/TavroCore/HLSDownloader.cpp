#include <TavroCore/HLSDownloader.h>

#include <Foundation/Clock.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCore/QXLog.h>
#include <QXCore/String+ASCII.h>
#include <QXCore/URL+QXRedaction.h>
#include <TavroCore/QXTransferErrors.h>

#include <openssl/evp.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

using nlohmann::json;
using ErrorType = QXError::ErrorType;
using Format = QXVideoQuality::Format;
using SteadyClock = std::chrono::steady_clock;

namespace {

using Key = std::array<std::uint8_t, 16>;

// Attempts at a segment, a key or a live playlist before its error ends the download.
constexpr int maximumAttempts = 5;
constexpr auto checkpointInterval = std::chrono::seconds(1);
constexpr auto progressInterval = std::chrono::milliseconds(100);
constexpr double requestTimeout = 600;
constexpr long stallTimeout = 30;

double backoff(int failures) {
    return std::min(0.25 * (1 << std::min(failures - 1, 4)), 4.0);
}

// The error an answer stands for, in the kinds every transfer of the engine uses.
struct Failure {
    QXError error;
    bool isTransient = false;
};

Failure failureOf(const QXHTTPFetch::Response& response) {
    if (response.status >= 400)
        return {QXTransferErrors::errorForStatus(response.status),
                QXTransferErrors::errorForStatus(response.status).type == ErrorType::worthTryingAgain};
    auto code = static_cast<CURLcode>(response.curlCode);
    if (code != CURLE_OK && code != CURLE_WRITE_ERROR && code != CURLE_ABORTED_BY_CALLBACK) {
        auto curl = QXTransferErrors::errorForCurlCode(code);
        return {curl.error, curl.isTransient};
    }
    return {response.error.value_or(QXTransferErrors::unusableAnswerError()), false};
}

// An encryption the engine cannot undo: DRM, or a method it does not know.
std::optional<QXError> unsupportedEncryption(const HLSPlaylist& playlist) {
    auto check = [](const std::shared_ptr<const HLSPlaylist::Key>& key) -> std::optional<QXError> {
        if (!key || (key->method == HLSPlaylist::Key::Method::aes128 && key->keyFormat == "identity"))
            return std::nullopt;
        if (key->method == HLSPlaylist::Key::Method::sampleAES || key->keyFormat != "identity")
            return QXError{ErrorType::drmProtected,
                           Localized("The stream is protected with DRM (%@).", key->methodName)};
        return QXError{
            ErrorType::extractionFailed,
            Localized("The stream is encrypted with a method that is not supported (%@).", key->methodName)};
    };
    for (const auto& segment : playlist.segments) {
        if (auto error = check(segment.key))
            return error;
        if (segment.map)
            if (auto error = check(segment.map->key))
                return error;
    }
    return std::nullopt;
}

std::string containerExtension(const HLSPlaylist& playlist) {
    if (playlist.segments.empty())
        return "ts";
    if (playlist.segments.front().map)
        return "mp4";
    auto extension = asciiLowercased(playlist.segments.front().url.pathExtension());
    if (extension == "aac" || extension == "mp3" || extension == "ac3" || extension == "ec3")
        return extension;
    if (extension == "mp4" || extension == "m4s" || extension == "m4v" || extension == "m4a" ||
        extension == "cmfv" || extension == "cmfa")
        return "mp4";
    return "ts";
}

// The variant of the highest bandwidth, then the largest picture; sound alone only when
// the stream offers no picture.
const HLSPlaylist::Variant& bestVariant(const std::vector<HLSPlaylist::Variant>& variants) {
    bool hasPicture = std::any_of(variants.begin(), variants.end(), [](auto& v) { return !v.isAudioOnly(); });
    const HLSPlaylist::Variant* best = nullptr;
    auto key = [](const HLSPlaylist::Variant& v) {
        return std::make_pair(v.bandwidth, static_cast<std::int64_t>(v.width) * v.height);
    };
    for (const auto& v : variants)
        if ((!hasPicture || !v.isAudioOnly()) && (!best || key(*best) < key(v)))
            best = &v;
    return *best;
}

std::string sectionIdentity(const HLSPlaylist::Map& map) {
    auto identity = map.url.absoluteString();
    if (map.range)
        identity += fmt::format("#{}@{}", map.range->length, map.range->offset);
    return identity;
}

// The initialisation vector a segment without one of its own takes: its sequence number.
Key sequenceIV(std::int64_t sequence) {
    Key iv{};
    auto value = static_cast<std::uint64_t>(sequence);
    for (int i = 15; i >= 8; --i, value >>= 8)
        iv[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value & 0xFF);
    return iv;
}

std::optional<std::string> decryptAES128(const std::string& data, const Key& key, const Key& iv) {
    if (data.empty() || data.size() % 16 != 0)
        return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                            &EVP_CIPHER_CTX_free);
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.data()) != 1)
        return std::nullopt;
    std::string plain(data.size() + 16, '\0');
    int written = 0, last = 0;
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    if (EVP_DecryptUpdate(context.get(), out, &written, reinterpret_cast<const unsigned char*>(data.data()),
                          static_cast<int>(data.size())) != 1 ||
        EVP_DecryptFinal_ex(context.get(), out + written, &last) != 1)
        return std::nullopt;
    plain.resize(static_cast<std::size_t>(written + last));
    return plain;
}

QXError cancelledError() {
    return {ErrorType::cancelled, Localized("The download was cancelled.")};
}

} // namespace

HLSDownloader::HLSDownloader(URL url, QXDownloadQualities qualities)
    : QXFileDownloader(std::move(url), std::move(qualities)) {}

HLSDownloader::HLSDownloader(URL url, QXDownloadQualities qualities, std::string uuid)
    : QXFileDownloader(std::move(url), std::move(qualities), std::move(uuid)) {}

bool HLSDownloader::isPlaylistLink(const URL& url) {
    auto scheme = url.scheme();
    if (scheme != "file" && !((scheme == "http" || scheme == "https") && url.host()))
        return false;
    return asciiLowercased(url.pathExtension()) == "m3u8";
}

bool HLSDownloader::isPlaylistType(std::string_view contentType) {
    auto type = asciiLowercased(contentType);
    return type == "application/vnd.apple.mpegurl" || type == "application/x-mpegurl" ||
           type == "audio/mpegurl" || type == "audio/x-mpegurl";
}

std::string HLSDownloader::fileNamePathExtension() const {
    if (fileURL())
        return QXDownloader::fileNamePathExtension();
    std::lock_guard lock(_streamMutex);
    return _extension;
}

QXHTTPFetch::Options HLSDownloader::requestOptions(const std::atomic<bool>* cancelled) const {
    QXHTTPFetch::Options options;
    options.referer = refererURL();
    if (auto agent = userAgent())
        options.userAgent = *agent;
    // Host-only cookie lines: libcurl sends them to the link's host and nowhere else.
    options.cookies = cookieLines();
    options.cancelled = cancelled;
    options.timeout = 30;
    options.stallTimeout = stallTimeout;
    return options;
}

HLSPlaylist::ParseResult HLSDownloader::readPlaylist(const URL& link,
                                                     const std::atomic<bool>* cancelled) const {
    auto options = requestOptions(cancelled);
    options.maximumBytes = HLSPlaylist::maximumSize;
    options.truncates = false;
    auto response = QXHTTPFetch::get(link, options);
    if (response.error) {
        HLSPlaylist::ParseResult result;
        result.error = failureOf(response).error;
        return result;
    }
    return HLSPlaylist::parse(response.body, response.effectiveURL.value_or(link));
}

std::optional<QXError> HLSDownloader::readStream(const URL& link, const std::atomic<bool>* cancelled,
                                                 Stream& stream) const {
    auto read = readPlaylist(link, cancelled);
    if (!read.playlist)
        return read.error;
    stream.mediaURL = link;
    if (read.playlist->kind == HLSPlaylist::Kind::master) {
        stream.variants = std::move(read.playlist->variants);
        stream.mediaURL = bestVariant(stream.variants).url;
        read = readPlaylist(*stream.mediaURL, cancelled);
        if (!read.playlist)
            return read.error;
        if (read.playlist->kind != HLSPlaylist::Kind::media)
            return QXError{ErrorType::extractionFailed,
                           Localized("The stream's playlist could not be read.") +
                               " (nested master playlists)"};
    }
    stream.media = std::move(*read.playlist);
    if (stream.media.segments.empty() && !stream.media.isLive())
        return QXError{ErrorType::noMediaFound, Localized("The stream has no segments.")};
    return unsupportedEncryption(stream.media);
}

std::optional<QXError> HLSDownloader::prepareDownload() {
    Stream stream;
    if (auto error = readStream(url(), nullptr, stream))
        return error;
    // The variant chosen first tells what all of them are: live or not, their container,
    // their length.
    bool live = stream.media.isLive();
    QXDownloadQualities offered;
    offered.subtitleQualities = subtitleQualities();
    for (const auto& v : stream.variants) {
        auto kbits =
            static_cast<int>(std::min<std::int64_t>(v.bandwidth / 1000, std::numeric_limits<int>::max()));
        offered.videoQualities.push_back(std::make_shared<QXVideoQuality>(
            v.url, v.isAudioOnly() ? Format::aac : Format::hls, v.width, v.height, kbits, live));
    }
    if (stream.variants.empty())
        offered.videoQualities.push_back(std::make_shared<QXVideoQuality>(url(), Format::hls, 0, 0, 0, live));
    setQualities(std::move(offered));
    {
        std::lock_guard lock(_streamMutex);
        _extension = containerExtension(stream.media);
    }
    if (!live) {
        auto m = metadata();
        m.duration = stream.media.totalDuration();
        setMetadata(std::move(m));
    }
    return std::nullopt;
}

QXVideoQualityRef HLSDownloader::chooseOfferedQuality(const std::vector<QXVideoQualityRef>& offered) const {
    if (QXPreferencesTavroCore::qualitySelectionPreference() != QXQualitySelectionPreference::best)
        return QXDownloader::chooseOfferedQuality(offered);
    bool hasPicture =
        std::any_of(offered.begin(), offered.end(), [](auto& q) { return q && !q->isAudioOnly(); });
    QXVideoQualityRef best;
    auto key = [](const QXVideoQuality& q) {
        return std::make_pair(q.bitrate(), static_cast<std::int64_t>(q.width()) * q.height());
    };
    for (const auto& q : offered)
        if (q && (!hasPicture || !q->isAudioOnly()) && (!best || key(*best) < key(*q)))
            best = q;
    return best;
}

void HLSDownloader::encodeState(json& details) const {
    std::lock_guard lock(_streamMutex);
    json stream = {{"extension", _extension}};
    if (_position) {
        json position = {{"partialPath", _position->partialPath},
                         {"playlist", _position->playlist},
                         {"nextSequence", _position->nextSequence},
                         {"length", _position->length}};
        if (_position->section)
            position["section"] = *_position->section;
        stream["position"] = std::move(position);
    }
    details["stream"] = std::move(stream);
}

void HLSDownloader::decodeState(const json& details) {
    auto stream = details.find("stream");
    if (stream == details.end() || !stream->is_object())
        return;
    std::lock_guard lock(_streamMutex);
    if (auto extension = stream->find("extension"); extension != stream->end() && extension->is_string()) {
        auto text = extension->get<std::string>();
        if (!text.empty() && text.size() <= 8 && std::all_of(text.begin(), text.end(), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c));
            }))
            _extension = text;
    }
    auto p = stream->find("position");
    if (p == stream->end() || !p->is_object())
        return;
    try {
        Position position;
        position.partialPath = p->at("partialPath").get<std::string>();
        position.playlist = p->at("playlist").get<std::string>();
        position.nextSequence = p->at("nextSequence").get<std::int64_t>();
        position.length = p->at("length").get<std::int64_t>();
        if (auto section = p->find("section"); section != p->end() && section->is_string())
            position.section = section->get<std::string>();
        if (position.length >= 0 && position.nextSequence >= 0)
            _position = std::move(position);
    } catch (const json::exception&) {
        // A damaged position is no position: the file starts over.
    }
}

void HLSDownloader::forgetFile() {
    {
        std::lock_guard lock(_streamMutex);
        _position.reset();
    }
    QXFileDownloader::forgetFile();
}

bool HLSDownloader::finishRecording() {
    auto quality = selectedQuality();
    if (!_recordingLive.load() && !(quality && quality->isLive()))
        return false;
    _finishRequested = true;
    _abort = true;
    wake();
    return true;
}

void HLSDownloader::beginTransfer() {
    _abort = false;
    _finishRequested = false;
    QXFileDownloader::beginTransfer();
}

void HLSDownloader::interruptTransfer(Interruption interruption) {
    // The interruption is noted first, so that a request it cancels is seen as interrupted.
    QXFileDownloader::interruptTransfer(interruption);
    _abort = true;
    wake();
}

void HLSDownloader::wake() {
    { std::lock_guard lock(_waitMutex); }
    _wake.notify_all();
}

void HLSDownloader::waitUntil(Date deadline) {
    std::unique_lock lock(_waitMutex);
    while (!_abort.load() && Date::now() < deadline)
        platform::Clock::current()->waitUntil(_wake, lock, deadline);
}

std::optional<QXError> HLSDownloader::willBeginTransfer(std::uint64_t) {
    // A link to a master playlist that was never prepared takes its best variant.
    Stream stream;
    if (auto error = readStream(transferURL(), &_abort, stream))
        return error;
    _recordingLive = stream.media.isLive();
    bool freshFile = !files().partialPath;
    std::lock_guard lock(_streamMutex);
    // A partial file about to be created holds nothing of an earlier run.
    if (freshFile)
        _position.reset();
    _extension = containerExtension(stream.media);
    _mediaPlaylist = std::move(stream.media);
    _mediaPlaylistURL = stream.mediaURL;
    return std::nullopt;
}

// One run of the transfer: the partial file, where it stands, and the playlist it follows.
struct HLSDownloader::Session {
    HLSDownloader& d;
    std::uint64_t generation;
    std::string partialPath;
    URL playlistURL;
    HLSPlaylist playlist;
    int fd = -1;
    Position position;
    std::map<std::string, Key> keys; // by link, each fetched once
    std::optional<QXError> failure;

    SteadyClock::time_point started = SteadyClock::now();
    SteadyClock::time_point lastCheckpoint = SteadyClock::now();
    SteadyClock::time_point lastProgress{};
    std::int64_t checkpointedLength = -1;
    std::int64_t checkpointedSequence = -1;
    std::int64_t receivedBytes = 0;
    double writtenDuration = 0; // of the segments in the file

    Session(HLSDownloader& d, std::uint64_t generation, std::string partialPath)
        : d(d), generation(generation), partialPath(std::move(partialPath)), playlistURL(d.transferURL()) {}
    ~Session() {
        if (fd >= 0)
            ::close(fd);
    }

    struct Fetched {
        std::string bytes;
        std::optional<QXError> error;
    };

    QXFileTransfer::Result run();
    void startAt(std::int64_t sequence);
    std::int64_t liveStartSequence() const;
    // Fetches and writes the playlist's segments from the position on; false when the
    // transfer is to end (interrupted, failed or finished).
    bool writeSegments();
    std::optional<QXError> ensureKey(const std::shared_ptr<const HLSPlaylist::Key>& key);
    Fetched fetch(const URL& link, const std::optional<HLSPlaylist::ByteRange>& range,
                  const std::shared_ptr<const HLSPlaylist::Key>& key, const Key& keyBytes,
                  std::int64_t sequence);
    bool writeSection(const HLSPlaylist::Map& map, std::int64_t sequence);
    bool append(const std::string& bytes);
    bool reloadPlaylist();
    // At most once a second, unless `now`; nothing when nothing changed.
    void checkpoint(bool now);
    void reportProgress(bool force);
    bool shouldEnd() const { return d._abort.load() || failure.has_value(); }
    QXFileTransfer::Result end();
    QXFileTransfer::Result completed();
};

QXFileTransfer::Result HLSDownloader::transferFile(std::uint64_t generation, const std::string& partialPath) {
    Session session(*this, generation, partialPath);
    return session.run();
}

QXFileTransfer::Result HLSDownloader::Session::run() {
    {
        std::lock_guard lock(d._streamMutex);
        if (d._mediaPlaylist)
            playlist = std::move(*d._mediaPlaylist);
        if (d._mediaPlaylistURL)
            playlistURL = *d._mediaPlaylistURL;
        d._mediaPlaylist.reset();
    }
    fd = ::open(partialPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        failure = QXTransferErrors::writeError(errno, partialPath);
        return end();
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        failure = QXTransferErrors::writeError(errno, partialPath);
        return end();
    }
    std::optional<Position> saved;
    {
        std::lock_guard lock(d._streamMutex);
        saved = d._position;
    }
    // What lies beyond the recorded length is a segment cut short: it goes.
    if (saved && saved->partialPath == partialPath && saved->playlist == playlistURL.absoluteString() &&
        saved->length <= st.st_size) {
        position = *saved;
        if (::ftruncate(fd, position.length) != 0) {
            failure = QXTransferErrors::writeError(errno, partialPath);
            return end();
        }
        checkpointedLength = position.length;
        checkpointedSequence = position.nextSequence;
        for (const auto& s : playlist.segments)
            if (s.sequenceNumber < position.nextSequence)
                writtenDuration += s.duration;
        QXLog([&] {
            return fmt::format("Continuing {} at segment {} ({} bytes on disk)",
                               redactedDescription(playlistURL), position.nextSequence, position.length);
        });
        // A stream on demand that no longer holds the next segment has changed: it starts over.
        if (playlist.hasEndList && !playlist.segments.empty() &&
            (position.nextSequence < playlist.segments.front().sequenceNumber ||
             position.nextSequence > playlist.segments.back().sequenceNumber + 1)) {
            QXLog("The stream's playlist changed; starting over");
            startAt(playlist.mediaSequence);
        }
    } else {
        startAt(playlist.isLive() ? liveStartSequence() : playlist.mediaSequence);
    }
    if (failure)
        return end();

    for (;;) {
        if (!writeSegments())
            return end();
        if (!playlist.isLive())
            return completed();
        // Nothing recorded is lost while the stream is waited for.
        checkpoint(true);
        if (failure)
            return end();
        auto stop = d.automaticStopDate();
        if (stop && Date::now() >= *stop)
            return completed();
        auto next = Date::now() + std::max(playlist.targetDuration, 1.0);
        d.waitUntil(stop ? std::min(next, *stop) : next);
        if (d._abort.load())
            return end();
        if (stop && Date::now() >= *stop)
            return completed();
        if (!reloadPlaylist())
            return end();
    }
}

void HLSDownloader::Session::startAt(std::int64_t sequence) {
    position = Position{partialPath, playlistURL.absoluteString(), sequence, 0, std::nullopt};
    writtenDuration = 0;
    if (::ftruncate(fd, 0) != 0)
        failure = QXTransferErrors::writeError(errno, partialPath);
}

// A live recording starts near the live edge: at the last segments that make up three
// target durations, as players do.
std::int64_t HLSDownloader::Session::liveStartSequence() const {
    if (playlist.segments.empty())
        return playlist.mediaSequence;
    double duration = 0;
    std::size_t first = playlist.segments.size();
    while (first > 0 && duration < 3 * playlist.targetDuration) {
        --first;
        duration += playlist.segments[first].duration;
    }
    return playlist.segments[std::min(first, playlist.segments.size() - 1)].sequenceNumber;
}

bool HLSDownloader::Session::writeSegments() {
    const auto& segments = playlist.segments;
    auto from = std::find_if(segments.begin(), segments.end(),
                             [&](const auto& s) { return s.sequenceNumber >= position.nextSequence; });
    if (from != segments.end() && from->sequenceNumber > position.nextSequence) {
        QXLog("The live stream moved on: segments {} to {} were missed", position.nextSequence,
              from->sequenceNumber - 1);
        position.nextSequence = from->sequenceNumber;
    }
    auto count = static_cast<std::size_t>(segments.end() - from);
    std::size_t first = static_cast<std::size_t>(from - segments.begin());
    std::deque<std::future<Fetched>> ahead;
    std::size_t launched = 0;
    // Later segments are fetched while earlier ones are written; all are written in order.
    auto launch = [&] {
        while (ahead.size() < segmentsAhead && launched < count && !shouldEnd()) {
            const auto& segment = segments[first + launched];
            if (auto error = ensureKey(segment.key)) {
                if (!failure)
                    failure = error;
                return;
            }
            Key keyBytes = segment.key && segment.key->url ? keys[segment.key->url->absoluteString()] : Key{};
            try {
                ahead.push_back(std::async(std::launch::async, [this, &segment, keyBytes] {
                    return fetch(segment.url, segment.range, segment.key, keyBytes, segment.sequenceNumber);
                }));
            } catch (const std::system_error&) {
                if (!failure)
                    failure = QXError{ErrorType::unknown, Localized("The download could not be started.")};
                return;
            }
            ++launched;
        }
    };
    auto stopFetching = [&] {
        d._abort = true;
        ahead.clear(); // waits for each request, which the abort has cut short
    };
    launch();
    for (std::size_t i = 0; i < count; ++i) {
        if (ahead.empty()) { // a key could not be had, or the transfer is to end
            stopFetching();
            return false;
        }
        // The position is recorded while a slow segment is waited for.
        while (ahead.front().wait_for(std::chrono::seconds(1)) != std::future_status::ready)
            checkpoint(false);
        auto fetched = ahead.front().get();
        ahead.pop_front();
        if (d._abort.load() || fetched.error) {
            if (fetched.error && !d._abort.load() && !failure)
                failure = fetched.error;
            stopFetching();
            return false;
        }
        const auto& segment = segments[first + i];
        if (segment.map && position.section != sectionIdentity(*segment.map) &&
            !writeSection(*segment.map, segment.sequenceNumber)) {
            stopFetching();
            return false;
        }
        if (!append(fetched.bytes)) {
            stopFetching();
            return false;
        }
        position.nextSequence = segment.sequenceNumber + 1;
        position.section = segment.map ? std::optional(sectionIdentity(*segment.map)) : std::nullopt;
        writtenDuration += segment.duration;
        reportProgress(false);
        checkpoint(false);
        if (failure) {
            stopFetching();
            return false;
        }
        launch();
    }
    return !shouldEnd();
}

std::optional<QXError> HLSDownloader::Session::ensureKey(const std::shared_ptr<const HLSPlaylist::Key>& key) {
    if (!key || !key->url || keys.count(key->url->absoluteString()))
        return std::nullopt;
    for (int attempt = 1;; ++attempt) {
        auto options = d.requestOptions(&d._abort);
        options.maximumBytes = 64;
        options.truncates = false;
        auto response = QXHTTPFetch::get(*key->url, options);
        if (d._abort.load())
            return cancelledError();
        if (!response.error) {
            if (response.body.size() != 16)
                return QXError{ErrorType::extractionFailed, Localized("The stream's key could not be read.")};
            Key bytes;
            std::copy(response.body.begin(), response.body.end(), bytes.begin());
            keys[key->url->absoluteString()] = bytes;
            return std::nullopt;
        }
        auto failed = failureOf(response);
        if (!failed.isTransient || attempt >= maximumAttempts)
            return failed.error;
        d.waitUntil(Date::now() + backoff(attempt));
    }
}

HLSDownloader::Session::Fetched
HLSDownloader::Session::fetch(const URL& link, const std::optional<HLSPlaylist::ByteRange>& range,
                              const std::shared_ptr<const HLSPlaylist::Key>& key, const Key& keyBytes,
                              std::int64_t sequence) {
    Fetched result;
    if (range && range->length == 0)
        return result;
    for (int attempt = 1;; ++attempt) {
        auto options = d.requestOptions(&d._abort);
        options.timeout = requestTimeout;
        options.maximumBytes = maximumSegmentSize;
        options.truncates = false;
        if (range) {
            // A server that ignores the range sends the resource from its start: what comes
            // before the range's end is enough.
            options.maximumBytes = static_cast<std::size_t>(std::min<std::int64_t>(
                range->offset + range->length, static_cast<std::int64_t>(maximumSegmentSize)));
            options.truncates = true;
            if (!link.isFileURL())
                options.byteRange = std::make_pair(range->offset, range->offset + range->length - 1);
        }
        auto response = QXHTTPFetch::get(link, options);
        if (d._abort.load()) {
            result.error = cancelledError();
            return result;
        }
        if (!response.error) {
            std::optional<std::string> body = std::move(response.body);
            if (range) {
                long long first = -1;
                auto contentRange = response.headers.find("content-range");
                if (response.status == 206) {
                    if (contentRange == response.headers.end() ||
                        std::sscanf(contentRange->second.c_str(), "bytes %lld-", &first) != 1 ||
                        first != range->offset || body->size() != static_cast<std::size_t>(range->length))
                        body.reset();
                } else if (body->size() >= static_cast<std::size_t>(range->offset + range->length)) {
                    body = body->substr(static_cast<std::size_t>(range->offset),
                                        static_cast<std::size_t>(range->length));
                } else {
                    body.reset();
                }
            }
            if (!body) {
                result.error = QXTransferErrors::unusableAnswerError();
                return result;
            }
            if (key && key->method == HLSPlaylist::Key::Method::aes128) {
                body = decryptAES128(*body, keyBytes, key->iv ? *key->iv : sequenceIV(sequence));
                if (!body) {
                    result.error = QXError{ErrorType::extractionFailed,
                                           Localized("A segment of the stream could not be decrypted.")};
                    return result;
                }
            }
            result.bytes = std::move(*body);
            return result;
        }
        auto failed = failureOf(response);
        if (!failed.isTransient || attempt >= maximumAttempts) {
            QXLog([&] {
                return fmt::format("Segment {} of {} failed: {}", sequence, redactedDescription(playlistURL),
                                   failed.error.localizedDescription);
            });
            result.error = failed.error;
            return result;
        }
        d.waitUntil(Date::now() + backoff(attempt));
    }
}

bool HLSDownloader::Session::writeSection(const HLSPlaylist::Map& map, std::int64_t sequence) {
    if (auto error = ensureKey(map.key)) {
        failure = error;
        return false;
    }
    Key keyBytes = map.key && map.key->url ? keys[map.key->url->absoluteString()] : Key{};
    auto fetched = fetch(map.url, map.range, map.key, keyBytes, sequence);
    if (fetched.error) {
        if (!d._abort.load())
            failure = fetched.error;
        return false;
    }
    return append(fetched.bytes);
}

bool HLSDownloader::Session::append(const std::string& bytes) {
    if (int error = QXFileTransfer::writeAt(fd, bytes.data(), bytes.size(), position.length)) {
        failure = QXTransferErrors::writeError(error, partialPath);
        return false;
    }
    position.length += static_cast<std::int64_t>(bytes.size());
    receivedBytes += static_cast<std::int64_t>(bytes.size());
    return true;
}

// Reads the live playlist again; a playlist that cannot be read any more ends the recording
// with what it holds.
bool HLSDownloader::Session::reloadPlaylist() {
    for (int attempt = 1;; ++attempt) {
        auto read = d.readPlaylist(playlistURL, &d._abort);
        if (d._abort.load())
            return false;
        if (read.playlist && read.playlist->kind == HLSPlaylist::Kind::media) {
            if (auto error = unsupportedEncryption(*read.playlist)) {
                failure = error;
                return false;
            }
            playlist = std::move(*read.playlist);
            return true;
        }
        auto error = read.error.value_or(QXTransferErrors::unusableAnswerError());
        if (attempt >= maximumAttempts) {
            QXLog([&] {
                return fmt::format("The live playlist {} could not be read again: {}",
                                   redactedDescription(playlistURL), error.localizedDescription);
            });
            if (position.length == 0)
                failure = error;
            else
                playlist.hasEndList = true;
            return position.length > 0;
        }
        d.waitUntil(Date::now() + backoff(attempt));
        if (d._abort.load())
            return false;
    }
}

// Records where the file stands, once what it claims is on disk.
void HLSDownloader::Session::checkpoint(bool now) {
    if (position.length == checkpointedLength && position.nextSequence == checkpointedSequence)
        return;
    auto time = SteadyClock::now();
    if (!now && time - lastCheckpoint < checkpointInterval)
        return;
    if (::fdatasync(fd) != 0) {
        failure = QXTransferErrors::writeError(errno, partialPath);
        return;
    }
    lastCheckpoint = time;
    checkpointedLength = position.length;
    checkpointedSequence = position.nextSequence;
    {
        std::lock_guard lock(d._streamMutex);
        d._position = position;
    }
    d.persistNow();
}

void HLSDownloader::Session::reportProgress(bool force) {
    auto now = SteadyClock::now();
    if (!force && now - lastProgress < progressInterval)
        return;
    lastProgress = now;
    if (d.isInterrupted(generation))
        return;
    Progress progress;
    progress.completedBytes = position.length;
    // A stream on demand tells its length in time: its size follows from what came so far.
    double total = playlist.isLive() ? 0 : playlist.totalDuration();
    if (total > 0 && writtenDuration > 0)
        progress.totalBytes = std::max<std::int64_t>(
            position.length,
            static_cast<std::int64_t>(static_cast<double>(position.length) * total / writtenDuration));
    double seconds = std::chrono::duration<double>(now - started).count();
    if (seconds > 0)
        progress.bytesPerSecond = static_cast<double>(receivedBytes) / seconds;
    d.didUpdateProgress(progress);
}

// The run ends without the whole stream: interrupted, failed, or a live recording stopped.
QXFileTransfer::Result HLSDownloader::Session::end() {
    QXFileTransfer::Result result;
    bool finishing = d._finishRequested.load() && !d.isInterrupted(generation);
    // What is on disk is kept for the next run (or is the recording).
    auto reason = std::exchange(failure, std::nullopt);
    if (fd >= 0)
        checkpoint(true);
    if (!reason)
        reason = failure;
    if (finishing && !reason) {
        if (position.length > 0)
            return completed();
        result.status = QXFileTransfer::Result::Status::failed;
        result.error = cancelledError();
        return result;
    }
    if (d.isInterrupted(generation) || (d._abort.load() && !reason)) {
        result.status = QXFileTransfer::Result::Status::interrupted;
        return result;
    }
    result.status = QXFileTransfer::Result::Status::failed;
    result.error = reason.value_or(QXTransferErrors::unusableAnswerError());
    return result;
}

QXFileTransfer::Result HLSDownloader::Session::completed() {
    QXFileTransfer::Result result;
    if (::fsync(fd) != 0) {
        result.status = QXFileTransfer::Result::Status::failed;
        result.error = QXTransferErrors::writeError(errno, partialPath);
        return result;
    }
    if (position.length == 0) {
        result.status = QXFileTransfer::Result::Status::failed;
        result.error = QXError{ErrorType::noMediaFound, Localized("The stream has no segments.")};
        return result;
    }
    {
        std::lock_guard lock(d._streamMutex);
        d._position = position;
    }
    Progress progress;
    progress.completedBytes = progress.totalBytes.emplace(position.length);
    d.didUpdateProgress(progress);
    QXLog([&] {
        return fmt::format("Downloaded {} up to segment {} ({} bytes)", redactedDescription(playlistURL),
                           position.nextSequence - 1, position.length);
    });
    result.status = QXFileTransfer::Result::Status::completed;
    result.totalBytes = position.length;
    return result;
}

void HLSDownloader::performTest(const URL& url, const std::string& source, QXParsedSource::Format format) {
    auto read = HLSPlaylist::parse(source, url);
    QXLog([&] {
        if (!read.playlist)
            return fmt::format("HLSDownloader test of {} (format {}): {}", redactedDescription(url),
                               QXParsedSource::name(format), read.error->localizedDescription);
        const auto& p = *read.playlist;
        std::string text =
            fmt::format("HLSDownloader test of {} (format {}): {} playlist, {} variants, {} segments{}",
                        redactedDescription(url), QXParsedSource::name(format),
                        p.kind == HLSPlaylist::Kind::master ? "master" : "media", p.variants.size(),
                        p.segments.size(), p.isLive() ? ", live" : "");
        for (const auto& v : p.variants)
            text += fmt::format("\n\t{} bit/s {}x{} {} {}", v.bandwidth, v.width, v.height, v.codecs,
                                redactedDescription(v.url));
        if (auto error = unsupportedEncryption(p))
            text += "\n\t" + error->localizedDescription;
        return text;
    });
}
