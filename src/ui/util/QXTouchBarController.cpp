/*
 * Builds the application's Touch Bar and turns taps on it into actions. The bar is made on first
 * use with this object as its delegate, and the delegate method supplies a control for each
 * identifier of ours. The controls call back here: start, pause and stop act on the downloaders
 * directly, while changing the post-processing and clearing go through the application delegate.
 * Segment positions carry meaning, as they are compared with fixed indexes or converted to and
 * from the preference's raw value.
 */
#include "ui/util/QXTouchBarController.h"

#include "QXAppDelegate.h"
#include "ui/history/QXHistoryWindowController.h"

#include <AppKit/NSButton.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSSegmentedControl.h>
#include <Foundation/MainThread.h>
#include <QXCore/QXLocalizationCenter.h>
#include <TavroCore/QXDownloadsController.h>
#include <TavroCore/QXOstrelIntegration.h>
#include <TavroCore/QXPreferences+TavroCore.h>

using State = QXDownloader::State;

const std::shared_ptr<QXTouchBarController>& QXTouchBarController::shared() {
    static const auto controller = std::make_shared<QXTouchBarController>();
    return controller;
}

const std::shared_ptr<NSTouchBar>& QXTouchBarController::touchBar() {
    if (!_touchBar) {
        _touchBar = std::make_shared<NSTouchBar>();
        // shared_from_this() needs this object to be owned by a shared_ptr already and throws
        // otherwise, so use the instance from shared().
        _touchBar->setDelegate(shared_from_this());
        // The two flexible spaces split the bar into three groups: queue control, post-processing,
        // and clear with history.
        _touchBar->setDefaultItemIdentifiers({startPauseStop, NSTouchBarItem::flexibleSpace, postprocessing,
                                              NSTouchBarItem::flexibleSpace, clear, history});
    }
    return _touchBar;
}

std::shared_ptr<NSTouchBarItem>
QXTouchBarController::touchBarMakeItemForIdentifier(NSTouchBar&,
                                                    const NSTouchBarItem::Identifier& identifier) {
    platform::assertMainThread();
    auto self = shared_from_this();
    std::shared_ptr<NSView> view;
    if (identifier == startPauseStop) {
        // The image order fixes the indexes that _startPauseOrStop() tests: 0 starts or pauses, 1
        // stops. Tracking is momentary because the segments are commands, not a lasting choice.
        auto control = NSSegmentedControl::withImages(
            {NSImage::imageNamed("PlayTouchBar"), NSImage::imageNamed("StopTouchBar")},
            NSSegmentedControl::SwitchTracking::momentary, self,
            Selector("_startPauseOrStop:", &QXTouchBarController::_startPauseOrStop));
        control->setAccessibilityElement(true);
        // The segments show only images, so their names are set for accessibility. This is done
        // only when there is exactly one subview per segment, since the code addresses them by
        // index.
        if (const auto& segments = control->subviews(); segments.size() == 2) {
            auto start = Localized("Start");
            segments[0]->setAccessibilityElement(true);
            segments[0]->setAccessibilityLabel(start);
            segments[0]->setAccessibilityTitle(start);
            segments[0]->setAccessibilityValue(start);
            segments[0]->setAccessibilityValueDescription(start);
            auto stop = Localized("Stop");
            segments[1]->setAccessibilityElement(true);
            segments[1]->setAccessibilityLabel(stop);
            segments[1]->setAccessibilityTitle(stop);
            segments[1]->setAccessibilityValueDescription(stop);
        }
        view = control;
    } else if (identifier == postprocessing) {
        // The labels must stay in the order of the preference's raw values, because
        // _changePostprocessing() casts the segment index straight to the preference.
        std::vector<std::string> labels{Localized("None"), Localized("MP4"), Localized("Audio")};
        // The optional label comes last, so leaving it out does not shift the indexes of the
        // others.
        if (QXOstrelIntegration::shared()->isAvailable())
            labels.push_back("Ostrel");
        auto control = NSSegmentedControl::withLabels(
            labels, NSSegmentedControl::SwitchTracking::selectOne, self,
            Selector("_changePostprocessing:", &QXTouchBarController::_changePostprocessing));
        // At creation a setting without a segment shows the first one.
        auto raw = static_cast<int>(QXPreferencesTavroCore::postprocessingPreference());
        // With three segments a raw value of 3 selects segment 0, with four it selects segment 3.
        // Only the display falls back, the preference itself is not changed.
        control->setSelectedSegment(raw < control->segmentCount() ? raw : 0);
        view = control;
    } else if (identifier == clear) {
        auto button = std::make_shared<NSButton>();
        button->setImage(NSImage::imageNamed("ClearTouchBar"));
        button->setTarget(self);
        button->setAction(Selector("_clear", &QXTouchBarController::_clear));
        button->setAccessibilityTitle(Localized("Remove Finished Downloads"));
        view = button;
    } else if (identifier == history) {
        auto button = std::make_shared<NSButton>();
        button->setImage(NSImage::imageNamed("HistoryTouchBar"));
        button->setTarget(self);
        button->setAction(Selector("_showHistory", &QXTouchBarController::_showHistory));
        button->setAccessibilityTitle(Localized("Show History"));
        view = button;
    } else {
        // An identifier that is not one of ours gets no item.
        return nullptr;
    }
    auto item = std::make_shared<NSCustomTouchBarItem>(identifier);
    item->setView(view);
    return item;
}

