// The row's commands as a person gives them: what reaches the desktop, the pasteboard,
// the panels and the download.
#include "RowTestSupport.h"

#include "openwith/OpenWithFixture.h"

#include "QXAppDelegate.h"

#include <AppKit/NSEvent.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSPasteboard.h>
#include <Foundation/JSON.h>
#include <Foundation/Paths.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <testing/MainLoopWait.h>
#include <testing/ManualClock.h>
#include <testing/RecordingWorkspace.h>
#include <testing/ScriptedFileChooser.h>
#include <testing/ScriptedPresenter.h>
#include <testing/SystemVersion.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

namespace {

using State = QXDownloader::State;
using platform::testing::RecordingWorkspace;
using platform::testing::ScriptedFileChooser;
using platform::testing::ScriptedPresenter;

// Reads the whole file through the stream buffer, so whitespace and line breaks are kept. A file
// that cannot be opened gives an empty string rather than an error.
std::string contents(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class RowCommandsTest : public ::testing::Test {
protected:
    // Also checks that the script was used up. An answer or a chosen path that a test queued and
    // the row did not ask for fails the test here, so queueing one doubles as an assertion that
    // the alert or panel was opened.
    void TearDown() override {
        // Only the installed pointer is cleared. The fixture's own shared pointer keeps the
        // chooser alive, so its leftover choices can still be counted below.
        platform::setFileChooser(nullptr);
        EXPECT_TRUE(presenter->unusedAnswers().empty());
        EXPECT_EQ(chooser->unusedChoices(), 0u);
    }

    // Brings the current d into the wanted state, titles it and only then hands it to the row, so
    // the row is attached to a download that is already complete. It works on whatever d holds: a
    // test that assigns a new download to d before calling it gets that one bound.
    std::shared_ptr<RowDownloader> bound(State state, const std::string& title = "Clip") {
        // States other than queuedForPreparation are reached by way of preparing. This also lets
        // one download be bound repeatedly, since each call starts it over from there.
        d->setState(state == State::queuedForPreparation ? state : State::preparing);
        // A finished download goes through succeed() instead of a bare state change.
        if (state == State::finished)
            d->succeed();
        else
            d->setState(state);
        // Metadata is copied, changed and set back, so fields a test filled in earlier, such as a
        // preview image, survive the new title.
        auto metadata = d->metadata();
        metadata.title = title;
        d->setMetadata(metadata);
        row->setDownloader(d);
        return d;
    }
    // A finished download of a file in the test's folder.
    std::string finishedFile(const std::string& name, mode_t mode = 0644) {
        auto path = home + "/" + name;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its mode is changed and the download refers to it.
        std::ofstream(path) << "video";
        ::chmod(path.c_str(), mode);
        // The file is set before bound() calls succeed(), so the download already has it when it
        // finishes. The title stays bound()'s default "Clip", whatever the file is called.
        d->setFile(path);
        bound(State::finished);
        return path;
    }
    // Stands in for the menu item that sends a command. The alternate flag is what a command can
    // read to tell the Option variant from the plain one.
    std::shared_ptr<NSMenuItem> item(bool alternate = false) {
        auto made = std::make_shared<NSMenuItem>("");
        made->setAlternate(alternate);
        return made;
    }

    // TAVRO_HOME has to be set in the environment, because a std::string cannot be built from the
    // null pointer getenv returns for an unset variable.
    std::string home = std::getenv("TAVRO_HOME");
    OpenWithFixture desktop{home + "/desktop"};
    std::shared_ptr<platform::testing::ManualClock> clock = platform::testing::ManualClock::install();
    std::shared_ptr<ScriptedPresenter> presenter = ScriptedPresenter::install();
    std::shared_ptr<ScriptedFileChooser> chooser = ScriptedFileChooser::install();
    std::shared_ptr<RecordingWorkspace> workspace = RecordingWorkspace::install();
    std::shared_ptr<RowDownloader> d = RowDownloader::make("https://media.example/v/clip.mp4");
    std::shared_ptr<QXDownloadCollectionViewItem> row = makeRow();
};

// Every metadata write the engine reports for a download, as (title supplied, renamed, title).
class MetadataWrites final : public QXDownloaderProgressObserver {
public:
    void downloaderDidBegin(const std::shared_ptr<QXDownloader>&) override {}
    void downloaderDidFinish(const std::shared_ptr<QXDownloader>&) override {}
    void downloaderDidUpdateMetadata(const std::shared_ptr<QXDownloader>&,
                                     const QXDownloader::Metadata& metadata) override {
        // A missing title is recorded as "-", which keeps it distinct from a title that is present
        // but empty.
        writes.emplace_back(metadata.hasCustomTitle, metadata.isRenamedByUser, metadata.title.value_or("-"));
    }
    void downloaderDidUpdateProgress(const std::shared_ptr<QXDownloader>&,
                                     const QXDownloader::Progress&) override {}
    void downloaderDidUpdateState(const std::shared_ptr<QXDownloader>&, QXDownloader::State) override {}
    std::vector<std::tuple<bool, bool, std::string>> writes;
};

} // namespace

// The row here is never given a download. Nothing is scripted either, so the checks at the end
// rest on empty records of alerts, menus, panels and desktop calls.
TEST_F(RowCommandsTest, WithNoDownloadEveryCommandReturnsAtOnce) {
    auto sender = item();
    using Item = QXDownloadCollectionViewItem;
    // The loop variable is deduced from the braced list, so its entries must share one signature.
    // Commands that take a sender are listed here, those without arguments in the second loop.
    for (auto command :
         {&Item::showMenu, &Item::_openWithApplication, &Item::copySelectedLink, &Item::openInOstrel,
          &Item::revealDownloadInFinder, &Item::quickLook, &Item::reportFailedDownload,
          &Item::openInExternalApplication, &Item::openInUserGuidedExtraction,
          &Item::openSelectedLinkInBrowser, &Item::renameDownload, &Item::selectDestination,
          &Item::saveThumbnail, &Item::saveMetadata, &Item::downloadSubtitles, &Item::reloadConfiguration})
        ((*row).*command)(sender);
    for (auto command : {&Item::_startDownload, &Item::_pauseDownload, &Item::_resumeDownload,
                         &Item::_stopDownload, &Item::_removeDownload})
        ((*row).*command)();
    row->rightMouseDown(NSEvent::mouseEvent(NSEvent::EventType::rightMouseDown, {10, 10}));
    // Called directly, as though a rename prompt had been answered when the row has no download to
    // rename.
    row->_renameCompletion("New");
    EXPECT_TRUE(presenter->shownAlerts().empty());
    EXPECT_TRUE(presenter->shownMenus().empty());
    EXPECT_TRUE(chooser->requests().empty() && chooser->saveRequests().empty());
    EXPECT_TRUE(workspace->openedURLs().empty() && workspace->revealedPaths().empty());
}

// The menu's origin is given in the options button's own coordinates: y is the button's height,
// and x depends on the system version, -14 on 26.0 and 0 on 15.4. The click itself is at (200,
// 50), so the test also shows that the menu does not follow the pointer.
TEST_F(RowCommandsTest, ARightClickShowsTheMenuBelowTheOptionsButton) {
    bound(State::queuedForPreparation);
    RowParts parts(*row);
    for (auto [version, x] : {std::pair{OperatingSystemVersion{26, 0, 0}, -14.0},
                              std::pair{OperatingSystemVersion{15, 4, 0}, 0.0}}) {
        platform::testing::SystemVersion::install(version);
        // The answer has to be queued before the click, since the menu is shown while the click is
        // being handled.
        presenter->dismissNextMenu();
        row->rightMouseDown(NSEvent::mouseEvent(NSEvent::EventType::rightMouseDown, {200, 50}));
        const auto& shown = presenter->shownMenus().back();
        EXPECT_EQ(shown.view, parts.options);
        EXPECT_EQ(shown.location, (NSPoint{x, parts.options->frame().height()}));
        EXPECT_FALSE(shown.positioningItem);
    }
}

// Three commands act on one ordinary file and each must leave exactly one trace in the workspace:
// a revealed path, an opened URL, and a launch naming the application's desktop entry together
// with the file.
TEST_F(RowCommandsTest, TheFileIsRevealedOpenedOrOpenedWithButAProgramIsOnlyShown) {
    // The space and the colon in the name make the later comparisons cover the conversion between
    // path and file URL as well.
    auto clip = finishedFile("Clip: 1.mp4");
    desktop.application("player", "Player", "video/mp4;");
    auto entry = URL::fileURL(desktop.root + "/data/applications/player.desktop");

    row->revealDownloadInFinder(nullptr);
    row->openInExternalApplication(nullptr);
    // The choice is a path through the menu: the submenu's title first, then the item inside it.
    presenter->chooseInNextMenu({"Open With", "Player"});
    row->showMenu(nullptr);
    EXPECT_EQ(workspace->revealedPaths(), std::vector<std::string>{clip});
    EXPECT_EQ(workspace->openedURLs(), std::vector<URL>{URL::fileURL(clip)});
    ASSERT_EQ(workspace->launches().size(), 1u);
    EXPECT_EQ(workspace->launches()[0].application, entry);
    EXPECT_EQ(workspace->launches()[0].files, std::vector<URL>{URL::fileURL(clip)});

    // Mode 0755 sets the executable bits. Opening such a file must fall back to revealing it, so
    // the count of opened URLs stays at the 1 left by the clip and the last revealed path becomes
    // this program.
    auto program = finishedFile("setup.run", 0755);
    row->openInExternalApplication(nullptr);
    EXPECT_EQ(workspace->openedURLs().size(), 1u);
    EXPECT_EQ(workspace->revealedPaths().back(), program);
    EXPECT_TRUE(workspace->allOnMainThread());
}

TEST_F(RowCommandsTest, CopyingPutsThePageOrTheDownloadLinkAsURLAndText) {
    struct Case {
        std::optional<std::string> referer;
        bool alternate;
        std::string copied;
    };
    const std::string link = "https://media.example/v/clip.mp4", page = "https://page.example/watch?v=1";
    // In order: a referer is copied by the plain command, the alternate command copies the
    // download link instead, and without a referer, or with one equal to the link, the plain
    // command copies the link too.
    for (const auto& c : std::vector<Case>{
             {page, false, page}, {page, true, link}, {std::nullopt, false, link}, {link, false, link}}) {
        d->setRefererURL(c.referer ? URL::fromString(*c.referer) : std::nullopt);
        bound(State::prepared);
        row->copySelectedLink(item(c.alternate));
        const auto& pasteboard = NSPasteboard::general();
        // Both pasteboard types must carry the same string, so an application that pastes text
        // gets what one that reads URLs gets.
        EXPECT_EQ(pasteboard->string(NSPasteboard::PasteboardType::URL), c.copied);
        EXPECT_EQ(pasteboard->string(NSPasteboard::PasteboardType::string), c.copied);
    }
}

TEST_F(RowCommandsTest, RenamingAsksOnTheVisibleMainWindowElseModally) {
    auto delegate = QXAppDelegate::make();
    delegate->awakeFromNib();
    // The window is handed to the delegate but not ordered front yet, which is what makes the
    // first two prompts modal.
    auto window = std::make_shared<NSWindow>();
    delegate->setWindow(window);
    bound(State::prepared, "Old");

    // Modal while the main window is hidden; Cancel changes nothing.
    presenter->answerNextAlert("Enter new name:", "Cancel", "Ignored");
    row->renameDownload(nullptr);
    EXPECT_EQ(d->metadata().title, "Old");
    EXPECT_FALSE(presenter->shownAlerts().back().isSheet());
    EXPECT_EQ(presenter->shownAlerts().back().shownText, "Old");

    // The four writes, each seen by the engine's observers, in order.
    d->setPriority(QXDownloader::Priority::manual);
    QXDownloadsController::shared()->addDownloaders({d});
    d->setCustomTitle("Old");
    // Time is advanced before the observer is added, so that changes made while setting the
    // download up are not counted among the recorded writes.
    platform::testing::advance(0.1);
    auto writes = std::make_shared<MetadataWrites>();
    QXProgressManager::shared()->addDownloaderProgressObserver(writes, d);
    presenter->answerNextAlert("Enter new name:", "Rename", "New");
    row->renameDownload(nullptr);
    platform::testing::advance(0.1);
    using Write = std::tuple<bool, bool, std::string>;
    // From one tuple to the next a single field changes: first the renamed flag, then the title,
    // and last the flag for a supplied title. Merging or reordering the writes would be visible to
    // observers and fails here.
    EXPECT_EQ(writes->writes,
              (std::vector<Write>{
                  {false, false, "Old"}, {false, true, "Old"}, {false, true, "New"}, {true, true, "New"}}));

    // A sheet answered after the row was reused renames the download it asked about.
    window->makeKeyAndOrderFront();
    // An empty name is a valid answer. It must be stored as an empty title with both flags set,
    // not treated as a cancel.
    presenter->answerNextAlert("Enter new name:", "Rename", "");
    row->renameDownload(nullptr);
    // The row is given another download before the clock moves on, while the sheet's answer is
    // still outstanding. A completion that looked up the row's current download would rename this
    // one, whose title must stay unset.
    auto other = RowDownloader::make("https://media.example/other.mp4");
    row->setDownloader(other);
    platform::testing::advance(0.1);
    EXPECT_FALSE(other->metadata().title);
    EXPECT_TRUE(presenter->shownAlerts().back().isSheet());
    EXPECT_EQ(presenter->shownAlerts().back().buttonTitles(), (std::vector<std::string>{"Rename", "Cancel"}));
    auto metadata = d->metadata();
    EXPECT_EQ(metadata.title, "");
    EXPECT_TRUE(metadata.hasCustomTitle);
    EXPECT_TRUE(metadata.isRenamedByUser);
}

// The panel is opened in all four states, because TearDown would otherwise find an unused choice.
// What differs is the result: the folder is kept for a waiting or prepared download and dropped
// for a paused or finished one.
TEST_F(RowCommandsTest, ADestinationIsTakenOnlyBeforeTheDownloadStarts) {
    auto folder = URL::fileURL(home, true);
    for (auto [state, taken] :
         {std::pair{State::queuedForPreparation, true}, std::pair{State::prepared, true},
          std::pair{State::paused, false}, std::pair{State::finished, false}}) {
        // A fresh download for each state, so a folder accepted in an earlier round cannot be
        // mistaken for one taken now.
        d = RowDownloader::make();
        bound(state);
        chooser->chooseNext({folder});
        row->selectDestination(item());
        EXPECT_EQ(d->customDestinationFolderURL().has_value(), taken) << static_cast<int>(state);
        const auto& request = chooser->requests().back();
        EXPECT_TRUE(request.canChooseDirectories && !request.canChooseFiles);
    }
}

TEST_F(RowCommandsTest, TheThumbnailIsSavedUnderOneSafeNameAndAFailureIsShown) {
    auto metadata = d->metadata();
    auto pixels = std::make_shared<NSImageBitmap>();
    pixels->width = pixels->height = 2;
    // 2 by 2 pixels at four bytes each make 16 bytes.
    pixels->rgba.assign(16, 0x80);
    metadata.previewImage = std::make_shared<NSImage>(pixels);
    d->setMetadata(metadata);
    // The title tries to climb out of the folder, to hide the file behind a leading dot and to add
    // a subfolder. The proposed name must have no slash, must not begin with a dot and must end in
    // .jpg.
    bound(State::prepared, "../../.x/Clip: 1");

    std::filesystem::create_directories(platform::Paths::downloadsDirectory());
    chooser->acceptProposalNext();
    row->saveThumbnail(item());
    const auto& request = chooser->saveRequests().back();
    EXPECT_EQ(request.allowedContentTypes, std::vector<std::string>{"public.jpeg"});
    EXPECT_EQ(request.nameFieldStringValue.find('/'), std::string::npos);
    EXPECT_NE(request.nameFieldStringValue.front(), '.');
    EXPECT_TRUE(request.nameFieldStringValue.ends_with(".jpg"));
    // The test accepted the proposal without naming a path, so the place to look for the file is
    // taken from the request itself.
    auto saved = request.proposedURL()->path();
    // "Done" is shown once the engine has written the file, never before.
    ASSERT_TRUE(
        platform::testing::runMainLoopUntil([&] { return !presenter->shownNotifications().empty(); }));
    EXPECT_TRUE(std::filesystem::exists(saved));
    auto notices = presenter->shownNotifications();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].title, "Done");
    EXPECT_EQ(notices[0].identifier.size(), 36u);

    // A folder that cannot be written (a file stands in its place): the engine's error is
    // shown, on the main thread.
    std::ofstream(home + "/notes") << "text";
    presenter->answerNextAlert("", "OK");
    // The panel accepts this path, so the failure arises only when the image is written, and the
    // test has to wait on the main loop for the alert.
    chooser->saveNext(URL::fileURL(home + "/notes/thumb.jpg"));
    row->saveThumbnail(item());
    EXPECT_TRUE(platform::testing::runMainLoopUntil([&] { return !presenter->shownAlerts().empty(); }));
    EXPECT_EQ(presenter->shownNotifications().size(), 1u); // no "Done" for the failure
}

