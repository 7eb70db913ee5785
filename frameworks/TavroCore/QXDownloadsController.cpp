/*
 * Keeps the queue of downloads: it turns links into downloaders, starts as many as the limit
 * allows, mirrors their changes into an on-disk store and reports to a delegate on the main queue.
 * Links are stored first, become downloaders on a background queue, get a row in the store and
 * then join the queue, where a scheduling pass picks what to start. Changes reported by
 * downloaders update the counts, mark the row for a delayed save and may trigger another pass.
 * _mutex guards the shared lists and counts; the callbacks given to the store take it while the
 * store is locked, so the store must not be called with _mutex held.
 */
#include <TavroCore/QXDownloadsController.h>

#include <Foundation/Date.h>
#include <Foundation/DispatchQueue.h>
#include <Foundation/FileManager.h>
#include <Foundation/NotificationCenter.h>
#include <Foundation/Paths.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCore/QXLog.h>
#include <QXCore/URL+QXRedaction.h>
#include <TavroCore/QXByteCount.h>
#include <TavroCore/QXLinkProbe.h>
#include <TavroCore/QXPathUtilities.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <TavroCore/QXQueueStore.h>
#include <TavroCore/QXRangeMap.h>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

using State = QXDownloader::State;

// These two states use up a slot of the concurrency limit. Postprocessing counts too, so a slot
// stays taken until the work after the transfer has ended.
bool isRunning(State s) {
    return s == State::downloading || s == State::postprocessing;
}

// Progress is written at most this often for each running download.
constexpr double progressSaveInterval = 3.0;

// lstat looks at the entry itself, so a symbolic link whose target is gone still counts as
// present.
bool fileExists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

using LinkToProcess = QXDownloadsController::LinkToProcess;
using Option = QXDownloader::PostProcessingOption;

// The link a hand-off link of the extensions carries, with what it carries beside it. The
// share form's link runs, unencoded "&" and "=" and all, from its first "url=" to the end;
// the browser form's items are a query of their own.
// A browser hand-off whose link is missing or unreadable goes on as the hand-off itself,
// but without the cookies it carries: they would be stored with the pending links.
URL withoutCookies(const URL& url) {
    // Rebuilds the text around the query. For "?url=&cookies=a&x=1" the items "url=" and "x=1" are
    // kept and the result ends in "?url=&x=1"; if nothing is kept, the "?" goes as well.
    auto text = url.absoluteString();
    auto queryStart = text.find('?');
    if (queryStart == std::string::npos)
        return url;
    // Without a fragment find returns npos, which min turns into the end of the text. A fragment
    // is carried over unchanged after the rebuilt query.
    auto queryEnd = std::min(text.find('#', queryStart), text.size());
    std::string kept;
    // The view points into text, so text must stay unchanged until the loop has ended.
    std::string_view query(text.data() + queryStart + 1, queryEnd - queryStart - 1);
    while (true) {
        auto end = std::min(query.find('&'), query.size());
        auto item = query.substr(0, end);
        // The name is decoded before it is compared, so a percent-encoded spelling of it is
        // dropped as well. An item without "=" is compared as a whole.
        if (URL::percentDecode(item.substr(0, item.find('='))) != "cookies" && !item.empty())
            kept += (kept.empty() ? "" : "&") + std::string(item);
        // The last item has no "&" after it, so its end is the end of the query. A trailing "&"
        // gives one more round with an empty item, which is skipped.
        if (end == query.size())
            break;
        query.remove_prefix(end + 1);
    }
    auto rebuilt = text.substr(0, queryStart) + (kept.empty() ? "" : "?" + kept) + text.substr(queryEnd);
    return URL::fromString(rebuilt).value_or(
        *URL::fromString(url.scheme() + "://" + url.host().value_or("")));
}

// Gives exactly one entry for each input link, in the same order: the link inside a hand-off if it
// can be read, otherwise the URL itself or its form without cookies.
std::vector<LinkToProcess> expandedLinks(const std::vector<URL>& urls, Option customPostprocessing) {
    std::vector<LinkToProcess> links;
    for (auto& url : urls) {
        if (url.scheme() == "tavro") {
            auto host = url.host().value_or("");
            auto query = url.query().value_or("");
            if (host == "QXOpenURL" && query.starts_with("url=")) {
                if (auto inner = URL::fromString(URL::percentDecode(query.substr(4)))) {
                    links.push_back({*inner, customPostprocessing, std::nullopt});
                    continue;
                }
            } else if (host == "QXOpenLink") {
                std::optional<URL> inner;
                Option option = customPostprocessing;
                std::optional<std::string> cookies;
                // The first "url" item that can be read wins, since later ones are tried just
                // while inner is empty. For the other two names the last usable item wins, and an
                // unknown postprocessing value leaves the option as it was.
                for (auto& item : url.queryItems()) {
                    if (item.name == "url" && item.value && !inner)
                        inner = URL::fromString(*item.value);
                    else if (item.name == "postprocessing" && item.value)
                        option = *item.value == "mp4"      ? Option::mp4
                                 : *item.value == "audio"  ? Option::audio
                                 : *item.value == "ostrel" ? Option::ostrel
                                                           : option;
                    else if (item.name == "cookies" && item.value && !item.value->empty())
                        cookies = item.value;
                }
                if (inner) {
                    links.push_back({*inner, option, cookies});
                    continue;
                }
                // Reached when no inner link could be read. The item's own postprocessing choice
                // is dropped along with the cookies, and the option the caller asked for applies.
                if (cookies) {
                    links.push_back({withoutCookies(url), customPostprocessing, std::nullopt});
                    continue;
                }
            }
        }
        links.push_back({url, customPostprocessing, std::nullopt});
    }
    return links;
}

} // namespace

