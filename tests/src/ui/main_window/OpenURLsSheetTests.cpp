// The open-links sheet: which pasted texts become single downloads, a playlist or nothing,
// and how a person at a terminal pastes links into it.
#include "../util/links/LinkTestSupport.h"

#include "MainInterface.h"
#include "QXAppDelegate.h"
#include "ui/import/ImportFromFileViewController.h"
#include "ui/main_window/QXOpenURLsController.h"

#include <AppKit/NSTextView.h>
#include <AppKit/NSWindow.h>
#include <Foundation/DispatchQueue.h>
#include <TavroCore/HTTPDirectDownloader.h>
#include <testing/ChildProcess.h>
#include <testing/ScriptedFileChooser.h>

namespace {

const std::string a = "https://example.com/a.mp4";
const std::string b = "http://example.com/b.mp4";
const std::string c = "https://example.com/watch?v=3";

// Every test here starts with the sheet already open on a visible window, because SetUp calls
// runOpenPanel. The window is kept in the fixture so that isShown can ask it which sheet is
// attached.
struct OpenURLsSheetTest : LinkTest {
    void SetUp() override {
        LinkTest::SetUp();
        window->makeKeyAndOrderFront();
        sheet = MainInterface::buildOpenURLsSheet(window);
        sheet->runOpenPanel(nullptr);
    }

    void paste(const std::string& text) { sheet->_textView->insertText(text); }
    // Asks for both attachment and visibility, so a false result can come from either one alone.
    // Tests that need the sheet's own window gone check its visibility separately.
    bool isShown() const {
        return window->attachedSheet() == sheet->_openWindow && sheet->_openWindow->isVisible();
    }
    // What reached the engine through the funnel, once it has processed it.
    std::vector<std::string> funnelled() {
        // A wait that runs out is reported without ending the test, and the list recorded so far
        // is still returned for comparison.
        EXPECT_TRUE(waitForProcessing());
        return recorder->added;
    }
    // Nothing reached the engine by any road.
    void expectNothingQueued() {
        // Settling comes first so that a link queued late is still noticed; checking at once could
        // pass too early. The start count is checked as well as the list, so a processing run that
        // adds nothing also fails.
        settle();
        EXPECT_EQ(recorder->processingStarted, 0);
        EXPECT_TRUE(recorder->added.empty());
    }

    std::shared_ptr<NSWindow> window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 800, 600));
    std::shared_ptr<QXOpenURLsController> sheet;
};

// Shared by the scripted alerts and by the child process test, which looks for the same words in
// the terminal output.
const std::string playlistQuestion = "Would you like to add these links as a playlist or individually?";

} // namespace

