// The Touch Bar: its controls, their states as the queue changes, and what tapping them does.
#include "MainInterfaceTestSupport.h"

#include "ui/history/QXHistoryWindowController.h"

#include <AppKit/NSButton.h>
#include <TavroCore/QXEngineNotifications.h>
#include <testing/RecordingOstrelConverter.h>

using State = QXDownloader::State;
using Postprocessing = QXPostprocessingPreference;

namespace {

// Reaches the controls through the shared Touch Bar controller, so a test works on the same
// objects that the application updates.
struct TouchBarTest : MainInterfaceTest {
    std::shared_ptr<NSSegmentedControl> startPauseStop() {
        return touchBarControl(QXTouchBarController::startPauseStop);
    }
    // Gives null when the bar has no such item or its view is no button. Most callers use the
    // result directly and so rely on the identifier being right.
    std::shared_ptr<NSButton> button(const NSTouchBarItem::Identifier& identifier) {
        auto item = QXTouchBarController::shared()->touchBar()->itemForIdentifier(identifier);
        return item ? std::dynamic_pointer_cast<NSButton>(item->view()) : nullptr;
    }
    // Imitates a tap by selecting the segment and sending the control's action, then lets the
    // resulting updates run. A failed ASSERT leaves only this helper, and the calling test goes
    // on.
    void tap(const std::shared_ptr<NSSegmentedControl>& control, int segment) {
        control->setSelectedSegment(segment);
        ASSERT_TRUE(control->sendAction());
        settle();
    }
    static std::vector<std::string> labels(const NSSegmentedControl& control) {
        std::vector<std::string> texts;
        for (int i = 0; i < control.segmentCount(); ++i)
            texts.push_back(control.labelForSegment(i));
        return texts;
    }
};

} // namespace

TEST_F(TouchBarTest, ShowsFourControlsMadeOnceWithTheirImagesAndAccessibility) {
    const auto& bar = delegate->makeTouchBar();
    EXPECT_EQ(bar, QXTouchBarController::shared()->touchBar());
    EXPECT_EQ(bar->defaultItemIdentifiers(),
              (std::vector<std::string>{"StartPauseStop", NSTouchBarItem::flexibleSpace, "Postprocessing",
                                        NSTouchBarItem::flexibleSpace, "Clear", "History"}));
    // Asking twice gives the same item, so its control keeps its state. An identifier the
    // controller does not know gives no item at all.
    EXPECT_EQ(bar->itemForIdentifier("StartPauseStop"), bar->itemForIdentifier("StartPauseStop"));
    EXPECT_FALSE(QXTouchBarController::shared()->touchBarMakeItemForIdentifier(*bar, "Share"));

    auto control = startPauseStop();
    ASSERT_TRUE(control);
    // Momentary tracking fits buttons that trigger something: no segment stays selected after a
    // tap, unlike the postprocessing control, where the selection shows the setting.
    EXPECT_EQ(control->trackingMode(), NSSegmentedControl::SwitchTracking::momentary);
    EXPECT_EQ(control->imageForSegment(1)->name(), "StopTouchBar");
    EXPECT_TRUE(control->isAccessibilityElement());
    const auto& segments = control->subviews();
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0]->accessibilityLabel(), "Start");
    // The value is a std::any, and any_cast throws if it holds anything other than a std::string,
    // so the type is checked together with the text.
    EXPECT_EQ(std::any_cast<std::string>(segments[0]->accessibilityValue()), "Start");
    EXPECT_EQ(segments[1]->accessibilityTitle(), "Stop");
    EXPECT_EQ(segments[1]->accessibilityValueDescription(), "Stop");
    EXPECT_EQ(button("Clear")->image()->name(), "ClearTouchBar");
    EXPECT_EQ(button("Clear")->accessibilityTitle(), "Remove Finished Downloads");
    EXPECT_EQ(button("History")->accessibilityTitle(), "Show History");
}

