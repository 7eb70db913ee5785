/*
 * Relays the download engine's events to the interface's observers and adds the effects that
 * belong to no single view: overall progress, Dock, sound and disk space. The shared instance
 * makes itself the engine's delegate on first use, so it hears nothing before shared() has been
 * called. An event enters through one of the downloadsController methods, which in most cases
 * pushes the overall figure first and then tells the observers concerned. Observers of one
 * download are found by its uuid, the other kinds in weak arrays. The calls are synchronous, so a
 * slow observer delays those after it.
 */
#include "ui/main_window/QXProgressManager.h"

#include "QXAppDelegate.h"
#include "ui/preferences/QXPreferences+UI.h"
#include "ui/util/AlertAudioPlay.h"
#include "ui/util/QXTavroDockProgress.h"

#include <AppKit/NSApplication.h>
#include <Foundation/MainThread.h>
#include <TavroCore/QXPreferences+TavroCore.h>

#include <algorithm>

namespace {

// In seconds. There is one time stamp for the whole manager, so the interval is shared by all
// downloads.
constexpr TimeInterval diskSpaceCheckInterval = 5.0;

} // namespace

const std::shared_ptr<QXProgressManager>& QXProgressManager::shared() {
    // The shared_ptr itself lives on the heap and is never deleted, so no destructor runs at exit
    // while other static objects may still use the manager. The initialiser runs once, and the
    // delegate is set before the first caller gets the instance.
    static const std::shared_ptr<QXProgressManager>& manager = *new std::shared_ptr<QXProgressManager>([] {
        auto created = std::make_shared<QXProgressManager>(Token{});
        QXDownloadsController::shared()->setDelegate(created);
        return created;
    }());
    return manager;
}

// make_shared needs a public constructor; the private Token type marks it as meant for shared()
// alone.
QXProgressManager::QXProgressManager(Token) {}

void QXProgressManager::addDownloaderProgressObserver(
    const std::shared_ptr<QXDownloaderProgressObserver>& observer,
    const std::shared_ptr<QXDownloader>& downloader) {
    platform::assertMainThread();
    if (!observer || !downloader)
        return;
    // The subscript creates the list for a download's first observer. Expired entries are cleared
    // on each addition, so a list does not grow with observers that were released without being
    // removed.
    auto& list = _downloaderProgressObservers[downloader->uuid()];
    std::erase_if(list, [](const auto& weak) { return weak.expired(); });
    list.push_back(observer);
}

void QXProgressManager::removeDownloaderProgressObserver(const QXDownloaderProgressObserver* observer,
                                                         const std::shared_ptr<QXDownloader>& downloader) {
    platform::assertMainThread();
    if (!observer || !downloader)
        return;
    auto found = _downloaderProgressObservers.find(downloader->uuid());
    if (found == _downloaderProgressObservers.end())
        return;
    auto& list = found->second;
    // Only the first match goes: an observer registered twice for the download still hears its
    // events once after this call.
    auto first = std::find_if(list.begin(), list.end(), [observer](const auto& weak) {
        auto strong = weak.lock();
        return strong && strong.get() == observer;
    });
    if (first != list.end())
        list.erase(first);
    // An observer that removes itself while it is destroyed is no longer found by identity:
    // its expired entry goes with the others.
    std::erase_if(list, [](const auto& weak) { return weak.expired(); });
    // Empty lists are erased with their key, because hasDownloaderProgressObservers looks only for
    // the key.
    if (list.empty())
        _downloaderProgressObservers.erase(found);
}

bool QXProgressManager::hasDownloaderProgressObservers(
    const std::shared_ptr<QXDownloader>& downloader) const {
    // Tests for a kept list, not for live observers: an entry whose observer has been released
    // still counts until the next addition or removal for that download clears it.
    return downloader && _downloaderProgressObservers.count(downloader->uuid()) > 0;
}

void QXProgressManager::addLinkProcessingProgressObserver(
    const std::shared_ptr<QXLinkProcessingProgressObserver>& observer) {
    platform::assertMainThread();
    _linkProcessingProgressObservers.add(observer);
}

void QXProgressManager::addOverallProgressObserver(
    const std::shared_ptr<QXOverallProgressObserver>& observer) {
    platform::assertMainThread();
    // An observer already in the list is turned away before the call below, so adding it again
    // does not send it the progress a second time.
    if (!observer || _overallProgressObservers.contains(observer.get()))
        return;
    _overallProgressObservers.add(observer);
    // The new observer would otherwise show nothing until the next engine event. The clamp keeps
    // the promise of the interface: a figure of 1.2 arrives as 1.0.
    observer->setOverallProgress(std::clamp(QXDownloadsController::shared()->progressValue(), 0.0, 1.0));
}