TEST_F(OpenURLsSheetTest, PastedTextsGoToTheFunnelAfterThePlaylistQuestionOnlyWhenEveryLineIsAWebLink) {
    struct Case {
        const char* name;
        std::string text;
        bool asksPlaylistQuestion;
        std::vector<std::string> funnelled; // empty: "No URLs found!"
    };
    // The question needs at least two links and every non-empty line beginning with a lowercase
    // web scheme. With a blank before the first link the check fails and no question comes, yet
    // both links are still found and the blank is dropped. The junk line and the capital scheme
    // behave alike: no question, but the links get through.
    std::vector<Case> cases = {
        {"two http lines", a + "\n" + b, true, {a, b}},
        {"one http line", a + "\n", false, {a}},
        {"empty lines between", "\n" + a + "\n\n\r\n" + b + "\n\n", true, {a, b}},
        {"a line separator between", a + "\u2028" + b, true, {a, b}},
        {"a leading blank", " " + a + "\n" + b, false, {a, b}},
        {"a junk line among links", a + "\njunk\n" + b, false, {a, b}},
        {"\"HTTP\" in capitals", "HTTPS://example.com/a.mp4\n" + b, false, {"HTTPS://example.com/a.mp4", b}},
        {"no link at all", "nothing to see\nhere", false, {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Reopens the sheet that the previous case closed. On the first pass it is already open
        // from SetUp, and opening it again does no harm.
        sheet->runOpenPanel(nullptr);
        recorder->added.clear();
        // The recorder lives through all cases, so its list and counters are reset to keep one
        // case's links out of the next comparison.
        recorder->processingStarted = recorder->processingEnded = 0;
        paste(test.text);
        if (test.asksPlaylistQuestion)
            presenter->answerNextAlert(playlistQuestion, "Individually");
        // Answers must be in place before open() is called, since the alerts are asked during that
        // call and counted as soon as it returns.
        if (test.funnelled.empty())
            presenter->answerNextAlert("No URLs found!", "OK");
        // The list of shown alerts grows over the whole test, so each case compares only the
        // increase from here.
        auto asked = presenter->shownAlerts().size();
        sheet->open(nullptr);
        // Two plain links give 1 + 0, a single link 0 + 0, and a text with no link 0 + 1.
        std::size_t questions = (test.asksPlaylistQuestion ? 1 : 0) + (test.funnelled.empty() ? 1 : 0);
        ASSERT_EQ(presenter->shownAlerts().size() - asked, questions);
        if (test.funnelled.empty()) {
            EXPECT_TRUE(isShown());
            // The text stays exactly as pasted, so the person can correct it and try again.
            EXPECT_EQ(sheet->_textView->string(), test.text);
            expectNothingQueued();
            continue;
        }
        EXPECT_EQ(funnelled(), test.funnelled);
        EXPECT_FALSE(isShown());
        EXPECT_FALSE(sheet->_openWindow->isVisible());
    }
}

// Choosing a playlist hands ready downloaders to the engine, so this test reads addedDownloaders
// where the funnel tests read added.
TEST_F(OpenURLsSheetTest, APlaylistIsNumberedNamedAndQueuedWithoutTheFunnel) {
    struct Case {
        std::string enteredName;
        // The name is kept as typed, including the blank at the end of "Holiday "; an empty entry
        // becomes no name instead of an empty string.
        std::optional<std::string> name;
    } cases[] = {{"Holiday ", "Holiday "}, {"", std::nullopt}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.enteredName);
        sheet->runOpenPanel(nullptr);
        // Without this the second pass would find the first pass's three downloaders and its wait
        // would end at once.
        recorder->addedDownloaders.clear();
        paste(a + "\n" + b + "\n" + c);
        presenter->answerNextAlert(playlistQuestion, "Playlist");
        presenter->answerNextAlert("Please enter playlist name:", "Continue", test.enteredName);
        sheet->open(nullptr);
        // The result of the wait is not used; if it runs out, the size assertion below reports it
        // before any element is read.
        platform::testing::runMainLoopUntil([&] { return recorder->addedDownloaders.size() >= 3; });

        const auto& prompt = presenter->shownAlerts().back();
        EXPECT_EQ(prompt.shownText, "");
        EXPECT_EQ(prompt.buttonTitles(), (std::vector<std::string>{"Continue", "Cancel"}));
        ASSERT_EQ(recorder->addedDownloaders.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            auto information =
                recorder->addedDownloaders[static_cast<std::size_t>(i)]->metadata().playlistInformation;
            // Positions count from 1 while i counts from 0, so the first of the three links gets
            // {1, name, 3, 0} and the last {3, name, 3, 0}.
            EXPECT_EQ(information, (QXDownloader::PlaylistInformation{i + 1, test.name, 3, 0})) << i;
        }
        EXPECT_EQ(recorder->addedDownloaders[0]->url().absoluteString(), a);
        // No downloader class takes the page: it is downloaded as a file.
        EXPECT_EQ(recorder->addedDownloaders[2]->url().absoluteString(), c);
        EXPECT_NE(std::dynamic_pointer_cast<HTTPDirectDownloader>(recorder->addedDownloaders[2]), nullptr);
        EXPECT_FALSE(isShown());
    }
    settle();
    // Checked once after both passes: the start count is still zero, so neither playlist went
    // through link processing.
    EXPECT_EQ(recorder->processingStarted, 0);
}

TEST_F(OpenURLsSheetTest, CancellingEitherQuestionKeepsTheSheetAndItsText) {
    const auto text = a + "\n" + b;
    // The first pass cancels at the playlist question. The second answers "Playlist" and cancels
    // at the name prompt, where the entered name must have no effect.
    for (bool atNamePrompt : {false, true}) {
        SCOPED_TRACE(atNamePrompt ? "name prompt" : "playlist question");
        presenter->answerNextAlert(playlistQuestion, atNamePrompt ? "Playlist" : "Cancel");
        if (atNamePrompt)
            presenter->answerNextAlert("Please enter playlist name:", "Cancel", "Ignored");
        // The first pass leaves the sheet open with its text, so it is emptied here; otherwise the
        // second paste would add to the old text and the comparison would fail.
        sheet->runOpenPanel(nullptr);
        paste(text);
        sheet->open(nullptr);
        EXPECT_TRUE(isShown());
        EXPECT_EQ(sheet->_textView->string(), text);
    }
    expectNothingQueued();
}

TEST_F(OpenURLsSheetTest, OpeningAgainEmptiesTheShownSheetAndCancelClosesItForGood) {
    paste(a);
    sheet->runOpenPanel(nullptr);
    EXPECT_EQ(sheet->_textView->string(), "");
    // The second call reuses the attached sheet and does not stack another one on the window.
    EXPECT_EQ(window->sheets().size(), 1u);
    sheet->cancel(nullptr);
    EXPECT_EQ(window->attachedSheet(), nullptr);
    EXPECT_FALSE(sheet->_openWindow->isVisible());
    expectNothingQueued();
}

TEST_F(OpenURLsSheetTest, ImportFromFileClosesTheSheetBeforeTheImportWindowRuns) {
    auto delegate = QXAppDelegate::make();
    delegate->awakeFromNib();
    auto chooser = platform::testing::ScriptedFileChooser::install();
    chooser->cancelNext();
    std::shared_ptr<NSWindow> importing;
    // Starts as true so that the test fails if the block below never runs. Both variables are
    // captured by reference and must outlive the queued blocks.
    bool sheetShownMeanwhile = true;
    // Once the import window's chooser has come and gone, the person cancels the window.
    DispatchQueue::main().async([&] {
        // importFromFile does not return until the import window is done, so its cancellation has
        // to be queued beforehand. The inner block is queued only when the outer one runs, which
        // puts it behind work already waiting on the main queue.
        DispatchQueue::main().async([&] {
            importing = NSApp()->modalWindow();
            sheetShownMeanwhile = isShown();
            if (importing)
                std::dynamic_pointer_cast<ImportFromFileViewController>(importing->contentViewController())
                    ->cancel(nullptr);
        });
    });
    paste(a);
    sheet->importFromFile(nullptr);
    ASSERT_TRUE(importing);
    EXPECT_EQ(importing->title(), "Import");
    EXPECT_FALSE(sheetShownMeanwhile);
    EXPECT_FALSE(isShown());
    expectNothingQueued();
}

TEST_F(OpenURLsSheetTest, AtATerminalLinesFillTheSheetUntilAnEmptyOneOffersItsButtons) {
    auto input = presenter->shownLineInput();
    ASSERT_TRUE(input);
    EXPECT_EQ(input->title, "Open URLs");

    // A first try without links: told so, the sheet stays and takes more lines.
    presenter->answerNextAlert("Open URLs", "Open");
    // Pressing "Open" on text without links leads straight to a second alert, so both answers are
    // queued before the first line is typed.
    presenter->answerNextAlert("No URLs found!", "OK");
    ASSERT_TRUE(presenter->typeLine("junk \"quoted\""));
    ASSERT_TRUE(presenter->typeLine(""));
    // The sheet's own buttons were asked first and "No URLs found!" second, so the front entry is
    // the one to examine.
    const auto& offered = presenter->shownAlerts().front();
    EXPECT_EQ(offered.buttonTitles(), (std::vector<std::string>{"Import From File...", "Cancel", "Open"}));
    EXPECT_EQ(offered.alert.buttons[offered.alert.defaultButtonIndex()].title, "Open");
    EXPECT_EQ(offered.alert.informativeText, "Enter or paste links, one on each line:");
    EXPECT_TRUE(isShown());
    // Each typed line is stored with a line break after it, while the empty line that ends the
    // input adds nothing.
    EXPECT_EQ(sheet->_textView->string(), "junk \"quoted\"\n");

    settle();
    ASSERT_TRUE(presenter->shownLineInput());
    presenter->answerNextAlert("Open URLs", "Open");
    // The junk line from the first try is still in the sheet, so no playlist question comes and
    // none is answered here. The blanks before the first link and the carriage return after the
    // second are dropped, leaving just the two links.
    for (const auto& line : {"  " + a, b + "\r", std::string("")})
        presenter->typeLine(line);
    EXPECT_EQ(funnelled(), (std::vector<std::string>{a, b}));
    EXPECT_FALSE(isShown());
    EXPECT_FALSE(presenter->shownLineInput());

    // The pasteboard's road shows the same face; Cancel closes it.
    sheet->runOpenPanel(nullptr);
    ASSERT_TRUE(presenter->shownLineInput());
    presenter->answerNextAlert("Open URLs", "Cancel");
    presenter->typeLine("");
    EXPECT_FALSE(isShown());
    EXPECT_FALSE(presenter->shownLineInput());
}

// The terminal presenter asks the sheet's buttons, then the playlist question and the name
// prompt, each taking the next lines the person types.
TEST(OpenURLsSheetAtATerminal, PastedLinesBecomeANamedPlaylistThroughTheTerminalsQuestions) {
    // The sheet runs in a child process on a terminal of its own, and the exit code tells the
    // parent what went wrong: 1 when the sheet stayed open, 2 for a wrong text, 3 for a wrong
    // number of downloads and 4 for wrong playlist data.
    auto child = platform::testing::forkInTerminal([] {
        // Keeps the queued downloads from starting by themselves, since only their place in the
        // playlist matters here.
        QXPreferencesTavroCore::setAutomaticallyStartsDownloads(false);
        auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 800, 600));
        window->makeKeyAndOrderFront();
        auto sheet = MainInterface::buildOpenURLsSheet(window);
        sheet->runOpenPanel(nullptr);
        if (!platform::testing::runMainLoopUntil([&] { return !window->attachedSheet(); }, 20))
            return 1;
        if (sheet->_textView->string() != a + "\n" + b + "\n")
            return 2;
        auto queued = QXDownloadsController::shared()->downloaders();
        if (queued.size() != 2)
            return 3;
        for (int i = 0; i < 2; ++i)
            if (queued[static_cast<std::size_t>(i)]->metadata().playlistInformation !=
                QXDownloader::PlaylistInformation{i + 1, "Trip", 2, 0})
                return 4;
        return 0;
    });
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(child.waitFor("[Open URLs] Links, one a line; an empty line ends: ")) << child.text;
    ASSERT_TRUE(child.type(a + "\n" + b + "\n\n"));
    // The terminal turns each line feed written by the child into a carriage return and a line
    // feed, hence the "\r\n" in the expected text.
    ASSERT_TRUE(
        child.waitFor("  1) Import From File...\r\n  2) Cancel\r\n  3) Open  (Return)\r\nChoose 1-3: "))
        << child.text;
    ASSERT_TRUE(child.type("\n"));
    ASSERT_TRUE(child.waitFor(playlistQuestion)) << child.text;
    ASSERT_TRUE(child.waitFor("  1) Playlist  (Return)\r\n  2) Individually\r\n  3) Cancel\r\nChoose 1-3: "))
        << child.text;
    ASSERT_TRUE(child.type("1\n"));
    ASSERT_TRUE(child.waitFor("Please enter playlist name:")) << child.text;
    ASSERT_TRUE(child.waitFor("Choose 1-2: ")) << child.text;
    // A bare Return takes the default button. The name itself is asked for only afterwards, on a
    // line of its own.
    ASSERT_TRUE(child.type("\n"));
    ASSERT_TRUE(child.waitFor("Text [] (Return keeps it): ")) << child.text;
    ASSERT_TRUE(child.type("Trip\n"));
    EXPECT_EQ(child.exitCode(), 0) << child.text;
    // Once its buttons are asked, no prompt for links comes between the questions.
    EXPECT_EQ(child.text.find("[Open URLs] Links", child.text.find("Choose 1-3: ")), std::string::npos)
        << child.text;
}
