/*
 * Runs a download's row in the collection view: it sets up the interface once, binds the row to a
 * downloader and redraws parts of it as that downloader reports changes. setDownloader moves the
 * progress observation from the old download to the new one and brings every visible part up to
 * date, since rows are reused. After that the downloader callbacks refresh the start button,
 * progress, title and preview as each event needs. The status line and the mouse-over options
 * share one place, and showStatusLine switches back to the former. Notifications about settings
 * lead to the same refresh methods.
 */
#include "ui/main_window/table_view/QXDownloadCollectionViewItem.h"

#include "ui/main_window/table_view/QXDownloadCollectionViewItemBackgroundView.h"
#include "ui/main_window/table_view/QXDownloadCollectionViewItemButton.h"
#include "ui/main_window/table_view/QXDownloadProgressView.h"
#include "ui/main_window/table_view/QXDownloadTitleTextField.h"
#include "ui/main_window/table_view/QXThumbnailImageView.h"
#include "ui/preferences/QXFilePreferencesViewController.h"
#include "ui/preferences/QXPreferences+UI.h"

#include <AppKit/NSAppearance.h>
#include <AppKit/NSGlassEffectView.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSLayoutConstraint.h>
#include <AppKit/NSNib.h>
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSProgressIndicator.h>
#include <AppKit/NSTextField.h>
#include <Foundation/MainThread.h>
#include <Foundation/ProcessInfo.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCoreUI/NSView+QXCoreUI.h>
#include <QXCoreUI/QXView.h>
#include <QXCoreUI/QXViewAnimation.h>
#include <QuartzCore/CALayer.h>
#include <SornelUI/SRAppDelegate.h>
#include <SornelUI/SRTooltipButton.h>
#include <TavroCore/QXEngineNotifications.h>

namespace {

bool isTahoeOrLater() {
    return ProcessInfo::processInfo()->isOperatingSystemAtLeast({26, 0, 0});
}

std::shared_ptr<NSAppearance> darkVibrant() {
    return NSAppearance::named(NSAppearance::vibrantDark);
}

// The builder is registered as a side effect of initialising this constant, during static
// initialisation. The comma expression drops the call's result and stores true.
const bool interfaceRegistered = (NSNib::registerBuilder(QXDownloadCollectionViewItem::reuseIdentifier,
                                                         &QXDownloadCollectionViewItem::_buildInterface),
                                  true);

} // namespace

// The last announcement time starts at the moment of creation, in seconds from the reference date,
// instead of at zero.
QXDownloadCollectionViewItem::QXDownloadCollectionViewItem(std::string nibName)
    : NSCollectionViewItem(std::move(nibName)),
      _accessibilityLabelLastAnnouncement(Date::now().timeIntervalSinceReferenceDate) {}

// Both removals take the raw pointer, because a shared pointer to this object can no longer be
// made once its destructor runs.
QXDownloadCollectionViewItem::~QXDownloadCollectionViewItem() {
    if (_downloader)
        QXProgressManager::shared()->removeDownloaderProgressObserver(this, _downloader);
    NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
}

// The row depends on its root view being of this class, so a different view in the interface is
// caught by the assertion.
std::shared_ptr<QXDownloadCollectionViewItemBackgroundView> QXDownloadCollectionViewItem::backgroundView() {
    auto background = std::dynamic_pointer_cast<QXDownloadCollectionViewItemBackgroundView>(view());
    QXAssert(background, "The row's view is not its background view.");
    return background;
}

