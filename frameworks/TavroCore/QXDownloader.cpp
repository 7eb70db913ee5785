/*
 * Runs the life of one download and picks the downloader class that suits a link. start(),
 * prepare() and restart() bring a download to the prepared state and ask the controller for a
 * start; claimStart() then takes it to downloading and begins the transfer, which reports back
 * through didUpdateProgress(), didPause() and didFinish(). Fields are guarded by _mutex, which is
 * released before the controller is called. State changes also hold _stateEventMutex, taken before
 * _mutex, so that their reports keep their order.
 */
#include <TavroCore/QXDownloader.h>

#include <QXCore/QXLocalizationCenter.h>
#include <QXCore/QXLog.h>
#include <TavroCore/HLSDownloader.h>
#include <TavroCore/HTML5MediaDownloader.h>
#include <TavroCore/HTTPDirectDownloader.h>
#include <TavroCore/QXCookies.h>
#include <TavroCore/QXDownloadsController.h>
#include <TavroCore/QXLinkProbe.h>
#include <TavroCore/QXPathUtilities.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <TavroCore/QXQueueStore.h>

#include <Foundation/Date.h>
#include <Foundation/DispatchQueue.h>
#include <Foundation/UUID.h>
#include <SornelUI/SRScheduledTask.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using nlohmann::json;
namespace fs = std::filesystem;

const std::vector<QXDownloader::Priority>& QXDownloader::allPriorities() {
    static const std::vector<Priority> all = {Priority::high, Priority::normal, Priority::low,
                                              Priority::manual};
    return all;
}

std::string QXDownloader::localizedName(Priority priority) {
    switch (priority) {
    case Priority::manual:
        return Localized("Start Manually");
    case Priority::low:
        return Localized("Low");
    case Priority::normal:
        return Localized("Normal");
    case Priority::high:
        return Localized("High");
    }
    return {};
}

// Optional values are left out when unset, while the two flags are written even when false.
// QXDownloader::decode() reads these key names back, so a change here has to be made there too.
json QXDownloader::Metadata::dictionaryRepresentation() const {
    json j = json::object();
    if (title)
        j["title"] = *title;
    j["hasCustomTitle"] = hasCustomTitle;
    j["isRenamedByUser"] = isRenamedByUser;
    if (previewImageURL)
        j["previewImageURL"] = previewImageURL->absoluteString();
    if (duration)
        j["duration"] = *duration;
    if (playlistInformation) {
        json p = {{"position", playlistInformation->position}, {"count", playlistInformation->count}};
        if (playlistInformation->name)
            p["name"] = *playlistInformation->name;
        j["playlistInformation"] = p;
    }
    return j;
}

// An unknown or zero total gives 0, which also avoids dividing by zero. 50 of 200 bytes give 0.25.
double QXDownloader::Progress::fractionCompleted() const {
    if (!totalBytes || *totalBytes <= 0)
        return 0;
    return static_cast<double>(completedBytes) / static_cast<double>(*totalBytes);
}

namespace {

QXDownloaderClass directFileClass() {
    return QXDownloaderClass{"HTTPDirectDownloader",
                             [](const URL& u, const QXDownloadQualities& q) {
                                 return std::static_pointer_cast<QXDownloader>(
                                     std::make_shared<HTTPDirectDownloader>(u, q));
                             },
                             &HTTPDirectDownloader::performTest, nullptr, true};
}

QXDownloaderClass pageClass() {
    return QXDownloaderClass{"HTML5MediaDownloader",
                             [](const URL& u, const QXDownloadQualities& q) {
                                 return std::static_pointer_cast<QXDownloader>(
                                     std::make_shared<HTML5MediaDownloader>(u, q));
                             },
                             &HTML5MediaDownloader::performTest, nullptr, true};
}

QXDownloaderClass streamClass() {
    return QXDownloaderClass{"HLSDownloader",
                             [](const URL& u, const QXDownloadQualities& q) {
                                 return std::static_pointer_cast<QXDownloader>(
                                     std::make_shared<HLSDownloader>(u, q));
                             },
                             &HLSDownloader::performTest};
}

struct ClassRegistry {
    std::mutex mutex;
    std::vector<QXDownloaderClass> downloaders;
    std::vector<QXContentExtractorClass> extractors;
};

// Created on first use, so classes can register while other static objects are still being set up.
// It is deliberately left undeleted and therefore stays usable while the process shuts down.
ClassRegistry& classRegistry() {
    static auto* registry = new ClassRegistry();
    return *registry;
}

// Hands out a copy, so that callers run handlesURL without holding the lock, and a handler may
// itself use the registry.
std::vector<QXDownloaderClass> registeredDownloaders() {
    auto& registry = classRegistry();
    std::lock_guard lock(registry.mutex);
    return registry.downloaders;
}

} // namespace