TEST_F(TouchBarTest, EnabledStatesAndThePauseImageFollowTheQueue) {
    // A download state to add and what the controls must show afterwards: whether the first
    // segment is enabled, its image, and whether Stop and Clear are enabled.
    struct Step {
        State added;
        bool first;
        const char* image;
        bool stop;
        bool clear;
    };
    // With only a failed download there is nothing to start, pause or stop, so both segments are
    // disabled and the image remains the play symbol.
    auto failed = queue(State::prepared, "failed");
    failed->fail();
    settle();
    auto control = startPauseStop();
    EXPECT_FALSE(control->isEnabledForSegment(0));
    EXPECT_EQ(control->imageForSegment(0)->name(), "PlayTouchBar");
    EXPECT_FALSE(control->isEnabledForSegment(1));
    EXPECT_TRUE(button("Clear")->isEnabled()); // a failed download still counts as finished
    // The steps build on each other. The failed download stays in the queue, which keeps Clear
    // enabled in both. Adding a prepared one enables the first segment, and adding a running one
    // turns its image into pause and enables Stop.
    for (const auto& step : {Step{State::prepared, true, "PlayTouchBar", false, true},
                             Step{State::downloading, true, "PauseTouchBar", true, true}}) {
        SCOPED_TRACE(static_cast<int>(step.added));
        queue(step.added);
        EXPECT_EQ(control->isEnabledForSegment(0), step.first);
        EXPECT_EQ(control->imageForSegment(0)->name(), step.image);
        EXPECT_EQ(control->isEnabledForSegment(1), step.stop);
        EXPECT_EQ(button("Clear")->isEnabled(), step.clear);
    }
}

TEST_F(TouchBarTest, StartPausesWhatRunsElseStartsOnlyTheFirstWaitingAndStopEndsWhatRuns) {
    auto control = startPauseStop();
    auto first = queue(State::prepared, "first");
    auto second = queue(State::prepared, "second");
    auto third = queue(State::prepared, "third");
    tap(control, 1); // nothing runs: nothing to stop
    EXPECT_EQ(first->state(), State::prepared);

    // One tap starts one download, the first in the queue. The two behind it stay prepared.
    tap(control, 0);
    EXPECT_EQ(first->state(), State::downloading);
    EXPECT_EQ(second->state(), State::prepared);
    EXPECT_EQ(third->state(), State::prepared);

    // Postprocessing counts as running too. The next tap on the same segment therefore pauses both
    // first and second, and must not start third although it is waiting.
    second->setState(State::postprocessing);
    tap(control, 0);
    EXPECT_EQ(first->state(), State::paused);
    EXPECT_EQ(second->state(), State::paused);
    EXPECT_EQ(third->state(), State::prepared);
    // Beyond the unchanged state, third must not have been marked to start later, or it would
    // begin as soon as there is room.
    EXPECT_FALSE(third->isStartRequested());

    // Stop acts on first, which is running again, and ends it as finished with a cancelled error.
    // The paused second is left alone.
    first->setState(State::downloading);
    tap(control, 1);
    EXPECT_EQ(first->state(), State::finished);
    EXPECT_EQ(first->error()->type, QXError::ErrorType::cancelled);
    EXPECT_EQ(second->state(), State::paused);
}

TEST_F(TouchBarTest, WithoutTheConverterThreeSegmentsAndAValueWithoutOneSelectsNoneAfterAnUpdate) {
    // Without the converter neither value has a segment of its own. A newly made control then
    // falls back to None at index 0.
    for (auto raw : {Postprocessing::ostrel, Postprocessing::customScript}) {
        SCOPED_TRACE(static_cast<int>(raw));
        QXPreferencesTavroCore::setPostprocessingPreference(raw);
        // Calls the factory method directly, because asking the bar would return the control it
        // made before rather than one built for the current preference.
        auto made = std::dynamic_pointer_cast<NSSegmentedControl>(
            QXTouchBarController::shared()
                ->touchBarMakeItemForIdentifier(*delegate->makeTouchBar(), "Postprocessing")
                ->view());
        EXPECT_EQ(labels(*made), (std::vector<std::string>{"None", "MP4", "Audio"}));
        EXPECT_EQ(made->selectedSegment(), 0);
    }
    // The bar's own control, brought up to date by the quick settings.
    auto control = touchBarControl(QXTouchBarController::postprocessing);
    // The same preference shows in two ways: the new control has 0 selected, and registering for
    // updates immediately changes that to -1, no selection. Ostrel keeps it at -1, while MP4, the
    // second label, selects 1.
    EXPECT_EQ(control->selectedSegment(), 0);
    delegate->registerForSettingsMenuAndTouchBarUpdates();
    EXPECT_EQ(control->selectedSegment(), -1);
    QXPreferencesTavroCore::setPostprocessingPreference(Postprocessing::ostrel);
    EXPECT_EQ(control->selectedSegment(), -1);
    QXPreferencesTavroCore::setPostprocessingPreference(Postprocessing::mp4);
    EXPECT_EQ(control->selectedSegment(), 1);
}

