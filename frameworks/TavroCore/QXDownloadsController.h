#pragma once

#include <QXCore/QXApplicationStateProvider.h>

#include <Foundation/URL.h>
#include <TavroCore/QXDownloader.h>
#include <TavroCore/QXDownloadsControllerDelegate.h>
#include <TavroCore/QXError.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QXQueueStore;

// A link that link processing turned into no download, with the reason.
struct QXProcessedURL {
    URL url;
    std::optional<QXError> error;
};

// The one download queue. It owns the downloads: creates them from links, orders, starts
// (at most maxNumberOfConcurrentDownloads at once), keeps them in its store on disk (a link
// is stored before anything acts on it, and each change rewrites only its download's row)
// and restores them at the next launch, in line with the files it finds. Calls are safe
// from any thread; the delegate hears every event on the main thread.
class QXDownloadsController : public std::enable_shared_from_this<QXDownloadsController> {
public:
    using ProcessedURL = QXProcessedURL;
    // A link as link processing takes it: unwrapped from a hand-off link, with what that
    // carried beside it (kept in memory only).
    struct LinkToProcess {
        URL url;
        QXDownloader::PostProcessingOption postprocessing;
        std::optional<std::string> cookies;
    };

    // How many downloads of the queue are in each state, taken at one moment.
    struct StateCounts {
        std::array<std::size_t, 7> byState{};
        // Finished with an error (counted in state 6 as well).
        std::size_t failed = 0;

        std::size_t operator[](QXDownloader::State state) const {
            return byState.at(static_cast<std::size_t>(state));
        }
        std::size_t total() const;
        std::size_t running() const; // states 4 and 5
        std::size_t succeeded() const { return (*this)[QXDownloader::State::finished] - failed; }
    };

    static const std::shared_ptr<QXDownloadsController>& shared();

    // When set before the queue is restored, the saved queue is dropped instead.
    static inline std::atomic<bool> resetQueueOnLoad = false;

    std::vector<std::shared_ptr<QXDownloader>> downloaders() const;
    // The download's position in queue order; none when it is not queued.
    std::optional<std::size_t> index(const std::shared_ptr<QXDownloader>& downloader) const;
    // Kept up to date as states change, so reading them costs nothing per download.
    StateCounts stateCounts() const;
    std::size_t numberOfDownloaders(QXDownloader::State state) const;

    // Appends downloads (ones already queued are skipped) and prepares them.
    void addDownloaders(const std::vector<std::shared_ptr<QXDownloader>>& downloaders);
    // Stops and removes downloads; unfinished ones lose their partial files.
    void removeDownloaders(const std::vector<std::shared_ptr<QXDownloader>>& downloaders);
    // Turns links into downloads off the main thread. The delegate hears the start, the
    // additions and the end with the links no downloader took.
    void processLinks(const std::vector<URL>& urls, const std::optional<URL>& customDestination,
                      QXDownloader::PostProcessingOption customPostprocessing);
    // Ends a download that is still being prepared or waits for preparation (as cancelled).
    void cancelProcessing(const std::shared_ptr<QXDownloader>& downloader);

    // Starts every prepared and paused download (as slots free up).
    void startDownloads();
    void pauseAllDownloaders();
    // Restarts every download that failed.
    void retryAll();
    // Set while a delayed start of the queue is scheduled: the queue then starts nothing by
    // itself, and only explicit starts run until the delayed start comes.
    bool waitsForDelayedStart() const { return _waitsForDelayedStart.load(); }
    void setWaitsForDelayedStart(bool waits);

    // The overall fraction of the running and paused downloads; -1 when there are none.
    double progressValue() const;
    // One line about the queue for the main window, e.g. "3 downloads, 1 in progress".
    std::string downloaderStatistics(bool includeSpeed) const;
    // The queue's state for support reports: its size, what runs and waits, link processing.
    std::vector<QXApplicationStateItem> applicationStateItemsDescribingQueues() const;
    std::size_t numberOfDownloaders() const;
    std::size_t numberOfDownloadersWaitingToStart() const; // state 1
    std::size_t numberOfDownloadersInProgress() const;     // states 4 and 5
    bool isProcessingLinks() const { return _processingLinks.load() > 0; }

    std::shared_ptr<QXDownloadsControllerDelegate> delegate() const;
    // Held weakly. Restored downloads the delegate has not heard of are reported to it.
    void setDelegate(const std::shared_ptr<QXDownloadsControllerDelegate>& delegate);

    // Writes every pending change of the queue, and the progress of what runs, now.
    void saveUnfinishedDownloads();
    // Loads the queue saved by the last run (moving the queue file of an earlier version
    // into the store first), or drops it when resetQueueOnLoad is set.
    void restorePreviousSessionOrResetQueue();
    // Where the queue is saved.
    static std::string queueFilePath();
    // The queue file of earlier versions, read once and removed.
    static std::string legacyQueueFilePath();