std::vector<QXDownloaderClass> QXDownloader::availableDownloaders() {
    auto classes = registeredDownloaders();
    for (auto&& generic : {streamClass(), directFileClass(), pageClass()})
        classes.push_back(generic);
    return classes;
}

std::vector<QXContentExtractorClass> QXDownloader::availableExtractors() {
    auto& registry = classRegistry();
    std::lock_guard lock(registry.mutex);
    return registry.extractors;
}

// New classes go to the end and duplicates are not looked for; when two handle the same link,
// downloaderClass() takes the one registered first.
void QXDownloader::registerDownloaderClass(QXDownloaderClass downloaderClass) {
    auto& registry = classRegistry();
    std::lock_guard lock(registry.mutex);
    registry.downloaders.push_back(std::move(downloaderClass));
}

void QXDownloader::registerExtractorClass(QXContentExtractorClass extractorClass) {
    auto& registry = classRegistry();
    std::lock_guard lock(registry.mutex);
    registry.extractors.push_back(std::move(extractorClass));
}

// The order is from specific to general: registered sites, then playlist links, then links to a
// file, and last what an earlier probe found. An empty result means that nothing is known about
// the link yet, not that it can't be downloaded.
std::optional<QXDownloaderClass> QXDownloader::downloaderClass(const URL& url) {
    for (auto& site : registeredDownloaders())
        if (site.handlesURL && site.handlesURL(url))
            return site;
    if (HLSDownloader::isPlaylistLink(url))
        return streamClass();
    if (QXPathUtilities::isDirectFile(url))
        return directFileClass();
    // Other links are known once link processing has looked into them; this never waits.
    if (auto answer = QXLinkProbe::cachedResult(url)) {
        // Asked before the kind, so that an answer with a playlist type goes to the stream
        // downloader even when the probe calls it media.
        if (answer->contentType && HLSDownloader::isPlaylistType(*answer->contentType))
            return streamClass();
        if (answer->kind == QXLinkProbe::Kind::page)
            return pageClass();
        if (answer->kind == QXLinkProbe::Kind::media)
            return directFileClass();
    }
    return std::nullopt;
}

QXDownloaderClass QXDownloader::pageDownloaderClass() {
    return pageClass();
}

// Compares whether a class is found, not which one. The watch link is expected to give none, so
// the test relies on no registered site handling it and no probe result being stored for it. The
// loop goes on after a failure so that each failed link is logged.
bool QXDownloader::performSelfTest() {
    struct Case {
        const char* link;
        bool direct;
    };
    bool passed = true;
    for (auto c : {Case{"https://example.com/video.mp4", true}, Case{"https://example.com/watch?v=1", false},
                   Case{"file:///tmp/song.mp3", true}}) {
        auto url = URL::fromString(c.link);
        if (!url || downloaderClass(*url).has_value() != c.direct) {
            QXLog("Self-test failed for {}", c.link);
            passed = false;
        }
    }
    return passed;
}

QXDownloader::QXDownloader(URL url, QXDownloadQualities qualities)
    : _uuid(UUID().uuidString()), _url(std::move(url)), _qualities(std::move(qualities)) {}

// Restoring passes the saved uuid so that the download keeps its identity; an empty one is
// replaced by a new one.
QXDownloader::QXDownloader(URL url, QXDownloadQualities qualities, std::string uuid)
    : _uuid(uuid.empty() ? UUID().uuidString() : std::move(uuid)), _url(std::move(url)),
      _qualities(std::move(qualities)) {}

