// The downloader debugger, driven as a developer drives it.
#include "ui/debug/QXDownloaderDebuggerWindowController.h"

#include <AppKit/NSButton.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <Foundation/FileManager.h>
#include <Foundation/JSON.h>
#include <Foundation/UserDefaults.h>
#include <QXCore/QXPreferences.h>
#include <QXCoreUI/QXViewAnimation.h>
#include <testing/RecordingLogSink.h>
#include <testing/ScriptedPresenter.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/resource.h>

namespace {

using Controller = QXDownloaderDebuggerWindowController;
using LastSource = Controller::LastSource;

// Two separate preference entries that held the input before the single saved file. Opening the
// window moves their contents into that file and removes them.
const char* const oldSourceKey = "QXDownloaderDebuggerWindowController.lastSource";
const char* const oldURLKey = "QXDownloaderDebuggerWindowController.lastURL";

// Replaces alerts and logging with recorders, so a test can script the answers and see which
// presses reached the engine. The saved file is real, and the helpers read and write it directly.
struct DebuggerTest : ::testing::Test {
    void SetUp() override {
        presenter = platform::testing::ScriptedPresenter::install();
        log = platform::testing::RecordingLogSink::install();
    }
    // An answer left over means that an expected alert did not appear, so this check covers tests
    // that do not count alerts themselves.
    void TearDown() override { EXPECT_TRUE(presenter->unusedAnswers().empty()); }

    // A fresh controller with its window loaded, as each opening makes one.
    static std::shared_ptr<Controller> open() {
        auto controller = std::make_shared<Controller>();
        controller->showWindow();
        return controller;
    }
    // Finds the button by type among the direct subviews and takes the first. A button added ahead
    // of it would be pressed instead, and a button nested deeper is not found; the result is then
    // null, which test() dereferences unchecked.
    static std::shared_ptr<NSButton> testButton(Controller& controller) {
        for (const auto& view : controller.window()->contentView()->subviews())
            if (auto button = std::dynamic_pointer_cast<NSButton>(view))
                return button;
        return nullptr;
    }
    // The developer fills the window and presses the test button.
    static void test(Controller& controller, const std::string& link, const std::string& source,
                     int segment = 0) {
        // The fields are filled before the click because the click handler reads them. The outlets
        // are weak and locked without a check, so the controller must come from open(), which has
        // loaded the window.
        controller._urlTextField.lock()->setStringValue(link);
        controller._sourceTextView.lock()->setString(source);
        controller._sourceTypeSegmentedControl.lock()->setSelectedSegment(segment);
        testButton(controller)->performClick();
    }

