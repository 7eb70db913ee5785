/*
 * Runs save panels with a scripted chooser for the file and a scripted presenter for the question
 * about replacing it. Tests queue answers on both, call runModal once per panel session, then read
 * the result and the recorded requests and alerts. Files go into the folder named by the
 * environment, so a chosen name can meet a real file. The last test swaps the scripted parts for
 * the terminal ones.
 */
#include <AppKit/NSOpenPanel.h>
#include <AppKit/NSSavePanel.h>

#include <AppKit/Presenter.h>

#include <testing/ScriptedFileChooser.h>
#include <testing/ScriptedPresenter.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

using platform::testing::ScriptedFileChooser;
using platform::testing::ScriptedPresenter;

namespace {

class SavePanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // TAVRO_HOME must be set, as its value is used without a check for null.
        folder = URL::fileURL(std::getenv("TAVRO_HOME"), true);
        chooser = ScriptedFileChooser::install();
        presenter = ScriptedPresenter::install();
    }
    // The chooser is shared by the whole process, so it is taken out before another test runs.
    void TearDown() override { platform::setFileChooser(nullptr); }

    // Puts a real file in the folder, closed before the URL is returned, so that saving there
    // raises the question.
    URL existingFile(const std::string& name) {
        auto url = folder.appendingPathComponent(name);
        std::ofstream(url.path()) << "old";
        return url;
    }

    // Only a starting value; SetUp puts the real folder here before each test.
    URL folder = URL::fileURL("/");
    std::shared_ptr<ScriptedFileChooser> chooser;
    std::shared_ptr<ScriptedPresenter> presenter;
};

} // namespace

TEST_F(SavePanelTest, AcceptingTheProposalSavesTheNameInTheFolderWithTheTypes) {
    auto panel = NSSavePanel::savePanel();
    panel->setDirectoryURL(folder);
    panel->setAllowedContentTypes(std::vector<UTType>{UTType::jpeg});
    panel->setNameFieldStringValue("Clip.jpg");
    // Answers with what the panel itself proposes, the name inside the folder, so the URL below
    // comes from the panel's own settings.
    chooser->acceptProposalNext();

    EXPECT_EQ(panel->runModal(), NSModalResponseOK);
    EXPECT_EQ(panel->url(), folder.appendingPathComponent("Clip.jpg"));
    ASSERT_EQ(chooser->saveRequests().size(), 1u);
    // The chooser gets types as identifier strings: UTType::jpeg arrives as "public.jpeg".
    EXPECT_EQ(chooser->saveRequests()[0].allowedContentTypes, std::vector<std::string>{"public.jpeg"});
    EXPECT_TRUE(presenter->shownAlerts().empty());
}

TEST_F(SavePanelTest, TheProposedNameIsOneBareFileName) {
    struct Case {
        std::string given;
        std::string proposed;
    };
    // Each slash becomes a colon, which leaves one path component; "." and ".." become empty, and
    // a null character is dropped. The length of 3 in the last case keeps the text after the null,
    // which would otherwise be cut to "a".
    for (const auto& c : std::vector<Case>{{"../../.x/Clip: 1.json", "..:..:.x:Clip: 1.json"},
                                           {"/etc/passwd", ":etc:passwd"},
                                           {"..", ""},
                                           {".", ""},
                                           {std::string("a\0b", 3), "ab"}}) {
        auto panel = NSSavePanel::savePanel();
        panel->setDirectoryURL(folder);
        panel->setNameFieldStringValue(c.given);
        EXPECT_EQ(panel->nameFieldStringValue(), c.proposed) << c.given;
        // An empty name gives the chooser no proposal to accept.
        if (c.proposed.empty())
            continue;
        chooser->acceptProposalNext();
        ASSERT_EQ(panel->runModal(), NSModalResponseOK);
        // The file's parent is still the chosen folder, so "../../" in the name did not climb out
        // of it.
        EXPECT_EQ(panel->url()->deletingLastPathComponent().path(), folder.path()) << c.given;
    }
}

TEST_F(SavePanelTest, AnExistingFileAsksToBeReplacedAndDecliningChoosesAgain) {
    auto taken = existingFile("taken.json");
    auto panel = NSSavePanel::savePanel();
    // Choices and alert answers are queued separately but used by turns: file, Cancel, the same
    // file again, Replace. A single runModal goes through both rounds.
    chooser->saveNext(taken);
    presenter->answerNextAlert("already exists", "Cancel");
    chooser->saveNext(taken);
    presenter->answerNextAlert("already exists", "Replace");

    EXPECT_EQ(panel->runModal(), NSModalResponseOK);
    EXPECT_EQ(panel->url(), taken);
    ASSERT_EQ(presenter->shownAlerts().size(), 2u);
    const auto& question = presenter->shownAlerts()[0];
    EXPECT_EQ(question.alert.messageText,
              "\u201Ctaken.json\u201D already exists. Do you want to replace it?");
    EXPECT_EQ(question.buttonTitles(), (std::vector<std::string>{"Cancel", "Replace"}));
    EXPECT_EQ(question.destructiveButtons(), std::vector<std::string>{"Replace"});
    // The default button is Cancel at index 0, not the destructive one.
    EXPECT_EQ(question.alert.defaultButtonIndex(), 0u);
}

TEST_F(SavePanelTest, CancelAndAnUnscriptedPanelCancel) {
    auto panel = NSSavePanel::savePanel();
    chooser->cancelNext();
    EXPECT_EQ(panel->runModal(), NSModalResponseCancel);
    EXPECT_FALSE(panel->url());

    // Starts as OK, so that Cancel has to come from the unscripted run.
    NSModalResponse response = NSModalResponseOK;
    EXPECT_NONFATAL_FAILURE(response = panel->runModal(), "Unexpected save panel");
    EXPECT_EQ(response, NSModalResponseCancel);
}

// With nobody at a terminal the production chooser cancels both kinds of panel.
TEST_F(SavePanelTest, WithNoOneToAskThePanelsAreCancelled) {
    // At a real terminal the panel could wait for someone to type, so the test runs only without
    // one.
    if (::isatty(STDIN_FILENO))
        GTEST_SKIP() << "someone could answer at this terminal";
    platform::setFileChooser(nullptr);
    // Replaces the scripted presenter from SetUp too, so that no scripted part is left to answer.
    NSApplication::shared()->setPresenter(std::make_shared<platform::TerminalPresenter>());
    auto save = NSSavePanel::savePanel();
    save->setNameFieldStringValue("x.json");
    EXPECT_EQ(save->runModal(), NSModalResponseCancel);
    auto open = NSOpenPanel::openPanel();
    EXPECT_EQ(open->runModal(), NSModalResponseCancel);
}
