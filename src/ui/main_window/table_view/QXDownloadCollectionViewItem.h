#pragma once

#include "ui/main_window/QXProgressManager.h"

#include <AppKit/NSCollectionViewItem.h>
#include <Foundation/Date.h>
#include <Foundation/NotificationCenter.h>
#include <QXCore/QXAssert.h>
#include <TavroCore/QXDownloader.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class NSImage;
class NSLayoutConstraint;
class NSMenu;
class NSMenuItem;
class NSPopUpButton;
class NSProgressIndicator;
class NSTextField;
class QXDownloadCollectionViewItemBackgroundView;
class QXDownloadCollectionViewItemButton;
class QXDownloadProgressView;
class QXDownloadTitleTextField;
class QXThumbnailImageView;
class QXView;
class SRTooltipButton;

// One row of a download queue list: the preview, title, details, status line, progress
// bar and buttons of one engine download. It keeps no copy of the download's state: every
// refresh reads the download, and the row hears of changes as the download's observer in
// the progress manager, through notifications and through its own actions. Rows are made
// from the interface file "QXDownloadCollectionViewItem" and reused for other downloads.
// Main thread only.
class QXDownloadCollectionViewItem : public NSCollectionViewItem, public QXDownloaderProgressObserver {
public:
    static inline const std::string reuseIdentifier = "QXDownloadCollectionViewItem";

    // What the row shows of a download's progress.
    struct Progress {
        std::string text;
        double fraction = 0;
    };
    // The bar's value when the download's fraction is unknown.
    static constexpr double unavailableFraction = -32893893.0;

    explicit QXDownloadCollectionViewItem(std::string nibName = reuseIdentifier);
    ~QXDownloadCollectionViewItem() override;

    // The builder of the interface file "QXDownloadCollectionViewItem": without an owner it
    // makes a row, for a row it makes the row's view tree.
    static std::vector<std::shared_ptr<NSObject>> _buildInterface(const std::shared_ptr<NSObject>& owner);

    const std::shared_ptr<QXDownloader>& downloader() const { return _downloader; }
    // Binds the row: its observer registration moves to the new download and every part
    // of the row is refreshed from it.
    void setDownloader(std::shared_ptr<QXDownloader> downloader);

    // The observer requirements: the progress manager calls them for the bound download only.
    void downloaderDidBegin(const std::shared_ptr<QXDownloader>& downloader) override;
    void downloaderDidFinish(const std::shared_ptr<QXDownloader>& downloader) override;
    void downloaderDidUpdateMetadata(const std::shared_ptr<QXDownloader>& downloader,
                                     const QXDownloader::Metadata& metadata) override;
    void downloaderDidUpdateProgress(const std::shared_ptr<QXDownloader>& downloader,
                                     const QXDownloader::Progress& progress) override;
    void downloaderDidUpdateState(const std::shared_ptr<QXDownloader>& downloader,
                                  QXDownloader::State state) override;

    // Refreshes, each reading the bound download.
    Progress progress() const;
    void updateDownloaderProgressAndState();
    void updateStartButtonImage();
    void reloadTitle();
    void reloadDetailsLabel();
    void _updatePreviewImage(const QXDownloader::Metadata& metadata);
    void _updateAccessibility(bool forceAnnouncements);
    void toggleThumbnail();
    void updateAppearance();
    void _reloadQualitiesPopUpButton();

    // The completion of a preview load started for `downloader`; it may be called on any thread.
    std::function<void(std::shared_ptr<NSImage>)>
    _previewImageCompletion(const std::shared_ptr<QXDownloader>& downloader);

    // The hover strip in place of the status line, for a download still in progress.
    void mouseEntered(const NSEvent& event) override;
    void mouseExited(const NSEvent& event) override;
    void _hideMouseOverlay(const std::shared_ptr<void>& sender);

    // Actions.
    void startButtonAction(const std::shared_ptr<void>& sender);
    void stopButtonAction(const std::shared_ptr<void>& sender);
    // Prepares the download again without its quality, then refreshes the row.
    void reloadConfiguration(const std::shared_ptr<void>& sender);
    void renameDownload(const std::shared_ptr<void>& sender);