TEST_F(RowCommandsTest, MetadataIsSavedAsJSONStartingBesideTheFile) {
    auto clip = finishedFile("clip.mp4");
    auto destination = home + "/meta.json";
    chooser->saveNext(URL::fileURL(destination));
    row->saveMetadata(item());
    const auto& request = chooser->saveRequests().back();
    EXPECT_EQ(request.directoryURL->path(), home);
    // The name comes from the title "Clip", not from the file clip.mp4, while the starting folder
    // comes from the file.
    EXPECT_EQ(request.nameFieldStringValue, "Clip.json");
    EXPECT_EQ(request.allowedContentTypes, std::vector<std::string>{"public.json"});
    // The file is read straight after the command, without running the main loop, so the write
    // must be complete when saveMetadata returns. Comparing parsed JSON leaves the layout of the
    // text free.
    EXPECT_EQ(JSON::parse(contents(destination)), d->metadata().dictionaryRepresentation());

    presenter->answerNextAlert("", "OK");
    // The folder "missing" does not exist, so the write fails and exactly one alert must be up by
    // the time the command returns.
    chooser->saveNext(URL::fileURL(home + "/missing/meta.json"));
    row->saveMetadata(item());
    EXPECT_EQ(presenter->shownAlerts().size(), 1u);
}

