#include <TavroCore/QXDownloadsController.h>

#include <Foundation/DispatchQueue.h>
#include <Foundation/NotificationCenter.h>
#include <Foundation/Paths.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCore/QXLog.h>
#include <QXCore/URL+QXRedaction.h>
#include <TavroCore/QXPreferences+TavroCore.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

using State = QXDownloader::State;

bool isRunning(State s) { return s == State::downloading || s == State::postprocessing; }

// Writes the file whole or not at all: a temporary file beside it, flushed, then renamed.
bool writeAtomically(const std::string& path, const std::string& contents) {
    std::error_code ignored;
    fs::create_directories(fs::path(path).parent_path(), ignored);
    std::string temporary = path + ".tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const char* p = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            ::close(fd);
            ::unlink(temporary.c_str());
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    bool ok = ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::string formattedSpeed(double bytesPerSecond) {
    if (bytesPerSecond >= 1e9)
        return fmt::format("{:.1f} GB/s", bytesPerSecond / 1e9);
    if (bytesPerSecond >= 1e6)
        return fmt::format("{:.1f} MB/s", bytesPerSecond / 1e6);
    if (bytesPerSecond >= 1e3)
        return fmt::format("{:.0f} kB/s", bytesPerSecond / 1e3);
    return fmt::format("{:.0f} B/s", bytesPerSecond);
}

// Links handed over by the extensions carry the real link in their "url" query items.
std::vector<URL> expandedLinks(const std::vector<URL>& urls) {
    std::vector<URL> links;
    for (auto& url : urls) {
        if (url.scheme() == "tavro") {
            bool any = false;
            for (auto& item : url.queryItems())
                if (item.name == "url" && item.value)
                    if (auto inner = URL::fromString(*item.value)) {
                        links.push_back(*inner);
                        any = true;
                    }
            if (any)
                continue;
        }
        links.push_back(url);
    }
    return links;
}

} // namespace

const std::shared_ptr<QXDownloadsController>& QXDownloadsController::shared() {
    static const std::shared_ptr<QXDownloadsController> controller = [] {
        auto c = std::make_shared<QXDownloadsController>();
        std::weak_ptr<QXDownloadsController> weak = c;
        c->_terminateObservation = NotificationCenter::defaultCenter().addObserver(
            "NSApplicationWillTerminateNotification", nullptr, nullptr, [weak](const NSNotification&) {
                if (auto strong = weak.lock())
                    strong->saveUnfinishedDownloads();
            });
        return c;
    }();
    return controller;
}

QXDownloadsController::QXDownloadsController() = default;
QXDownloadsController::~QXDownloadsController() = default;

std::vector<std::shared_ptr<QXDownloader>> QXDownloadsController::downloaders() const {
    std::lock_guard lock(_mutex);
    return _downloaders;
}

std::optional<std::size_t> QXDownloadsController::index(const std::shared_ptr<QXDownloader>& downloader) const {
    std::lock_guard lock(_mutex);
    auto it = std::find(_downloaders.begin(), _downloaders.end(), downloader);
    if (it == _downloaders.end())
        return std::nullopt;
    return static_cast<std::size_t>(it - _downloaders.begin());
}

bool QXDownloadsController::contains(const QXDownloader* downloader) const {
    std::lock_guard lock(_mutex);
    return _members.count(downloader) > 0;
}

void QXDownloadsController::addDownloaders(const std::vector<std::shared_ptr<QXDownloader>>& downloaders) {
    std::vector<std::shared_ptr<QXDownloader>> added;
    {
        std::lock_guard lock(_mutex);
        for (auto& d : downloaders) {
            if (!d || _members.count(d.get()))
                continue;
            _downloaders.push_back(d);
            _members.insert(d.get());
            trackState(d, d->state());
            added.push_back(d);
        }
    }
    if (added.empty())
        return;
    auto self = shared_from_this();
    for (auto& d : added) {
        d->setController(self);
        tellDelegate([d](QXDownloadsController& c, QXDownloadsControllerDelegate& delegate) {
            delegate.downloadsControllerDidAddDownloader(c, d);
        });
    }
    scheduleSave();
    for (auto& d : added) {
        auto s = d->state();
        if (s == State::queuedForPreparation || s == State::preparing)
            DispatchQueue::global().async([self, d] { self->prepare(d); });
    }
    scheduleDownloads();
}