    QXDownloadsController();
    ~QXDownloadsController();

private:
    friend class QXDownloader;
    // Reports a change of state to the delegate (in the order the changes happen).
    void downloaderDidUpdateState(const std::shared_ptr<QXDownloader>& downloader, QXDownloader::State state,
                                  bool began);
    // What follows a change: saving, and starting what may start now.
    void downloaderStateDidChange(const std::shared_ptr<QXDownloader>& downloader, QXDownloader::State state);
    void downloaderDidUpdateProgress(const std::shared_ptr<QXDownloader>& downloader,
                                     const QXDownloader::Progress& progress);
    void downloaderDidUpdateMetadata(const std::shared_ptr<QXDownloader>& downloader);
    void downloaderDidChange(const std::shared_ptr<QXDownloader>& downloader);
    void startRequested();
    // Writes the download's row at once, before the step that needs it on disk.
    void persist(const std::shared_ptr<QXDownloader>& downloader);
    // Lists a file for deletion (with the download's row) before it is deleted, so that a
    // process killed in between deletes it at the next start; then notes it is gone.
    void discardFile(const std::shared_ptr<QXDownloader>& downloader, const std::string& path);
    void didDiscardFile(const std::string& path);

    std::shared_ptr<QXQueueStore> store();
    void add(const std::vector<std::shared_ptr<QXDownloader>>& downloaders,
             const std::vector<std::int64_t>& processedLinks);
    void process(std::vector<LinkToProcess> links, std::optional<URL> customDestination,
                 std::vector<std::int64_t> pendingLinks);
    void noteChange(const std::shared_ptr<QXDownloader>& downloader);
    void flushChanges();
    // Moves the queue file of an earlier version into the store; the downloads it holds when
    // the store cannot take them.
    std::vector<std::shared_ptr<QXDownloader>> migrateLegacyQueueFile();
    void resetSavedQueue();

    bool contains(const QXDownloader* downloader) const;
    // `startRequest`: called for a start request, which is looked for even with automatic starts off.
    void scheduleDownloads(bool startRequest = false);
    void reportRestoredDownloaders();
    void scheduleSave();
    void prepare(const std::shared_ptr<QXDownloader>& downloader);
    // Runs the block on the main thread with the delegate, after every earlier event.
    void tellDelegate(std::function<void(QXDownloadsController&, QXDownloadsControllerDelegate&)> block);

    // Keeps the paused and running downloads apart (under _mutex), so that the overall
    // progress and the scheduler look at those instead of the whole queue, and counts
    // the downloads by state.
    void trackState(const std::shared_ptr<QXDownloader>& downloader, QXDownloader::State state);
    void untrackState(const QXDownloader* downloader);
    void appendToQueue(const std::shared_ptr<QXDownloader>& downloader);

    mutable std::mutex _mutex;
    std::vector<std::shared_ptr<QXDownloader>> _downloaders;
    std::unordered_set<const QXDownloader*> _members;
    // Positions in _downloaders, renumbered after a removal.
    std::unordered_map<const QXDownloader*, std::size_t> _positions;
    std::unordered_map<const QXDownloader*, std::shared_ptr<QXDownloader>> _active;
    // The running ones among them (states 4 and 5), for the statistics line's speed.
    std::unordered_map<const QXDownloader*, std::shared_ptr<QXDownloader>> _running;
    StateCounts _stateCounts;
    // Set by every start request; with automatic starts off, only then can anything start.
    std::atomic<bool> _startRequestSeen = false;
    std::atomic<bool> _waitsForDelayedStart = false;
    struct TrackedState {
        QXDownloader::State state;
        bool failed;
    };
    std::unordered_map<const QXDownloader*, TrackedState> _trackedStates;
    std::recursive_mutex _scheduleMutex;
    std::weak_ptr<QXDownloadsControllerDelegate> _delegate;
    std::vector<std::weak_ptr<QXDownloader>> _unreportedRestored;
    std::atomic<int> _processingLinks = 0;
    bool _saveScheduled = false;
    std::mutex _saveMutex;
    // Held for a whole addition, so that the store's order is the queue's.
    std::mutex _addMutex;
    std::once_flag _storeOnce;
    std::shared_ptr<QXQueueStore> _store;
    // Changes not yet written (under _mutex), and deleted files whose listing can go.
    std::unordered_map<const QXDownloader*, std::shared_ptr<QXDownloader>> _changed;
    std::vector<std::string> _discardedFiles;
    std::shared_ptr<void> _terminateObservation;
};
