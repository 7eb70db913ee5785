// The row's quality pop-up, subtitles menu, postprocessing and priority sections, hover
// options and schedule commands, as menus a person reads and chooses from.
#include "RowTestSupport.h"

#include <AppKit/NSMenu.h>
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSSegmentedControl.h>
#include <SornelUI/SRScheduledTask.h>
#include <TavroCore/QXOstrelIntegration.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <testing/ManualClock.h>
#include <testing/MenuLines.h>
#include <testing/RecordingOstrelConverter.h>
#include <testing/ScriptedFileChooser.h>
#include <testing/ScriptedPresenter.h>

#include <gtest/gtest.h>

namespace {

using State = QXDownloader::State;
using Format = QXVideoQuality::Format;
using Option = QXDownloader::PostProcessingOption;
using Priority = QXDownloader::Priority;
using Lines = std::vector<std::string>;
using Kind = QXSubtitleFormat::Kind;
using Mode = QXPreferencesTavroCore::SubtitleDownloadMode;
using frameworks::testing::RecordingOstrelConverter;
using platform::testing::menuLines;
using platform::testing::ScriptedPresenter;

// A fresh object on every call, even for equal values, which lets the tests tell equality from
// identity. Audio formats pass zero for width and height, and a zero bitrate is left out of the
// menu text.
QXVideoQualityRef quality(Format format, int width, int height, int bitrate = 0, bool live = false) {
    return std::make_shared<QXVideoQuality>(std::nullopt, format, width, height, bitrate, live);
}

// The tracks share one address because the menu tests do not download them; title, weight and
// format are what matters. WebVTT comes from its own factory, the other kinds are built from the
// kind alone.
QXSubtitleQualityRef track(std::optional<std::string> title, int weight = 0, Kind kind = Kind::srt) {
    auto format = kind == Kind::webVTT ? QXSubtitleFormat::webVTT() : QXSubtitleFormat(kind);
    return std::make_shared<QXSubtitleQuality>(*URL::fromString("https://media.example/s.srt"), format, title,
                                               std::nullopt, weight);
}

// The tests set up the download first and then bind it to the row, through helpers that queue an
// answer with the presenter and click the real button. No engine runs, so a state changes only
// when a test sets it.
class RowMenusTest : public ::testing::Test {
protected:
    // The state is set before the row gets the download, so the row meets it ready-made and needs
    // no state event.
    void bind(State state = State::prepared) {
        d->setState(state);
        row->setDownloader(d);
    }
    // The subtitles menu as the subtitles button pops it up.
    Lines subtitlesMenu() {
        // The dismissal is queued before the click, which opens the menu; the menu is then read
        // from the presenter's record without anything having been chosen.
        presenter->dismissNextMenu();
        parts.subtitles->performClick();
        return menuLines(*presenter->shownMenus().back().menu);
    }
    // The path names one title per menu level, so {"Download Subtitles", "Web"} goes through the
    // submenu while {"Czech"} picks a top-level item.
    void chooseSubtitles(std::vector<std::string> path) {
        presenter->chooseInNextMenu(std::move(path));
        parts.subtitles->performClick();
    }