TEST_F(TouchBarTest, WithTheConverterAFourthSegmentCarriesItsValue) {
    // The converter must be installed before the control is first made, since that is when its
    // segments are decided.
    frameworks::testing::RecordingOstrelConverter::install();
    QXPreferencesTavroCore::setPostprocessingPreference(Postprocessing::ostrel);
    auto control = touchBarControl(QXTouchBarController::postprocessing);
    EXPECT_EQ(labels(*control), (std::vector<std::string>{"None", "MP4", "Audio", "Ostrel"}));
    EXPECT_EQ(control->selectedSegment(), 3);
    delegate->registerForSettingsMenuAndTouchBarUpdates();
    EXPECT_EQ(control->selectedSegment(), 3);
    // A custom script has no segment even with the converter present, so the update clears the
    // selection instead of leaving Ostrel selected.
    QXPreferencesTavroCore::setPostprocessingPreference(Postprocessing::customScript);
    EXPECT_EQ(control->selectedSegment(), -1);
}

TEST_F(TouchBarTest, ChoosingASegmentStoresThePostprocessingWithoutAConfirmation) {
    frameworks::testing::RecordingOstrelConverter::install();
    delegate->registerForSettingsMenuAndTouchBarUpdates();
    auto control = touchBarControl(QXTouchBarController::postprocessing);
    // Segment 2 is Audio. The tap stores the preference, and the matching item in the settings
    // menu, found by its tag, is switched on without any notice being shown.
    tap(control, 2);
    EXPECT_EQ(QXPreferencesTavroCore::postprocessingPreference(), Postprocessing::audio);
    EXPECT_EQ(delegate->_settingsMenu->itemWithTag(103)->state(), NSMenuItem::StateValue::on);
    EXPECT_TRUE(notices().empty());

    tap(control, 3); // the converter without a preset: refused with a warning, left selected
    EXPECT_EQ(QXPreferencesTavroCore::postprocessingPreference(), Postprocessing::audio);
    ASSERT_EQ(notices().size(), 1u);
    EXPECT_EQ(notices()[0].message, "No Ostrel preset set.");
    EXPECT_EQ(control->selectedSegment(), 3);

    // An action sent with no segment selected is still handled, but it must leave the stored
    // preference as it was.
    control->setSelectedSegment(-1);
    EXPECT_TRUE(control->sendAction());
    EXPECT_EQ(QXPreferencesTavroCore::postprocessingPreference(), Postprocessing::audio);
}

TEST_F(TouchBarTest, ClearRemovesFinishedDownloadsAndHistoryOpensTheHistoryWindow) {
    auto failed = queue(State::prepared, "failed");
    failed->fail();
    queue(State::finished, "done");
    // Clear takes away the download that finished normally and keeps the failed one, although a
    // failed download alone is enough to enable the button.
    ASSERT_TRUE(button("Clear")->sendAction());
    EXPECT_EQ(QXDownloadsController::shared()->downloaders(),
              (std::vector<std::shared_ptr<QXDownloader>>{failed}));
    ASSERT_TRUE(button("History")->sendAction());
    EXPECT_TRUE(QXHistoryWindowController::shared()->window()->isVisible());
}