// Runs once the interface is loaded, and needs the row to be owned by a shared pointer already,
// since it hands itself out as parent, target and observer.
void QXDownloadCollectionViewItem::viewDidLoad() {
    NSCollectionViewItem::viewDidLoad();
    auto root = backgroundView();
    QXAssert(root->layer(), "Nil view layer.");
    bool tahoe = isTahoeOrLater();
    root->setCornerRadius(tahoe ? 14.0 : 5.0);

    auto statusBar = outlet(_statusBarView, "_statusBarView");
    auto progressView = outlet(_progressView, "_progressView");
    auto stopButton = outlet(_stopButton, "_stopButton");
    if (tahoe) {
        // The offsets are added to what the interface sets, so a constant of 8 becomes 10 with an
        // offset of 2.
        for (auto& [constraint, name, offset] :
             {std::tuple{&_leadingTopConstraint, "_leadingTopConstraint", 2.0},
              std::tuple{&_leadingBottomConstraint, "_leadingBottomConstraint", 2.0},
              std::tuple{&_trailingBottomConstraint, "_trailingBottomConstraint", 1.0}}) {
            auto connected = outlet(*constraint, name);
            connected->setConstant(connected->constant() + offset);
        }

        // The status bar sits in a pane of glass 4 points in from the sides and the bottom.
        auto glass = std::make_shared<NSGlassEffectView>(
            NSMakeRect(0, 4.0, root->bounds().width(), statusBar->frame().height()));
        // Without this, the constraints made from the autoresizing mask would conflict with the
        // ones added below.
        glass->setTranslatesAutoresizingMaskIntoConstraints(false);
        // The glass must be inside the root before constraints between the two are added, as they
        // need a common ancestor.
        root->addSubview(glass);
        addConstraintsPinningViewHorizontally(*root, glass, 4.0, 4.0);
        // Read as glass bottom = root bottom - 4, which leaves the gap below the pane.
        root->addConstraint(
            constraintWithEqualAttribute(NSLayoutConstraint::Attribute::bottom, glass, root, -4.0));
        statusBar->setBackgroundColor(NSColor::clear());
        // Making the status bar the content view takes it out of its former place in the root, so
        // from here on it moves and sizes with the glass.
        glass->setContentView(statusBar);
        glass->setCornerRadius(12.0);

        // With no sibling named, "below" puts the progress view behind all the bar's other
        // subviews. Pinned on all sides with no margin, it fills the bar as a backdrop to the text
        // and buttons.
        statusBar->addSubview(progressView, NSView::OrderingMode::below, nullptr);
        addConstraintsPinningViewOnAllSides(*statusBar, progressView, 0, 0, 0, 0);
        for (const auto& subview : statusBar->subviews())
            if (auto button = std::dynamic_pointer_cast<SRTooltipButton>(subview))
                button->setTintAlpha(1.0);
        // The bar's alpha multiplies that of everything in it. Button tints and the label colour
        // are therefore set to full opacity: 1.0 shows at 0.7, while a colour at 0.5 would fade to
        // 0.35.
        statusBar->setAlphaValue(0.7);
        auto statusLabel = outlet(_statusLabel, "_statusLabel");
        statusLabel->setTextColor(
            statusLabel->textColor().value_or(NSColor::textColor()).withAlphaComponent(1.0));
        // Read as root trailing = stop button trailing + 4, so the button ends 4 points inside the
        // row's edge.
        root->addConstraint(
            constraintWithEqualAttribute(NSLayoutConstraint::Attribute::trailing, root, stopButton, 4.0));
        outlet(_qualitiesPopUpButton, "_qualitiesPopUpButton")->setPrefersCompactControlSizeMetrics(true);
        outlet(_postprocessingPopUpButton, "_postprocessingPopUpButton")
            ->setPrefersCompactControlSizeMetrics(true);
    } else {
        // Clips the row's contents to its rounded corners.
        root->layer()->setMasksToBounds(true);
    }

    root->parentController = std::static_pointer_cast<QXDownloadCollectionViewItem>(shared_from_this());
    stopButton->setImage(NSImage::imageWithSystemSymbolName("xmark.circle", Localized("Stop")));
    outlet(_subtitlesButton, "_subtitlesButton")
        ->setImage(NSImage::imageWithSystemSymbolName("captions.bubble", Localized("Subtitles")));

    // These outlets are locked directly, so one that isn't connected gives null and is passed over
    // by the loop.
    std::vector<std::shared_ptr<NSView>> vibrant{root,
                                                 _startButton.lock(),
                                                 stopButton,
                                                 _optionsButton.lock(),
                                                 _subtitlesButton.lock(),
                                                 _qualitiesPopUpButton.lock(),
                                                 _postprocessingPopUpButton.lock(),
                                                 _activityIndicator.lock()};
    for (const auto& view : vibrant)
        if (view)
            view->setAppearance(darkVibrant());

    auto self = sharedAs<QXDownloadCollectionViewItem>();
    auto title = outlet(_titleLabel, "_titleLabel");
    title->setTarget(std::static_pointer_cast<NSObject>(self));
    title->setDoubleAction(Selector("renameDownload:", &QXDownloadCollectionViewItem::renameDownload));
    // Digits of equal width keep the status text from shifting sideways as its numbers change.
    outlet(_statusLabel, "_statusLabel")
        ->setFont(NSFont::monospacedDigitSystemFont(11.0, NSFont::Weight::regular));

    // Registered here and not in setDownloader, so a reused row doesn't register again for each
    // download. The destructor takes the registrations away.
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(self, &QXDownloadCollectionViewItem::reloadTitleForNotification,
                       PostprocessingOptionsDidChange);
    center.addObserver(self, &QXDownloadCollectionViewItem::reloadTitleForNotification,
                       QXFilePreferencesViewController::fileNameFormatDidChangeNotification);
    center.addObserver(self, &QXDownloadCollectionViewItem::toggleThumbnailForNotification,
                       QXNotificationName::thumbnailsDisabledDidChange);
    center.addObserver(self, &QXDownloadCollectionViewItem::updateAppearanceForNotification,
                       SRAppDelegate::AppearanceSettingsDidChange);
}

