// What the row makes of its download: the status line and bar, the start button, the title,
// the details line, the accessibility label with its announcements, and the configuration
// reload.
#include "RowTestSupport.h"

#include "ui/main_window/table_view/QXDownloadProgressView.h"
#include "ui/main_window/table_view/QXThumbnailImageView.h"

#include <AppKit/NSAccessibility.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSProgressIndicator.h>
#include <AppKit/NSTextField.h>
#include <QXCoreUI/QXViewAnimation.h>
#include <SornelUI/SRScheduledTask.h>
#include <SornelUI/SRTooltipButton.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <testing/MainLoopWait.h>
#include <testing/ManualClock.h>
#include <testing/RecordingAssistiveTechnology.h>
#include <testing/SystemVersion.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using State = QXDownloader::State;
using ErrorType = QXError::ErrorType;
using Format = QXVideoQuality::Format;
using platform::testing::advance;

// The fraction a row reports when the size is unknown. The cases compare it exactly in the row's
// progress, while the bar is expected to show it clamped into 0 to 1.
constexpr double marker = QXDownloadCollectionViewItem::unavailableFraction;

// Holds a row and the clock it lives by. The tests put a download into a state, bind it or call
// the row's callbacks by hand, and read the result from the row's parts.
class RowProgressTest : public ::testing::Test {
protected:
    // The clock comes first because the row counts the ten seconds before its first announcement
    // from the moment it was made.
    void SetUp() override {
        clock = platform::testing::ManualClock::install();
        row = makeRow();
    }
    // Built from whatever row is current, so a test that replaces the row has to ask for the parts
    // again.
    RowParts parts() { return RowParts(*row); }
    std::shared_ptr<platform::testing::ManualClock> clock;
    std::shared_ptr<QXDownloadCollectionViewItem> row;
};

// A download in a state, with its progress as the engine reports it.
std::shared_ptr<RowDownloader> inState(State state, QXDownloader::Progress progress = {}) {
    auto d = RowDownloader::make();
    // Other states are reached by way of downloading, so progress is set on a running download.
    // For paused the steps are downloading, progress, paused; a queued download skips the first
    // step.
    if (state != State::queuedForPreparation)
        d->setState(State::downloading);
    d->setProgress(progress);
    // A download meant to be running is already there and is not set to the same state twice.
    if (state != State::downloading)
        d->setState(state);
    return d;
}

// One row of the table behind the status tests. The row's progress text and its status line are
// kept apart because they can differ: a cancelled download reports its error text in the first and
// only "Cancelled." in the second.
struct ProgressCase {
    const char* name;
    // A function and not a finished download, because the table is built before any SetUp has run.
    // The download, and any preference it depends on, must come into being inside the test.
    std::function<std::shared_ptr<RowDownloader>()> make;
    std::string text; // of the row's progress
    double fraction;
    std::string status;
    bool barHidden;
    bool indeterminate = false;
};

// GoogleTest finds this by argument lookup and prints the case's name in a failure; without it the
// message would show the struct's raw bytes.
void PrintTo(const ProgressCase& c, std::ostream* os) {
    *os << c.name;
}

// 4567 of 10000 gives the fraction 0.4567 and the text "45%". The percentage is cut and not
// rounded, which would give 46.
const QXDownloader::Progress halfway{4567, 10000, 0};