    // Members are built in this order: clock and presenter are installed before the row exists,
    // and the parts are read from a row that is already made.
    std::shared_ptr<platform::testing::ManualClock> clock = platform::testing::ManualClock::install();
    std::shared_ptr<ScriptedPresenter> presenter = ScriptedPresenter::install();
    std::shared_ptr<RowDownloader> d = RowDownloader::make();
    std::shared_ptr<QXDownloadCollectionViewItem> row = makeRow();
    RowParts parts{*row};
};

// Two qualities that compare equal are the crux. The check mark must follow the selected object,
// so a row comparing by value would mark the wrong line or both.
TEST_F(RowMenusTest, TheQualityPopUpListsDescendingMarksTheSelectedObjectAndSumsItUp) {
    auto webm = quality(Format::webm, 1280, 720);
    auto first = quality(Format::mp4, 1920, 1080, 4000);
    auto equal = quality(Format::mp4, 1920, 1080, 4000); // compares equal, another object
    auto m4a = quality(Format::m4a, 0, 0, 128);
    auto mp3 = quality(Format::mp3, 0, 0);
    auto live = quality(Format::hls, 1280, 720, 0, true);
    struct Case {
        const char* name;
        std::vector<QXVideoQualityRef> qualities;
        QXVideoQualityRef selected;
        State state;
        bool enabled;
        Lines lines; // the first line is the button's text
    };
    const Lines several = {"1080p  4000 kbit/s |MP4|", "1080p  4000 kbit/s |MP4|", "720p |WebM|",
                           "Audio  128 kbit/s |M4A|"};
    // Joins the button's text and the menu's entries, with the check mark put before one of them.
    // An index past the end marks none.
    auto with = [](Lines head, Lines rest, std::size_t marked) {
        if (marked < rest.size())
            rest[marked] = "✓ " + rest[marked];
        head.insert(head.end(), rest.begin(), rest.end());
        return head;
    };
    // The button is enabled in the prepared state alone: while preparing there is nothing to
    // choose, and once running or paused the choice is settled. With no selection its text is
    // empty, but the qualities are still listed.
    std::vector<Case> cases = {
        {"loading", {}, nullptr, State::preparing, false, {"Loading..."}},
        {"two equal, the second selected",
         {webm, first, equal, m4a},
         equal,
         State::prepared,
         true,
         with({"MP4 - 1920x1080"}, several, 0)},
        {"two equal, the first selected",
         {webm, first, equal, m4a},
         first,
         State::prepared,
         true,
         with({"MP4 - 1920x1080"}, several, 1)},
        {"audio with a bitrate",
         {m4a, webm},
         m4a,
         State::prepared,
         true,
         {"M4A - 128kbit", "720p |WebM|", "✓ Audio  128 kbit/s |M4A|"}},
        {"audio without one", {mp3}, mp3, State::prepared, true, {"MP3", "✓ Audio |MP3|"}},
        {"nothing selected",
         {webm, m4a},
         nullptr,
         State::prepared,
         true,
         {"", "720p |WebM|", "Audio  128 kbit/s |M4A|"}},
        {"live", {live}, live, State::prepared, true, {"HLS - 1280x720", "✓ Live  720p |HLS|"}},
        {"running", {webm}, webm, State::downloading, false, {"WebM - 1280x720", "✓ 720p |WebM|"}},
        {"paused", {webm}, webm, State::paused, false, {"WebM - 1280x720", "✓ 720p |WebM|"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Offer, selection and state are all in place before the reload, which is called directly
        // so that the check does not wait for the row to schedule it.
        d->offer({c.qualities, {}});
        d->setSelectedQuality(c.selected);
        bind(c.state);
        row->_reloadQualitiesPopUpButton();
        EXPECT_EQ(menuLines(*parts.qualities->menu()), c.lines);
        EXPECT_EQ(parts.qualities->shownTitle(), c.lines[0]);
        EXPECT_EQ(parts.qualities->isEnabled(), c.enabled);
    }
    // Item 0 carries the button's text, so item 1 is the first real entry. The menu is the one
    // left by the last case.
    EXPECT_EQ(parts.qualities->menu()->item(1)->attributedTitle()->runs()[0].attributes.font,
              NSFont::systemFont(11));
}

TEST_F(RowMenusTest, ChoosingAQualitySelectsThatObjectAndRetitlesAtOnceWhileTheButtonWaitsForItsReload) {
    auto first = quality(Format::mp4, 1920, 1080);
    auto equal = quality(Format::mp4, 1920, 1080);
    auto webm = quality(Format::webm, 640, 360);
    // Index 0 selects the WebM quality, the lowest, so that the later choice is a real change.
    d->offer({{webm, first, equal}, {}}, 0);
    bind();
    row->_reloadQualitiesPopUpButton();
    auto& menu = *parts.qualities->menu();
    // After the title item come "equal", "first" and "webm", so item 2 stands for "first".
    // Pointers are compared here, since the values would match for item 1 as well.
    EXPECT_EQ(menu.item(2)->representedObject(), std::const_pointer_cast<QXVideoQuality>(first));
    d->setCustomTitle("Clip");
    EXPECT_TRUE(menu.item(2)->performAction());
    EXPECT_EQ(d->selectedQuality(), first);
    // The row shows the new title straight after the choice, although the test has called no
    // reload.
    EXPECT_EQ(parts.title->stringValue(), "Clip");
    // The button still names the old quality. Its text and its check mark follow only with the
    // reload below.
    EXPECT_EQ(parts.qualities->shownTitle(), "WebM - 640x360");
    row->_reloadQualitiesPopUpButton();
    EXPECT_EQ(menuLines(menu), (Lines{"MP4 - 1920x1080", "1080p |MP4|", "✓ 1080p |MP4|", "360p |WebM|"}));
}

// Covers the menu's layout on both sides of the ten-track limit, then its sorting, and last what
// the check marks mean in the single-track and the label mode.
TEST_F(RowMenusTest, TheSubtitlesMenuPutsTheSaveItemLastUpToTenTracksAndSortsByWeightThenTitle) {
    d->setCustomTitle("Clip");
    d->offer({{}, {track("English", 0, Kind::webVTT)}});
    bind();
    EXPECT_EQ(subtitlesMenu(), (Lines{"✓ No Subtitles", "---", "English |WebVTT|", "---",
                                      "Download Subtitles >", "  English |WebVTT|"}));
    const auto& shown = presenter->shownMenus().back();
    EXPECT_EQ(shown.view, parts.subtitles);
    // The menu is placed at the button's left edge, at the full height of its frame.
    EXPECT_EQ(shown.location, (NSPoint{0, parts.subtitles->frame().height()}));
    EXPECT_EQ(shown.menu->font(), NSFont::systemFont(11));
    EXPECT_EQ(shown.menu->items().back()->submenu()->font(), NSFont::systemFont(11));

    // Ten and eleven are the two sides of the limit. Beyond ten tracks the save item moves to the
    // top, where it can be reached without scrolling past them.
    for (std::size_t count : {10u, 11u}) {
        std::vector<QXSubtitleQualityRef> tracks;
        for (std::size_t i = 0; i < count; ++i)
            tracks.push_back(track("T" + std::to_string(i)));
        d->offer({{}, tracks});
        auto lines = subtitlesMenu();
        // Each track appears twice, in the menu and in the save submenu, beside four fixed lines:
        // the save item, "No Subtitles" and two separators in the short menu. Ten tracks make 24
        // lines, eleven make 26.
        EXPECT_EQ(lines.size(), 4 + 2 * count);
        EXPECT_EQ(count == 11 ? lines.front() : lines[2 + count + 1], "Download Subtitles >") << count;
        EXPECT_EQ(count == 11 ? lines[count + 2] : lines.front(),
                  count == 11 ? "✓ No Subtitles" : "✓ No Subtitles");
    }

    // Weight first, then title; a track without title shows its format and sorts as "".
    auto english = track("English", 2), czech = track("Czech", 2), spanish = track("Spanish", 5);
    // Spanish leads with weight 5. The other three share weight 2 and go by title: the empty one,
    // Czech, English. The save submenu is not sorted and keeps the order offered.
    d->offer({{}, {english, czech, spanish, track(std::nullopt, 2, Kind::tt)}});
    EXPECT_EQ(subtitlesMenu(), (Lines{"✓ No Subtitles", "---", "Spanish |SRT|", "tt |TT|", "Czech |SRT|",
                                      "English |SRT|", "---", "Download Subtitles >", "  English |SRT|",
                                      "  Czech |SRT|", "  Spanish |SRT|", "  tt |TT|"}));

    // Single-track mode: a choice marks only that object; "No Subtitles" clears it.
    chooseSubtitles({"Czech"});
    EXPECT_EQ(d->selectedSubtitleQuality(), czech);
    EXPECT_EQ(subtitlesMenu()[4], "✓ Czech |SRT|");
    chooseSubtitles({"No Subtitles"});
    EXPECT_EQ(d->selectedSubtitleQuality(), nullptr);

    // Label mode: the marks are the tracks' automatic selection.
    QXPreferencesTavroCore::setSubtitleDownloadMode(Mode::multiple);
    // The label is written in capitals on purpose: matching a track's title ignores case.
    QXPreferencesTavroCore::setAutomaticSubtitleSelectionTitles({"ENGLISH"});
    auto labelled = subtitlesMenu();
    // Only the first six lines are compared, as the save section does not change with the mode.
    // "No Subtitles" loses its mark once a label matches a track.
    EXPECT_EQ((Lines(labelled.begin(), labelled.begin() + 6)),
              (Lines{"No Subtitles", "---", "Spanish |SRT|", "tt |TT|", "Czech |SRT|", "✓ English |SRT|"}));
}

TEST_F(RowMenusTest, SavingATrackProposesItsExtensionByTheKeepOriginalSetting) {
    auto chooser = platform::testing::ScriptedFileChooser::install();
    d->setCustomTitle("Clip");
    d->offer({{}, {track("Timed", 0, Kind::tt), track("Web", 0, Kind::webVTT)}});
    bind();
    struct Case {
        bool keepOriginal;
        const char* track;
        const char* proposed;
        std::vector<std::string> types;
    };
    // WebVTT is proposed as SubRip even with the original kept; the "tt" track keeps its own
    // extension, and the panel then gets no content type to restrict it.
    for (const auto& c :
         {Case{false, "Timed", "Clip.srt", {"application/x-subrip"}}, Case{true, "Timed", "Clip.tt", {}},
          Case{true, "Web", "Clip.srt", {"application/x-subrip"}}}) {
        QXPreferencesTavroCore::setKeepOriginalSubtitlesFormat(c.keepOriginal);
        // A cancelled panel is still recorded with its proposal, so the name can be checked
        // without saving or fetching anything.
        chooser->cancelNext();
        chooseSubtitles({"Download Subtitles", c.track});
        const auto& request = chooser->saveRequests().back();
        EXPECT_EQ(request.nameFieldStringValue, c.proposed);
        EXPECT_EQ(request.allowedContentTypes, c.types) << c.proposed;
    }
    // No scripted cancel is left over, so every round did open its panel.
    EXPECT_EQ(chooser->unusedChoices(), 0u);
    EXPECT_TRUE(presenter->shownAlerts().empty()); // a cancelled panel does nothing
}

// In label mode the menu edits a list of titles in the settings, not the download. Each case
// starts from its own list, makes one choice, answers the question if one is due, and compares the
// list left behind.
TEST_F(RowMenusTest, LabelModeChoicesEditTheLabelListAfterTheirQuestions) {
    const std::string clearOne = "Disabling this subtitle will also remove the label 'English'";
    const std::string enableAll = "Selecting this option will enable all subtitles";
    const std::string disableAll = "Selecting this option will disable all subtitles";
    struct Case {
        const char* name;
        Lines labels;
        const char* chosen;
        std::string question; // empty: none asked
        const char* answer;
        Lines buttons;
        Lines after;
    };
    // Clearing a track removes every spelling of its label, so three forms of "English" go and
    // "French" stays. Picking one appends its title without a question. "No Subtitles" works both
    // ways: when no track offered has its label listed, it asks to add them, else to remove them.
    // Adding skips the second "ENGLISH" and the untitled track; removing takes out "Unknown" too
    // but leaves "German", which no track here carries.
    std::vector<Case> cases = {
        {"clearing a track, continued",
         {"English", "english", "French", "ENGLISH"},
         "English",
         clearOne,
         "Continue",
         {"Continue", "Cancel"},
         {"French"}},
        {"clearing a track, cancelled",
         {"English", "French"},
         "English",
         clearOne,
         "Cancel",
         {"Continue", "Cancel"},
         {"English", "French"}},
        {"picking a track", {"French"}, "Czech", "", "", {}, {"French", "Czech"}},
        {"all, continued",
         {"German"},
         "No Subtitles",
         enableAll,
         "Continue",
         {"Continue", "Cancel"},
         {"German", "English", "Czech"}},
        {"all, cancelled",
         {"German"},
         "No Subtitles",
         enableAll,
         "Cancel",
         {"Continue", "Cancel"},
         {"German"}},
        {"none, removed",
         {"english", "Unknown", "German", "CZECH"},
         "No Subtitles",
         disableAll,
         "Remove",
         {"Cancel", "Remove"},
         {"German"}},
        {"none, cancelled",
         {"english", "German"},
         "No Subtitles",
         disableAll,
         "Cancel",
         {"Cancel", "Remove"},
         {"english", "German"}},
    };
    QXPreferencesTavroCore::setSubtitleDownloadMode(Mode::multiple);
    // Two tracks titled alike, and one without a title ("unknown" in the list).
    d->offer({{}, {track("English"), track("Czech"), track("ENGLISH"), track(std::nullopt)}});
    bind();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The list is written afresh for each case, so no case depends on the one before.
        QXPreferencesTavroCore::setAutomaticSubtitleSelectionTitles(c.labels);
        auto asked = presenter->shownAlerts().size();
        // An answer is queued only where a question is due; the count taken before then shows that
        // exactly one alert, or none, appeared.
        if (!c.question.empty())
            presenter->answerNextAlert(c.question, c.answer);
        chooseSubtitles({c.chosen});
        EXPECT_EQ(QXPreferencesTavroCore::automaticSubtitleSelectionTitles(), c.after);
        // Fatal on purpose: the lines below read the latest alert, which would belong to an
        // earlier case if the count were wrong.
        ASSERT_EQ(presenter->shownAlerts().size(), asked + (c.question.empty() ? 0 : 1));
        if (c.question.empty())
            continue;
        const auto& alert = presenter->shownAlerts().back();
        EXPECT_EQ(alert.buttonTitles(), c.buttons);
        // The first button listed is the default one. That is "Continue" for clearing one track or
        // adding labels, but "Cancel" when the choice would remove the labels.
        EXPECT_EQ(alert.alert.buttons[alert.alert.defaultButtonIndex()].title, c.buttons[0]);
        EXPECT_EQ(alert.alert.informativeText,
                  "You can manage automatically downloaded subtitles in Settings.");
    }
    EXPECT_EQ(d->selectedSubtitleQuality(), nullptr); // the label mode never touches the download
}

TEST_F(RowMenusTest, PriorityAndPostprocessingSectionsFollowTheStateAndTheConverter) {
    // Indented lines belong to the submenu above them, and a name in angle brackets is the item's
    // symbol.
    const Lines priority = {"<line.3.horizontal.decrease> Priority >", "  High", "  ✓ Normal", "  Low",
                            "  Start Manually"};
    const Lines postprocessing = {"<gearshape.2> Postprocessing [Use Settings] >",
                                  "  ✓ Use Settings",
                                  "  No Postprocessing",
                                  "  MP4",
                                  "  M4A",
                                  "  Send to Ostrel (disabled)",
                                  "  Custom"};
    auto both = priority;
    both.insert(both.end(), postprocessing.begin(), postprocessing.end());
    // Priority can be changed until the download is finished. Postprocessing is missing while the
    // download is being prepared or queued for it, and again once postprocessing has begun.
    std::vector<std::pair<State, Lines>> cases = {
        {State::preparing, priority}, {State::prepared, both},    {State::queuedForPreparation, priority},
        {State::paused, both},        {State::downloading, both}, {State::postprocessing, priority},
        {State::finished, {}},
    };
    for (const auto& [state, expected] : cases) {
        bind(state);
        // A new menu for every state, because both methods append to the menu they are given.
        NSMenu menu;
        bool addedPriority = row->_addPriorityMenuItem(menu);
        bool addedPostprocessing = row->_addPostprocessingMenuItem(menu, 13.0);
        EXPECT_EQ(menuLines(menu), expected) << static_cast<int>(state);
        EXPECT_EQ(addedPriority, state != State::finished);
        // Priority alone takes five lines, both sections twelve and a finished download none, so
        // only a list longer than five includes postprocessing.
        EXPECT_EQ(addedPostprocessing, expected.size() > priority.size());
        if (addedPostprocessing) {
            EXPECT_EQ(menu.items().back()->submenu()->font(), NSFont::systemFont(13));
        }
    }

    // A priority chosen is written to the download, and the row holds nothing alive.
    NSMenu menu;
    // Bound again, because the loop ended with a finished download, which would get no priority
    // item.
    bind(State::prepared);
    row->_addPriorityMenuItem(menu);
    EXPECT_TRUE(menu.item(0)->submenu()->item(0)->performAction());
    EXPECT_EQ(d->priority(), Priority::high);

    // The converter with presets enables its option and brings the preset item.
    auto converter = RecordingOstrelConverter::install();
    // One preset for audio and one for video; both are expected in the preset menu.
    converter->setPresets(
        {{"a1", "Podcast", QXOstrelPreset::audioKind}, {"v1", "TV", QXOstrelPreset::videoKind}});
    d->setPostprocessingOption(Option::ostrel);
    NSMenu withPresets;
    // Without a size the submenu keeps no font of its own, in contrast to the 13 points passed
    // above.
    row->_addPostprocessingMenuItem(withPresets, std::nullopt);
    EXPECT_EQ(
        menuLines(withPresets),
        (Lines{"<gearshape.2> Postprocessing [Send to Ostrel] >", "  Use Settings", "  No Postprocessing",
               "  MP4", "  M4A", "  ✓ Send to Ostrel", "  Custom", "Preset [None] >", "  Podcast", "  TV"}));
    EXPECT_FALSE(withPresets.item(0)->submenu()->font());
    // Item 1 of the menu is the preset item, and item 1 of its submenu is "TV". Choosing it stores
    // the preset on the download.
    EXPECT_TRUE(withPresets.item(1)->submenu()->item(1)->performAction());
    EXPECT_EQ(d->ostrelPreset()->name, "TV");

    // Option 0 under the converter setting brings it too; the converter without presets is disabled.
    converter->setPresets({});
    d->setPostprocessingOption(Option::followPreference);
    // The download now only follows the settings, so it is the setting that brings the preset
    // item.
    QXPreferencesTavroCore::setPostprocessingPreference(QXPostprocessingPreference::ostrel);
    NSMenu following;
    row->_addPostprocessingMenuItem(following, std::nullopt);
    // The preset chosen earlier still stands in the title although the converter no longer offers
    // any, and the submenu has no lines after it.
    EXPECT_EQ(menuLines(following).back(), "Preset [TV] >");
    EXPECT_EQ(menuLines(following)[5], "  Send to Ostrel (disabled)");
    EXPECT_EQ(following.item(0)->submenu()->item(4)->target(), nullptr);
}

TEST_F(RowMenusTest, ChangingThePostprocessingTakesAMenuItemOrASegmentAndPicksTheBestAudioWhenPrepared) {
    auto video = quality(Format::mp4, 1920, 1080);
    auto small = quality(Format::mp3, 0, 0, 128);
    auto large = quality(Format::m4a, 0, 0, 256);
    // Index 1 selects the video, so a switch to audio is visible as a changed quality.
    d->offer({{small, video, large}, {}}, 1);
    bind(State::paused);
    auto segments = std::make_shared<NSSegmentedControl>();
    // Six segments stand for the option values 0 to 5; segment 3 is the audio option, just as tag
    // 3 is on the menu item below.
    segments->setSegmentCount(6);
    segments->setSelectedSegment(3);
    row->changePostprocessingOption(segments);
    EXPECT_EQ(d->postprocessingOption(), Option::audio);
    EXPECT_EQ(d->selectedQuality(), video); // not prepared: the quality stays

    // Only a prepared download can still change its quality. Of the two audio qualities the one at
    // 256 wins over the one at 128, wherever it stands in the list.
    d->setState(State::prepared);
    auto item = std::make_shared<NSMenuItem>("Audio");
    item->setTag(3);
    row->changePostprocessingOption(item);
    EXPECT_EQ(d->selectedQuality(), large);

    // Raw values outside 0...5 and other senders change nothing.
    item->setTag(6);
    row->changePostprocessingOption(item);
    // Called with a control that is neither a menu item nor a segmented control, and then with
    // null. The option set before has to survive both.
    row->changePostprocessingOption(std::make_shared<NSTextField>());
    row->changePostprocessingOption(nullptr);
    EXPECT_EQ(d->postprocessingOption(), Option::audio);
}

// The pop-up's first item tells what will really happen. An option set on the download names
// itself; one that follows the settings shows the setting's name instead.
TEST_F(RowMenusTest, TheHoverPopUpsFirstItemNamesTheOptionOrTheSettingItFollows) {
    struct Case {
        Option option;
        QXPostprocessingPreference setting;
        QXAudioFormatPreference audio;
        const char* first;
    };
    using P = QXPostprocessingPreference;
    using A = QXAudioFormatPreference;
    // For audio the name comes from the preferred format: "M4A", "MP3", or plain "Audio" when the
    // original format is kept.
    std::vector<Case> cases = {
        {Option::followPreference, P::none, A::m4a, "No Postprocessing"},
        {Option::followPreference, P::mp4, A::m4a, "MP4"},
        {Option::followPreference, P::audio, A::mp3, "MP3"},
        {Option::followPreference, P::audio, A::original, "Audio"},
        {Option::followPreference, P::ostrel, A::m4a, "Send to Ostrel"},
        {Option::followPreference, P::customScript, A::m4a, "Custom"},
        {Option::none, P::mp4, A::m4a, "No Postprocessing"},
        {Option::mp4, P::none, A::m4a, "MP4"},
        {Option::audio, P::none, A::m4a, "M4A"},
        {Option::ostrel, P::none, A::m4a, "Send to Ostrel"},
        {Option::customScript, P::none, A::m4a, "Custom"},
    };
    d->offer({{quality(Format::mp4, 640, 360)}, {}}, 0);
    bind();
    for (const auto& c : cases) {
        // Settings and option are written before the pointer enters, since entering is what
        // refreshes the pop-up. No exit is needed between the rounds.
        QXPreferencesTavroCore::setPostprocessingPreference(c.setting);
        QXPreferencesTavroCore::setAudioFormatPreference(c.audio);
        d->setPostprocessingOption(c.option);
        row->mouseEntered(NSEvent{});
        auto lines = menuLines(*parts.postprocessing->menu());
        EXPECT_EQ(parts.postprocessing->shownTitle(), c.first) << static_cast<int>(c.option);
        // Seven lines are the title and six options. Two more come whenever the converter is in
        // effect, whether by the download's own option or through the setting.
        bool preset =
            c.option == Option::ostrel || (c.setting == P::ostrel && c.option == Option::followPreference);
        EXPECT_EQ(lines.size(), preset ? 9u : 7u) << static_cast<int>(c.option);
        // The check mark shows the download's own option, so it is absent when the converter
        // applies only through the setting.
        EXPECT_EQ(lines[5],
                  c.option == Option::ostrel ? "✓ Send to Ostrel (disabled)" : "Send to Ostrel (disabled)");
    }
    // While the pointer is inside, the strip of options takes the place of the status text.
    EXPECT_FALSE(parts.strip->isHidden());
    EXPECT_TRUE(parts.status->isHidden());
    EXPECT_EQ(parts.qualities->shownTitle(), "MP4 - 640x360");

    // Choosing in the pop-up changes the download's option.
    row->mouseExited(NSEvent{});
    // The menu is still usable after the pointer has left. Item 3 is "MP4", behind the title, "Use
    // Settings" and "No Postprocessing".
    EXPECT_TRUE(parts.postprocessing->menu()->item(3)->performAction());
    EXPECT_EQ(d->postprocessingOption(), Option::mp4);

    // Finished or failed rows show no hover options; a finish puts them away.
    row->mouseEntered(NSEvent{});
    d->succeed();
    // The finish is passed to the row by hand. It has to hide the strip even though the pointer is
    // still inside.
    row->downloaderDidFinish(d);
    EXPECT_TRUE(parts.strip->isHidden());
    EXPECT_FALSE(parts.status->isHidden());
    row->mouseEntered(NSEvent{});
    EXPECT_TRUE(parts.strip->isHidden());
    // A second download takes over the same row, so the check also covers a row that is used
    // again.
    auto failing = RowDownloader::make();
    failing->setState(State::downloading);
    failing->fail(QXError::ErrorType::network);
    row->setDownloader(failing);
    row->mouseExited(NSEvent{});
    row->mouseEntered(NSEvent{});
    EXPECT_TRUE(parts.strip->isHidden());
}

// The questions are answered by script, so each command returns with its date already applied or
// refused.
TEST_F(RowMenusTest, SchedulingAStartAndAStopGoesThroughTheirQuestions) {
    // The download has to be live before it is bound, as the stop date concerns a live recording.
    d->makeLive();
    bind();
    // The manual clock stands still during this test, so dates can be compared exactly, such as
    // now + 600 for the start.
    const auto now = Date::now();
    presenter->answerNextAlert("Select date when to start:", "OK", now + 600);
    row->_setStartDate();
    ASSERT_TRUE(d->delayedStartTask());
    EXPECT_EQ(d->delayedStartTask()->fireDate(), now + 600);
    EXPECT_EQ(d->priority(), Priority::manual);
    EXPECT_EQ(parts.status->stringValue(), "Scheduled to start");
    d->delayedStartTask()->cancel();
    EXPECT_EQ(d->priority(), Priority::normal);
    EXPECT_FALSE(d->delayedStartTask());

    // A cancelled question must leave no trace: no task and the priority as it was.
    presenter->answerNextAlert("Select date when to start:", "Cancel");
    row->_setStartDate();
    EXPECT_FALSE(d->delayedStartTask());
    EXPECT_EQ(d->priority(), Priority::normal);

    presenter->answerNextAlert("stop live stream recording", "Cancel");
    row->_setStopDate();
    EXPECT_FALSE(d->automaticStopDate());
    // The picker opens 1800 seconds ahead, half an hour, even though the answer is "Cancel".
    EXPECT_EQ(presenter->shownAlerts().back().shownDate, now + 1800);
    EXPECT_EQ(presenter->shownAlerts().back().buttonTitles(), (Lines{"OK", "Cancel"}));
    presenter->answerNextAlert("stop live stream recording", "OK", now + 3600);
    row->_setStopDate();
    // The date chosen replaces the one proposed: 3600 seconds ahead, not 1800.
    EXPECT_EQ(d->automaticStopDate(), now + 3600);
}

} // namespace

namespace {

// The title comes from a web page and may hold anything, while the result must be one file name
// that stays inside the chosen folder and ends in the extension asked for.
TEST(RowProposedFileName, APagesTitleBecomesOneSafeNameKeepingItsExtension) {
    auto row = makeRow();
    auto d = RowDownloader::make("https://media.example/videos/clip.mp4");
    row->setDownloader(d);
    struct Case {
        std::optional<std::string> title;
        std::string expected;
    };
    // Slashes become hyphens and leading dots are dropped, so nothing is left of ".." and
    // "download" takes its place, as it does for control characters alone. Of 300 letters 251
    // remain: with the four characters of ".srt" that makes 255, the longest name common file
    // systems take. The extension is added after the cut and so survives it.
    std::vector<Case> cases = {
        {"Clip: 1", "Clip: 1.srt"},     {"../../.x/Clip: 1", "-..-.x-Clip: 1.srt"},
        {std::nullopt, "clip.mp4.srt"}, // the display name stands in
        {"..", "download.srt"},         // which is the title itself here
        {"\x01\x1f", "download.srt"},   {std::string(300, 'a'), std::string(251, 'a') + ".srt"},
    };
    for (const auto& c : cases) {
        // Works on a copy and changes only the title, so the rest of the metadata stays the same
        // in every case.
        auto metadata = d->metadata();
        metadata.title = c.title;
        d->setMetadata(metadata);
        EXPECT_EQ(row->_proposedFileName("srt"), c.expected) << c.title.value_or("(none)");
    }
}

} // namespace