void QXDownloadCollectionViewItem::reloadTitleForNotification(const NSNotification&) {
    reloadTitle();
}

void QXDownloadCollectionViewItem::toggleThumbnailForNotification(const NSNotification&) {
    toggleThumbnail();
}

void QXDownloadCollectionViewItem::updateAppearanceForNotification(const NSNotification&) {
    updateAppearance();
}

// Must be called on the main thread. Null detaches the row: the old download is no longer
// observed, and what the row displays is left as it was.
void QXDownloadCollectionViewItem::setDownloader(std::shared_ptr<QXDownloader> downloader) {
    platform::assertMainThread();
    auto manager = QXProgressManager::shared();
    // The old observation has to end before the pointer is replaced, as the manager needs the old
    // downloader to find it.
    if (_downloader)
        manager->removeDownloaderProgressObserver(this, _downloader);
    _downloader = std::move(downloader);
    if (!_downloader)
        return;
    // Asking for the view makes it load if it hasn't yet, so that the outlets used below are
    // connected.
    view();
    manager->addDownloaderProgressObserver(sharedAs<QXDownloadCollectionViewItem>(), _downloader);

    auto state = _downloader->state();
    // An error counts only in the finished state. A cancelled download gets both the error and the
    // cancelled look, any other failure just the error look.
    auto error = _downloader->error();
    // Both looks follow the new download, so that a reused row keeps nothing of the last one.
    if (state == QXDownloader::State::finished && error)
        setProgressViewLooks(true, error->type == QXError::ErrorType::cancelled);
    else
        setProgressViewLooks(false, false);
    // Before the download proper begins there is no progress to display, so the bar stays hidden
    // until downloaderDidBegin fades it in.
    outlet(_progressView, "_progressView")
        ->setHidden(state == QXDownloader::State::preparing || state == QXDownloader::State::prepared ||
                    state == QXDownloader::State::queuedForPreparation);

    reloadTitle();
    updateStartButtonImage();
    _updatePreviewImage(_downloader->metadata());
    updateDownloaderProgressAndState();
    // What assistive technologies read of a reused row is the new download's from now on,
    // without an announcement.
    _accessibilityLabel = accessibilityLabelText();
}

// Both flags are written on every call, so passing false clears a look left by an earlier
// download.
void QXDownloadCollectionViewItem::setProgressViewLooks(bool error, bool cancelled) {
    auto bar = outlet(_progressView, "_progressView");
    bar->setDisplayingErrorState(error);
    bar->setNeedsDisplay();
    bar->_updateTahoe();
    bar->setDisplayingCancelledState(cancelled);
    bar->setNeedsDisplay();
    bar->_updateTahoe();
}