void QXTouchBarController::_startPauseOrStop(const std::shared_ptr<void>& sender) {
    platform::assertMainThread();
    auto control = senderAs<NSSegmentedControl>(sender);
    if (!control)
        return;
    const auto& queue = QXDownloadsController::shared();
    // Post-processing counts as running, so pause and stop reach those downloads too.
    auto isRunning = [](State s) { return s == State::downloading || s == State::postprocessing; };
    if (control->selectedSegment() == 0) {
        // The first segment is a toggle. With one download prepared, one downloading and one
        // post-processing, a tap pauses the last two and returns, so the prepared one is not
        // started by the same tap.
        if (queue->numberOfDownloadersInProgress() != 0) {
            for (const auto& downloader : queue->downloaders())
                if (isRunning(downloader->state()))
                    downloader->pause();
            return;
        }
        // Starts the first prepared download in queue order and no other. With none prepared the
        // tap does nothing.
        for (const auto& downloader : queue->downloaders())
            if (downloader->state() == State::prepared) {
                downloader->start();
                return;
            }
        return;
    }
    // Downloads that are not running, such as prepared ones, are left as they are.
    for (const auto& downloader : queue->downloaders())
        if (isRunning(downloader->state()))
            downloader->stop();
}

void QXTouchBarController::_changePostprocessing(const std::shared_ptr<void>& sender) {
    platform::assertMainThread();
    auto control = senderAs<NSSegmentedControl>(sender);
    // A negative index means that no segment is selected, and casting it would give a value that
    // is no preference.
    if (!control || control->selectedSegment() < 0)
        return;
    if (auto delegate = QXAppDelegate::sharedDelegate())
        delegate->setPostprocessingOptionTo(
            static_cast<QXPostprocessingPreference>(control->selectedSegment()));
}

void QXTouchBarController::_clear() {
    // Without an application delegate the tap has no effect.
    if (auto delegate = QXAppDelegate::sharedDelegate())
        delegate->clearFinishedDownloads(nullptr);
}

void QXTouchBarController::_showHistory() {
    QXHistoryWindowController::shared()->showWindow(nullptr);
}

void QXTouchBarController::selectPostprocessingSegment(NSSegmentedControl& control) {
    // Unlike at creation, a setting without a segment clears the selection: a raw value of 3 with
    // three segments gives -1, so the control does not show a choice that is not in force.
    auto raw = static_cast<int>(QXPreferencesTavroCore::postprocessingPreference());
    control.setSelectedSegment(raw < control.segmentCount() ? raw : -1);
}