// The function-local static is set up once, even when several threads ask for it first at the same
// moment.
const std::shared_ptr<QXDownloadsController>& QXDownloadsController::shared() {
    // Never destroyed: download workers still running while the process exits may use it.
    static const std::shared_ptr<QXDownloadsController>& controller =
        *new std::shared_ptr<QXDownloadsController>([] {
            auto c = std::make_shared<QXDownloadsController>();
            std::weak_ptr<QXDownloadsController> weak = c;
            // On termination the active downloads are written at once, because their latest
            // progress may not have been noted for saving yet. The block holds the controller
            // weakly, so the observation does not keep it alive.
            c->_terminateObservation = NotificationCenter::defaultCenter().addObserver(
                "NSApplicationWillTerminateNotification", nullptr, nullptr, [weak](const NSNotification&) {
                    if (auto strong = weak.lock())
                        strong->saveUnfinishedDownloads();
                });
            return c;
        }());
    return controller;
}

QXDownloadsController::QXDownloadsController() = default;
QXDownloadsController::~QXDownloadsController() = default;

// Hands out a copy, so callers such as pauseAllDownloaders can walk it without holding _mutex. A
// download in the copy may have left the queue by the time it is reached.
std::vector<std::shared_ptr<QXDownloader>> QXDownloadsController::downloaders() const {
    std::lock_guard lock(_mutex);
    return _downloaders;
}

// Reads the position from a map instead of walking the queue. This holds just as long as each
// change to _downloaders updates _positions under the same lock, as appendToQueue and
// removeDownloaders do.
std::optional<std::size_t>
QXDownloadsController::index(const std::shared_ptr<QXDownloader>& downloader) const {
    std::lock_guard lock(_mutex);
    auto it = _positions.find(downloader.get());
    if (it == _positions.end())
        return std::nullopt;
    return it->second;
}

// The failed count is left out on purpose: failed downloads are already counted under finished, so
// adding it would count them twice.
std::size_t QXDownloadsController::StateCounts::total() const {
    std::size_t n = 0;
    for (auto count : byState)
        n += count;
    return n;
}

std::size_t QXDownloadsController::StateCounts::running() const {
    return (*this)[State::downloading] + (*this)[State::postprocessing];
}

QXDownloadsController::StateCounts QXDownloadsController::stateCounts() const {
    std::lock_guard lock(_mutex);
    return _stateCounts;
}

std::size_t QXDownloadsController::numberOfDownloaders(State state) const {
    std::lock_guard lock(_mutex);
    return _stateCounts[state];
}

// The caller must hold _mutex. The position is the size before the push, so the fourth download
// gets index 3; swapping the first two lines would make each new index one too high.
void QXDownloadsController::appendToQueue(const std::shared_ptr<QXDownloader>& downloader) {
    _positions[downloader.get()] = _downloaders.size();
    _downloaders.push_back(downloader);
    trackState(downloader, downloader->state());
}

// Asks _members, not _positions: a download being restored is a member before it has a place in
// the queue, so this can be true while index still finds nothing.
bool QXDownloadsController::contains(const QXDownloader* downloader) const {
    std::lock_guard lock(_mutex);
    return _members.count(downloader) > 0;
}

void QXDownloadsController::addDownloaders(const std::vector<std::shared_ptr<QXDownloader>>& downloaders) {
    add(downloaders, {});
}

void QXDownloadsController::add(const std::vector<std::shared_ptr<QXDownloader>>& downloaders,
                                const std::vector<std::int64_t>& processedLinks) {
    // Held for the whole method, because _mutex is released between the membership check and the
    // insertion. Without it, two calls with the same downloader could both pass the check and
    // queue it twice.
    std::lock_guard adding(_addMutex);
    std::vector<std::shared_ptr<QXDownloader>> added;
    {
        std::lock_guard lock(_mutex);
        // _members rejects what is queued already, while seen rejects a downloader that occurs
        // twice in this one call.
        std::unordered_set<const QXDownloader*> seen;
        for (auto& d : downloaders)
            if (d && !_members.count(d.get()) && seen.insert(d.get()).second)
                added.push_back(d);
    }
    // With nothing to add but links to clear the method goes on, so that links which gave no
    // download still leave the pending list.
    if (added.empty() && processedLinks.empty())
        return;
    // Stored before anything acts on them: a process killed from here on loses no link.
    std::vector<QXQueueRecord> records;
    records.reserve(added.size());
    for (auto& d : added) {
        records.push_back(d->record());
        // Zero marks a row that is not stored yet. The store fills in the number through the
        // pointer it is given, and the loop after the write copies it to the downloader.
        records.back().identifier = 0;
    }
    QXQueueStore::Changes changes;
    for (auto& r : records)
        changes.records.push_back(&r);
    // The links leave the pending list in the same write that stores their downloads, so there is
    // no separate step after which a link would be in neither place.
    changes.removedLinks = processedLinks;
    store()->write(changes);
    for (std::size_t i = 0; i < added.size(); ++i) {
        std::lock_guard lock(added[i]->_mutex);
        added[i]->_recordIdentifier = records[i].identifier;
    }
    if (added.empty())
        return;
    {
        // Membership comes after the identifiers are set. flushChanges leaves out records whose
        // identifier is 0, so a change noted earlier would be taken from _changed without being
        // written.
        std::lock_guard lock(_mutex);
        _downloaders.reserve(_downloaders.size() + added.size());
        for (auto& d : added) {
            _members.insert(d.get());
            appendToQueue(d);
        }
    }
    auto self = shared_from_this();
    for (auto& d : added) {
        d->setController(self);
        tellDelegate([d](QXDownloadsController& c, QXDownloadsControllerDelegate& delegate) {
            delegate.downloadsControllerDidAddDownloader(c, d);
        });
    }
    for (auto& d : added) {
        auto s = d->state();
        if (s == State::queuedForPreparation || s == State::preparing)
            DispatchQueue::global().async([self, d] { self->prepare(d); });
    }
    scheduleDownloads();
}