void QXDownloadsController::prepare(const std::shared_ptr<QXDownloader>& downloader) {
    if (contains(downloader.get()) && downloader->state() == State::queuedForPreparation)
        downloader->prepare(downloader->selectedQuality());
}

void QXDownloadsController::removeDownloaders(const std::vector<std::shared_ptr<QXDownloader>>& downloaders) {
    std::vector<std::shared_ptr<QXDownloader>> removed;
    {
        std::lock_guard lock(_mutex);
        for (auto& d : downloaders) {
            if (!d || !_members.erase(d.get()))
                continue;
            removed.push_back(d);
            if (auto tracked = _trackedStates.find(d.get()); tracked != _trackedStates.end()) {
                if (tracked->second == State::prepared)
                    --_preparedCount;
                _trackedStates.erase(tracked);
            }
            _active.erase(d.get());
        }
        std::erase_if(_downloaders, [this](const auto& d) { return !_members.count(d.get()); });
    }
    for (auto& d : removed) {
        d->setController(nullptr);
        d->_startRequested = false;
        if (isRunning(d->state()))
            d->interruptTransfer(QXDownloader::Interruption::cancel);
        if (d->state() != State::finished || d->error())
            d->discardPartialFile();
        tellDelegate([d](QXDownloadsController& c, QXDownloadsControllerDelegate& delegate) {
            delegate.downloadsControllerDidRemoveDownloader(c, d);
        });
    }
    if (!removed.empty()) {
        scheduleSave();
        scheduleDownloads();
    }
}

void QXDownloadsController::processLinks(const std::vector<URL>& urls, const std::optional<URL>& customDestination,
                                         QXDownloader::PostProcessingOption customPostprocessing) {
    ++_processingLinks;
    tellDelegate([](QXDownloadsController& c, QXDownloadsControllerDelegate& delegate) {
        delegate.downloadsControllerWillStartProcessingLinks(c);
    });
    auto self = shared_from_this();
    DispatchQueue::global().async([self, urls, customDestination, customPostprocessing] {
        std::vector<std::shared_ptr<QXDownloader>> created;
        std::vector<QXProcessedURL> failed;
        for (auto& url : expandedLinks(urls)) {
            auto cls = QXDownloader::downloaderClass(url);
            if (!cls) {
                QXLog([&] { return "No downloader for " + redactedDescription(url); });
                failed.push_back({url, QXError{QXError::ErrorType::unsupportedURL,
                                               Localized("This link is not supported.")}});
                continue;
            }
            auto d = cls->make(url, QXDownloadQualities::empty());
            if (customDestination)
                d->setCustomDestinationFolderURL(customDestination);
            if (customPostprocessing != QXDownloader::PostProcessingOption::followPreference)
                d->setPostprocessingOption(customPostprocessing);
            created.push_back(std::move(d));
        }
        self->addDownloaders(created);
        --self->_processingLinks;
        self->tellDelegate([failed](QXDownloadsController& c, QXDownloadsControllerDelegate& delegate) {
            delegate.downloadsControllerDidEndProcessingLinks(c, failed);
        });
    });
}

void QXDownloadsController::cancelProcessing(const std::shared_ptr<QXDownloader>& downloader) {
    if (!downloader)
        return;
    auto s = downloader->state();
    if (s == State::preparing || s == State::queuedForPreparation)
        downloader->stop();
}

void QXDownloadsController::startDownloads() {
    for (auto& d : downloaders()) {
        auto s = d->state();
        if (s == State::prepared || s == State::paused)
            d->_startRequested = true;
        if (s == State::paused)
            d->didUpdateState(State::prepared);
    }
    startRequested();
}

void QXDownloadsController::pauseAllDownloaders() {
    for (auto& d : downloaders())
        d->pause();
}

void QXDownloadsController::retryAll() {
    for (auto& d : downloaders())
        if (d->state() == State::finished && d->error())
            d->restart();
}