std::optional<URL> QXDownloader::refererURL() const {
    std::lock_guard lock(_mutex);
    return _refererURL;
}
// The pattern of the setters that report: change the field in a locked block, then call the
// controller outside it. controller() takes _mutex itself, and the controller may read the
// download through its locking getters. shared_from_this() requires that the download is owned by
// a shared pointer.
void QXDownloader::setRefererURL(std::optional<URL> url) {
    {
        std::lock_guard lock(_mutex);
        _refererURL = std::move(url);
    }
    if (auto c = controller())
        c->downloaderDidChange(shared_from_this());
}
std::optional<URL> QXDownloader::fileURL() const {
    std::lock_guard lock(_mutex);
    return _fileURL;
}
QXDownloader::State QXDownloader::state() const {
    std::lock_guard lock(_mutex);
    return _state;
}
std::optional<QXError> QXDownloader::error() const {
    std::lock_guard lock(_mutex);
    return _error;
}
QXDownloader::Metadata QXDownloader::metadata() const {
    std::lock_guard lock(_mutex);
    return _metadata;
}
// Equal metadata returns early, so setting the same values again causes no report.
void QXDownloader::setMetadata(Metadata metadata) {
    {
        std::lock_guard lock(_mutex);
        if (_metadata == metadata)
            return;
        _metadata = std::move(metadata);
    }
    if (auto c = controller())
        c->downloaderDidUpdateMetadata(shared_from_this());
}
void QXDownloader::setCustomTitle(std::string title) {
    auto m = metadata();
    m.title = std::move(title);
    m.hasCustomTitle = true;
    setMetadata(std::move(m));
}
QXDownloader::Progress QXDownloader::progress() const {
    std::lock_guard lock(_mutex);
    return _progress;
}
std::vector<QXVideoQualityRef> QXDownloader::qualities() const {
    std::lock_guard lock(_mutex);
    return _qualities.videoQualities;
}
QXVideoQualityRef QXDownloader::selectedQuality() const {
    std::lock_guard lock(_mutex);
    return _selectedQuality;
}
void QXDownloader::setSelectedQuality(QXVideoQualityRef quality) {
    {
        std::lock_guard lock(_mutex);
        _selectedQuality = std::move(quality);
    }
    if (auto c = controller())
        c->downloaderDidChange(shared_from_this());
}
std::vector<QXSubtitleQualityRef> QXDownloader::subtitleQualities() const {
    std::lock_guard lock(_mutex);
    return _qualities.subtitleQualities;
}
QXSubtitleQualityRef QXDownloader::selectedSubtitleQuality() const {
    std::lock_guard lock(_mutex);
    return _selectedSubtitleQuality;
}
void QXDownloader::setSelectedSubtitleQuality(QXSubtitleQualityRef quality) {
    {
        std::lock_guard lock(_mutex);
        _selectedSubtitleQuality = std::move(quality);
    }
    if (auto c = controller())
        c->downloaderDidChange(shared_from_this());
}
// Replaces the lists without a report and without touching the selection, which may then point to
// a quality no longer listed. prepare() chooses again from the new lists.
void QXDownloader::setQualities(QXDownloadQualities qualities) {
    std::lock_guard lock(_mutex);
    _qualities = std::move(qualities);
}
std::optional<QXOstrelPreset> QXDownloader::ostrelPreset() const {
    std::lock_guard lock(_mutex);
    return _ostrelPreset;
}
void QXDownloader::setOstrelPreset(std::optional<QXOstrelPreset> preset) {
    {
        std::lock_guard lock(_mutex);
        _ostrelPreset = std::move(preset);
    }
    if (auto c = controller())
        c->downloaderDidChange(shared_from_this());
}
std::shared_ptr<SRScheduledTask> QXDownloader::delayedStartTask() const {
    std::lock_guard lock(_mutex);
    return _delayedStartTask;
}
void QXDownloader::setDelayedStartTask(std::shared_ptr<SRScheduledTask> task) {
    {
        std::lock_guard lock(_mutex);
        _delayedStartTask = std::move(task);
    }
    if (auto c = controller())
        c->downloaderDidChange(shared_from_this());
}
std::optional<std::string> QXDownloader::cookies() const {
    std::lock_guard lock(_mutex);
    return _cookies;
}
void QXDownloader::setCookies(std::optional<std::string> cookies) {
    std::lock_guard lock(_mutex);
    _cookies = std::move(cookies);
}
std::vector<std::string> QXDownloader::cookieLines() const {
    std::lock_guard lock(_mutex);
    return _cookies ? QXCookies::hostOnlyCookieLines(_url, *_cookies) : std::vector<std::string>{};
}
std::optional<std::string> QXDownloader::userAgent() const {
    std::lock_guard lock(_mutex);
    return _userAgent;
}
// The characters are given with their length, 3, because the text would otherwise end at its own
// zero byte and that byte would not be searched for. An agent with one of them is refused and the
// previous one stays.
void QXDownloader::setUserAgent(std::optional<std::string> agent) {
    // An agent ends up in a request header, where a line break would start another one.
    if (agent && agent->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        QXLog("The download's user agent was not changed: it holds a line break.");
        return;
    }
    std::lock_guard lock(_mutex);
    _userAgent = std::move(agent);
}
std::optional<Date> QXDownloader::automaticStopDate() const {
    std::lock_guard lock(_mutex);
    return _automaticStopDate;
}
// An empty date removes the stop: no task is made, and the exchange takes out the old one. The old
// task is cancelled after the lock is released, so cancelling can't run into _mutex. The callback
// holds a weak pointer, since the download itself owns the task.
void QXDownloader::setAutomaticStopDate(std::optional<Date> date) {
    std::shared_ptr<SRScheduledTask> previous, task;
    if (date) {
        std::weak_ptr<QXDownloader> weak = weak_from_this();
        task = SRScheduledTask::schedule(*date, _uuid, [weak] {
            if (auto strong = weak.lock()) {
                auto s = strong->state();
                if (s == State::downloading || s == State::postprocessing)
                    strong->stopRecording();
            }
        });
    }
    {
        std::lock_guard lock(_mutex);
        _automaticStopDate = date;
        previous = std::exchange(_automaticStopTask, task);
    }
    if (previous)
        previous->cancel();
    if (auto c = controller())
        c->downloaderDidChange(shared_from_this());
}
QXDownloader::PostProcessingOption QXDownloader::postprocessingOption() const {
    std::lock_guard lock(_mutex);
    return _postprocessingOption;
}
void QXDownloader::setPostprocessingOption(PostProcessingOption option) {
    {
        std::lock_guard lock(_mutex);
        _postprocessingOption = option;
    }
    if (auto c = controller())
        c->downloaderDidChange(shared_from_this());
}
std::optional<URL> QXDownloader::customDestinationFolderURL() const {
    std::lock_guard lock(_mutex);
    return _customDestinationFolderURL;
}
void QXDownloader::setCustomDestinationFolderURL(std::optional<URL> folder) {
    {
        std::lock_guard lock(_mutex);
        _customDestinationFolderURL = std::move(folder);
    }
    if (auto c = controller())
        c->downloaderDidChange(shared_from_this());
}
QXDownloader::Priority QXDownloader::priority() const {
    std::lock_guard lock(_mutex);
    return _priority;
}
// A new priority can change which download may start next, so the controller is asked to look
// again.
void QXDownloader::setPriority(Priority priority) {
    {
        std::lock_guard lock(_mutex);
        _priority = priority;
    }
    if (auto c = controller()) {
        c->downloaderDidChange(shared_from_this());
        c->startRequested();
    }
}