// Runs some time after it was dispatched, so it checks again: the download may have been removed
// or stopped in the meantime, and then nothing happens.
void QXDownloadsController::prepare(const std::shared_ptr<QXDownloader>& downloader) {
    if (contains(downloader.get()) && downloader->state() == State::queuedForPreparation)
        downloader->prepare(downloader->selectedQuality());
}

void QXDownloadsController::removeDownloaders(const std::vector<std::shared_ptr<QXDownloader>>& downloaders) {
    std::vector<std::shared_ptr<QXDownloader>> removed;
    {
        std::lock_guard lock(_mutex);
        for (auto& d : downloaders) {
            // erase returns 0 for a downloader that is not queued, and also for the second
            // occurrence of one in the list, so each is handled once.
            if (!d || !_members.erase(d.get()))
                continue;
            removed.push_back(d);
            _changed.erase(d.get());
            untrackState(d.get());
        }
        // What remains is whatever is still in _members. Removal shifts the later entries, so all
        // positions are rebuilt: taking index 1 out of four moves 2 and 3 to 1 and 2.
        std::erase_if(_downloaders, [this](const auto& d) { return !_members.count(d.get()); });
        if (!removed.empty()) {
            _positions.clear();
            for (std::size_t i = 0; i < _downloaders.size(); ++i)
                _positions.emplace(_downloaders[i].get(), i);
        }
    }
    if (removed.empty())
        return;
    // The rows go together with a listing of the partial files, which are deleted next.
    std::vector<std::string> discarded;
    // The records are read inside the store's callback, so the identifiers and paths used here are
    // the ones current when the rows are removed.
    store()->write([&](QXQueueStore::Changes& changes) {
        for (auto& d : removed) {
            auto r = d->record();
            if (r.identifier != 0)
                changes.removedRecords.push_back(r.identifier);
            // A download that finished without an error keeps its file. In any other state, and
            // after a failure, the partial file is listed for deletion.
            bool keepsFile = r.state == static_cast<int>(State::finished) && !r.errorType;
            if (r.partialPath && !keepsFile)
                discarded.push_back(*r.partialPath);
        }
        changes.discardedFiles = discarded;
    });
    for (auto& d : removed) {
        // The downloader is detached before it is interrupted. State changes it still reports are
        // ignored, because it left _members above and the callbacks check that first.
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
    {
        // The paths are remembered here so that flushChanges can take them off the store's list
        // once the files are really gone.
        std::lock_guard lock(_mutex);
        _discardedFiles.insert(_discardedFiles.end(), discarded.begin(), discarded.end());
    }
    // The save clears the discard list, and the scheduling pass fills the slot that a removed
    // running download leaves free.
    scheduleSave();
    scheduleDownloads();
}

void QXDownloadsController::processLinks(const std::vector<URL>& urls,
                                         const std::optional<URL>& customDestination,
                                         QXDownloader::PostProcessingOption customPostprocessing) {
    // The links are stored before they are looked at, so that a process killed while it
    // decides on them takes them up at the next start. Hand-off links are stored unwrapped:
    // what they carry beside the link (cookies) is never written.
    auto links = expandedLinks(urls, customPostprocessing);
    // The store is given pointers to these entries and writes the row numbers into them, so the
    // vector must not grow between taking the pointers and the write.
    std::vector<QXPendingLink> pending;
    pending.reserve(links.size());
    for (auto& link : links)
        pending.push_back({0, link.url.absoluteString(),
                           customDestination ? std::optional<std::string>(customDestination->absoluteString())
                                             : std::nullopt,
                           static_cast<int>(link.postprocessing)});
    QXQueueStore::Changes changes;
    for (auto& link : pending)
        changes.addedLinks.push_back(&link);
    store()->write(changes);
    std::vector<std::int64_t> identifiers;
    // An entry still at 0 has no row that would need removing later. Its link is processed all the
    // same.
    for (auto& link : pending)
        if (link.identifier != 0)
            identifiers.push_back(link.identifier);
    // The cookies travel on in memory with links. After a restart the same links are taken up
    // again without them.
    process(std::move(links), customDestination, std::move(identifiers));
}

void QXDownloadsController::process(std::vector<LinkToProcess> links, std::optional<URL> customDestination,
                                    std::vector<std::int64_t> pendingLinks) {
    // This is a count and not a flag, since several batches can be under way at once. It goes up
    // before the block is queued and comes down after add has put the downloads into the queue.
    ++_processingLinks;
    tellDelegate([](QXDownloadsController& c, QXDownloadsControllerDelegate& delegate) {
        delegate.downloadsControllerWillStartProcessingLinks(c);
    });
    auto self = shared_from_this();
    DispatchQueue::global().async(
        [self, links = std::move(links), customDestination, pendingLinks = std::move(pendingLinks)] {
            std::vector<std::shared_ptr<QXDownloader>> created;
            std::vector<QXProcessedURL> failed;
            // Web links that name no file are looked into first, several at once.
            std::vector<URL> toProbe;
            // Runs parallel to toProbe: the entry at an index holds the cookies for the link at
            // that index, or nothing, so both must grow together.
            std::vector<std::optional<std::string>> toProbeCookies;
            for (auto& link : links) {
                auto scheme = link.url.scheme();
                if ((scheme == "http" || scheme == "https") && !QXPathUtilities::isDirectFile(link.url)) {
                    toProbe.push_back(link.url);
                    toProbeCookies.push_back(link.cookies);
                }
            }
            // Must come before the loop below, which reads the probe's answers back through
            // cachedResult to explain why a link was refused.
            QXLinkProbe::probe(toProbe, toProbeCookies);
            for (auto& link : links) {
                const auto& url = link.url;
                auto cls = QXDownloader::downloaderClass(url);
                if (!cls) {
                    QXLog([&] { return "No downloader for " + redactedDescription(url); });
                    auto answer = QXLinkProbe::cachedResult(url);
                    // An error from the probe is passed on to the delegate, except fileNotFound.
                    // That one, like a missing answer or an answer without an error, is reported
                    // as an unsupported link.
                    if (answer && answer->error && answer->error->type != QXError::ErrorType::fileNotFound)
                        failed.push_back({url, answer->error});
                    else
                        failed.push_back({url, QXError{QXError::ErrorType::unsupportedURL,
                                                       Localized("This link is not supported.")}});
                    continue;
                }
                auto d = cls->make(url, QXDownloadQualities::empty());
                if (customDestination)
                    d->setCustomDestinationFolderURL(customDestination);
                if (link.postprocessing != QXDownloader::PostProcessingOption::followPreference)
                    d->setPostprocessingOption(link.postprocessing);
                // Set before the downloader is added, because add may dispatch its preparation to
                // another thread straight away.
                if (link.cookies)
                    d->setCookies(*link.cookies);
                created.push_back(std::move(d));
            }
            // The identifiers of the whole batch are handed over, so links that failed leave the
            // pending list too and are reported through failed. Since add queues its notices
            // first, the delegate hears of new downloads before it hears that processing ended.
            self->add(created, pendingLinks);
            --self->_processingLinks;
            self->tellDelegate([failed](QXDownloadsController& c, QXDownloadsControllerDelegate& delegate) {
                delegate.downloadsControllerDidEndProcessingLinks(c, failed);
            });
        });
}

// Acts just on downloads that are preparing or waiting to; one that is prepared, running or
// finished is left as it is.
void QXDownloadsController::cancelProcessing(const std::shared_ptr<QXDownloader>& downloader) {
    if (!downloader)
        return;
    auto s = downloader->state();
    if (s == State::preparing || s == State::queuedForPreparation)
        downloader->stop();
}

// The request is marked before a paused download moves to prepared, because a scheduling pass that
// sees the new state also looks at the request. In the other order that pass could skip it.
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

void QXDownloadsController::setWaitsForDelayedStart(bool waits) {
    // exchange returns the former value, so a pass runs just when waiting changes from true to
    // false. Setting false twice does nothing the second time.
    if (_waitsForDelayedStart.exchange(waits) && !waits)
        scheduleDownloads();
}

// The flag outlasts this call. When automatic starting is off, it lets later passes go on until
// every download asked for has had its turn, instead of returning early.
void QXDownloadsController::startRequested() {
    _startRequestSeen = true;
    scheduleDownloads(true);
}

// The caller must hold _mutex. The former state is taken from the tracked entry and not from the
// downloader, so exactly what was once counted is subtracted. When a download goes from
// downloading to finished with an error, downloading drops by one while finished and failed each
// rise by one.
void QXDownloadsController::trackState(const std::shared_ptr<QXDownloader>& downloader, State state) {
    // A download's error is set before the change to finished, and cleared with the next change.
    bool failed = state == State::finished && downloader->error().has_value();
    // A restored download is a member before it is appended and may be tracked by then.
    // try_emplace finds that entry, so appending replaces the count instead of adding a second
    // one.
    auto [tracked, inserted] = _trackedStates.try_emplace(downloader.get(), TrackedState{state, failed});
    if (!inserted) {
        --_stateCounts.byState[static_cast<std::size_t>(tracked->second.state)];
        _stateCounts.failed -= tracked->second.failed;
        tracked->second = {state, failed};
    }
    ++_stateCounts.byState[static_cast<std::size_t>(state)];
    _stateCounts.failed += failed;
    // _active holds paused and running downloads, _running just the running ones. Both spare the
    // callers a walk over the whole queue.
    if (state == State::paused || isRunning(state))
        _active[downloader.get()] = downloader;
    else
        _active.erase(downloader.get());
    if (isRunning(state))
        _running[downloader.get()] = downloader;
    else
        _running.erase(downloader.get());
}

// The caller must hold _mutex. The counts go down by the state that was recorded, and a downloader
// that is not tracked changes nothing.
void QXDownloadsController::untrackState(const QXDownloader* downloader) {
    if (auto tracked = _trackedStates.find(downloader); tracked != _trackedStates.end()) {
        --_stateCounts.byState[static_cast<std::size_t>(tracked->second.state)];
        _stateCounts.failed -= tracked->second.failed;
        _trackedStates.erase(tracked);
    }
    _active.erase(downloader);
    _running.erase(downloader);
}

void QXDownloadsController::scheduleDownloads(bool startRequest) {
    // One pass at a time: two passes side by side would both see the same free slot and together
    // start more than the limit allows.
    std::lock_guard schedule(_scheduleMutex);
    auto limit = static_cast<std::size_t>(QXPreferencesTavroCore::maxNumberOfConcurrentDownloads());
    bool automatic = QXPreferencesTavroCore::automaticallyStartsDownloads() && !_waitsForDelayedStart;
    std::vector<std::shared_ptr<QXDownloader>> candidates;
    std::size_t running = 0;
    std::vector<std::shared_ptr<QXDownloader>> queue;
    {
        std::lock_guard lock(_mutex);
        // Paused downloads are in _active as well but take no slot, so the state is checked before
        // counting.
        for (const auto& [pointer, d] : _active)
            if (isRunning(d->state()))
                ++running;
        // Nothing can start: spare the walk over the whole queue.
        if (running >= limit || _stateCounts[State::prepared] == 0 ||
            (!automatic && !startRequest && !_startRequestSeen))
            return;
        // Copied so that the walk and the starts below run without _mutex, which
        // downloaderDidUpdateState needs when a state changes.
        queue = _downloaders;
    }
    bool anyStartRequested = false;
    // The request is looked for in every download, not just the prepared ones. One that is still
    // preparing thus keeps _startRequestSeen set, and a later pass can start it.
    for (auto& d : queue) {
        anyStartRequested = anyStartRequested || d->isStartRequested();
        // A download with manual priority starts on an explicit request alone, even when automatic
        // starting is on.
        if (d->state() == State::prepared &&
            (d->isStartRequested() || (automatic && d->priority() != QXDownloader::Priority::manual)))
            candidates.push_back(d);
    }
    if (!anyStartRequested)
        _startRequestSeen = false;
    // Explicit starts first, then by priority, each in queue order.
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        // A requested download goes before one that isn't, whatever their priorities. The stable
        // sort leaves equal ones in queue order.
        if (a->isStartRequested() != b->isStartRequested())
            return a->isStartRequested();
        return static_cast<int>(a->priority()) > static_cast<int>(b->priority());
    });
    for (auto& d : candidates) {
        if (running >= limit)
            break;
        // A start that is refused takes no slot, so the next candidate gets its chance. With a
        // limit of 3 and 2 running, the first successful claim brings the number to 3 and ends the
        // loop.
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

// Gives -1 when nothing is active, 0 when no active download knows its size, and otherwise the
// share of all known bytes. Downloads at 50 of 100 and 100 of 300 give 150 / 400 = 0.375, so a
// large one weighs more than a small one.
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
        // Checked again because the state may have changed since the list was copied.
        auto s = d->state();
        if (s != State::paused && !isRunning(s))
            continue;
        any = true;
        auto p = d->progress();
        // A download of unknown size is left out of both sums. Counting just its completed bytes
        // could push the result above 1.
        if (p.totalBytes && *p.totalBytes > 0) {
            completed += p.completedBytes;
            total += *p.totalBytes;
        }
    }
    if (!any)
        return -1.0;
    return total > 0 ? static_cast<double>(completed) / static_cast<double>(total) : 0.0;
}