void QXDownloadsController::startRequested() {
    _startRequestSeen = true;
    scheduleDownloads(true);
}

void QXDownloadsController::trackState(const std::shared_ptr<QXDownloader>& downloader, State state) {
    auto [tracked, inserted] = _trackedStates.try_emplace(downloader.get(), state);
    if (!inserted) {
        if (tracked->second == State::prepared)
            --_preparedCount;
        tracked->second = state;
    }
    if (state == State::prepared)
        ++_preparedCount;
    if (state == State::paused || isRunning(state))
        _active[downloader.get()] = downloader;
    else
        _active.erase(downloader.get());
}

void QXDownloadsController::scheduleDownloads(bool startRequest) {
    std::lock_guard schedule(_scheduleMutex);
    auto limit = static_cast<std::size_t>(QXPreferencesTavroCore::maxNumberOfConcurrentDownloads());
    bool automatic = QXPreferencesTavroCore::automaticallyStartsDownloads();
    std::vector<std::shared_ptr<QXDownloader>> candidates;
    std::size_t running = 0;
    std::vector<std::shared_ptr<QXDownloader>> queue;
    {
        std::lock_guard lock(_mutex);
        for (const auto& [pointer, d] : _active)
            if (isRunning(d->state()))
                ++running;
        // Nothing can start: spare the walk over the whole queue.
        if (running >= limit || _preparedCount == 0 || (!automatic && !startRequest && !_startRequestSeen))
            return;
        queue = _downloaders;
    }
    bool anyStartRequested = false;
    for (auto& d : queue) {
        anyStartRequested = anyStartRequested || d->isStartRequested();
        if (d->state() == State::prepared &&
            (d->isStartRequested() || (automatic && d->priority() != QXDownloader::Priority::manual)))
            candidates.push_back(d);
    }
    if (!anyStartRequested)
        _startRequestSeen = false;
    // Explicit starts first, then by priority, each in queue order.
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        if (a->isStartRequested() != b->isStartRequested())
            return a->isStartRequested();
        return static_cast<int>(a->priority()) > static_cast<int>(b->priority());
    });
    for (auto& d : candidates) {
        if (running >= limit)
            break;
        if (d->claimStart())
            ++running;
    }
}

std::vector<QXApplicationStateItem> QXDownloadsController::applicationStateItemsDescribingQueues() const {
    std::size_t paused = 0, running = 0;
    {
        std::lock_guard lock(_mutex);
        for (const auto& [pointer, d] : _active)
            ++(d->state() == State::paused ? paused : running);
    }
    return {
        {"Downloads in Queue", std::to_string(numberOfDownloaders()), false},
        {"Downloads Running", std::to_string(running), false},
        {"Downloads Paused", std::to_string(paused), false},
        {"Downloads Waiting to Start", std::to_string(numberOfDownloadersWaitingToStart()), false},
        {"Processing Links", isProcessingLinks() ? "Yes" : "No", false},
    };
}

double QXDownloadsController::progressValue() const {
    std::int64_t completed = 0, total = 0;
    bool any = false;
    std::vector<std::shared_ptr<QXDownloader>> active;
    {
        std::lock_guard lock(_mutex);
        active.reserve(_active.size());
        for (const auto& [pointer, d] : _active)
            active.push_back(d);
    }
    for (auto& d : active) {
        auto s = d->state();
        if (s != State::paused && !isRunning(s))
            continue;
        any = true;
        auto p = d->progress();
        if (p.totalBytes && *p.totalBytes > 0) {
            completed += p.completedBytes;
            total += *p.totalBytes;
        }
    }
    if (!any)
        return -1.0;
    return total > 0 ? static_cast<double>(completed) / static_cast<double>(total) : 0.0;
}