void QXProgressManager::addQueueStateObserver(const std::shared_ptr<QXQueueStateObserver>& observer) {
    platform::assertMainThread();
    _queueStateObservers.add(observer);
}

void QXProgressManager::removeLinkProcessingProgressObserver(
    const QXLinkProcessingProgressObserver* observer) {
    platform::assertMainThread();
    _linkProcessingProgressObservers.remove(observer);
}

void QXProgressManager::removeOverallProgressObserver(const QXOverallProgressObserver* observer) {
    platform::assertMainThread();
    _overallProgressObservers.remove(observer);
}

std::vector<std::shared_ptr<QXDownloaderProgressObserver>>
QXProgressManager::downloaderObservers(const std::shared_ptr<QXDownloader>& downloader) const {
    // Strong pointers are gathered before anyone is told. Observers may thus add or remove
    // registrations, or be released, during a round without disturbing the loop; one removed
    // midway is still told in that round.
    std::vector<std::shared_ptr<QXDownloaderProgressObserver>> live;
    auto found = _downloaderProgressObservers.find(downloader->uuid());
    if (found == _downloaderProgressObservers.end())
        return live;
    live.reserve(found->second.size());
    for (auto& weak : found->second)
        if (auto strong = weak.lock())
            live.push_back(std::move(strong));
    return live;
}

void QXProgressManager::pushOverallProgress() {
    auto observers = _overallProgressObservers.allObjects();
    // The engine's figure is read only when someone shows it.
    if (observers.empty())
        return;
    double progress = std::clamp(QXDownloadsController::shared()->progressValue(), 0.0, 1.0);
    // All observers get the one figure read above, so they agree even if the engine moves on
    // during the round.
    for (auto& observer : observers)
        observer->setOverallProgress(progress);
}

void QXProgressManager::updateDockProgress() {
    // Without an application delegate the Dock tile is left alone.
    if (!QXAppDelegate::sharedDelegate())
        return;
    QXTavroDockProgress::tavroDockIconProgress()->setProgressValue(
        QXDownloadsController::shared()->progressValue());
}

void QXProgressManager::playCompletionSound(const std::shared_ptr<QXDownloader>& downloader) {
    if (!QXPreferencesTavroCore::playsSoundWhenDone())
        return;
    QXPreferencesUI::SoundName sound;
    // A failed download also arrives here in the finished state, so the error decides which sound
    // is played.
    if (auto error = downloader->error()) {
        int kind = error->rawValue();
        // Failures the user will want to retry always sound; others only while the user is elsewhere.
        bool alwaysSounds = kind == 10 || kind == 13 || kind == 14;
        // With the application in front, an error of kind 13 sounds and one of kind 5 stays
        // silent; with it in the background both sound. Successes do not pass this test and sound
        // in either case.
        if (!alwaysSounds && NSApp()->isActive())
            return;
        sound = QXPreferencesUI::failureSound();
    } else {
        sound = QXPreferencesUI::successfulSound();
    }
    AlertAudioPlay(sound.id());
}

void QXProgressManager::checkDiskSpace(const std::shared_ptr<QXDownloader>& downloader) {
    // Tested before the clock, so a download that is not running or has no file location yet does
    // not use up the interval for the others.
    if (downloader->state() != QXDownloader::State::downloading || !downloader->hasFileLocation())
        return;
    auto now = Date::now();
    // Progress events come far more often than the disk needs checking. After a check at second 0,
    // an event at second 3 is skipped and one at second 5 passes. The stamp starts in the distant
    // past, so the first event passes at once.
    if (now.timeIntervalSince(_lastDiskSpaceCheck) < diskSpaceCheckInterval)
        return;
    _lastDiskSpaceCheck = now;
    auto fileURL = downloader->fileURL();
    if (!fileURL)
        return;
    // Without a title the notice names the download by its file.
    auto title = downloader->metadata().title.value_or(downloader->displayName());
    // The check is given the folder that holds the file, not the file itself.
    auto result = _diskSpaceChecker.checkDiskSpaceForItem(fileURL->deletingLastPathComponent(), title, 0);
    auto quality = downloader->selectedQuality();
    // Only a live download is stopped here, and only on result 2; for the others the check has no
    // further effect in this method. The quality may be missing, so it is tested before it is
    // asked.
    if (static_cast<int>(result) == 2 && quality && quality->isLive())
        downloader->stop();
}

