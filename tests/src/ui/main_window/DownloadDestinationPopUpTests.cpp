#include "ProgressTestSupport.h"

#include "MainInterface.h"
#include "ui/main_window/QXDownloadDestinationPopUpButtonCell.h"
#include "ui/main_window/QXMainWindow.h"
#include "ui/main_window/QXMainWindowQueueManager.h"

#include <AppKit/NSImage.h>
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSWindow.h>
#include <Foundation/RunLoop.h>
#include <Foundation/UserDefaults.h>
#include <QXCore/QXPreferences.h>
#include <TavroCore/QXDownloadsController.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <testing/HeldWorkerPool.h>
#include <testing/ScriptedFileChooser.h>
#include <testing/ScriptedPresenter.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using platform::testing::ScriptedFileChooser;
using platform::testing::ScriptedPresenter;

// Only the first sentence of the alert's message, which is enough to match it; the full text goes
// on to ask whether to apply the change.
const std::string waitingQuestion = "There are still downloads waiting to start in the queue.";

// The pop-up button as a window shows it, over a home with a few folders to choose.
class DownloadDestinationPopUpTest : public ::testing::Test {
protected:
    void SetUp() override {
        presenter = ScriptedPresenter::install();
        chooser = ScriptedFileChooser::install();
        // Preparation waits here, so a download queued for it stays queued.
        workers = platform::testing::HeldWorkerPool::install();
        // Otherwise a prepared download might start by itself instead of waiting, and the question
        // about waiting downloads depends on one that waits.
        QXPreferencesTavroCore::setAutomaticallyStartsDownloads(false);
        for (const char* name : {"Downloads", "Movies", "Music"})
            std::filesystem::create_directories(folder(name).path());
        // Counts writes of the folder setting alone, so a test can tell a choice that saved the
        // same folder again from one that saved nothing. The returned handle is kept in the
        // fixture along with the counter it updates.
        subscription =
            QXPreferences::shared()->changeObservation().subscribe([this](const QXPreferences::Key& key) {
                if (key.rawValue == "downloadFolderURL")
                    ++folderWrites;
            });
    }

    // A folder of the test's home, with no symbolic link on its way.
    static URL folder(const std::string& name) {
        // The panel's choice is stored with symbolic links resolved, so expected paths must start
        // from a resolved home or they would differ on a system whose temporary folder is itself a
        // link. Only the home is resolved, not `name`, which lets folder("Linked") still name the
        // link. The value is computed once per process.
        static const std::string home = std::filesystem::weakly_canonical(std::getenv("TAVRO_HOME")).string();
        return URL::fileURL(home + "/" + name, true);
    }

    // Makes the button with the setting on `name` (none: never set).
    void make(const std::optional<std::string>& name) {
        // With no name the setting is left as it is, so within one test "never set" holds only
        // before the first call that passes a name. "Downloads" stores the engine's own default
        // instead of a path built here.
        if (name)
            QXPreferencesTavroCore::setDownloadFolderURL(
                *name == "Downloads" ? QXPreferencesTavroCore::defaultDownloadsFolderURL() : folder(*name));
        // Reset after the setup's own write, so that the count covers only what the button does.
        folderWrites = 0;
        button = QXDownloadDestinationPopUpButtonCell::makePopUpButton(NSMakeRect(0, 0, 200, 24));
        // The button needs a window because the folder panel is attached to it as a sheet.
        // Repeated calls add a further button to the same content view; `button` refers to the
        // newest.
        window->setContentView(content);
        content->addSubview(button);
    }

    std::vector<std::string> titles() const {
        std::vector<std::string> shown;
        // Separators have an empty title, so they are given a visible mark for comparison.
        for (const auto& item : button->itemArray())
            shown.push_back(item->isSeparatorItem() ? "---" : item->title());
        return shown;
    }

    // The person picks an item of the menu; a panel it opens answers on the main queue.
    void choose(const std::string& title) {
        auto item = button->item(title);
        // A failed ASSERT returns from this helper only; the calling test goes on.
        ASSERT_TRUE(item) << title;
        item->performAction();
        NSRunLoop::main().runPending();
    }

    std::shared_ptr<TestDownloader> addDownload(QXDownloader::State state) {
        auto d = TestDownloader::make();
        d->setState(state);
        // The state is set beforehand, so the controller receives the download already in it.
        QXDownloadsController::shared()->addDownloaders({d});
        NSRunLoop::main().runPending();
        return d;
    }

