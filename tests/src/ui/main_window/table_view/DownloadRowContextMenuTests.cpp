// The row's context menu for every state, error and subject, with and without Option.
#include "RowTestSupport.h"

#include <AppKit/NSEvent.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSMenu.h>
#include <TavroCore/HTTPDirectDownloader.h>
#include <testing/ManualClock.h>
#include <testing/MenuLines.h>
#include <testing/RecordingOstrelConverter.h>
#include <testing/ScriptedPresenter.h>
#include <testing/SystemVersion.h>

#include <gtest/gtest.h>

#include <fstream>

namespace {

using State = QXDownloader::State;
using ErrorType = QXError::ErrorType;
using Lines = std::vector<std::string>;
using platform::testing::ScriptedPresenter;

// The menu's own items, without what their submenus hold.
Lines topLevel(const NSMenu& menu, bool optionHeld) {
    // Submenu lines are indented by two spaces in the listing. Searching backwards from position 0
    // can match only at the very start, so this is a prefix test: "Open With >" is kept, while an
    // indented line below it is dropped.
    Lines lines;
    for (const auto& line : platform::testing::menuLines(menu, optionHeld))
        if (line.rfind("  ", 0) != 0)
            lines.push_back(line);
    return lines;
}

// Fixture with a single row and no download. The clock and the presenter are installed before the
// row is made, and each test attaches its own download.
class RowContextMenuTest : public ::testing::Test {
protected:
    // Opens the menu through the row's own command and returns the one the presenter recorded. The
    // dismissal must be queued first, because the menu is shown during showMenu.
    std::shared_ptr<NSMenu> shownMenu() {
        presenter->dismissNextMenu();
        row->showMenu(nullptr);
        return presenter->shownMenus().back().menu;
    }