bool QXDownloader::hasFileLocation() const {
    std::lock_guard lock(_mutex);
    return _fileURL.has_value() && !_error;
}

// Falls back from title to file name to the last part of the link. A link without a path has an
// empty last part or just "/", so the whole link is shown.
std::string QXDownloader::displayName() const {
    std::lock_guard lock(_mutex);
    if (_metadata.title && !_metadata.title->empty())
        return *_metadata.title;
    if (_fileURL)
        return _fileURL->lastPathComponent();
    auto last = _url.lastPathComponent();
    return last.empty() || last == "/" ? _url.absoluteString() : last;
}

// Records the wish to start; the transfer itself begins in claimStart(). The wish is set before
// the state changes, so whoever hears of the prepared state already finds it. In other states the
// call does nothing.
void QXDownloader::start() {
    auto s = state();
    if (s != State::prepared && s != State::paused)
        return;
    _startRequested = true;
    if (s == State::paused)
        didUpdateState(State::prepared);
    if (auto c = controller())
        c->startRequested();
}

// The wish to start is withdrawn first, so that the download is not taken up again as soon as it
// reports its pause.
void QXDownloader::pause() {
    auto s = state();
    if (s == State::downloading || s == State::postprocessing) {
        _startRequested = false;
        interruptTransfer(Interruption::pause); // the transfer reports didPause()
    }
}