// The counts, the size and the running downloads are taken under one lock, so the parts of the
// text agree with each other. Parts that are zero are left out: three downloads, one running and
// one failed, read "3 downloads, 1 in progress, 1 failed".
std::string QXDownloadsController::downloaderStatistics(bool includeSpeed) const {
    StateCounts counts;
    std::size_t count = 0;
    std::vector<std::shared_ptr<QXDownloader>> running;
    {
        std::lock_guard lock(_mutex);
        counts = _stateCounts;
        count = _downloaders.size();
        if (includeSpeed)
            for (const auto& [pointer, d] : _running)
                running.push_back(d);
    }
    std::size_t inProgress = counts.running(), finished = counts.succeeded(), failed = counts.failed;
    double speed = 0;
    for (auto& d : running)
        speed += d->progress().bytesPerSecond;
    if (count == 0)
        return Localized("No downloads");
    std::string text =
        count == 1 ? Localized("1 download") : fmt::format("{} {}", count, Localized("downloads"));
    if (inProgress > 0)
        text += fmt::format(", {} {}", inProgress, Localized("in progress"));
    if (finished > 0)
        text += fmt::format(", {} {}", finished, Localized("finished"));
    if (failed > 0)
        text += fmt::format(", {} {}", failed, Localized("failed"));
    if (includeSpeed && inProgress > 0)
        text += " \u2014 " + QXFormattedSpeed(speed);
    return text;
}

