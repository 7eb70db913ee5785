// The list import window, driven as a user drives it.
#include "../../ui/util/links/LinkTestSupport.h"

#include "ui/import/ImportFromFileViewController.h"

#include <AppKit/NSOpenPanel.h>
#include <AppKit/NSWindow.h>
#include <Foundation/DispatchQueue.h>
#include <QXCore/HelpBookManager.h>
#include <testing/ScriptedFileChooser.h>

namespace {

// Hosts the import controller in a window and runs it against a scripted file chooser, so no user
// is needed. Tests script the next answer of the chooser or of an alert before they trigger the
// controller, because the answer is taken while the action runs. viewDidAppear() is called by hand
// to bring up the chooser, and again for a second choice in the same window.
struct ImportWindowTest : LinkTest {
    void SetUp() override {
        LinkTest::SetUp();
        // Installed before the controller exists, so that the chooser it opens later is the
        // scripted one.
        chooser = platform::testing::ScriptedFileChooser::install();
        controller = std::make_shared<ImportFromFileViewController>();
        window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 480, 140));
        window->setContentViewController(controller);
        window->makeKeyAndOrderFront();
    }
    void TearDown() override {
        // A choice left over means that a test scripted a selection the window never asked for.
        EXPECT_EQ(chooser->unusedChoices(), 0u);
        LinkTest::TearDown();
    }
    // The user picks the file in the chooser that opens with the window.
    void choose(const URL& file) {
        chooser->chooseNext({file});
        controller->viewDidAppear();
        settle();
    }

    std::shared_ptr<platform::testing::ScriptedFileChooser> chooser;
    std::shared_ptr<ImportFromFileViewController> controller;
    std::shared_ptr<NSWindow> window;
};

} // namespace

TEST_F(ImportWindowTest, TheChooserOpensAsASheetForListsAndEnablesImport) {
    auto importButton = controller->_importButton.lock();
    ASSERT_TRUE(importButton);
    EXPECT_FALSE(importButton->isEnabled());
    // The cancelled round comes first to show that opening the chooser does not enable Import; the
    // button changes once a file has been picked.
    chooser->cancelNext();
    controller->viewDidAppear();
    settle();
    EXPECT_FALSE(importButton->isEnabled());
    // An assertion that ends the test, since the next lines index the first request.
    ASSERT_EQ(chooser->requests().size(), 1u);
    EXPECT_EQ(chooser->requests()[0].sheetParent, window);
    EXPECT_EQ(chooser->requests()[0].allowedContentTypes,
              (std::vector<std::string>{NSOpenPanel::contentTypeXML, NSOpenPanel::contentTypeCommaSeparatedText}));

    auto file = writeFile("links.csv", threeRecordCSV());
    choose(file);
    EXPECT_EQ(controller->_pathControl.lock()->url(), file);
    EXPECT_TRUE(importButton->isEnabled());
}

TEST_F(ImportWindowTest, ImportQueuesWhatItCanAfterListingTheSkippedLinksAndEndsTheModalRun) {
    choose(writeFile("links.csv", threeRecordCSV()));
    presenter->answerNextAlert("Some links were skipped as Tavro does not know how to process them.", "OK");
    // runModal() blocks, so the import is put on the main queue beforehand and runs inside the
    // modal loop. Called after runModal(), it would never be reached and nothing would end the
    // run.
    DispatchQueue::main().async([this] { controller->importFile(nullptr); });
    EXPECT_EQ(NSApplication::shared()->runModal(window), NSModalResponseStop);
    EXPECT_EQ(presenter->shownAlerts().back().alert.informativeText, "• Page [https://example.com/watch?v=1]");
    settle();
    // Of the three records, the page link was listed in the alert and the other two are queued in
    // list order.
    EXPECT_EQ(recorder->added, (std::vector<std::string>{"https://example.com/clip.mp4", "https://example.com/photo.PNG"}));
    EXPECT_FALSE(window->isVisible());
}

TEST_F(ImportWindowTest, AListWithoutEntriesOrThatCannotBeReadLeavesTheWindowOpen) {
    choose(writeFile("empty.csv", "URL,Title\nhttps://example.com/a.mp4,A\n")); // column names are exact
    presenter->answerNextAlert("No content found in the selected file.", "OK");
    controller->importFile(nullptr);
    EXPECT_EQ(presenter->shownAlerts().back().alert.informativeText, "Please verify the file format and try again.");

    // This path is never written here, so reading it fails, whereas the list above could be read
    // but gave no entries.
    choose(URL::fileURL(home() + "/files/missing.xml"));
    presenter->answerNextAlert("", "OK");
    controller->importFile(nullptr);
    // The second alert belongs to the missing file. The count is still 2 after the text file
    // below, so that import raised none.
    EXPECT_EQ(presenter->shownAlerts().size(), 2u);
    EXPECT_TRUE(window->isVisible());
    settle();
    EXPECT_TRUE(recorder->added.empty());

    // Another kind of file in the path control: Import does nothing.
    controller->_pathControl.lock()->setURL(writeFile("notes.txt", "https://example.com/a.mp4"));
    controller->importFile(nullptr);
    EXPECT_EQ(presenter->shownAlerts().size(), 2u);
}

TEST_F(ImportWindowTest, CancelEndsTheModalRunAndHelpOpensTheImportPage) {
    std::vector<std::string> pages;
    HelpBookManager::shared()->setViewer([&](const URL& page) { pages.push_back(page.lastPathComponent()); });
    controller->showHelp(nullptr);
    EXPECT_EQ(pages, std::vector<std::string>{"import.html"});
    // Queued first for the same reason as the import: the modal loop has to be running when
    // cancel() ends it.
    DispatchQueue::main().async([this] { controller->cancel(nullptr); });
    EXPECT_EQ(NSApplication::shared()->runModal(window), NSModalResponseStop);
    EXPECT_FALSE(window->isVisible());
}