std::vector<ProgressCase> progressCases() {
    // The wording of the byte counts is taken from the progress itself, so the table pins only
    // what the row adds, such as the "45% - " in front.
    auto text = [](QXDownloader::Progress p) { return p.localizedDescription(); };
    return {
        {"Preparing", [] { return inState(State::preparing, halfway); }, "45% - " + text(halfway), 0.4567,
         "Preparing...", true},
        {"QueuedForPreparation", [] { return inState(State::queuedForPreparation); }, text({}), marker,
         "Queued for preparation...", true},
        {"RunningWithSize", [] { return inState(State::downloading, halfway); }, "45% - " + text(halfway),
         0.4567, "45% - " + text(halfway), false},
        {"RunningBeyondItsSize",
         [] {
             // 1700 of 1000 would be 1.7. The fraction stops at 1.0 and the percentage at 100,
             // while the description still carries the raw counts.
             return inState(State::downloading, {1700, 1000, 0});
         },
         "100% - " + text({1700, 1000, 0}), 1.0, "100% - " + text({1700, 1000, 0}), false},
        {"RunningBelowNothing",
         [] {
             // The lower end of the same rule: -5 of 1000 becomes 0.0 and "0%".
             return inState(State::downloading, {-5, 1000, 0});
         },
         "0% - " + text({-5, 1000, 0}), 0.0, "0% - " + text({-5, 1000, 0}), false},
        {"RunningWithoutSize",
         [] {
             // Without a total there is no percentage in front of the description, and the
             // fraction is the marker, yet the bar stays visible.
             return inState(State::downloading, {5000, std::nullopt, 2500});
         },
         text({5000, std::nullopt, 2500}), marker, text({5000, std::nullopt, 2500}), false},
        {"PostprocessingWithSize",
         [] {
             return inState(State::postprocessing, {1000, 1000, 0});
         },
         "100% - " + text({1000, 1000, 0}), 1.0, "100% - " + text({1000, 1000, 0}), false},
        {"LiveRecording",
         [] {
             // A live recording has no total, but it reports a fixed 0.5 instead of the marker,
             // and its bar is indeterminate while it runs.
             auto d = inState(State::downloading, {5000, std::nullopt, 0});
             d->makeLive();
             return d;
         },
         "Recording live stream...", 0.5, "Recording live stream...", false, true},
        {"LiveRecordingPostprocessing",
         [] {
             // Once the recording is being postprocessed the text and the 0.5 stay the same, but
             // the bar is no longer indeterminate.
             auto d = inState(State::postprocessing, {5000, std::nullopt, 0});
             d->makeLive();
             return d;
         },
         "Recording live stream...", 0.5, "Recording live stream...", false, false},
        {"Paused", [] { return inState(State::paused, halfway); }, "Paused.", 0.4567, "Paused.", false},
        {"Finished",
         [] {
             // Success alone makes the fraction 1.0; the last reported progress was still 4567 of
             // 10000.
             auto d = inState(State::downloading, halfway);
             d->succeed();
             return d;
         },
         "Finished.", 1.0, "Finished.", false},
        {"Failed",
         [] {
             // A failure keeps the fraction reached, so the bar stays at 0.4567 instead of falling
             // back to zero.
             auto d = inState(State::downloading, halfway);
             d->fail(ErrorType::httpError, "Forbidden");
             return d;
         },
         "Error: Forbidden", 0.4567, "Error: Forbidden", false},
        {"Cancelled",
         [] {
             auto d = inState(State::downloading, halfway);
             d->fail(ErrorType::cancelled, "Cancelled by you");
             return d;
         },
         "Error: Cancelled by you", 0.4567, "Cancelled.", false},
        {"PreparedWithAnError",
         [] {
             // The error is set first and the state then goes back to prepared. The error stays
             // and takes the place of the waiting text, but as in every prepared case the fraction
             // is 0 and the bar is hidden.
             auto d = inState(State::downloading);
             d->fail(ErrorType::loginRequired, "Log in first");
             d->setState(State::prepared);
             return d;
         },
         "Error: Log in first", 0, "Error: Log in first", true},
        {"PreparedStartsByItself", [] { return inState(State::prepared); }, "Waiting to start...", 0,
         "Waiting to start...", true},
        {"PreparedOfManualPriority",
         [] {
             // A download of manual priority waits for the user even though automatic start has
             // not been turned off in this case.
             auto d = inState(State::prepared);
             d->setPriority(QXDownloader::Priority::manual);
             return d;
         },
         "Click on the start button to start the download...", 0,
         "Click on the start button to start the download...", true},
        {"PreparedWithoutAutomaticStart",
         [] {
             // Set inside the function, so it is in force when the row is bound but has not been
             // touched while the table was being built.
             QXPreferencesTavroCore::setAutomaticallyStartsDownloads(false);
             return inState(State::prepared);
         },
         "Click on the start button to start the download...", 0,
         "Click on the start button to start the download...", true},
        {"PreparedAndScheduled",
         [] {
             // The start lies an hour ahead. Only the status line mentions the schedule; the row's
             // progress text stays the same as for a download that starts by itself.
             auto d = inState(State::prepared);
             d->setDelayedStartTask(SRScheduledTask::schedule(Date::now() + 3600, "start", [] {}));
             return d;
         },
         "Waiting to start...", 0, "Scheduled to start", true},
    };
}