std::string QXDownloadsController::downloaderStatistics(bool includeSpeed) const {
    std::size_t count = 0, inProgress = 0, finished = 0, failed = 0;
    double speed = 0;
    for (auto& d : downloaders()) {
        ++count;
        auto s = d->state();
        if (isRunning(s)) {
            ++inProgress;
            speed += d->progress().bytesPerSecond;
        } else if (s == State::finished) {
            if (d->error())
                ++failed;
            else
                ++finished;
        }
    }
    if (count == 0)
        return Localized("No downloads");
    std::string text = count == 1 ? Localized("1 download") : fmt::format("{} {}", count, Localized("downloads"));
    if (inProgress > 0)
        text += fmt::format(", {} {}", inProgress, Localized("in progress"));
    if (finished > 0)
        text += fmt::format(", {} {}", finished, Localized("finished"));
    if (failed > 0)
        text += fmt::format(", {} {}", failed, Localized("failed"));
    if (includeSpeed && inProgress > 0)
        text += " \u2014 " + formattedSpeed(speed);
    return text;
}

std::size_t QXDownloadsController::numberOfDownloaders() const {
    std::lock_guard lock(_mutex);
    return _downloaders.size();
}

std::size_t QXDownloadsController::numberOfDownloadersWaitingToStart() const {
    std::size_t n = 0;
    for (auto& d : downloaders())
        n += d->state() == State::prepared;
    return n;
}

std::size_t QXDownloadsController::numberOfDownloadersInProgress() const {
    std::size_t n = 0;
    for (auto& d : downloaders())
        n += isRunning(d->state());
    return n;
}

std::shared_ptr<QXDownloadsControllerDelegate> QXDownloadsController::delegate() const {
    std::lock_guard lock(_mutex);
    return _delegate.lock();
}

void QXDownloadsController::setDelegate(const std::shared_ptr<QXDownloadsControllerDelegate>& delegate) {
    {
        std::lock_guard lock(_mutex);
        _delegate = delegate;
    }
    if (delegate)
        DispatchQueue::main().async([self = shared_from_this()] { self->reportRestoredDownloaders(); });
}

void QXDownloadsController::reportRestoredDownloaders() {
    auto d = delegate();
    if (!d)
        return;
    std::vector<std::shared_ptr<QXDownloader>> pending;
    {
        std::lock_guard lock(_mutex);
        for (auto& weak : _unreportedRestored)
            if (auto strong = weak.lock(); strong && _members.count(strong.get()))
                pending.push_back(strong);
        _unreportedRestored.clear();
    }
    for (auto& downloader : pending)
        d->downloadsControllerDidAddDownloader(*this, downloader);
}

void QXDownloadsController::tellDelegate(
    std::function<void(QXDownloadsController&, QXDownloadsControllerDelegate&)> block) {
    DispatchQueue::main().async([self = shared_from_this(), block = std::move(block)] {
        if (auto d = self->delegate())
            block(*self, *d);
    });
}

void QXDownloadsController::downloaderDidUpdateState(const std::shared_ptr<QXDownloader>& downloader, State state,
                                                     bool began) {
    {
        std::lock_guard lock(_mutex);
        if (!_members.count(downloader.get()))
            return;
        trackState(downloader, state);
    }
    tellDelegate([downloader, state](QXDownloadsController& c, QXDownloadsControllerDelegate& delegate) {
        delegate.downloadsControllerDownloaderDidUpdateState(c, downloader, state);
    });
    if (began)
        tellDelegate([downloader](QXDownloadsController& c, QXDownloadsControllerDelegate& delegate) {
            delegate.downloadsControllerDownloaderDidBegin(c, downloader);
        });
    if (state == State::finished)
        tellDelegate([downloader](QXDownloadsController& c, QXDownloadsControllerDelegate& delegate) {
            delegate.downloadsControllerDownloaderDidFinish(c, downloader);
        });
}

void QXDownloadsController::downloaderStateDidChange(State state) {
    scheduleSave();
    if (state == State::finished || state == State::paused || state == State::prepared)
        scheduleDownloads();
}

void QXDownloadsController::downloaderDidUpdateProgress(const std::shared_ptr<QXDownloader>& downloader,
                                                        const QXDownloader::Progress& progress) {
    if (!contains(downloader.get()))
        return;
    tellDelegate([downloader, progress](QXDownloadsController& c, QXDownloadsControllerDelegate& delegate) {
        delegate.downloadsControllerDownloaderDidUpdateProgress(c, downloader, progress);
    });
}