void QXDownloadCollectionViewItem::downloaderDidBegin(const std::shared_ptr<QXDownloader>&) {
    animation(*outlet(_progressView, "_progressView")).showWithFadeIn([] {});
    updateStartButtonImage();
    updateDownloaderProgressAndState();
}

void QXDownloadCollectionViewItem::downloaderDidFinish(const std::shared_ptr<QXDownloader>&) {
    updateStartButtonImage();
    updateDownloaderProgressAndState();
    reloadTitle();
    // If the options are showing when the download ends, the row goes back to the status line so
    // that the outcome can be seen.
    if (!outlet(_mouseOverOptionsView, "_mouseOverOptionsView")->isHidden())
        showStatusLine();
    _updateAccessibility(true);
}

void QXDownloadCollectionViewItem::downloaderDidUpdateMetadata(const std::shared_ptr<QXDownloader>&,
                                                               const QXDownloader::Metadata& metadata) {
    // The preview is drawn from the metadata passed in with the event, while setDownloader and
    // toggleThumbnail read it from the downloader.
    _updatePreviewImage(metadata);
    reloadTitle();
}

void QXDownloadCollectionViewItem::downloaderDidUpdateProgress(const std::shared_ptr<QXDownloader>&,
                                                               const QXDownloader::Progress&) {
    updateDownloaderProgressAndState();
    _updateAccessibility(false);
}

void QXDownloadCollectionViewItem::downloaderDidUpdateState(const std::shared_ptr<QXDownloader>&,
                                                            QXDownloader::State) {
    updateStartButtonImage();
    updateDownloaderProgressAndState();
    reloadTitle();
    // The pop-up is enabled only in the prepared state, so an open options view must be rebuilt
    // when the state changes. While the view is hidden, that work is skipped here.
    if (!outlet(_mouseOverOptionsView, "_mouseOverOptionsView")->isHidden())
        _reloadQualitiesPopUpButton();
    _updateAccessibility(true);
}

void QXDownloadCollectionViewItem::mouseExited(const NSEvent&) {
    showStatusLine();
}

void QXDownloadCollectionViewItem::_hideMouseOverlay(const std::shared_ptr<void>&) {
    showStatusLine();
}

// The two views are always switched together here, so the label and the options don't overlap.
void QXDownloadCollectionViewItem::showStatusLine() {
    outlet(_statusLabel, "_statusLabel")->setHidden(false);
    outlet(_mouseOverOptionsView, "_mouseOverOptionsView")->setHidden(true);
}

void QXDownloadCollectionViewItem::viewDidAppear() {
    NSCollectionViewItem::viewDidAppear();
    updateAppearance();
}

// Does nothing while the row is outside a window; viewDidAppear calls it again once the row is on
// screen.
void QXDownloadCollectionViewItem::updateAppearance() {
    auto root = view();
    if (!root->window())
        return;
    auto buttonBar = outlet(_startButton, "_startButton")->superview();
    if (!buttonBar)
        return;
    // Reaches everything beside the start button, including views that the list in viewDidLoad
    // doesn't name.
    for (const auto& subview : buttonBar->subviews())
        subview->setAppearance(darkVibrant());
}

// Holds no on or off state of its own: it runs the preview update again with the current metadata,
// and does nothing without a downloader.
void QXDownloadCollectionViewItem::toggleThumbnail() {
    if (_downloader)
        _updatePreviewImage(_downloader->metadata());
}

// Only the fade-in happens here. The old downloader stays attached and observed until
// setDownloader replaces it.
void QXDownloadCollectionViewItem::prepareForReuse() {
    NSCollectionViewItem::prepareForReuse();
    auto& root = view();
    // The alpha is set to 0 directly and then to 1 through the animator, so the reused row fades
    // in from invisible.
    root->setAlphaValue(0);
    root->animator()->setAlphaValue(1.0);
}
