/*
 * Turns the queue's events into what the person sees around it: list or drop zone, announcements,
 * Dock badge and progress, Touch Bar and notifications. Each event handler reads the shared
 * downloads controller afresh instead of keeping its own counts. The state kept here is mainly the
 * list of power assertions, one added when a download begins and stopped when it finishes, at
 * termination or on destruction. init must run once the object has a shared owner, and
 * awakeFromNib once its views are connected. The last download to end hands over to
 * QXEndOfQueueCheck.
 */
#include "ui/main_window/QXMainWindowQueueManager.h"

#include "QXAppDelegate.h"
#include "ui/main_window/QXDropZoneView.h"
#include "ui/main_window/QXEndOfQueueCheck.h"
#include "ui/util/QXTavroDockProgress.h"
#include "ui/util/QXTouchBarController.h"

#include <AppKit/NSAccessibility.h>
#include <AppKit/NSAlert.h>
#include <AppKit/NSApplication.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSControl.h>
#include <AppKit/NSDockTile.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSSegmentedControl.h>
#include <AppKit/NSWindow.h>
#include <Foundation/DispatchQueue.h>
#include <Foundation/MainThread.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCore/QXLog.h>
#include <QXCore/QXPreferences.h>
#include <QXCoreUI/NSView+QXCoreUI.h>
#include <QXCoreUI/QXPowerAssertion.h>
#include <QXCoreUI/QXTextPopover.h>
#include <QXCoreUI/QXView.h>
#include <QXCoreUI/QXViewAnimation.h>
#include <SornelUI/SRMediaAppsAppleScriptSupport.h>
#include <TavroCore/QXCompletedDownloadsController.h>
#include <TavroCore/QXDownloadsController.h>
#include <TavroCore/QXPreferences+TavroCore.h>

#include <algorithm>
#include <cctype>

