#pragma once

#include "ui/main_window/QXQueueManagerBase.h"

#include <memory>
#include <vector>

class NSButton;
class NSProgressIndicator;
class NSTextField;
class NSWindow;
class QXDropZoneView;
class QXPowerAssertion;
class QXView;

// The controller of the main window's list: the base mirror, plus the drop zone while
// the queue is empty, announcements, a power assertion per running download, the Dock's
// progress and badge, the Touch Bar's controls and what follows a finished download.
class QXMainWindowQueueManager : public QXQueueManagerBase, public QXLinkProcessingProgressObserver {
public:
    QXMainWindowQueueManager();
    ~QXMainWindowQueueManager() override;

    // Outlets.
    std::shared_ptr<NSWindow> window;
    std::shared_ptr<NSButton> _supportButton;
    std::weak_ptr<NSTextField> _loadingIndicatorLabel;
    std::weak_ptr<NSProgressIndicator> _loadingIndicatorView;
    std::weak_ptr<QXView> _windowLoadingIndicatorView;
    std::shared_ptr<QXDropZoneView> _canvas;

    bool _didWakeFromNib() const { return _woke; }
    const std::vector<std::shared_ptr<QXPowerAssertion>>& _powerAssertions() const { return _assertions; }

    virtual void _cancelPowerAssertions();
    virtual void _showSupportButtonHelpPopover(const std::shared_ptr<QXDownloader>& downloader);
    // The list while the engine holds downloads, the drop zone otherwise.
    virtual void _showTableView();
    void linkProcessingDidBegin() override;
    void linkProcessingDidEnd(const std::vector<QXDownloadsController::ProcessedURL>& failedLinks) override;

    void awakeFromNib() override;
    void queueDidAddDownloader(const std::shared_ptr<QXDownloader>& downloader) override;
    void queueDidRemoveDownloader(const std::shared_ptr<QXDownloader>& downloader) override;
    void downloaderDidUpdateProgress(const std::shared_ptr<QXDownloader>& downloader,
                                     const QXDownloader::Progress& progress) override;
    void downloaderDidBegin(const std::shared_ptr<QXDownloader>& downloader) override;
    // Ends a download's run in the window: re-sort, assertions, the one-time support
    // notice, the notification, the media library, the count and the history record, the
    // Touch Bar, the Dock, and the end-of-queue check when nothing runs or waits.
    void downloaderDidFinish(const std::shared_ptr<QXDownloader>& downloader) override;
    // The base line plus the Dock badge of finished downloads.
    void updateStatisticsLabel() override;

    // The action of the control over the link-processing indicator.
    void _showLoadingPopover(const std::shared_ptr<void>& sender);

protected:
    void init() override;

private:
    void _updateTouchBarControls();
    void _addFileToiTunes(const std::shared_ptr<QXDownloader>& downloader);
    // The indicator's container fades in, the spinner turns, the label pulsates.
    void showLinkProcessingIndicator();
    void hideLinkProcessingIndicator();
    // The drop zone in front, the list faded out.
    void showDropZone(bool makeFirstResponder);

    bool _woke = false;
    std::vector<std::shared_ptr<QXPowerAssertion>> _assertions;
    std::shared_ptr<void> _terminationObservation;
};