    static std::string savePath() { return LastSource::saveURL().path(); }
    // Tells a missing file (nullopt) from an empty one (empty text). Binary mode keeps the bytes
    // exact for comparisons.
    static std::optional<std::string> savedText() {
        std::ifstream in(savePath(), std::ios::binary);
        if (!in)
            return std::nullopt;
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // controller reads it.
    static void writeSaved(const std::string& text) { std::ofstream(savePath(), std::ios::binary) << text; }
    // The lines of tests that reached the engine.
    std::vector<std::string> testRuns() const {
        // Picks the runs out of the log by their prefix, so its size tells how many presses got
        // past saving and found a downloader.
        std::vector<std::string> runs;
        for (const auto& message : log->messages())
            if (message.starts_with("Testing "))
                runs.push_back(message);
        return runs;
    }

    std::shared_ptr<platform::testing::ScriptedPresenter> presenter;
    std::shared_ptr<platform::testing::RecordingLogSink> log;
};

} // namespace

TEST_F(DebuggerTest, TheWindowOpensWithTheSavedInputAndTheOlderKeysWinOnce) {
    struct Case {
        const char* name;
        std::optional<std::string> file;
        std::optional<std::string> oldSource;
        std::optional<std::string> oldURL;
        std::string url;
        std::string source;
    };
    // A file that is malformed, lacks a member or has one of another type is refused as a whole:
    // the link "a" is not shown even where it could be read. Unknown members do no harm. An older
    // source beats the file, and without an older link the link field stays empty rather than
    // being filled from elsewhere.
    const std::vector<Case> cases{
        {"nothing saved", std::nullopt, std::nullopt, std::nullopt, "", ""},
        {"a saved file", R"({"url":"https://a.example/","source":"<a>"})", std::nullopt, std::nullopt,
         "https://a.example/", "<a>"},
        {"extra members are ignored", R"({"source":"<b>","url":"b","window":{"x":1}})", std::nullopt,
         std::nullopt, "b", "<b>"},
        {"a malformed file", R"({"url":"a","source":)", std::nullopt, std::nullopt, "", ""},
        {"a missing member", R"({"url":"a"})", std::nullopt, std::nullopt, "", ""},
        {"a member of another type", R"({"url":"a","source":7})", std::nullopt, std::nullopt, "", ""},
        {"the older keys over the file", R"({"url":"file","source":"file"})", "<old>", "https://old.example/",
         "https://old.example/", "<old>"},
        {"an older source without its link", std::nullopt, "<old>", std::nullopt, "", "<old>"},
    };
    auto preferences = QXPreferences::shared();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left; removing a missing file is no error here. The older
        // keys need no clearing, because opening the window has already removed them.
        std::filesystem::remove(savePath());
        if (c.file)
            writeSaved(*c.file);
        if (c.oldSource)
            preferences->setValue(PropertyListValue(*c.oldSource), oldSourceKey);
        if (c.oldURL)
            preferences->setValue(PropertyListValue(*c.oldURL), oldURLKey);

        auto controller = open();
        EXPECT_EQ(controller->_urlTextField.lock()->stringValue(), c.url);
        auto sourceView = controller->_sourceTextView.lock();
        EXPECT_EQ(sourceView->string(), c.source);
        EXPECT_EQ(sourceView->font(), NSFont::userFixedPitchFont(11.0));
        EXPECT_EQ(sourceView->textColor(), NSColor::textColor());

        if (c.oldSource) {
            // The keys are gone from the stored settings, and the file holds what they held.
            UserDefaults stored(UserDefaults::standard()->domain());
            // Looks through a separate UserDefaults object on the same domain, so the removal must
            // have reached the stored settings and not just the shared preferences object.
            EXPECT_FALSE(stored.object(oldSourceKey));
            EXPECT_FALSE(stored.object(oldURLKey));
            EXPECT_EQ(LastSource::load(), (LastSource{c.url, c.source}));
            // Opens a second window after the keys are gone; the same text must now come from the
            // file.
            EXPECT_EQ(open()->_sourceTextView.lock()->string(), c.source); // and win only once
        } else {
            // Compares the raw text, so a refused file also stays as it was, and where there was
            // no file (nullopt) opening must not create one.
            EXPECT_EQ(savedText(), c.file); // reading never rewrites
        }
    }
    // Covers the whole table: unreadable input leads to empty fields, not to an alert.
    EXPECT_TRUE(presenter->shownAlerts().empty());
}

TEST_F(DebuggerTest, NonASCIIInputComesBackInTheNextWindowFromACompactFile) {
    const std::string link = "https://例え.example/ビデオ?q=grüße";
    const std::string source = "<p>Grüße — 日本語 🎬</p>\n\t\"quoted\" \\ and a\u00a0space\n";
    // The controller is a temporary and is not kept, so the next window can get this input back
    // only through the file.
    test(*open(), link, source, 3);

    auto next = open();
    EXPECT_EQ(next->_urlTextField.lock()->stringValue(), link);
    EXPECT_EQ(next->_sourceTextView.lock()->string(), source);
    auto text = savedText().value_or("");
    // The source contains line breaks, but JSON writes those as escapes. A raw line break could
    // therefore come only from formatted output.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    auto json = JSON::parse(text);
    // Just the link and the source are stored; the chosen segment, 3 here, is not.
    EXPECT_EQ(json.size(), 2u);
    EXPECT_EQ(json.at("url"), link);
}

TEST_F(DebuggerTest, EachSegmentPassesItsFormatToTheTestOfTheLinksDownloader) {
    // Listed in segment order, so run i is compared with entry i below.
    const std::vector<std::string> formats{"(HTML source", "(JSON source", "(JavaScript source",
                                           "(XML source"};
    auto controller = open();
    // One controller serves all four presses, and each press must log exactly one run.
    for (int segment = 0; segment < 4; ++segment)
        test(*controller, "https://example.com/clip.mp4", R"(<video src="https://cdn.example.com/v.mp4">)",
             segment);
    auto runs = testRuns();
    ASSERT_EQ(runs.size(), 4u);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_NE(runs[i].find(formats[i]), std::string::npos) << runs[i];
        // The address occurs only in the source text, not in the link, so finding it shows that
        // the source was really examined, whichever format was chosen.
        EXPECT_NE(runs[i].find("https://cdn.example.com/v.mp4"), std::string::npos) << runs[i];
    }
    // No wobble: the animation is kept for links that no downloader takes.
    EXPECT_TRUE(recordedAnimations(*controller->_urlTextField.lock()).empty());
}