namespace {

using State = QXDownloader::State;

// Stored in the preferences; under a different key, people who have already seen the notice would
// get it once more.
const char* const supportNoticeShownKey = "QXDidShowSupportButtonHelpPopover";

std::string titleOf(const QXDownloader& downloader) {
    return downloader.displayName();
}

std::string lowercased(std::string text) {
    // Goes through unsigned char because std::tolower is undefined for negative values, which a
    // plain char can hold for bytes outside ASCII.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

void setDockProgress(double value) {
    QXTavroDockProgress::tavroDockIconProgress()->setProgressValue(value);
}

} // namespace

QXMainWindowQueueManager::QXMainWindowQueueManager() = default;

QXMainWindowQueueManager::~QXMainWindowQueueManager() {
    // Does nothing more when termination has already stopped the assertions, since the list is
    // empty by then.
    _cancelPowerAssertions();
}

void QXMainWindowQueueManager::init() {
    QXQueueManagerBase::init();
    // shared_from_this() needs an existing shared owner, which is why this is not done in the
    // constructor.
    auto self = std::static_pointer_cast<QXMainWindowQueueManager>(shared_from_this());
    QXProgressManager::shared()->addLinkProcessingProgressObserver(self);
    // The observer holds the manager weakly, so the registration does not keep it alive.
    std::weak_ptr<QXMainWindowQueueManager> weak = self;
    _terminationObservation = NotificationCenter::defaultCenter().addObserver(
        NSApplication::willTerminateNotification, nullptr, nullptr, [weak](const NSNotification&) {
            if (auto manager = weak.lock())
                manager->_cancelPowerAssertions();
        });
}

// MARK: Set-up

void QXMainWindowQueueManager::awakeFromNib() {
    // A second wake would lay another click control over the indicator and run the base's set-up
    // again.
    if (_woke)
        return;
    _woke = true;
    QXQueueManagerBase::awakeFromNib();
    if (collectionView)
        if (auto layout =
                std::dynamic_pointer_cast<QXQueueManagerBase::Layout>(collectionView->collectionViewLayout()))
            layout->setMaximumNumberOfColumns(10);
    _updateTouchBarControls();
    // Links may already be in process before the views exist, in which case the begin event came
    // too early to show anything.
    if (QXDownloadsController::shared()->isProcessingLinks())
        showLinkProcessingIndicator();
    if (auto container = _windowLoadingIndicatorView.lock()) {
        container->setMaskedCorners(1);
        // A click anywhere on the indicator explains why links are still being loaded.
        auto control = std::make_shared<NSControl>();
        // Constraints generated from the autoresizing mask would conflict with the pinning ones
        // below.
        control->setTranslatesAutoresizingMaskIntoConstraints(false);
        control->setTarget(std::static_pointer_cast<QXMainWindowQueueManager>(shared_from_this()),
                           &QXMainWindowQueueManager::_showLoadingPopover, "_showLoadingPopover:");
        // The control must be a subview before it is pinned, as constraints can only join views
        // that share an ancestor.
        container->addSubview(control);
        addConstraintsPinningViewOnAllSides(*container, control, 0, 0, 0, 0);
    }
    if (window && _canvas)
        window->makeFirstResponder(_canvas);
}

// MARK: List or drop zone

void QXMainWindowQueueManager::_showTableView() {
    if (!_canvas)
        return;
    // An empty queue has no list to show, so the call turns into showing the drop zone, leaving
    // the focus alone.
    if (QXDownloadsController::shared()->numberOfDownloaders() == 0) {
        showDropZone(false);
        return;
    }
    _canvas->setMode(SRDropZoneView::Mode::behindContent);
    auto scrollView = collectionView ? collectionView->enclosingScrollView() : nullptr;
    // An alpha other than 1.0 catches a list that is still fading out, for example at 0.4, though
    // it is not hidden. A fully visible list does not fade in again with each added download.
    if (scrollView && (scrollView->isHidden() || scrollView->alphaValue() != 1.0))
        animation(*scrollView).showWithFadeIn();
    if (window && collectionView)
        window->makeFirstResponder(collectionView);
}

void QXMainWindowQueueManager::showDropZone(bool makeFirstResponder) {
    if (!_canvas)
        return;
    _canvas->setMode(SRDropZoneView::Mode::empty);
    if (auto scrollView = collectionView ? collectionView->enclosingScrollView() : nullptr)
        animation(*scrollView).hideWithFadeOut();
    // Callers pass true when the focused list has just emptied, and false when focus should not
    // move.
    if (makeFirstResponder && window)
        window->makeFirstResponder(_canvas);
}

// MARK: Queue events

void QXMainWindowQueueManager::queueDidAddDownloader(const std::shared_ptr<QXDownloader>& downloader) {
    // Before the list is connected there is nothing to reveal or announce, and only the base
    // records the event.
    if (!collectionView) {
        QXQueueManagerBase::queueDidAddDownloader(downloader);
        return;
    }
    // This reads the engine's count, so the list appears only if the engine already counts the new
    // download.
    _showTableView();
    QXQueueManagerBase::queueDidAddDownloader(downloader);
    NSAccessibility::post(collectionView, NSAccessibility::announcementRequested,
                          {{NSAccessibility::announcementKey,
                            Localized("Download %@ was added to the queue.", titleOf(*downloader))}});
    _updateTouchBarControls();
}

void QXMainWindowQueueManager::queueDidRemoveDownloader(const std::shared_ptr<QXDownloader>& downloader) {
    QXQueueManagerBase::queueDidRemoveDownloader(downloader);
    std::weak_ptr<QXMainWindowQueueManager> weak =
        std::static_pointer_cast<QXMainWindowQueueManager>(shared_from_this());
    // The wait leaves the list in place for a moment after a removal. The count is taken when the
    // block runs, so a download added within the 0.25 s keeps the list on screen.
    DispatchQueue::main().asyncAfter(DispatchTime::now() + 0.25, [weak] {
        auto manager = weak.lock();
        if (manager && QXDownloadsController::shared()->numberOfDownloaders() == 0)
            manager->showDropZone(true);
    });
}

void QXMainWindowQueueManager::downloaderDidUpdateProgress(const std::shared_ptr<QXDownloader>& downloader,
                                                           const QXDownloader::Progress& progress) {
    QXQueueManagerBase::downloaderDidUpdateProgress(downloader, progress);
    if (QXAppDelegate::sharedDelegate())
        setDockProgress(QXDownloadsController::shared()->progressValue());
}

void QXMainWindowQueueManager::downloaderDidBegin(const std::shared_ptr<QXDownloader>& downloader) {
    NSAccessibility::post(
        NSApplication::shared(), NSAccessibility::announcementRequested,
        {{NSAccessibility::announcementKey, Localized("Download of %@ did begin.", titleOf(*downloader))},
         {NSAccessibility::priorityKey, NSAccessibility::PriorityLevel::high}});
    _sortDownloaders(true);
    updateStatisticsLabel();
    _updateTouchBarControls();
    setDockProgress(QXDownloadsController::shared()->progressValue());
    // One assertion per download lets each end on its own. Its weak link to the downloader is how
    // downloaderDidFinish finds it again, and it does not keep the downloader alive. If none can
    // be made, the download simply runs without one.
    if (auto assertion = QXPowerAssertion::make("QXDownloadInProgress: " + titleOf(*downloader), 0.0)) {
        assertion->setWeakAssociatedObject(downloader);
        _assertions.push_back(assertion);
    }
}

void QXMainWindowQueueManager::downloaderDidFinish(const std::shared_ptr<QXDownloader>& downloader) {
    // Error and file are read once here, and the steps below depend on them: a cancelled download
    // carries an error too, so it is neither counted as a success nor given to the library.
    auto error = downloader->error();
    auto file = downloader->fileURL();
    // Without a terminal this line is the only trace of a finished download.
    if (error)
        QXLog("Download \"{}\" failed: {}", titleOf(*downloader), error->localizedDescription);
    else
        QXLog("Download \"{}\" finished: {}", titleOf(*downloader),
              file ? file->path() : std::string("no file"));

    _sortDownloaders(true);
    updateStatisticsLabel();

    // Stops and drops only what belongs to this download. With A and B running, the end of A
    // leaves B's assertion in force.
    std::erase_if(_assertions, [&](const std::shared_ptr<QXPowerAssertion>& assertion) {
        if (assertion->weakAssociatedObject() != downloader)
            return false;
        assertion->stop();
        return true;
    });

    // Cancelling is the person's own choice, so it does not bring up the failure notice. The
    // notice is modal, and the steps after it wait until it is closed.
    if (error && error->type != QXError::ErrorType::cancelled)
        _showSupportButtonHelpPopover(downloader);

    auto delegate = QXAppDelegate::sharedDelegate();
    if (delegate)
        delegate->scheduleNotification(downloader);

    // A failed download has no whole file to give the library.
    if (!error && QXPreferencesTavroCore::addsFileToiTunesWhenDone() && file) {
        // Lower case first, so that "MP4" and "mp4" are treated alike; files with other extensions
        // are not offered to the library.
        auto extension = lowercased(file->pathExtension());
        if (extension == "mp4" || extension == "m4a")
            _addFileToiTunes(downloader);
    }

    if (!error) {
        auto count = QXPreferencesTavroCore::numberOfSuccessfulDownloads() + 1;
        QXPreferencesTavroCore::setNumberOfSuccessfulDownloads(count);
        // Testing for equality asks at the tenth success and not at later ones: a stored 9 becomes
        // 10 and asks, while 10 becomes 11 and does not. The request is queued so that this
        // handler finishes first.
        if (QXPreferencesTavroCore::numberOfSuccessfulDownloads() == 10)
            DispatchQueue::main().async([] {
                if (auto appDelegate = QXAppDelegate::sharedDelegate())
                    appDelegate->askForRatings();
            });
        QXCompletedDownloadsController::shared()->addCompletedDownload(downloader);
    }

    _updateTouchBarControls();

    const auto& engine = QXDownloadsController::shared();
    auto counts = engine->stateCounts();
    // While something is downloading or prepared, the Dock keeps showing progress and the
    // end-of-queue check is not scheduled.
    if (counts[State::downloading] > 0 || counts[State::prepared] > 0) {
        setDockProgress(engine->progressValue());
        return;
    }
    // With nothing left to run, -1.0 replaces the engine's progress value.
    setDockProgress(-1.0);
    QXEndOfQueueCheck::schedule(downloader);
}

// MARK: Support notice

void QXMainWindowQueueManager::_showSupportButtonHelpPopover(
    const std::shared_ptr<QXDownloader>& downloader) {
    auto preferences = QXPreferences::shared();
    if (preferences->boolean(supportNoticeShownKey, false))
        return;
    // Recorded before the alert opens, because a modal alert keeps handling events: a second
    // failure arriving meanwhile finds the key set and returns.
    preferences->perform([](QXPreferences& store) { store.setBoolean(true, supportNoticeShownKey); });
    auto alert = std::make_shared<NSAlert>();
    alert->setMessageText(Localized(
        "Oops, seems like we've hit a bump :( Tavro failed to download %@. But do not give up, it's super "
        "easy "
        "to report this and have us fix this in the next update. Just click on the support button and follow "
        "on-screen instructions.",
        titleOf(*downloader)));
    alert->setInformativeText(Localized("This message will only be displayed once."));
    alert->addButton(Localized("OK"));
    alert->runModal();
    // The popover follows the alert, so it points at the button only once the person can see and
    // use it.
    if (_supportButton)
        QXTextPopover::make(Localized("This is the support button."), _supportButton, std::nullopt,
                            NSRectEdge::minY)
            ->show();
}

// MARK: Media library

void QXMainWindowQueueManager::_addFileToiTunes(const std::shared_ptr<QXDownloader>& downloader) {
    using Kind = SRMediaAppsAppleScriptSupport::VideoKind;
    using Option = QXDownloader::PostProcessingOption;
    auto file = downloader->fileURL();
    if (!file)
        return;
    auto name = downloader->metadata().title.value_or("Untitled");
    auto genre = QXPreferencesTavroCore::iTunesGenre().value_or("");
    auto showName = downloader->metadata().showName;
    auto userKind = QXPreferencesTavroCore::iTunesMediaKind();

    Kind kind;
    bool decided = false;
    // A show name decides first, even over a podcast preference. Without one, the podcast
    // preference is final, and any other preference is a starting value that the audio tests may
    // still replace.
    if (showName && !showName->empty()) {
        kind = Kind::tvShow;
    } else if (userKind == Kind::podcast) {
        kind = Kind::podcast;
        decided = true;
    } else {
        kind = userKind;
    }
    if (!decided) {
        auto option = downloader->postprocessingOption();
        // Audio output becomes music, whether it comes from the download's own option, from the
        // general preference it follows, or from an audio-only quality. A download with a show
        // name and an audio-only quality therefore ends as music, while one filed as a podcast
        // stays a podcast.
        if (option == Option::audio ||
            (option == Option::followPreference &&
             QXPreferencesTavroCore::postprocessingPreference() == QXPostprocessingPreference::audio))
            kind = Kind::music;
        if (auto quality = downloader->selectedQuality(); quality && quality->isAudioOnly())
            kind = Kind::music;
    }
    SRMediaAppsAppleScriptSupport::addFile(*file, kind, "Library", name, genre, showName);
}

// MARK: Statistics, Dock and Touch Bar

void QXMainWindowQueueManager::updateStatisticsLabel() {
    QXQueueManagerBase::updateStatisticsLabel();
    auto finished = QXDownloadsController::shared()->numberOfDownloaders(State::finished);
    const auto& tile = NSApplication::shared()->dockTile();
    // The badge counts finished downloads still in the queue, so clearing them brings it to zero,
    // which removes it instead of showing "0".
    if (finished == 0) {
        tile->setShowsApplicationBadge(false);
        tile->setBadgeLabel(std::nullopt);
    } else {
        tile->setShowsApplicationBadge(true);
        tile->setBadgeLabel(std::to_string(finished));
    }
}

void QXMainWindowQueueManager::_updateTouchBarControls() {
    const auto& touchBar = QXTouchBarController::shared()->touchBar();
    auto counts = QXDownloadsController::shared()->stateCounts();
    // Both the item and its expected view type are checked, so a bar without the item, or with
    // another kind of view, is left unchanged.
    if (auto item = touchBar->itemForIdentifier(QXTouchBarController::clear))
        if (auto button = std::dynamic_pointer_cast<NSButton>(item->view()))
            button->setEnabled(counts[State::finished] > 0);
    if (auto item = touchBar->itemForIdentifier(QXTouchBarController::startPauseStop))
        if (auto control = std::dynamic_pointer_cast<NSSegmentedControl>(item->view())) {
            auto waiting = counts[State::prepared];
            auto running = counts.running();
            // Segment 0 works while anything runs or waits and shows the pause image only while
            // something runs; segment 1 needs a running download. With none running and two
            // waiting, segment 0 is enabled with the play image and segment 1 is disabled.
            control->setEnabled(running > 0 || waiting > 0, 0);
            control->setImage(NSImage::imageNamed(running > 0 ? "PauseTouchBar" : "PlayTouchBar"), 0);
            control->setEnabled(running > 0, 1);
        }
}

void QXMainWindowQueueManager::_cancelPowerAssertions() {
    for (const auto& assertion : _assertions)
        assertion->stop();
    // Emptying the list makes a second call harmless, as when termination is followed by
    // destruction.
    _assertions = {};
}