// Takes the parameter through WithParamInterface, since TestWithParam would bring in a second
// ::testing::Test beside the one the fixture already has.
class RowProgress : public RowProgressTest, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(RowProgress, StatusLineAndBarFollowTheDownload) {
    const auto& c = GetParam();
    auto d = c.make();
    row->setDownloader(d);
    auto shown = row->progress();
    EXPECT_EQ(shown.text, c.text);
    // Compared without tolerance. 4567 divided by 10000 rounds to the same double as the literal
    // 0.4567, so a plain division passes.
    EXPECT_EQ(shown.fraction, c.fraction);
    auto p = parts();
    EXPECT_EQ(p.status->stringValue(), c.status);
    EXPECT_EQ(p.bar->isHidden(), c.barHidden);
    // In these two states the bar must stand at 0.0 whatever the row's progress says: the
    // Preparing case reports 0.4567 and still expects an empty bar.
    bool preparing = d->state() == State::preparing || d->state() == State::queuedForPreparation;
    EXPECT_EQ(p.bar->progressValue(), preparing ? 0.0 : std::clamp(c.fraction, 0.0, 1.0)); // the bar clamps
    EXPECT_EQ(p.bar->isIndeterminate(), c.indeterminate);
    bool failed = d->error().has_value();
    // A cancelled download counts as failed too, so its bar is expected to be in the error state
    // and the cancelled state at once.
    EXPECT_EQ(p.bar->isDisplayingErrorState(), failed && !preparing);
    // The error is read only after the failed check, because the optional is empty for a download
    // without one.
    EXPECT_EQ(p.bar->isDisplayingCancelledState(), failed && d->error()->type == ErrorType::cancelled);
}