void QXDownloadsController::downloaderDidUpdateMetadata(const std::shared_ptr<QXDownloader>& downloader) {
    if (!contains(downloader.get()))
        return;
    auto metadata = downloader->metadata();
    tellDelegate([downloader, metadata](QXDownloadsController& c, QXDownloadsControllerDelegate& delegate) {
        delegate.downloadsControllerDownloaderDidUpdateMetadata(c, downloader, metadata);
    });
    scheduleSave();
}

void QXDownloadsController::downloaderDidChange(const std::shared_ptr<QXDownloader>& downloader) {
    if (contains(downloader.get()))
        scheduleSave();
}

std::string QXDownloadsController::queueFilePath() {
    return platform::Paths::applicationSupportDirectory() + "/TavroCore/Queue.json";
}

void QXDownloadsController::scheduleSave() {
    {
        std::lock_guard lock(_mutex);
        if (_saveScheduled)
            return;
        _saveScheduled = true;
    }
    // Many changes in a short while make one write.
    DispatchQueue::main().asyncAfter(DispatchTime::now() + 0.5, [self = shared_from_this()] {
        self->saveUnfinishedDownloads();
    });
}

void QXDownloadsController::saveUnfinishedDownloads() {
    std::lock_guard save(_saveMutex);
    {
        std::lock_guard lock(_mutex);
        _saveScheduled = false;
    }
    json list = json::array();
    for (auto& d : downloaders())
        list.push_back(d->encode());
    json document = {{"version", 1}, {"downloaders", std::move(list)}};
    if (!writeAtomically(queueFilePath(), document.dump()))
        QXLog("Could not save the queue to {}", queueFilePath());
}

void QXDownloadsController::restorePreviousSessionOrResetQueue() {
    std::string path = queueFilePath();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return;
    std::stringstream buffer;
    buffer << in.rdbuf();
    in.close();

    json document = json::parse(buffer.str(), nullptr, false);
    if (document.is_discarded() || !document.is_object() || !document.contains("downloaders") ||
        !document["downloaders"].is_array()) {
        QXLog("The saved queue {} is unreadable; it is set aside", path);
        std::error_code ignored;
        fs::rename(path, path + ".unreadable", ignored);
        return;
    }

    std::vector<std::shared_ptr<QXDownloader>> restored;
    for (auto& entry : document["downloaders"]) {
        auto d = QXDownloader::decode(entry);
        if (!d)
            continue;
        if (resetQueueOnLoad) {
            if (d->state() != State::finished || d->error())
                d->discardPartialFile();
            continue;
        }
        switch (d->state()) {
        case State::downloading:
        case State::postprocessing:
            // It was running when the last run ended: it continues where it stopped.
            d->restoreState(State::prepared, std::nullopt);
            d->_startRequested = true;
            _startRequestSeen = true;
            break;
        case State::preparing:
        case State::prepared:
            d->restoreState(State::queuedForPreparation, d->error());
            break;
        default:
            break;
        }
        restored.push_back(std::move(d));
    }
    if (resetQueueOnLoad) {
        std::error_code ignored;
        fs::remove(path, ignored);
        return;
    }

    auto self = shared_from_this();
    std::vector<std::shared_ptr<QXDownloader>> added;
    {
        std::lock_guard lock(_mutex);
        std::unordered_set<std::string> known;
        for (const auto& other : _downloaders)
            known.insert(other->uuid());
        for (auto& d : restored) {
            if (!known.insert(d->uuid()).second)
                continue;
            _downloaders.push_back(d);
            _members.insert(d.get());
            trackState(d, d->state());
            _unreportedRestored.push_back(d);
            added.push_back(d);
        }
    }
    for (auto& d : added)
        d->setController(self);
    DispatchQueue::main().async([self] { self->reportRestoredDownloaders(); });
    for (auto& d : added)
        if (d->state() == State::queuedForPreparation)
            DispatchQueue::global().async([self, d] { self->prepare(d); });
    scheduleDownloads();
}