    // The stored setting as the next launch reads it from disk.
    static std::string storedOnDisk() {
        // Read past the in-memory defaults, as raw text to search for a path.
        std::ifstream file(UserDefaults::standard()->filePath());
        return {std::istreambuf_iterator<char>(file), {}};
    }

    std::shared_ptr<ScriptedPresenter> presenter;
    std::shared_ptr<ScriptedFileChooser> chooser;
    std::shared_ptr<platform::testing::HeldWorkerPool> workers;
    std::shared_ptr<void> subscription;
    int folderWrites = 0;
    std::shared_ptr<NSWindow> window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 400, 300));
    std::shared_ptr<NSView> content = std::make_shared<NSView>(NSMakeRect(0, 0, 400, 300));
    std::shared_ptr<NSPopUpButton> button;
};

TEST_F(DownloadDestinationPopUpTest, MenuShowsTheDefaultAndTheCurrentFolder) {
    struct Case {
        std::optional<std::string> setting;
        std::vector<std::string> titles;
        long selected;
    };
    // The case without a setting has to come first, because the later ones store a folder that
    // stays for the rest of the test. The separator takes index 1, so a folder other than the
    // default is selected at index 2.
    for (const auto& c : std::vector<Case>{
             {std::nullopt, {"Downloads", "---", "Choose folder..."}, 0},
             {"Downloads", {"Downloads", "---", "Choose folder..."}, 0},
             {"Movies", {"Downloads", "---", "Movies", "Choose folder..."}, 2},
         }) {
        SCOPED_TRACE(c.setting.value_or("never set"));
        make(c.setting);
        EXPECT_EQ(titles(), c.titles);
        EXPECT_EQ(button->indexOfSelectedItem(), c.selected);

        auto cell = button->cell();
        for (const auto& item : button->itemArray()) {
            if (item->isSeparatorItem())
                continue;
            EXPECT_EQ(item->target(), cell) << item->title();
            EXPECT_EQ(item->keyEquivalent(), "") << item->title();
        }
        auto downloads = button->item(0);
        EXPECT_EQ(downloads->action().name(), "clearPath:");
        EXPECT_EQ(downloads->image(), NSImage::imageNamed("Downloads_Folder"));
        ASSERT_TRUE(downloads->image());
        // The item carries its URL as an untyped shared pointer, so the cast must name exactly the
        // type that was stored.
        EXPECT_EQ(*std::static_pointer_cast<const URL>(downloads->representedObject()),
                  QXPreferencesTavroCore::defaultDownloadsFolderURL());
        auto last = button->item(button->numberOfItems() - 1);
        EXPECT_EQ(last->action().name(), "chooseFolder:");
        EXPECT_FALSE(last->representedObject());
        if (c.selected == 2) {
            auto movies = button->item(2);
            EXPECT_EQ(movies->action().name(), "folderHasBeenSelected:");
            EXPECT_EQ(*std::static_pointer_cast<const URL>(movies->representedObject()), folder("Movies"));
            // The folder's icon may be missing; its size is checked only when there is one.
            if (movies->image()) {
                EXPECT_EQ(movies->image()->size().width, 16);
                EXPECT_EQ(movies->image()->size().height, 16);
            }
        }
    }
}

TEST_F(DownloadDestinationPopUpTest, WakingReplacesTheItemsOfTheInterface) {
    QXPreferencesTavroCore::setDownloadFolderURL(folder("Music"));
    auto popUp = std::make_shared<NSPopUpButton>();
    popUp->addItems({"Item 1", "Item 2"});
    auto cell = std::make_shared<QXDownloadDestinationPopUpButtonCell>("", false);
    popUp->setCell(cell);
    // Called by hand in place of nib loading, and only after the cell has its button, whose two
    // placeholder items must be gone afterwards.
    cell->awakeFromNib();
    EXPECT_EQ(popUp->itemTitles(), (std::vector<std::string>{"Downloads", "", "Music", "Choose folder..."}));
    EXPECT_EQ(popUp->titleOfSelectedItem(), "Music");
}