TEST_F(DebuggerTest, ALinkWithoutADownloaderIsSavedAndShakesTheLinkField) {
    // Three ways to have no downloader: no text, text that is not a link, and a proper link that
    // nothing handles.
    for (const char* link : {"", "not a link", "https://example.com/watch?v=1"}) {
        SCOPED_TRACE(link);
        // A new controller per link starts with no recorded animations, so exactly one wobble can
        // be expected each time.
        auto controller = open();
        test(*controller, link, "<html>");
        // The input is saved although no test can run, so saving must not depend on finding a
        // downloader.
        EXPECT_EQ(LastSource::load(), (LastSource{link, "<html>"}));
        EXPECT_EQ(recordedAnimations(*controller->_urlTextField.lock()),
                  (std::vector<QXViewAnimation::Record>{QXViewAnimation::Record::wobble()}));
        EXPECT_TRUE(recordedAnimations(*controller->_sourceTextView.lock()).empty());
    }
    EXPECT_TRUE(testRuns().empty());
}

TEST_F(DebuggerTest, AFailedSaveShowsTheErrorRunsNoTestAndKeepsTheOldInput) {
    auto controller = open();
    test(*controller, "https://example.com/old.mp4", "old");
    ASSERT_EQ(testRuns().size(), 1u);
    auto old = savedText();

    // A file where Application Support belongs.
    auto folder = std::filesystem::path(savePath()).parent_path();
    // A sibling name in the same parent, so both renames stay on one file system and move the
    // folder with its contents.
    auto aside = folder.string() + ".aside";
    std::filesystem::rename(folder, aside);
    std::ofstream(folder.string()) << "in the way";
    // Queued before the press, because the alert has to find its answer while the click is being
    // handled.
    presenter->answerNextAlert("", "OK");
    test(*controller, "https://example.com/new.mp4", "new");
    ASSERT_EQ(presenter->shownAlerts().size(), 1u);
    EXPECT_FALSE(presenter->shownAlerts()[0].isSheet());
    // Still the one run from before: a failed save stops the press before the engine is reached.
    EXPECT_EQ(testRuns().size(), 1u);
    // The link itself is fine, so the failure must show as an alert and not as a wobble.
    EXPECT_TRUE(recordedAnimations(*controller->_urlTextField.lock()).empty());

    // The older keys are still taken, and their failed save says so too.
    QXPreferences::shared()->setValue(PropertyListValue("<from the keys>"), oldSourceKey);
    presenter->answerNextAlert("", "OK");
    // The text from the keys is shown even though it could not be written to the file, so the
    // input is not lost to the developer.
    EXPECT_EQ(open()->_sourceTextView.lock()->string(), "<from the keys>");
    EXPECT_EQ(presenter->shownAlerts().size(), 2u);

    // The plain file has to go first, since a folder cannot be renamed onto it.
    std::filesystem::remove(folder);
    std::filesystem::rename(aside, folder);
    EXPECT_EQ(savedText(), old);
}

TEST_F(DebuggerTest, ASaveCutShortLeavesThePreviousFileWhole) {
    auto controller = open();
    test(*controller, "https://example.com/old.mp4", "old");
    auto old = savedText();
    ASSERT_TRUE(old);

    // Files may not grow past a few hundred bytes while the longer input is saved.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    rlimit limited = previous;
    // Lowers just the soft limit; with the hard limit untouched, the process may raise it again
    // afterwards. The 4096 characters saved below cannot fit into 256 bytes.
    limited.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    presenter->answerNextAlert("", "OK");
    test(*controller, "https://example.com/new.mp4", std::string(4096, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &previous);
    // Limit and handler are restored before the checks, because the limit applies to whatever file
    // the process writes, including redirected test output.
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(presenter->shownAlerts().size(), 1u);
    EXPECT_EQ(testRuns().size(), 1u);
    // A save that wrote straight over the file would leave it cut off here; the previous text must
    // survive byte for byte.
    EXPECT_EQ(savedText(), old);
}