// A running download may first be able to end as a finished recording, in which case nothing is
// cancelled here. Otherwise the transfer is interrupted and the download finishes as cancelled.
// One that isn't running has no transfer to interrupt, so its partial file is discarded here,
// unless the preference keeps such files.
void QXDownloader::stop() {
    auto s = state();
    _startRequested = false;
    if (s == State::downloading || s == State::postprocessing) {
        if (s == State::downloading && finishRecording())
            return;
        interruptTransfer(Interruption::cancel);
        didFinish(QXError{QXError::ErrorType::cancelled, Localized("The download was cancelled.")});
    } else if (s != State::finished) {
        if (!QXPreferencesTavroCore::keepsFilesOfFailedDownloads())
            discardPartialFile();
        didFinish(QXError{QXError::ErrorType::cancelled, Localized("The download was cancelled.")});
    }
}

// After a success the file note and location are dropped, so that the new run starts from nothing.
// After an error both are kept, which lets it continue with the partial file. The success is read
// before the error is reset, since both steps depend on it.
void QXDownloader::restart() {
    State s = state();
    if (s != State::finished)
        return;
    bool succeeded = !error().has_value();
    if (succeeded)
        forgetFile();
    {
        std::lock_guard lock(_mutex);
        _error.reset();
        _progress = Progress{};
        if (succeeded)
            _fileURL.reset();
    }
    _startRequested = true;
    didUpdateState(State::prepared);
    if (auto c = controller())
        c->startRequested();
}

// Refused while a transfer or conversion runs, because the lists and the selection would change
// under it. An error from prepareDownload() finishes the download with that error, and the result
// is false.
bool QXDownloader::prepare(QXVideoQualityRef previousSelection) {
    State s = state();
    if (s == State::downloading || s == State::postprocessing)
        return false;
    didUpdateState(State::preparing);
    if (auto error = prepareDownload()) {
        didFinish(std::move(error));
        return false;
    }
    {
        std::lock_guard lock(_mutex);
        const auto& offered = _qualities.videoQualities;
        // Cleared first, so that a quality from an earlier list can't remain selected.
        _selectedQuality = nullptr;
        // A quality chosen before wins when an equal one is still offered.
        if (previousSelection)
            for (const auto& q : offered)
                if (sameQuality(*q, *previousSelection)) {
                    _selectedQuality = q;
                    break;
                }
        if (!_selectedQuality)
            _selectedQuality = chooseOfferedQuality(offered);
        // Compared by pointer: a track from an earlier list counts as gone even if an equal one is
        // offered, and a new one is chosen.
        if (!_selectedSubtitleQuality ||
            std::find(_qualities.subtitleQualities.begin(), _qualities.subtitleQualities.end(),
                      _selectedSubtitleQuality) == _qualities.subtitleQualities.end())
            _selectedSubtitleQuality = chooseSubtitleTrack(_qualities.subtitleQualities);
        // A link ending in intro.mp4 gives the title "intro". An empty name leaves the title
        // unset, so displayName() can fall back to the link.
        if (!_metadata.title) {
            auto name =
                QXPathUtilities::sanitizedFileName(_url.deletingPathExtension().lastPathComponent(), "");
            if (!name.empty())
                _metadata.title = name;
        }
    }
    if (auto c = controller())
        c->downloaderDidUpdateMetadata(shared_from_this());
    didUpdateState(State::prepared);
    if (auto c = controller())
        c->startRequested();
    return true;
}