TEST_F(DownloadDestinationPopUpTest, ChoosingThroughThePanel) {
    // Created once, outside the loop, because creating a link that already exists throws.
    std::filesystem::create_directory_symlink(folder("Music").path(), folder("Linked").path());
    struct Case {
        const char* name;
        std::vector<std::optional<std::string>> picks; // none cancels the panel
        std::vector<std::string> titles;
        std::string selected;
        std::string setting;
        int writes;
    };
    // Each case starts from Downloads, separator, Movies, Choose folder. Picking Music puts it at
    // index 2 and moves Movies to 3; picking Movies after that finds it in the list, so nothing is
    // inserted but the setting is written a second time. Picking the current folder or cancelling
    // leaves the count at 0. Linked leads to Music and is listed and stored under that name.
    for (const auto& c : std::vector<Case>{
             {"new folder above the earlier ones",
              {"Music"},
              {"Downloads", "---", "Music", "Movies", "Choose folder..."},
              "Music",
              "Music",
              1},
             {"listed folder adds none",
              {"Music", "Movies"},
              {"Downloads", "---", "Music", "Movies", "Choose folder..."},
              "Movies",
              "Movies",
              2},
             {"same folder saves nothing",
              {"Movies"},
              {"Downloads", "---", "Movies", "Choose folder..."},
              "Movies",
              "Movies",
              0},
             {"cancel",
              {std::nullopt},
              {"Downloads", "---", "Movies", "Choose folder..."},
              "Movies",
              "Movies",
              0},
             {"symbolic link resolved",
              {"Linked"},
              {"Downloads", "---", "Music", "Movies", "Choose folder..."},
              "Music",
              "Music",
              1},
         }) {
        SCOPED_TRACE(c.name);
        make("Movies");
        for (const auto& pick : c.picks) {
            // The answer has to be queued before the item is performed, since that is what opens
            // the panel.
            if (pick)
                chooser->chooseNext({folder(*pick)});
            else
                chooser->cancelNext();
            choose("Choose folder...");
        }
        EXPECT_EQ(titles(), c.titles);
        EXPECT_EQ(button->titleOfSelectedItem(), c.selected);
        auto expected = folder(c.setting).path();
        EXPECT_EQ(QXPreferencesTavroCore::downloadFolderURL().path(), expected);
        EXPECT_EQ(
            std::static_pointer_cast<QXDownloadDestinationPopUpButtonCell>(button->cell())->url().path(),
            expected);
        // Holds for the cases with no write as well, because make() has already stored Movies.
        EXPECT_NE(storedOnDisk().find(expected), std::string::npos);
        EXPECT_EQ(folderWrites, c.writes);
    }
    ASSERT_FALSE(chooser->requests().empty());
    const auto& request = chooser->requests().front();
    EXPECT_FALSE(request.canChooseFiles);
    EXPECT_TRUE(request.canChooseDirectories);
    EXPECT_TRUE(request.canCreateDirectories);
    EXPECT_EQ(request.sheetParent, window);
}

TEST_F(DownloadDestinationPopUpTest, DownloadsAsksWhileADownloadWaitsEvenWhenAlreadyTheSetting) {
    make(std::nullopt);
    auto waiting = addDownload(QXDownloader::State::prepared);
    // The setting is the default folder already, so this choice changes nothing in it; the
    // question still appears because a prepared download waits.
    presenter->answerNextAlert(waitingQuestion, "Apply");
    choose("Downloads");

    ASSERT_EQ(presenter->shownAlerts().size(), 1u);
    const auto& shown = presenter->shownAlerts().front();
    EXPECT_FALSE(shown.isSheet());
    EXPECT_EQ(shown.alert.messageText,
              "There are still downloads waiting to start in the queue. Do you want to "
              "apply this change to them as well?");
    // Names the folder in use before the choice, which here is the same as the new one.
    EXPECT_EQ(shown.alert.informativeText,
              "If you wish for them to download to 'Downloads' instead, click on Continue.");
    EXPECT_EQ(shown.buttonTitles(), (std::vector<std::string>{"Apply", "Continue"}));
    EXPECT_EQ(button->indexOfSelectedItem(), 0);
    EXPECT_EQ(QXPreferencesTavroCore::downloadFolderURL(),
              QXPreferencesTavroCore::defaultDownloadsFolderURL());
    EXPECT_FALSE(waiting->customDestinationFolderURL());
}