std::size_t QXDownloadsController::numberOfDownloaders() const {
    std::lock_guard lock(_mutex);
    return _downloaders.size();
}

std::size_t QXDownloadsController::numberOfDownloadersWaitingToStart() const {
    return numberOfDownloaders(State::prepared);
}

std::size_t QXDownloadsController::numberOfDownloadersInProgress() const {
    return stateCounts().running();
}

std::shared_ptr<QXDownloadsControllerDelegate> QXDownloadsController::delegate() const {
    std::lock_guard lock(_mutex);
    return _delegate.lock();
}

// Downloads restored before there was a delegate are waiting in _unreportedRestored. Setting one
// has them reported from the main queue, after this call has released the lock.
void QXDownloadsController::setDelegate(const std::shared_ptr<QXDownloadsControllerDelegate>& delegate) {
    {
        std::lock_guard lock(_mutex);
        _delegate = delegate;
    }
    if (delegate)
        DispatchQueue::main().async([self = shared_from_this()] { self->reportRestoredDownloaders(); });
}

// Without a delegate it returns before touching the list, which then waits for setDelegate. The
// list is emptied under the lock that reads it, so when both the restore and setDelegate queue
// this call, no download is reported twice.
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

// The delegate is looked up when the block runs, not when it is queued. A notice whose delegate is
// gone by then is dropped, and one set in the meantime receives it.
void QXDownloadsController::tellDelegate(
    std::function<void(QXDownloadsController&, QXDownloadsControllerDelegate&)> block) {
    DispatchQueue::main().async([self = shared_from_this(), block = std::move(block)] {
        if (auto d = self->delegate())
            block(*self, *d);
    });
}