// GoogleTest allows only letters, digits and underscores in these names and wants them unique,
// which is why this table's names have no spaces, unlike the other tables here.
INSTANTIATE_TEST_SUITE_P(States, RowProgress, ::testing::ValuesIn(progressCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A null title marks a case in which no button is expected. The names only appear in messages, so
// they may contain spaces and repeat.
struct StartButtonCase {
    const char* name;
    std::function<std::shared_ptr<RowDownloader>()> make;
    const char* title; // none: the spinner stands in its place
    const char* symbol;
};

TEST_F(RowProgressTest, TheStartButtonOffersWhatItDoes) {
    // Returns a function that makes the download later. The error kind is captured by value
    // because the argument is gone by the time the function runs.
    auto failed = [](ErrorType kind) {
        return [kind] {
            auto d = inState(State::downloading);
            d->fail(kind);
            return d;
        };
    };
    std::vector<StartButtonCase> cases{
        {"preparing", [] { return inState(State::preparing); }, nullptr, nullptr},
        {"queued", [] { return inState(State::queuedForPreparation); }, nullptr, nullptr},
        {"prepared", [] { return inState(State::prepared); }, "Start", "play"},
        {"paused", [] { return inState(State::paused); }, "Resume", "play"},
        {"running", [] { return inState(State::downloading); }, "Pause", "pause"},
        {"live",
         [] {
             // Only a running live download offers to stop the recording.
             auto d = inState(State::downloading);
             d->makeLive();
             return d;
         },
         "Stop Recording", "stop"},
        {"live postprocessing",
         [] {
             // Still live, but in postprocessing, so the button falls back to the one a plain
             // postprocessing download has.
             auto d = inState(State::postprocessing);
             d->makeLive();
             return d;
         },
         "Pause", "pause"},
        {"postprocessing", [] { return inState(State::postprocessing); }, "Pause", "pause"},
        {"finished",
         [] {
             auto d = inState(State::downloading);
             d->succeed();
             return d;
         },
         "Show in Finder", "magnifyingglass"},
    };
    // These three kinds offer another try; the ones in the next loop lead to a report, including
    // worthTryingAgain, whatever its name suggests.
    for (auto kind : {ErrorType::network, ErrorType::cancelled, ErrorType::connectionInterrupted})
        cases.push_back({"retried", failed(kind), "Retry", "exclamationmark.arrow.triangle.2.circlepath"});
    for (auto kind :
         {ErrorType::unknown, ErrorType::worthTryingAgain, ErrorType::destinationFolderUnavailable,
          ErrorType::openedInUserGuidedExtraction, ErrorType::drmProtected, ErrorType::requiresNewerOS})
        cases.push_back({"reported", failed(kind), "Report Issue", "exclamationmark.triangle"});

    for (auto version : {OperatingSystemVersion{15, 0, 0}, OperatingSystemVersion{26, 0, 0}}) {
        platform::testing::SystemVersion::install(version);
        for (const auto& c : cases) {
            auto d = c.make();
            // Several failure cases share one name, so the error's raw value is added to tell them
            // apart in a message.
            auto name =
                std::string(c.name) + (d->error() ? " kind " + std::to_string(d->error()->rawValue()) : "");
            // A new row for each case, so no symbol or half-finished fade from the previous one
            // can affect the result.
            row = makeRow();
            row->setDownloader(d);
            // Moves the clock past the fades, so the checks on hidden views see the settled state.
            advance(1);
            auto p = parts();
            EXPECT_EQ(p.stop->accessibilityTitle(), "Cancel");
            if (!c.title) {
                EXPECT_TRUE(p.start->isHidden()) << name;
                EXPECT_FALSE(p.spinner->isHidden()) << name;
                EXPECT_TRUE(p.spinner->isAnimating()) << name;
                // The remaining checks compare strings with the title and symbol, which are null
                // pointers in these cases.
                continue;
            }
            EXPECT_FALSE(p.start->isHidden()) << name;
            EXPECT_TRUE(p.spinner->isHidden()) << name;
            EXPECT_FALSE(p.spinner->isAnimating()) << name;
            // The button draws only its image, so the title has to reach the user by the tooltip
            // and the image's accessibility description. All three must agree.
            EXPECT_EQ(p.start->title(), c.title) << name;
            EXPECT_EQ(p.start->userTooltip(), c.title) << name;
            EXPECT_EQ(p.start->image()->symbolName(), c.symbol) << name;
            EXPECT_EQ(p.start->image()->accessibilityDescription(), c.title) << name;
            EXPECT_EQ(p.start->imagePosition(), NSButton::ImagePosition::imageOnly) << name;
            // The one expectation that depends on the system: full tint from version 26 on, 0.6
            // before it.
            EXPECT_EQ(p.start->tintAlpha(), version.majorVersion >= 26 ? 1.0 : 0.6) << name;
            EXPECT_EQ(row->_currentStartButtonImageName, c.symbol) << name;
        }
    }
}

TEST_F(RowProgressTest, TheStartButtonFadesInOnlyWhenItsSymbolChangesOrItWasAway) {
    auto d = inState(State::downloading, halfway);
    row->setDownloader(d);
    auto button = parts().start;
    // Counts every animation recorded on the button, whatever its name. The checks below therefore
    // work with differences from the first count.
    auto fades = [&] { return recordedAnimations(*button).size(); };
    auto first = fades();
    // Binding the download must fade the button in at least once; the exact number is left open
    // and serves as the baseline.
    EXPECT_GE(first, 1u);
    auto image = button->image();
    row->updateStartButtonImage();
    row->updateStartButtonImage();
    EXPECT_EQ(fades(), first);
    // The same pointer as before: with an unchanged symbol the image is not even made again.
    EXPECT_EQ(button->image(), image);

    d->setState(State::postprocessing); // the same symbol
    row->updateStartButtonImage();
    EXPECT_EQ(fades(), first);
    d->setState(State::paused);
    row->updateStartButtonImage();
    EXPECT_EQ(fades(), first + 1);
    EXPECT_EQ(button->image()->symbolName(), "play");

    // Hidden for a while, the same symbol comes back with a fade.
    d->setState(State::preparing);
    // Preparing hides the button. The count is expected to rise by only one over this and the next
    // update, so it is the return that is counted and not the hiding.
    row->updateStartButtonImage();
    d->setState(State::paused);
    row->updateStartButtonImage();
    EXPECT_EQ(fades(), first + 2);
    EXPECT_FALSE(button->isHidden());
}

// The settings run before the row is made and the download is bound, since the line depends on
// both the preferences and the download's own choices.
struct DetailsCase {
    const char* name;
    std::function<void()> settings;
    std::function<std::shared_ptr<RowDownloader>()> make;
    std::string details;
};

std::shared_ptr<RowDownloader> download(const std::string& link, Format format = Format::unknown,
                                        int width = 0, int height = 0) {
    // With an unknown format no quality is offered, so a format in the details line can only come
    // from the link's extension, as with clip.mp4. Otherwise a single quality is offered and
    // picked by its index 0; a size left at 0 by 0 does not appear in the line.
    auto d = RowDownloader::make(link);
    if (format != Format::unknown)
        d->offer({{std::make_shared<QXVideoQuality>(std::nullopt, format, width, height)}, {}}, 0);
    return d;
}

TEST_F(RowProgressTest, TheDetailsLineNamesHostFormatTargetSizeDurationAndSize) {
    using Option = QXDownloader::PostProcessingOption;
    // Both values are copied into the returned function, which runs only when its case comes up.
    // An empty pair of braces as the second argument is a value-initialized preference, used where
    // the audio format plays no part.
    auto setting = [](QXPostprocessingPreference preference, QXAudioFormatPreference audio) {
        return [=] {
            QXPreferencesTavroCore::setPostprocessingPreference(preference);
            QXPreferencesTavroCore::setAudioFormatPreference(audio);
        };
    };
    auto none = [] {};
    std::vector<DetailsCase> cases{
        {"the media host, the extension's format", none,
         [] { return download("https://cdn.example/a/clip.mp4"); }, "cdn.example – MP4"},
        {"the page's host", none,
         [] {
             // The media comes from cdn.example, but the host of the referring page is the one
             // shown. This is also a case with a real size, so the resolution appears.
             auto d = download("https://cdn.example/a/clip.webm", Format::webm, 1920, 1080);
             d->setRefererURL(URL::fromString("https://watch.example/v/1"));
             return d;
         },
         "watch.example – WebM – 1920x1080"},
        {"no host at all", none, [] { return download("file:///tmp/clip"); }, "unknown"},
        {"an unknown format leaves out the target too", setting(QXPostprocessingPreference::mp4, {}),
         [] { return download("https://cdn.example/clip.bin"); }, "cdn.example"},
        {"following the setting: audio as MP3",
         setting(QXPostprocessingPreference::audio, QXAudioFormatPreference::mp3),
         [] { return download("https://cdn.example/clip.mp4", Format::mp4); }, "cdn.example – MP4 → MP3"},
        {"M4A to M4A shows no arrow",
         setting(QXPostprocessingPreference::audio, QXAudioFormatPreference::m4a),
         [] { return download("https://cdn.example/clip.m4a", Format::m4a); }, "cdn.example – M4A"},
        {"the source's own audio",
         setting(QXPostprocessingPreference::audio, QXAudioFormatPreference::original),
         [] { return download("https://cdn.example/clip.webm", Format::webm); }, "cdn.example – WebM"},
        {"the custom script names no target", setting(QXPostprocessingPreference::customScript, {}),
         [] { return download("https://cdn.example/clip.mp4", Format::mp4); }, "cdn.example – MP4"},
        {"the download's own option over the setting", setting(QXPostprocessingPreference::audio, {}),
         [] {
             // The setting asks for audio, but the option set on the download wins, and the arrow
             // points to MP4.
             auto d = download("https://cdn.example/clip.webm", Format::webm);
             d->setPostprocessingOption(Option::mp4);
             return d;
         },
         "cdn.example – WebM → MP4"},
        {"none", setting(QXPostprocessingPreference::mp4, {}),
         [] {
             // Choosing none on the download is a choice of its own and beats the MP4 setting. A
             // download without any option would follow the setting instead.
             auto d = download("https://cdn.example/clip.webm", Format::webm);
             d->setPostprocessingOption(Option::none);
             return d;
         },
         "cdn.example – WebM"},
        {"the converter without presets", none,
         [] {
             // Neither the settings nor the download holds a preset, so the line says so in place
             // of a target name.
             auto d = download("https://cdn.example/clip.mov", Format::mov);
             d->setPostprocessingOption(Option::ostrel);
             return d;
         },
         "cdn.example – MOV → No Preset Selected"},
        {"the converter's preset of the setting",
         [] {
             // Both the converter and its preset come from the settings here; the download itself
             // chooses nothing.
             QXPreferencesTavroCore::setPostprocessingPreference(QXPostprocessingPreference::ostrel);
             QXPreferencesTavroCore::setOstrelPreset(
                 QXOstrelPreset{"p1", "Small", QXOstrelPreset::videoKind});
         },
         [] { return download("https://cdn.example/clip.mov", Format::mov); }, "cdn.example – MOV → Small"},
        {"the download's own preset",
         [] {
             QXPreferencesTavroCore::setOstrelPreset(
                 QXOstrelPreset{"p1", "Small", QXOstrelPreset::videoKind});
         },
         [] {
             // The settings offer "Small", but the download brings its own preset along with the
             // option, and "Large" is the one shown.
             auto d = download("https://cdn.example/clip.mov", Format::mov);
             d->setPostprocessingOption(Option::ostrel);
             d->setOstrelPreset(QXOstrelPreset{"p2", "Large", QXOstrelPreset::videoKind});
             return d;
         },
         "cdn.example – MOV → Large"},
        {"duration, and the size while running", none,
         [] {
             auto d = download("https://cdn.example/clip.mp4");
             auto metadata = d->metadata();
             // 3725.4 seconds are one hour (3600), two minutes (120) and 5.4 seconds. The fraction
             // is dropped, which gives 1:02:05.
             metadata.duration = 3725.4;
             d->setMetadata(metadata);
             d->setState(State::downloading);
             // The size shown is the total and not the 10 bytes received so far. 2,500,000 bytes
             // read as 2.5 MB, so a megabyte is a million bytes here.
             d->setProgress({10, 2'500'000, 0});
             return d;
         },
         "cdn.example – MP4 – 1:02:05 – 2.5 MB"},
        {"no size before the start", none,
         [] {
             auto d = download("https://cdn.example/clip.mp4");
             // The total is known just as in the case before, but the download has not started, so
             // the line leaves it out.
             d->setProgress({0, 2'500'000, 0});
             d->setState(State::prepared);
             return d;
         },
         "cdn.example – MP4"},
        {"no size after an error", none,
         [] {
             auto d = download("https://cdn.example/clip.mp4");
             d->setState(State::downloading);
             d->setProgress({10, 2'500'000, 0});
             // The failure comes after a known total, and that alone removes the size from the
             // line.
             d->fail(ErrorType::httpError);
             return d;
         },
         "cdn.example – MP4"},
        {"the bytes of a finished download of unknown size", none,
         [] {
             auto d = download("https://cdn.example/clip.mp4");
             d->setState(State::downloading);
             // Without a total, the 1,234,567 bytes received stand in for the size once the
             // download has succeeded, shown as 1.2 MB.
             d->setProgress({1'234'567, std::nullopt, 0});
             d->succeed();
             return d;
         },
         "cdn.example – MP4 – 1.2 MB"},
    };
    for (const auto& c : cases) {
        // Has to come before the row is made and bound, because nothing tells the row afterwards
        // that a preference has changed.
        c.settings();
        row = makeRow();
        row->setDownloader(c.make());
        EXPECT_EQ(parts().details->stringValue(), c.details) << c.name;
        // Puts the preferences back after each case, since the cases without settings of their own
        // rely on no postprocessing and no preset. The check above is an EXPECT, so a mismatch
        // does not skip this.
        QXPreferencesTavroCore::setPostprocessingPreference(QXPostprocessingPreference::none);
        QXPreferencesTavroCore::setAudioFormatPreference(QXAudioFormatPreference::m4a);
        QXPreferencesTavroCore::setOstrelPreset(std::nullopt);
    }
}

TEST_F(RowProgressTest, ALiveRecordingWithAStopDateCountsDownInTheDetailsLine) {
    auto d = inState(State::downloading, {5000, std::nullopt, 0});
    d->makeLive();
    // 1800 seconds ahead, which the line first gives as 30 minutes.
    d->setAutomaticStopDate(Date::now() + 1800);
    row->setDownloader(d);
    auto p = parts();
    EXPECT_TRUE(p.bar->isIndeterminate());
    EXPECT_EQ(p.details->stringValue(), "media.example – HLS – 1280x720 – will stop recording in 30 minutes");
    // 65 seconds later 1735 of the 1800 are left: 28 minutes (1680) and 55 seconds. The text is
    // read again only after a progress callback, which is what refreshes it.
    clock->setNow(Date::now() + 65);
    row->downloaderDidUpdateProgress(d, d->progress());
    EXPECT_EQ(p.details->stringValue(),
              "media.example – HLS – 1280x720 – will stop recording in 28 minutes, 55 seconds");
    EXPECT_EQ(p.start->title(), "Stop Recording");
}

TEST_F(RowProgressTest, TheTitleComesFromTheMetadataAndTheSubtitlesButtonFromTheTracks) {
    auto d = inState(State::prepared);
    row->setDownloader(d);
    auto p = parts();
    EXPECT_EQ(p.title->stringValue(), "");
    // Without a title the accessibility title is absent and not an empty string, unlike the title
    // field itself.
    EXPECT_EQ(row->view()->accessibilityTitle(), std::nullopt);
    EXPECT_TRUE(p.subtitles->isHidden());

    // A page's title of any length and script is cut on a cluster boundary where it is drawn.
    std::string title = "e\u0301\u0301 👩‍👩‍👧‍👦 🇺🇳 ";
    // The size is counted in bytes, and whole pieces are appended, so the text ends past 10,000
    // bytes without a character cut in half.
    while (title.size() < 10'000)
        title += "Ça va? 日本語 e\u0301 👍🏽 ";
    auto metadata = d->metadata();
    metadata.title = title;
    d->setMetadata(metadata);
    d->offer({{},
              {std::make_shared<QXSubtitleQuality>(*URL::fromString("https://media.example/en.srt"),
                                                   QXSubtitleFormat(QXSubtitleFormat::Kind::srt), "English",
                                                   "en")}});
    row->downloaderDidUpdateMetadata(d, metadata);
    // The field keeps the full title; only the displayed string below is shortened.
    EXPECT_EQ(p.title->stringValue(), title);
    EXPECT_EQ(row->view()->accessibilityTitle(), title);
    EXPECT_FALSE(p.subtitles->isHidden());
    auto shown = p.title->displayedString();
    ASSERT_TRUE(shown.ends_with("…"));
    // The ellipsis takes more than one byte in UTF-8, so its own size is subtracted. What remains
    // is the part kept from the title.
    auto kept = shown.substr(0, shown.size() - std::string("…").size());
    auto boundaries = NSGraphemeClusterBoundaries(title);
    // The length kept has to be one of the title's cluster boundaries. A cut inside the family
    // emoji, between a letter and its accents or between the two halves of a flag would give an
    // offset that is not in the list.
    EXPECT_NE(std::find(boundaries.begin(), boundaries.end(), kept.size()), boundaries.end());
    // Measured with the ellipsis included and in the font the field really uses, since both decide
    // whether the text fits.
    EXPECT_LE(NSStringSize(shown, {p.title->effectiveFont()}).width, p.title->bounds().width());
    EXPECT_EQ(row->accessibilityLabel().substr(0, 9), "Download ");
}

TEST_F(RowProgressTest, ProgressIsAnnouncedAtMostEveryTenSecondsAndAStateChangeAtOnce) {
    // Installed before the list exists, so that posts made while the row is being set up are
    // recorded too.
    auto screenReader = platform::testing::RecordingAssistiveTechnology::install();
    auto list = RowList::make(1);
    auto d = inState(State::downloading, {100, 1000, 0});
    auto metadata = d->metadata();
    metadata.title = "Clip";
    d->setMetadata(metadata);
    list->append(d);
    // Hides the fixture's row of the same name. This one belongs to a list in a window, which the
    // focus and selection checks need.
    auto row = list->row(0);
    // Returns everything spoken since the start, so the expected sizes below add up. Each call
    // also checks again that every post came from the window with high priority.
    auto announcements = [&] {
        std::vector<std::string> spoken;
        for (const auto& post : screenReader->posts(NSAccessibility::announcementRequested)) {
            EXPECT_EQ(post.elementIdentity, list->window.get());
            EXPECT_EQ(
                std::any_cast<NSAccessibility::PriorityLevel>(post.userInfo.at(NSAccessibility::priorityKey)),
                NSAccessibility::PriorityLevel::high);
            spoken.push_back(*post.announcement());
        }
        return spoken;
    };
    // Stores the new count and then calls the row's callback, as a progress report would.
    auto progress = [&](std::int64_t bytes) {
        d->setProgress({bytes, 1000, 0});
        row->downloaderDidUpdateProgress(d, d->progress());
    };

    // Not focused on the list, or the row not selected: nothing is spoken.
    progress(200);
    screenReader->focus(list->collection);
    progress(300);
    EXPECT_TRUE(announcements().empty());
    EXPECT_EQ(row->accessibilityLabel(), "Download Clip. 30% - " + d->progress().localizedDescription());
    auto titles = screenReader->posts(NSAccessibility::titleChanged);
    // Guards the index below: with fewer than two posts the unsigned subtraction would wrap
    // around.
    ASSERT_GE(titles.size(), 2u);
    // A changed label is posted twice, first for the row and then for its view, so the last two
    // posts belong to the latest change.
    EXPECT_EQ(titles[titles.size() - 2].elementIdentity, row.get());
    EXPECT_EQ(titles.back().elementIdentity, row->view().get());
    EXPECT_EQ(titles.back().announcement(), row->accessibilityLabel());

    // From here on focus and selection are both in place, so only the time or an unchanged label
    // can keep the row silent.
    list->collection->selectItems({{0, 0}}, NSCollectionView::ScrollPosition::none);
    advance(5);
    progress(400); // ten seconds have not passed since the row was made
    EXPECT_TRUE(announcements().empty());
    advance(5);
    // Five and five make exactly ten seconds, which is already enough. The report of 400 at five
    // seconds was not spoken and is not made up for later.
    progress(500);
    EXPECT_EQ(announcements().size(), 1u);
    // Nine seconds after the last announcement, so the report of 600 is still held back.
    advance(9);
    progress(600);
    progress(600); // an unchanged label is never spoken
    EXPECT_EQ(announcements().size(), 1u);
    d->setState(State::paused);
    // The clock has not moved since those nine seconds, yet this is spoken: a state change does
    // not wait for the interval.
    row->downloaderDidUpdateState(d, State::paused);
    ASSERT_EQ(announcements().size(), 2u);
    EXPECT_EQ(announcements().back(), "Download Clip. Paused.");
    advance(10);
    d->setState(State::downloading);
    // The row hears of the running download only through a progress report, and a full ten seconds
    // have passed since "Paused.", so exactly one more announcement is due.
    progress(700);
    EXPECT_EQ(announcements().size(), 3u);
    EXPECT_EQ(announcements().back(), "Download Clip. 70% - " + d->progress().localizedDescription());
}

TEST_F(RowProgressTest, AConfigurationReloadPreparesAgainAndStartsOnlyTheRowsDownload) {
    auto d = inState(State::prepared);
    // Two qualities are offered and the last argument picks the second. The reload is expected to
    // end on the first, so the details line going from WebM to MP4 shows that the download was
    // really prepared again.
    d->offer({{std::make_shared<QXVideoQuality>(std::nullopt, Format::mp4, 640, 360),
               std::make_shared<QXVideoQuality>(std::nullopt, Format::webm, 320, 180)},
              {}},
             1);
    row->setDownloader(d);
    EXPECT_EQ(parts().details->stringValue(), "media.example – WebM – 320x180");
    auto p = parts();
    row->reloadConfiguration(nullptr);
    EXPECT_FALSE(p.spinner->isHidden());
    EXPECT_TRUE(p.spinner->isAnimating());
    // The button fades out while the spinner takes its place, so its hidden flag is not checked
    // yet.
    EXPECT_EQ(recordedAnimations(*p.start).back().name, "fadeOut");
    // The preparation ends on the main loop; the spinner going away is the sign that the row has
    // taken in the result.
    ASSERT_TRUE(platform::testing::runMainLoopUntil([&] { return p.spinner->isHidden(); }));
    EXPECT_FALSE(p.spinner->isAnimating());
    EXPECT_EQ(d->state(), State::prepared);
    // The reload does not stop at a prepared download, it also asks for the start. The status line
    // still shows the waiting text at this point.
    EXPECT_TRUE(d->isStartRequested());
    EXPECT_EQ(p.start->title(), "Start");
    EXPECT_EQ(p.status->stringValue(), "Waiting to start...");
    EXPECT_EQ(p.details->stringValue(), "media.example – MP4 – 640x360");
    // Lets the fade finish, so the button must be fully opaque and not merely visible.
    advance(1);
    EXPECT_FALSE(p.start->isHidden());
    EXPECT_EQ(p.start->alphaValue(), 1.0);

    // Re-bound before the reload is done, the row shows the other download and starts nothing.
    auto other = inState(State::paused, halfway);
    auto again = inState(State::prepared);
    row->setDownloader(again);
    row->reloadConfiguration(nullptr);
    // The row changes hands while the other download is still being reloaded, so the end of that
    // reload finds a row that no longer shows its download.
    row->setDownloader(other);
    ASSERT_TRUE(platform::testing::runMainLoopUntil([&] { return again->state() == State::prepared; }));
    // A start request that came late would fall into these 0.2 seconds. The condition is never
    // true, so the result of the wait is ignored.
    platform::testing::runMainLoopUntil([] { return false; }, 0.2);
    EXPECT_FALSE(again->isStartRequested());
    // A new row bound to the same download serves as the yardstick. Comparing the complete looks
    // catches a spinner, fade or text left over from the reload without naming each part.
    auto fresh = makeRow();
    fresh->setDownloader(other);
    advance(1);
    EXPECT_EQ(RowLook::of(*row), RowLook::of(*fresh));
}

} // namespace