TEST_F(DownloadDestinationPopUpTest, AnswerDecidesWhetherPreparedDownloadsKeepTheOldFolder) {
    struct Case {
        const char* answer;
        std::optional<URL> prepared;
    };
    // The setting goes from Movies to Music while the prepared download has its own folder,
    // Downloads. "Apply" leaves that folder alone; "Continue" replaces it with the old setting,
    // Movies. Three different folders keep the outcomes apart.
    for (const auto& c : std::vector<Case>{{"Apply", folder("Downloads")}, {"Continue", folder("Movies")}}) {
        SCOPED_TRACE(c.answer);
        make("Movies");
        auto prepared = addDownload(QXDownloader::State::prepared);
        prepared->setCustomDestinationFolderURL(folder("Downloads"));
        // Held by the worker pool in its queued state, this one gets no folder under either
        // answer.
        auto queued = addDownload(QXDownloader::State::queuedForPreparation);
        presenter->answerNextAlert(waitingQuestion, c.answer);
        chooser->chooseNext({folder("Music")});
        choose("Choose folder...");

        EXPECT_EQ(prepared->customDestinationFolderURL(), c.prepared);
        EXPECT_EQ(queued->state(), QXDownloader::State::queuedForPreparation);
        EXPECT_FALSE(queued->customDestinationFolderURL());
        EXPECT_EQ(QXPreferencesTavroCore::downloadFolderURL(), folder("Music"));
        EXPECT_EQ(button->titleOfSelectedItem(), "Music");
        EXPECT_EQ(folderWrites, 1);
        // The controller is shared, so downloads left behind would still be waiting in the next
        // case.
        QXDownloadsController::shared()->removeDownloaders({prepared, queued});
        NSRunLoop::main().runPending();
    }
}

TEST_F(DownloadDestinationPopUpTest, FolderItemsSwitchBetweenChosenFolders) {
    make("Movies");
    chooser->chooseNext({folder("Music")});
    choose("Choose folder...");
    choose("Movies");
    EXPECT_EQ(button->titleOfSelectedItem(), "Movies");
    EXPECT_EQ(QXPreferencesTavroCore::downloadFolderURL(), folder("Movies"));
    choose("Downloads");
    EXPECT_EQ(button->indexOfSelectedItem(), 0);
    EXPECT_EQ(QXPreferencesTavroCore::downloadFolderURL(),
              QXPreferencesTavroCore::defaultDownloadsFolderURL());
    EXPECT_EQ(titles(),
              (std::vector<std::string>{"Downloads", "---", "Music", "Movies", "Choose folder..."}));
    // One write each for Music, Movies and Downloads; choosing a listed folder changes the
    // selection, not the order of the items.
    EXPECT_EQ(folderWrites, 3);
}

// The pop-up buttons under the view, depth first.
void findPopUps(const std::shared_ptr<NSView>& view, std::vector<std::shared_ptr<NSPopUpButton>>& found) {
    if (auto popUp = std::dynamic_pointer_cast<NSPopUpButton>(view))
        found.push_back(popUp);
    for (const auto& subview : view->subviews())
        findPopUps(subview, found);
}

TEST_F(DownloadDestinationPopUpTest, TheMainWindowsBottomBarChoosesTheDownloadFolder) {
    // Stored before the window is built, so the new button has to pick it up from the preferences.
    QXPreferencesTavroCore::setDownloadFolderURL(folder("Music"));
    auto main = MainInterface::buildMainWindow();
    std::vector<std::shared_ptr<NSPopUpButton>> popUps;
    findPopUps(main.window->contentView(), popUps);
    ASSERT_EQ(popUps.size(), 1u);
    auto popUp = popUps[0];
    EXPECT_TRUE(std::dynamic_pointer_cast<QXDownloadDestinationPopUpButtonCell>(popUp->cell()));
    EXPECT_EQ(popUp->accessibilityLabel(), "Download folder");
    EXPECT_EQ(popUp->titleOfSelectedItem(), "Music");
    // In the bar under the list beside the statistics line, at its right end, over the
    // drop zone.
    auto statistics = main.queueManager->statisticsLabel;
    ASSERT_TRUE(statistics);
    EXPECT_EQ(popUp->superview(), statistics->superview());
    EXPECT_GE(popUp->frame().minX(), statistics->frame().maxX());
    // A null view converts to window coordinates, which makes the position comparable with the
    // content view.
    auto frame = popUp->convertToView(popUp->bounds(), nullptr);
    EXPECT_GT(frame.minX(), main.window->contentView()->bounds().midX());
    // Shows that the drop zone does not cover the button and take its clicks.
    EXPECT_EQ(main.window->contentView()->hitTest({frame.midX(), frame.midY()}), popUp);

    // A click pops the menu up; the folder chosen through it becomes the setting.
    presenter->chooseInNextMenu({"Choose folder..."});
    // Both answers must be in place before the click: the menu opens during it, and the chosen
    // item then asks for the panel.
    chooser->chooseNext({folder("Movies")});
    popUp->performClick();
    NSRunLoop::main().runPending();
    EXPECT_EQ(QXPreferencesTavroCore::downloadFolderURL().path(), folder("Movies").path());
    EXPECT_EQ(popUp->titleOfSelectedItem(), "Movies");
    ASSERT_EQ(chooser->requests().size(), 1u);
    EXPECT_EQ(chooser->requests()[0].sheetParent, main.window);
}

} // namespace