// The counts are updated before the notices are queued, so a delegate that asks for them already
// finds this change included. The general state notice comes first, then the one for the beginning
// or the end.
void QXDownloadsController::downloaderDidUpdateState(const std::shared_ptr<QXDownloader>& downloader,
                                                     State state, bool began) {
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

// Finishing or pausing frees a slot, and becoming prepared adds a candidate; the other states give
// the scheduler nothing new to do.
void QXDownloadsController::downloaderStateDidChange(const std::shared_ptr<QXDownloader>& downloader,
                                                     State state) {
    noteChange(downloader);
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
    // Rarely enough that a long queue costs no more than a short one, often enough that a
    // restart resumes close to where it stopped.
    double now = Date::now().timeIntervalSinceReferenceDate;
    bool due = false;
    {
        std::lock_guard lock(_mutex);
        // The delegate hears of each update, but the row is marked for saving at intervals. After
        // a save at second 0, updates at 1 and 2.9 are not saved and one at 3.1 is.
        if (now - downloader->_progressSavedAt >= progressSaveInterval) {
            downloader->_progressSavedAt = now;
            due = true;
        }
    }
    if (due)
        noteChange(downloader);
}

void QXDownloadsController::downloaderDidUpdateMetadata(const std::shared_ptr<QXDownloader>& downloader) {
    if (!contains(downloader.get()))
        return;
    auto metadata = downloader->metadata();
    tellDelegate([downloader, metadata](QXDownloadsController& c, QXDownloadsControllerDelegate& delegate) {
        delegate.downloadsControllerDownloaderDidUpdateMetadata(c, downloader, metadata);
    });
    noteChange(downloader);
}

void QXDownloadsController::downloaderDidChange(const std::shared_ptr<QXDownloader>& downloader) {
    noteChange(downloader);
}

void QXDownloadsController::noteChange(const std::shared_ptr<QXDownloader>& downloader) {
    {
        std::lock_guard lock(_mutex);
        if (!_members.count(downloader.get()))
            return;
        // Just the downloader is kept, not its values. The record is made when the changes are
        // flushed, so several changes to one download become a single write with the latest state.
        _changed.emplace(downloader.get(), downloader);
    }
    scheduleSave();
}

// Writes the row before returning, unlike noteChange, which leaves it to the delayed save.
void QXDownloadsController::persist(const std::shared_ptr<QXDownloader>& downloader) {
    if (!contains(downloader.get()))
        return;
    // Declared outside the callback, because the changes keep a pointer to it that must still be
    // valid after the callback has returned.
    QXQueueRecord record;
    store()->write([&](QXQueueStore::Changes& changes) {
        record = downloader->record();
        // Only rows that were added are rewritten: a removed download never comes back.
        if (record.identifier != 0)
            changes.records.push_back(&record);
    });
}

// Lists the file for deletion without deleting it, in the same write as the download's current
// row. The path is listed even when the download has left the queue, so that the next start can
// delete what this run leaves behind.
void QXDownloadsController::discardFile(const std::shared_ptr<QXDownloader>& downloader,
                                        const std::string& path) {
    QXQueueRecord record;
    store()->write([&](QXQueueStore::Changes& changes) {
        if (contains(downloader.get())) {
            record = downloader->record();
            if (record.identifier != 0)
                changes.records.push_back(&record);
        }
        changes.discardedFiles.push_back(path);
    });
}

// Hands the path to the next flush, which takes it off the store's list if the file is gone by
// then and otherwise keeps it for a later one.
void QXDownloadsController::didDiscardFile(const std::string& path) {
    {
        std::lock_guard lock(_mutex);
        _discardedFiles.push_back(path);
    }
    scheduleSave();
}

std::shared_ptr<QXQueueStore> QXDownloadsController::store() {
    std::call_once(_storeOnce, [this] { _store = std::make_shared<QXQueueStore>(queueFilePath()); });
    return _store;
}

std::string QXDownloadsController::queueFilePath() {
    return QXQueueStore::defaultPath();
}

std::string QXDownloadsController::legacyQueueFilePath() {
    return platform::Paths::applicationSupportDirectory() + "/TavroCore/Queue.json";
}

void QXDownloadsController::scheduleSave() {
    {
        std::lock_guard lock(_mutex);
        // The half second runs from the first change, not the last: ten changes within it give one
        // flush, and steady changes can't put it off.
        if (_saveScheduled)
            return;
        _saveScheduled = true;
    }
    // Many changes in a short while make one transaction.
    DispatchQueue::main().asyncAfter(DispatchTime::now() + 0.5,
                                     [self = shared_from_this()] { self->flushChanges(); });
}

void QXDownloadsController::saveUnfinishedDownloads() {
    {
        std::lock_guard lock(_mutex);
        // Active downloads may have progressed since their last periodic save without being noted,
        // so all of them are marked before the flush.
        for (const auto& [pointer, d] : _active)
            _changed.emplace(pointer, d);
    }
    flushChanges();
}

void QXDownloadsController::flushChanges() {
    std::lock_guard save(_saveMutex);
    std::unordered_map<const QXDownloader*, std::shared_ptr<QXDownloader>> changed;
    std::vector<std::string> discarded;
    {
        std::lock_guard lock(_mutex);
        // Cleared under the same lock that takes the changes. A change noted after this point
        // schedules a flush of its own and is not left waiting.
        _saveScheduled = false;
        changed.swap(_changed);
        // A listed file stays listed while it is still there (a worker deletes it when it ends).
        std::erase_if(_discardedFiles, [&](const std::string& path) {
            if (fileExists(path))
                return false;
            discarded.push_back(path);
            return true;
        });
    }
    if (changed.empty() && discarded.empty())
        return;
    std::vector<QXQueueRecord> records;
    bool written = store()->write([&](QXQueueStore::Changes& changes) {
        // Encoded under the store's lock: no older picture of a row can overwrite a newer one.
        records.reserve(changed.size());
        // Downloads removed since the swap are left out, so that their deleted rows are not
        // written again.
        for (auto& [pointer, d] : changed)
            if (contains(pointer)) {
                records.push_back(d->record());
                if (records.back().identifier == 0)
                    records.pop_back();
            }
        // The pointers are taken once the vector is complete. records lives outside the callback,
        // since the store still reads through them after it returns.
        for (auto& r : records)
            changes.records.push_back(&r);
        changes.deletedDiscards = discarded;
    });
    // After a failed write the changes go back, to be sent with a later flush. emplace leaves
    // entries noted in the meantime alone. With a store that isn't open they are dropped, as there
    // is nothing to write them to.
    if (!written && store()->isOpen()) {
        std::lock_guard lock(_mutex);
        for (auto& [pointer, d] : changed)
            _changed.emplace(pointer, d);
        _discardedFiles.insert(_discardedFiles.end(), discarded.begin(), discarded.end());
    }
}

// Returns downloads just when they could not be written to the store, so the caller has to carry
// them itself. An empty result also covers a successful move, since the caller then reads those
// downloads back from the store.
std::vector<std::shared_ptr<QXDownloader>> QXDownloadsController::migrateLegacyQueueFile() {
    std::string path = legacyQueueFilePath();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::stringstream buffer;
    buffer << in.rdbuf();
    in.close();

    // With exceptions turned off, broken text gives a discarded value, which the next check
    // catches. The order of that check matters, as "downloaders" may be looked up just after the
    // document is known to be an object that contains it.
    json document = json::parse(buffer.str(), nullptr, false);
    if (document.is_discarded() || !document.is_object() || !document.contains("downloaders") ||
        !document["downloaders"].is_array()) {
        auto aside = platform::moveAsideDamagedFile(path);
        QXLog("The saved queue {} is unreadable; it was moved to {}", path, aside.value_or("nowhere"));
        return {};
    }
    std::vector<std::shared_ptr<QXDownloader>> downloaders;
    std::vector<QXQueueRecord> records;
    for (auto& entry : document["downloaders"]) {
        auto d = QXDownloader::decode(entry);
        if (!d) {
            QXLog("The saved queue {} holds a download of an unknown kind; it is left out", path);
            continue;
        }
        records.push_back(d->record());
        downloaders.push_back(std::move(d));
    }
    // A uuid already in the store (a move cut short) updates its row instead of doubling it.
    QXQueueStore::Changes changes;
    for (auto& r : records)
        changes.records.push_back(&r);
    // The old file is deleted after the write has succeeded, so a failure here leaves the queue
    // readable for another try.
    if (!store()->write(changes)) {
        QXLog("The saved queue {} could not be moved into the store; it is kept", path);
        return downloaders;
    }
    std::error_code ignored;
    // This overload reports an error through its argument instead of throwing, so a file that
    // can't be removed does not stop the start.
    std::filesystem::remove(path, ignored);
    QXLog("Moved {} downloads from {} into {}", records.size(), path, store()->path());
    return {};
}

void QXDownloadsController::resetSavedQueue() {
    // Only files the queue recorded as its own are deleted.
    store()->forEachRecord([](QXQueueRecord&& r) {
        bool keepsFile = r.state == static_cast<int>(State::finished) && !r.errorType;
        if (r.partialPath && !keepsFile) {
            ::unlink(r.partialPath->c_str());
            QXRangeMap::remove(*r.partialPath);
        }
    });
    for (auto& path : store()->discardedFiles()) {
        ::unlink(path.c_str());
        QXRangeMap::remove(path);
    }
    // Comes last, because the rows and the discard list are what names the files to delete.
    store()->removeAll();
}

void QXDownloadsController::restorePreviousSessionOrResetQueue() {
    auto unstored = migrateLegacyQueueFile();
    // Downloads that could not be moved into the store are unknown to resetSavedQueue, so their
    // partial files are discarded here.
    if (resetQueueOnLoad) {
        for (auto& d : unstored)
            if (d->state() != State::finished || d->error())
                d->discardPartialFile();
        resetSavedQueue();
        return;
    }

    std::vector<std::shared_ptr<QXDownloader>> restored;
    // Paths that a restored download still uses. A path can be listed for deletion and also belong
    // to such a download, and then the file must stay.
    std::unordered_set<std::string> claimed;
    store()->forEachRecord([&](QXQueueRecord&& r) {
        auto d = QXDownloader::decode(r);
        if (!d) {
            QXLog("The saved queue holds a download of an unknown kind ({}); it is left as it is", r.type);
            return;
        }
        if (r.partialPath)
            claimed.insert(*r.partialPath);
        if (r.finalPath)
            claimed.insert(*r.finalPath);
        restored.push_back(std::move(d));
    });
    // Placed after the stored downloads, so if both hold the same uuid, the stored one is met
    // first and kept.
    for (auto& d : unstored)
        restored.push_back(d);

    // Files listed for deletion by a run that ended before deleting them.
    QXQueueStore::Changes changes;
    for (auto& path : store()->discardedFiles()) {
        // A claimed file is spared, but its path leaves the discard list like the others, so a
        // later start does not consider it again.
        if (!claimed.count(path)) {
            ::unlink(path.c_str());
            QXRangeMap::remove(path);
        }
        changes.deletedDiscards.push_back(path);
    }

    auto self = shared_from_this();
    std::vector<std::shared_ptr<QXDownloader>> added;
    {
        std::lock_guard lock(_mutex);
        // The store keeps each uuid once: only downloads already queued or read from an
        // earlier version's file can repeat one.
        bool mayRepeat = !_downloaders.empty() || !unstored.empty();
        std::unordered_set<std::string> known;
        if (mayRepeat)
            for (const auto& other : _downloaders)
                known.insert(other->uuid());
        _members.reserve(_members.size() + restored.size());
        for (auto& d : restored)
            if (!mayRepeat || known.insert(d->uuid()).second) {
                added.push_back(d);
                // A member already, so that what reconciling renames is recorded first.
                _members.insert(d.get());
            }
    }
    std::vector<QXQueueRecord> records;
    for (auto& d : added) {
        // The controller is set first, so that changes made while reconciling the files can reach
        // it.
        d->setController(self);
        bool changed = d->reconcileFilesAfterRestore();
        switch (d->state()) {
        case State::downloading:
        case State::postprocessing:
            // It was running when the last run ended: it continues where it stopped.
            d->restoreState(State::prepared, std::nullopt);
            // The request makes it continue even when automatic starting is off. It still waits
            // for a free slot like any other download.
            d->_startRequested = true;
            _startRequestSeen = true;
            break;
        case State::preparing:
            d->restoreState(State::queuedForPreparation, d->error());
            break;
        case State::prepared:
            if (d->preparesAgainAfterRestore())
                d->restoreState(State::queuedForPreparation, d->error());
            break;
        default:
            break;
        }
        // Taken after the switch, so the record holds the adjusted state along with whatever
        // reconciling changed.
        if (changed)
            records.push_back(d->record());
    }
    // An identifier of 0 belongs to a download that could not be moved into the store. It has no
    // row to update and is left out.
    for (auto& r : records)
        if (r.identifier != 0)
            changes.records.push_back(&r);
    store()->write(changes);
    {
        std::lock_guard lock(_mutex);
        _downloaders.reserve(_downloaders.size() + added.size());
        _trackedStates.reserve(_trackedStates.size() + added.size());
        _unreportedRestored.reserve(_unreportedRestored.size() + added.size());
        for (auto& d : added) {
            // Appended directly and not through add, because these downloads already have their
            // rows and add would store them as new ones.
            appendToQueue(d);
            _unreportedRestored.push_back(d);
        }
    }
    DispatchQueue::main().async([self] { self->reportRestoredDownloaders(); });
    for (auto& d : added)
        if (d->state() == State::queuedForPreparation)
            DispatchQueue::global().async([self, d] { self->prepare(d); });
    scheduleDownloads();

    // Links a killed process had not yet turned into downloads, in their order.
    auto pending = store()->pendingLinks();
    for (std::size_t i = 0; i < pending.size();) {
        std::size_t end = i;
        std::vector<LinkToProcess> links;
        std::vector<std::int64_t> identifiers;
        // process takes one destination for a whole batch, so neighbouring links with the same
        // folder go together. Folders A, A, B, A give three batches of 2, 1 and 1 links; joining
        // the last A to the first two would change the order.
        while (end < pending.size() &&
               pending[end].customDestinationFolder == pending[i].customDestinationFolder) {
            // The stored number is checked before it is cast: anything outside 0 to 5 falls back
            // to followPreference.
            int option = pending[end].postprocessingOption;
            if (auto url = URL::fromString(pending[end].url))
                links.push_back(
                    {*url,
                     option >= 0 && option <= 5 ? static_cast<Option>(option) : Option::followPreference,
                     std::nullopt});
            // Collected even when the link can't be read, so that its row is cleared with the
            // batch and does not come back at each start.
            identifiers.push_back(pending[end].identifier);
            ++end;
        }
        auto destination = pending[i].customDestinationFolder
                               ? URL::fromString(*pending[i].customDestinationFolder)
                               : std::nullopt;
        // Calls process and not processLinks, as these links are already stored and would
        // otherwise get a second row.
        process(std::move(links), destination, std::move(identifiers));
        i = end;
    }
}