void QXProgressManager::downloadsControllerDownloaderDidBegin(
    QXDownloadsController&, const std::shared_ptr<QXDownloader>& downloader) {
    platform::assertMainThread();
    // Pushed first, so the overall display is already up to date when the download's own observers
    // react.
    pushOverallProgress();
    for (auto& observer : downloaderObservers(downloader))
        observer->downloaderDidBegin(downloader);
}

void QXProgressManager::downloadsControllerDownloaderDidFinish(
    QXDownloadsController&, const std::shared_ptr<QXDownloader>& downloader) {
    platform::assertMainThread();
    pushOverallProgress();
    // The per-download observers record the finished download before the history reloads.
    for (auto& observer : downloaderObservers(downloader))
        observer->downloaderDidFinish(downloader);
    // This list is taken after the loop above has ended, so a queue observer that was added by a
    // per-download observer hears of this download as well.
    for (auto& observer : _queueStateObservers.allObjects())
        observer->queueDidFinishDownload(downloader);
}

void QXProgressManager::downloadsControllerDownloaderDidUpdateMetadata(
    QXDownloadsController&, const std::shared_ptr<QXDownloader>& downloader,
    const QXDownloader::Metadata& metadata) {
    platform::assertMainThread();
    for (auto& observer : downloaderObservers(downloader))
        observer->downloaderDidUpdateMetadata(downloader, metadata);
}

void QXProgressManager::downloadsControllerDownloaderDidUpdateProgress(
    QXDownloadsController&, const std::shared_ptr<QXDownloader>& downloader,
    const QXDownloader::Progress& progress) {
    platform::assertMainThread();
    pushOverallProgress();
    for (auto& observer : downloaderObservers(downloader))
        observer->downloaderDidUpdateProgress(downloader, progress);
    // Comes last because it may stop the download: the observers have by then been told of the
    // progress that led here.
    checkDiskSpace(downloader);
}

void QXProgressManager::downloadsControllerDownloaderDidUpdateState(
    QXDownloadsController&, const std::shared_ptr<QXDownloader>& downloader, QXDownloader::State state) {
    platform::assertMainThread();
    pushOverallProgress();
    // The Dock follows state changes, not each progress event, which are far more frequent.
    updateDockProgress();
    // The sound starts before the observers are told, so it does not wait for their work.
    if (state == QXDownloader::State::finished)
        playCompletionSound(downloader);
    for (auto& observer : downloaderObservers(downloader))
        observer->downloaderDidUpdateState(downloader, state);
}

void QXProgressManager::downloadsControllerDidAddDownloader(QXDownloadsController&,
                                                            const std::shared_ptr<QXDownloader>& downloader) {
    platform::assertMainThread();
    pushOverallProgress();
    // Queue observers are told here rather than per-download ones, since a new download may have
    // no observers of its own yet.
    for (auto& observer : _queueStateObservers.allObjects())
        observer->queueDidAddDownloader(downloader);
}

void QXProgressManager::downloadsControllerDidRemoveDownloader(
    QXDownloadsController&, const std::shared_ptr<QXDownloader>& downloader) {
    platform::assertMainThread();
    pushOverallProgress();
    // The per-download list is not touched here; it goes when its observers are removed through
    // removeDownloaderProgressObserver.
    for (auto& observer : _queueStateObservers.allObjects())
        observer->queueDidRemoveDownloader(downloader);
}

void QXProgressManager::downloadsControllerWillStartProcessingLinks(QXDownloadsController&) {
    platform::assertMainThread();
    // Link processing does not change the downloads' progress by itself, so no overall figure is
    // pushed here or at its end.
    for (auto& observer : _linkProcessingProgressObservers.allObjects())
        observer->linkProcessingDidBegin();
}

void QXProgressManager::downloadsControllerDidEndProcessingLinks(
    QXDownloadsController&, const std::vector<QXProcessedURL>& failedLinks) {
    platform::assertMainThread();
    // Called for an empty list of failures too, so an observer can rely on this call to end what
    // linkProcessingDidBegin started.
    for (auto& observer : _linkProcessingProgressObservers.allObjects())
        observer->linkProcessingDidEnd(failedLinks);
}