QXVideoQualityRef QXDownloader::chooseOfferedQuality(const std::vector<QXVideoQualityRef>& offered) const {
    return chooseQuality(offered, QXPreferencesTavroCore::qualitySelectionPreference(),
                         QXPreferencesTavroCore::customSizeLimit());
}

// Checking for prepared and setting downloading happen under one lock, so when two callers try at
// once, one gets true and the other false with nothing changed.
bool QXDownloader::claimStart() {
    std::shared_ptr<QXDownloadsController> c;
    {
        // The state and the report of it go out together, so the delegate hears every
        // change of one download in the order it happened.
        std::lock_guard events(_stateEventMutex);
        {
            std::lock_guard lock(_mutex);
            if (_state != State::prepared)
                return false;
            _state = State::downloading;
            _error.reset();
        }
        _startRequested = false;
        c = controller();
        if (c)
            c->downloaderDidUpdateState(shared_from_this(), State::downloading, true);
    }
    if (c)
        c->downloaderStateDidChange(shared_from_this(), State::downloading);
    // Called with both locks released, because a transfer that ends at once reports through
    // didUpdateState(), which takes them again.
    beginTransfer();
    return true;
}

// Held weakly: the download does not keep its controller alive, and controller() gives null once
// it is gone.
void QXDownloader::setController(const std::shared_ptr<QXDownloadsController>& controller) {
    std::lock_guard lock(_mutex);
    _controller = controller;
}

std::shared_ptr<QXDownloadsController> QXDownloader::controller() const {
    std::lock_guard lock(_mutex);
    return _controller.lock();
}

// Sets both values without a report and, unlike didUpdateState(), leaves the file note alone.
void QXDownloader::restoreState(State state, std::optional<QXError> error) {
    std::lock_guard lock(_mutex);
    _state = state;
    _error = std::move(error);
}

void QXDownloader::didUpdateProgress(const Progress& progress) {
    {
        std::lock_guard lock(_mutex);
        _progress = progress;
    }
    if (auto c = controller())
        c->downloaderDidUpdateProgress(shared_from_this(), progress);
}

void QXDownloader::didChooseFileURL(const URL& fileURL) {
    {
        std::lock_guard lock(_mutex);
        _fileURL = fileURL;
    }
    if (auto c = controller())
        c->downloaderDidChange(shared_from_this());
}

void QXDownloader::didPause() {
    didUpdateState(State::paused);
}

// The first end counts. When stop() has finished a download as cancelled, a later report from its
// transfer returns here and can't replace the error. The error is stored before the state changes,
// because didUpdateState() looks at it to decide whether the file note is cleared.
void QXDownloader::didFinish(std::optional<QXError> error) {
    {
        std::lock_guard lock(_mutex);
        if (_state == State::finished)
            return;
        _error = std::move(error);
    }
    didUpdateState(State::finished);
}

// A state that is already set is not reported again. Finishing with an error keeps the file note,
// so that restart() can continue from the partial file.
void QXDownloader::didUpdateState(State state) {
    std::shared_ptr<QXDownloadsController> c;
    {
        std::lock_guard events(_stateEventMutex);
        {
            std::lock_guard lock(_mutex);
            if (_state == state)
                return;
            _state = state;
            // A finished download's file steps are over: they end in the same change as
            // the state, so that no saved picture shows one without the other.
            if (state == State::finished && !_error)
                _files = Files{};
        }
        c = controller();
        if (c)
            c->downloaderDidUpdateState(shared_from_this(), state, false);
    }
    // Saving and starting others may start this download too: outside the report.
    if (c)
        c->downloaderStateDidChange(shared_from_this(), state);
}