TEST_F(RowCommandsTest, SubtitlesAreSavedInTheFormatTheSettingKeeps) {
    struct Case {
        bool keepsFormat;
        std::optional<QXSubtitleFormat::Kind> selected;
        std::string name;
        std::vector<std::string> types;
    };
    using Kind = QXSubtitleFormat::Kind;
    // With the setting off, a TTML track is proposed as .srt. With it on, the track's own
    // extension is used, and with no track selected the name falls back to .srt but no content
    // type is given.
    const std::vector<Case> cases{{false, Kind::ttml, "Clip.srt", {"application/x-subrip"}},
                                  {true, Kind::ttml, "Clip.ttml", {}}, // the MIME database knows no such type
                                  {true, Kind::ass, "Clip.ass", {"text/x-ssa"}},
                                  {true, std::nullopt, "Clip.srt", {}}};
    for (const auto& c : cases) {
        QXPreferencesTavroCore::setKeepOriginalSubtitlesFormat(c.keepsFormat);
        // A new download each time, so the last case really has no selected track left over from
        // the one before.
        d = RowDownloader::make();
        if (c.selected) {
            auto track =
                std::make_shared<QXSubtitleQuality>(*URL::fromString("https://media.example/s"),
                                                    QXSubtitleFormat(*c.selected), "English", std::nullopt);
            d->offer({{}, {track}});
            d->setSelectedSubtitleQuality(track);
        }
        bound(State::prepared);
        // Cancelling ends the command at the panel. The test looks only at what the panel was
        // asked to propose, so no subtitle has to be fetched.
        chooser->cancelNext();
        row->downloadSubtitles(nullptr);
        const auto& request = chooser->saveRequests().back();
        EXPECT_EQ(request.nameFieldStringValue, c.name);
        EXPECT_EQ(request.allowedContentTypes, c.types) << c.name;
    }
}