    // The row's menus: quality, subtitles, postprocessing, priority and schedule.
    void _addQualities(NSMenu& menu);
    void selectQuality(const std::shared_ptr<void>& sender);
    void changePreset(const std::shared_ptr<void>& sender);
    void showSubtitlesMenu(const std::shared_ptr<void>& sender);
    void _addSubtitles(NSMenu& menu);
    std::shared_ptr<NSMenuItem> _downloadSubtitlesMenuItem();
    void _downloadSpecificSubtitles(const std::shared_ptr<void>& sender);
    void selectSubtitles(const std::shared_ptr<void>& sender);
    bool _addPriorityMenuItem(NSMenu& menu);
    bool _addPostprocessingMenuItem(NSMenu& menu, std::optional<CGFloat> fontSize);
    void changePostprocessingOption(const std::shared_ptr<void>& sender);
    void _setStartDate();
    void _setStopDate();
    // The context menu and the commands it sends; each returns at once when no download
    // is bound, and checks the state it acts in when it runs.
    void showMenu(const std::shared_ptr<void>& sender);
    // Any right click on the row shows the menu below the options button.
    void rightMouseDown(const NSEvent& event) override;
    void _startDownload();
    void _pauseDownload();
    void _resumeDownload();
    void _stopDownload();
    void _removeDownload();
    void _openWithApplication(const std::shared_ptr<void>& sender);
    void copySelectedLink(const std::shared_ptr<void>& sender);
    void openInOstrel(const std::shared_ptr<void>& sender);
    void revealDownloadInFinder(const std::shared_ptr<void>& sender);
    void quickLook(const std::shared_ptr<void>& sender);
    void reportFailedDownload(const std::shared_ptr<void>& sender);
    void openInExternalApplication(const std::shared_ptr<void>& sender);
    void openInUserGuidedExtraction(const std::shared_ptr<void>& sender);
    void openSelectedLinkInBrowser(const std::shared_ptr<void>& sender);
    void selectDestination(const std::shared_ptr<void>& sender);
    void saveThumbnail(const std::shared_ptr<void>& sender);
    void saveMetadata(const std::shared_ptr<void>& sender);
    void downloadSubtitles(const std::shared_ptr<void>& sender);
    // The rename question's answer: the entered text, or none when it was cancelled.
    void _renameCompletion(const std::optional<std::string>& enteredText);
    // Reports a thumbnail write; the engine may call it on any thread.
    static std::function<void(std::optional<NSError>)> _thumbnailCompletion();
    // "<title>.<extension>" as one safe file name (the title is a page's): the display
    // name stands in for a title with nothing usable left.
    std::string _proposedFileName(const std::string& extension) const;

    void viewDidAppear() override;
    void prepareForReuse() override;
    std::string accessibilityLabel() const override { return _accessibilityLabel; }
    bool isAccessibilityElement() const override { return true; }

    // The outlets, connected by the interface file.
    std::string _accessibilityLabel;
    TimeInterval _accessibilityLabelLastAnnouncement = 0;
    std::weak_ptr<NSLayoutConstraint> _leadingBottomConstraint;
    std::weak_ptr<NSLayoutConstraint> _trailingBottomConstraint;
    std::weak_ptr<NSLayoutConstraint> _leadingTopConstraint;
    std::weak_ptr<NSProgressIndicator> _activityIndicator;
    std::weak_ptr<QXThumbnailImageView> _backgroundImageView;
    std::weak_ptr<NSTextField> _detailsLabel;
    std::weak_ptr<NSView> _mouseOverOptionsView;
    std::weak_ptr<SRTooltipButton> _optionsButton;
    std::weak_ptr<NSPopUpButton> _qualitiesPopUpButton;
    std::weak_ptr<NSPopUpButton> _postprocessingPopUpButton;
    std::weak_ptr<QXDownloadProgressView> _progressView;
    std::weak_ptr<SRTooltipButton> _startButton;
    std::weak_ptr<NSTextField> _statusLabel;
    std::weak_ptr<QXView> _statusBarView;
    std::weak_ptr<QXDownloadCollectionViewItemButton> _stopButton;
    std::weak_ptr<SRTooltipButton> _subtitlesButton;
    std::weak_ptr<QXDownloadTitleTextField> _titleLabel;
    std::optional<std::string> _currentStartButtonImageName;

protected:
    void viewDidLoad() override;

private:
    // The outlet, which the interface file must have connected.
    template <class T> static std::shared_ptr<T> outlet(const std::weak_ptr<T>& outlet, const char* name);
    std::shared_ptr<QXDownloadCollectionViewItemBackgroundView> backgroundView();

    void reloadTitleForNotification(const NSNotification& notification);
    void toggleThumbnailForNotification(const NSNotification& notification);
    void updateAppearanceForNotification(const NSNotification& notification);
    // The bar's error and cancelled looks, each followed by a redraw.
    void setProgressViewLooks(bool error, bool cancelled);
    // "Download", the title and the progress text.
    std::string accessibilityLabelText() const;
    void showStatusLine();
    void clearPreviewImage();
    void showPreviewImage(const std::shared_ptr<NSImage>& image);
    void retry(const std::shared_ptr<QXDownloader>& downloader);
    void showDestinationUnavailableAlert();
    // selectQuality and changePreset: the sender's represented object goes to the download.
    void applyMenuChoice(const std::shared_ptr<void>& sender,
                         const std::function<void(QXDownloader&, const std::shared_ptr<void>&)>& write);
    // One item per postprocessing option; the converter preset item, none unless the
    // option (or the setting it follows) is the converter's.
    void addPostprocessingOptionItems(NSMenu& menu);
    std::shared_ptr<NSMenuItem> presetMenuItem();
    void fillPostprocessingPopUp();

    std::shared_ptr<QXDownloader> _downloader;
};

template <class T>
std::shared_ptr<T> QXDownloadCollectionViewItem::outlet(const std::weak_ptr<T>& outlet, const char* name) {
    auto connected = outlet.lock();
    if (!connected)
        QXAssert(false, std::string("Unconnected outlet ") + name + ".");
    return connected;
}
