/*
 * Nine callbacks through which the download queue reports its work to one listener. Each is pure
 * virtual, so an implementation must define them all, even those it has no use for. Events about a
 * download pass the controller and the download, with the new metadata, progress or state where
 * there is one; link processing is framed by a start and an end call that concern no single
 * download.
 */
#pragma once

#include <TavroCore/QXDownloader.h>

#include <memory>
#include <vector>

// Declared here without their headers because the controller's header includes this one. An
// implementation that calls the controller or reads a failed link must include
// QXDownloadsController.h itself.
class QXDownloadsController;
struct QXProcessedURL;

// What the queue tells its one delegate, always on the main thread and in the order
// the events happened.
class QXDownloadsControllerDelegate {
public:
    // Virtual, so that deleting an implementation through this interface runs its own destructor.
    virtual ~QXDownloadsControllerDelegate() = default;

    virtual void downloadsControllerDownloaderDidBegin(QXDownloadsController& controller,
                                                       const std::shared_ptr<QXDownloader>& downloader) = 0;
    virtual void downloadsControllerDownloaderDidFinish(QXDownloadsController& controller,
                                                        const std::shared_ptr<QXDownloader>& downloader) = 0;
    virtual void downloadsControllerDownloaderDidUpdateMetadata(QXDownloadsController& controller,
                                                                const std::shared_ptr<QXDownloader>& downloader,
                                                                const QXDownloader::Metadata& metadata) = 0;
    virtual void downloadsControllerDownloaderDidUpdateProgress(QXDownloadsController& controller,
                                                                const std::shared_ptr<QXDownloader>& downloader,
                                                                const QXDownloader::Progress& progress) = 0;
    virtual void downloadsControllerDownloaderDidUpdateState(QXDownloadsController& controller,
                                                             const std::shared_ptr<QXDownloader>& downloader,
                                                             QXDownloader::State state) = 0;
    virtual void downloadsControllerDidAddDownloader(QXDownloadsController& controller,
                                                     const std::shared_ptr<QXDownloader>& downloader) = 0;
    virtual void downloadsControllerDidRemoveDownloader(QXDownloadsController& controller,
                                                        const std::shared_ptr<QXDownloader>& downloader) = 0;
    virtual void downloadsControllerWillStartProcessingLinks(QXDownloadsController& controller) = 0;
    // The error of a QXProcessedURL is optional, so test it before reading it.
    virtual void downloadsControllerDidEndProcessingLinks(QXDownloadsController& controller,
                                                          const std::vector<QXProcessedURL>& failedLinks) = 0;
};
