#pragma once

#include "ui/main_window/QXProgressManager.h"
#include "ui/main_window/QXQueueManagerBase.h"

#include <AppKit/NSViewController.h>

#include <memory>
#include <string>
#include <vector>

class NSButton;
class NSCollectionView;
class NSImageView;
class NSLayoutConstraint;
class NSMenu;
class NSMenuItem;
class NSPopover;
class NSProgressIndicator;
class NSTextField;

// The content of the menu-bar item's popover: the queue in one column, its statistics,
// a notice while links are processed, a view for the empty queue, and a menu of the
// application's most used commands. It sizes the popover to its rows. Main thread only.
class QXStatusBarItemPopoverContentViewController final : public NSViewController,
                                                          public QXLinkProcessingProgressObserver,
                                                          public QXQueueStateObserver {
public:
    static inline const std::string nibName = "QXStatusBarItemPopoverContentViewController";
    static constexpr CGFloat maximumContentHeight = 700.0;

    // Loads the interface file of the controller's name.
    static std::shared_ptr<QXStatusBarItemPopoverContentViewController> make();

    std::weak_ptr<NSPopover> enclosingPopover;

    // Outlets, connected by the interface file.
    std::weak_ptr<NSCollectionView> _collectionView;
    std::weak_ptr<NSMenuItem> _checkForUpdatesMenuItem;
    std::weak_ptr<NSView> _linkProcessingIndicatorView;
    std::weak_ptr<NSTextField> _linkProcessingLabel;
    std::weak_ptr<NSProgressIndicator> _linkProcessingProgressView;
    std::weak_ptr<NSMenu> _menu;
    std::weak_ptr<NSButton> _menuButton;
    std::weak_ptr<NSImageView> _noDownloadsImageView;
    std::weak_ptr<NSView> _noDownloadsView;
    std::shared_ptr<QXSimpleRowQueueManager> _queueManager;
    std::weak_ptr<NSLayoutConstraint> _trailingActionButtonConstraint;
    std::weak_ptr<NSView> _statusView;

    void viewDidLoad() override;
    void viewWillAppear() override;

    void linkProcessingDidBegin() override;
    void linkProcessingDidEnd(const std::vector<QXDownloadsController::ProcessedURL>& failedLinks) override;
    void queueDidAddDownloader(const std::shared_ptr<QXDownloader>& downloader) override;
    void queueDidRemoveDownloader(const std::shared_ptr<QXDownloader>& downloader) override;
    void queueDidFinishDownload(const std::shared_ptr<QXDownloader>& downloader) override;

    // Commands of the menu.
    void start(const std::shared_ptr<void>& sender);
    void pauseAllDownloaders(const std::shared_ptr<void>& sender);
    // Activates the application, then schedules the start as the application's menu does.
    void delayedStart(const std::shared_ptr<void>& sender);
    // Removes every download that finished without an error, in one removal.
    void clearFinishedDownloader(const std::shared_ptr<void>& sender);
    void clearInactiveDownloads(const std::shared_ptr<void>& sender);
    void importFromFile(const std::shared_ptr<void>& sender);
    void showUserGuidedExtraction(const std::shared_ptr<void>& sender);
    void showHistory(const std::shared_ptr<void>& sender);
    void showLoginBrowser(const std::shared_ptr<void>& sender);
    void preferences(const std::shared_ptr<void>& sender);
    void checkForUpdates(const std::shared_ptr<void>& sender);
    void showReleaseNotes(const std::shared_ptr<void>& sender);
    void showHelp(const std::shared_ptr<void>& sender);
    void showSupport(const std::shared_ptr<void>& sender);
    void aboutTavro(const std::shared_ptr<void>& sender);
    void quit(const std::shared_ptr<void>& sender);

    QXStatusBarItemPopoverContentViewController();

private:
    void _updateContentSize();
    void _updateNoDownloadsView();
};