    std::string home = std::getenv("TAVRO_HOME");
    std::shared_ptr<platform::testing::ManualClock> clock = platform::testing::ManualClock::install();
    std::shared_ptr<ScriptedPresenter> presenter = ScriptedPresenter::install();
    std::shared_ptr<QXDownloadCollectionViewItem> row = makeRow();
};

// What a case wants the download to look like. The defaults describe a plain waiting download.
// Cases fill the fields by position, so reordering them or inserting one in the middle would
// silently change or break the table below.
struct Subject {
    State state = State::queuedForPreparation;
    std::optional<ErrorType> error = std::nullopt;
    bool live = false;
    bool direct = false;
    std::optional<std::string> referer = std::nullopt;
    bool preview = false;
    bool quickLook = false;
};

// The block that the cases share. The Option list for a differing referer is the exception: it
// spells the lines out, because there the copy item becomes "Copy Download URL".
const Lines common = {"<safari> Open URL in Browser", "<document.on.document> Copy URL", "---",
                      "<pencil> Rename..."};
// Starts with its own separator, so it can follow any other block directly.
const Lines saves = {"---", "<curlybraces> Save Metadata JSON..."};

// Joins the blocks in order and removes nothing. Doubled separators therefore stay in the expected
// lines, as in the plain list for a cancelled download.
Lines join(std::initializer_list<Lines> parts) {
    Lines all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

} // namespace

TEST_F(RowContextMenuTest, EachStateErrorAndSubjectGetsItsItems) {
    // Installed before any menu is built, so the presets each case sets decide whether "Send to
    // Ostrel" appears.
    auto converter = frameworks::testing::RecordingOstrelConverter::install();
    const Lines priority = {"<line.3.horizontal.decrease> Priority >"};
    // Ends with a separator, unlike the priority block. That is why the states without
    // postprocessing, such as waiting and preparing, add {"---"} by hand after the priority.
    const Lines postprocessing = {"<gearshape.2> Postprocessing [Use Settings] >", "---"};
    // Expected while waiting, preparing or prepared, and absent once the download is running,
    // paused or finished.
    const Lines destination = {"<folder> Select Destination Folder..."};
    // A finished file is what Quick Look plays.
    const Lines quickLook = {"---", "<eye> Quick Look"};
    const Lines finished = {"<app.grid> Open in External Application",
                            "Open With >",
                            "---",
                            "<folder.fill> Reveal in Finder",
                            "---",
                            "<xmark.circle> Remove",
                            "---"};
    // The last two fields have defaults, but the values are positional: a case that turns presets
    // on has to pass std::nullopt for the Option list first.
    struct Case {
        const char* name;
        Subject subject;
        Lines lines;
        std::optional<Lines> withOption = std::nullopt; // none: the same
        bool presets = false;
    };
    // Option matters in three of these cases. For a cancelled download it adds user-guided
    // extraction, for a reportable failure it replaces "Report..." with it, and for a differing
    // referer it changes what is copied. A cancelled direct file offers the extraction without
    // Option, so its two lists are equal.
    const std::vector<Case> cases{
        {"waiting", {}, join({priority, {"---"}, common, destination, saves})},
        {"preparing",
         {State::preparing},
         join({{"<stop> Stop"}, priority, {"---"}, common, destination, saves})},
        {"prepared",
         {State::prepared},
         join({{"<play> Start", "<xmark.circle> Remove"},
               priority,
               postprocessing,
               common,
               destination,
               saves})},
        {"prepared live",
         {State::prepared, std::nullopt, true},
         join({{"<play> Start", "<xmark.circle> Remove", "<hourglass> Set Start Date...",
                "<stopwatch> Set Stop Date...", "---"},
               priority,
               postprocessing,
               common,
               destination,
               saves})},
        {"paused",
         {State::paused},
         join({{"<play> Resume", "<stop> Stop"}, priority, postprocessing, common, saves})},
        {"downloading",
         {State::downloading},
         join({{"<pause> Pause", "<stop> Stop"}, priority, postprocessing, common, saves})},
        {"postprocessing",
         {State::postprocessing},
         join({{"<pause> Pause", "<stop> Stop"}, priority, {"---"}, common, saves})},
        {"recording live",
         {State::downloading, std::nullopt, true},
         join({{"<pause> Pause", "<stop> Stop", "<stopwatch> Set Stop Date...", "---"},
               priority,
               postprocessing,
               common,
               saves})},
        {"finished", {State::finished}, join({finished, common, saves, quickLook})},
        {"finished with presets",
         {State::finished},
         join({finished, common, {"Send to Ostrel >"}, saves, quickLook}),
         std::nullopt,
         true},
        {"cancelled",
         {State::finished, ErrorType::cancelled},
         join({{"<arrow.clockwise> Retry", "---", "---"}, common, saves, {"---", "<xmark.circle> Remove"}}),
         join({{"<arrow.clockwise> Retry", "<globe> Open in User-Guided Extraction", "---"},
               common,
               saves,
               {"---", "<xmark.circle> Remove"}})},
        {"failed, worth reporting",
         {State::finished, ErrorType(11)},
         join({{"<arrow.clockwise> Retry", "---", "<exclamationmark.triangle> Report...", "---"},
               common,
               saves,
               {"---", "<xmark.circle> Remove"}}),
         join({{"<arrow.clockwise> Retry", "---", "<globe> Open in User-Guided Extraction", "---"},
               common,
               saves,
               {"---", "<xmark.circle> Remove"}})},
        {"cancelled direct file",
         {State::finished, ErrorType::cancelled, false, true},
         join({{"<arrow.clockwise> Retry", "---", "<globe> Open in User-Guided Extraction", "---"},
               common,
               saves,
               {"---", "<xmark.circle> Remove"}})},
        {"referer equal to the link",
         {State::queuedForPreparation, std::nullopt, false, false, "https://media.example/clip.mp4"},
         join({priority, {"---"}, common, destination, saves})},
        {"another referer",
         {State::queuedForPreparation, std::nullopt, false, false, "https://page.example/watch"},
         join({priority, {"---"}, common, destination, saves}),
         join({priority,
               {"---"},
               {"<safari> Open URL in Browser", "<document.on.document> Copy Download URL", "---",
                "<pencil> Rename..."},
               destination,
               saves})},
        {"preview and Quick Look",
         {State::prepared, std::nullopt, false, false, std::nullopt, true, true},
         join({{"<play> Start", "<xmark.circle> Remove"},
               priority,
               postprocessing,
               common,
               destination,
               {"---", "<photo> Save Thumbnail Image...", "<curlybraces> Save Metadata JSON...", "---",
                "<eye> Quick Look"}})},
    };
    // One row serves all the cases in turn, so the test also shows that nothing from the previous
    // download's menu lingers after the next is attached.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for each case, also to an empty list, so that presets from one case do not carry
        // over into the next.
        converter->setPresets(c.presets
                                  ? std::vector<QXOstrelPreset>{{"p1", "Phone", QXOstrelPreset::videoKind}}
                                  : std::vector<QXOstrelPreset>{});
        const auto& s = c.subject;
        std::shared_ptr<QXDownloader> d;
        if (s.direct) {
            // A direct file needs the real downloader class, since RowDownloader cannot stand for
            // it. The state, error, live and quickLook fields of the case are not read on this
            // path.
            d = std::make_shared<HTTPDirectDownloader>(*URL::fromString("https://media.example/clip.mp4"),
                                                       QXDownloadQualities::empty());
            // The shared controller cancels the download, which brings it to its error by the
            // ordinary route. The assertion on the raw value stops the test if that gave a
            // different error, because the expected menu would then be meaningless.
            QXDownloadsController::shared()->cancelProcessing(d);
            ASSERT_EQ(d->error()->rawValue(), 13);
        } else {
            auto made = RowDownloader::make();
            if (s.live)
                made->makeLive();
            // Offers a single 640 by 360 MP4 with a URL, and no subtitles, which is enough for the
            // Quick Look item to be expected on a download that has not finished.
            if (s.quickLook)
                made->offer(
                    {{std::make_shared<QXVideoQuality>(URL::fromString("https://media.example/clip.mp4"),
                                                       QXVideoQuality::Format::mp4, 640, 360)},
                     {}},
                    0);
            // Only a successful finish gets a file on disk. Failed and cancelled downloads have
            // none, and their expected menus offer no item to open or reveal one.
            if (s.state == State::finished && !s.error) {
                auto file = home + "/clip.mp4";
                std::ofstream(file) << "video";
                made->setFile(file);
            }
            // Other states are passed through preparing first, and a finish then goes through
            // fail() or succeed() rather than a plain state change.
            made->setState(s.state == State::queuedForPreparation ? s.state : State::preparing);
            if (s.state == State::finished)
                s.error ? made->fail(*s.error) : made->succeed();
            else
                made->setState(s.state);
            d = made;
        }
        if (s.referer)
            d->setRefererURL(URL::fromString(*s.referer));
        // The address of a preview is enough here: no image is loaded, yet "Save Thumbnail
        // Image..." must be offered.
        if (s.preview) {
            auto metadata = d->metadata();
            metadata.previewImageURL = URL::fromString("https://media.example/poster.jpg");
            d->setMetadata(metadata);
        }
        // Attached last, after the state, referer and metadata are in place, so the menu is built
        // from the finished subject.
        row->setDownloader(d);
        auto menu = shownMenu();
        // Both lists are read from the same menu object, once without and once with Option held,
        // so the menu itself must contain the alternates and is not rebuilt for the key.
        EXPECT_EQ(topLevel(*menu, false), c.lines);
        EXPECT_EQ(topLevel(*menu, true), c.withOption.value_or(c.lines));
    }
}
