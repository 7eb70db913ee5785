#pragma once

#include <Foundation/Date.h>
#include <QXCore/QXWeakArray.h>
#include <SornelUI/DiskSpaceChecker.h>
#include <TavroCore/QXDownloader.h>
#include <TavroCore/QXDownloadsController.h>
#include <TavroCore/QXDownloadsControllerDelegate.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// What the progress manager tells about one download: queue controllers and rows.
class QXDownloaderProgressObserver {
public:
    virtual ~QXDownloaderProgressObserver() = default;
    virtual void downloaderDidBegin(const std::shared_ptr<QXDownloader>& downloader) = 0;
    virtual void downloaderDidFinish(const std::shared_ptr<QXDownloader>& downloader) = 0;
    virtual void downloaderDidUpdateMetadata(const std::shared_ptr<QXDownloader>& downloader,
                                             const QXDownloader::Metadata& metadata) = 0;
    virtual void downloaderDidUpdateProgress(const std::shared_ptr<QXDownloader>& downloader,
                                             const QXDownloader::Progress& progress) = 0;
    virtual void downloaderDidUpdateState(const std::shared_ptr<QXDownloader>& downloader,
                                          QXDownloader::State state) = 0;
};

// Additions, removals and finished downloads: queue controllers, the menu-bar popover,
// the history window.
class QXQueueStateObserver {
public:
    virtual ~QXQueueStateObserver() = default;
    virtual void queueDidAddDownloader(const std::shared_ptr<QXDownloader>& downloader) = 0;
    virtual void queueDidRemoveDownloader(const std::shared_ptr<QXDownloader>& downloader) = 0;
    virtual void queueDidFinishDownload(const std::shared_ptr<QXDownloader>& downloader) = 0;
};

// Runs of the engine's link processing.
class QXLinkProcessingProgressObserver {
public:
    virtual ~QXLinkProcessingProgressObserver() = default;
    virtual void linkProcessingDidBegin() = 0;
    // The links that no downloader took, in the engine's order (possibly none).
    virtual void
    linkProcessingDidEnd(const std::vector<QXDownloadsController::ProcessedURL>& failedLinks) = 0;
};

// A view that shows the queue's overall progress (the menu-bar item's view).
class QXOverallProgressObserver {
public:
    virtual ~QXOverallProgressObserver() = default;
    // A fraction, already clamped to 0 to 1.
    virtual void setOverallProgress(double progress) = 0;
};

// The engine's only delegate: relays every engine event to the observers that care, in a
// fixed order, and itself pushes the overall progress, updates the Dock tile on state
// changes, plays the completion sound and watches the free space of running downloads.
// Main thread only; observers are held weakly and told synchronously.
class QXProgressManager final : public QXDownloadsControllerDelegate,
                                public std::enable_shared_from_this<QXProgressManager> {
public:
    // Created on first use (and made the engine's delegate then); never released.
    static const std::shared_ptr<QXProgressManager>& shared();

    // Registering twice for one download means hearing its events twice.
    void addDownloaderProgressObserver(const std::shared_ptr<QXDownloaderProgressObserver>& observer,
                                       const std::shared_ptr<QXDownloader>& downloader);
    void addLinkProcessingProgressObserver(const std::shared_ptr<QXLinkProcessingProgressObserver>& observer);
    // A newly added observer hears the current overall progress at once.
    void addOverallProgressObserver(const std::shared_ptr<QXOverallProgressObserver>& observer);
    // Queue-state observers leave the list only when they are released.
    void addQueueStateObserver(const std::shared_ptr<QXQueueStateObserver>& observer);

    // Removes one registration.
    void removeDownloaderProgressObserver(const QXDownloaderProgressObserver* observer,
                                          const std::shared_ptr<QXDownloader>& downloader);
    void removeLinkProcessingProgressObserver(const QXLinkProcessingProgressObserver* observer);
    void removeOverallProgressObserver(const QXOverallProgressObserver* observer);

    // Whether any per-download registration is kept for the download.
    bool hasDownloaderProgressObservers(const std::shared_ptr<QXDownloader>& downloader) const;
    Date lastDiskSpaceCheck() const { return _lastDiskSpaceCheck; }

    void downloadsControllerDownloaderDidBegin(QXDownloadsController& controller,
                                               const std::shared_ptr<QXDownloader>& downloader) override;
    void downloadsControllerDownloaderDidFinish(QXDownloadsController& controller,
                                                const std::shared_ptr<QXDownloader>& downloader) override;
    void downloadsControllerDownloaderDidUpdateMetadata(QXDownloadsController& controller,
                                                        const std::shared_ptr<QXDownloader>& downloader,
                                                        const QXDownloader::Metadata& metadata) override;
    void downloadsControllerDownloaderDidUpdateProgress(QXDownloadsController& controller,
                                                        const std::shared_ptr<QXDownloader>& downloader,
                                                        const QXDownloader::Progress& progress) override;
    void downloadsControllerDownloaderDidUpdateState(QXDownloadsController& controller,
                                                     const std::shared_ptr<QXDownloader>& downloader,
                                                     QXDownloader::State state) override;
    void downloadsControllerDidAddDownloader(QXDownloadsController& controller,
                                             const std::shared_ptr<QXDownloader>& downloader) override;
    void downloadsControllerDidRemoveDownloader(QXDownloadsController& controller,
                                                const std::shared_ptr<QXDownloader>& downloader) override;
    void downloadsControllerWillStartProcessingLinks(QXDownloadsController& controller) override;
    void downloadsControllerDidEndProcessingLinks(QXDownloadsController& controller,
                                                  const std::vector<QXProcessedURL>& failedLinks) override;

private:
    struct Token {};

public:
    explicit QXProgressManager(Token);

private:
    // The live per-download observers of the download, in registration order.
    std::vector<std::shared_ptr<QXDownloaderProgressObserver>>
    downloaderObservers(const std::shared_ptr<QXDownloader>& downloader) const;
    void pushOverallProgress();
    void updateDockProgress();
    void playCompletionSound(const std::shared_ptr<QXDownloader>& downloader);
    void checkDiskSpace(const std::shared_ptr<QXDownloader>& downloader);

    // Per-download lists hold one weak reference per registration, duplicates included,
    // which QXWeakArray does not.
    std::unordered_map<std::string, std::vector<std::weak_ptr<QXDownloaderProgressObserver>>>
        _downloaderProgressObservers;
    QXWeakArray<QXLinkProcessingProgressObserver> _linkProcessingProgressObservers;
    QXWeakArray<QXOverallProgressObserver> _overallProgressObservers;
    QXWeakArray<QXQueueStateObserver> _queueStateObservers;
    DiskSpaceChecker _diskSpaceChecker;
    Date _lastDiskSpaceCheck = Date::distantPast();
};
