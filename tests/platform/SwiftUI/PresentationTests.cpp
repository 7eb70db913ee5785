// Sheets, alerts and the tree that a visible host shows through the presenter.
#include <SwiftUI/SwiftUI.h>

#include <AppKit/NSApplication.h>
#include <Foundation/RunLoop.h>
#include <testing/ManualClock.h>
#include <testing/RecordingLogSink.h>
#include <testing/ScriptedPresenter.h>
#include <testing/ViewInspector.h>

#include <gtest/gtest.h>

using namespace SwiftUI;
using platform::testing::ViewInspector;

namespace {

struct SheetContent final : View {
    // Calling this value closes the presentation that the content is in, so the content needs no
    // reference to the flag that opened it.
    Environment<EnvironmentValues::Dismiss> dismiss;
    // Belongs to the sheet's own views, not to Screen. It has to outlast rebuilds of the parent
    // while the sheet is open.
    State<int> edits{0};
    AnyView body() const override {
        return VStack({Text("edits " + std::to_string(edits.get())),
                       Button("Edit", [this] { edits.set(edits.get() + 1); }),
                       Button("Done", [this] { dismiss(); })});
    }
};

// Each presentation hangs on a flag: a button sets it to true, the next build presents, and
// closing writes false back through the binding. The outcome records which alert button ran.
struct Screen final : View {
    State<bool> showsSheet{false};
    State<bool> showsAlert{false};
    State<std::string> outcome{"none"};

    AnyView body() const override {
        return VStack({Text(std::string("sheet ") + (showsSheet.get() ? "up" : "down")),
                       Text("outcome " + outcome.get()), Button("Open", [this] { showsSheet.set(true); }),
                       Button(
                           "Delete...", [this] { showsAlert.set(true); }, ButtonRole::destructive)})
            .sheet(showsSheet.binding(), [] { return AnyView(SheetContent()); })
            .alert("Delete the entry?", showsAlert.binding(),
                   {Button(
                        "Cancel", [this] { outcome.set("kept"); }, ButtonRole::cancel),
                    Button(
                        "Delete", [this] { outcome.set("deleted"); }, ButtonRole::destructive)},
                   "This cannot be undone.");
    }
};

} // namespace

struct PresentationTest : ::testing::Test {
    // The clock and the presenter are put in place before the window and the host are made. The
    // host sits in the window but the window is not ordered front, so tests that need it on screen
    // do that themselves.
    void SetUp() override {
        platform::testing::ManualClock::install();
        presenter = platform::testing::ScriptedPresenter::install();
        window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 400, 300));
        window->setTitle("Screen");
        host = std::make_shared<NSHostingView>(Screen());
        window->setContentView(host);
    }
    // An answer that no alert used up fails the test, so a scripted question that was not asked
    // cannot go unnoticed.
    void TearDown() override { EXPECT_TRUE(presenter->unusedAnswers().empty()); }

    std::shared_ptr<platform::testing::ScriptedPresenter> presenter;
    std::shared_ptr<NSWindow> window;
    std::shared_ptr<NSHostingView> host;
};

TEST_F(PresentationTest, ASheetHangsOnTheHostWindowKeepsItsStateAndDismissesItself) {
    ViewInspector view(host);
    EXPECT_FALSE(view.sheet());
    view.find({.text = "Open"}).tap();
    EXPECT_TRUE(view.contains({.text = "sheet up"}));
    auto sheet = view.sheet();
    ASSERT_TRUE(sheet);
    // The sheet that the inspector finds is the content of a real window attached to the host's
    // window.
    EXPECT_EQ(window->attachedSheet()->contentView(), sheet->host());

    sheet->find({.text = "Edit"}).tap();
    EXPECT_TRUE(view.contains({.text = "sheet up"})); // the parent rebuilds around the open sheet
    EXPECT_TRUE(sheet->contains({.text = "edits 1"}));

    // Done knows nothing of showsSheet. That the parent's text turns to "sheet down" shows that
    // dismissing wrote false through the sheet's binding.
    sheet->find({.text = "Done"}).tap();
    EXPECT_TRUE(view.contains({.text = "sheet down"}));
    EXPECT_FALSE(window->attachedSheet());
    EXPECT_FALSE(view.sheet());
}

TEST_F(PresentationTest, AnAlertIsASheetQuestionThatRunsTheChosenButtonAndResetsItsFlag) {
    ViewInspector view(host);
    // The answer is queued before the tap, so that it is waiting when the question is put.
    presenter->answerNextAlert("Delete the entry?", "Delete");
    // Role and kind together are enough here: the alert's own "Delete" button is not a node of the
    // tree, which leaves "Delete...".
    view.find({.role = ButtonRole::destructive, .kind = "Button"}).tap();
    // The tap sets the flag. A build with the flag set has to follow, and then a step of the
    // clock, before the result can be checked.
    host->updateIfNeeded();
    platform::testing::advance(0.1);

    ASSERT_EQ(presenter->shownAlerts().size(), 1u);
    const auto& shown = presenter->shownAlerts()[0];
    EXPECT_EQ(shown.alert.sheetParent, window);
    EXPECT_EQ(shown.alert.informativeText, "This cannot be undone.");
    EXPECT_EQ(shown.buttonTitles(), (std::vector<std::string>{"Cancel", "Delete"}));
    EXPECT_EQ(shown.destructiveButtons(), (std::vector<std::string>{"Delete"}));
    // "\033" is the Escape character, which goes to the button with the cancel role.
    EXPECT_EQ(shown.alert.buttons[0].keyEquivalent, "\033");
    // Counted in the order the buttons were given: 0 is "Cancel", 1 is "Delete".
    EXPECT_EQ(shown.alert.defaultButtonIndex(), 1u);
    EXPECT_TRUE(view.contains({.text = "outcome deleted"}));

    // Asked again once the flag is set again, and only then.
    host->updateIfNeeded();
    // Answering has set showsAlert back to false, so this update finds no question to ask. Had the
    // flag stayed true, a later build could ask again.
    EXPECT_EQ(presenter->shownAlerts().size(), 1u);
    presenter->answerNextAlert("Delete the entry?", "Cancel");
    view.find({.text = "Delete..."}).tap();
    host->updateIfNeeded();
    platform::testing::advance(0.1);
    EXPECT_EQ(presenter->shownAlerts().size(), 2u);
    EXPECT_TRUE(view.contains({.text = "outcome kept"}));
}

TEST_F(PresentationTest, WithoutAWindowAnAlertIsApplicationModal) {
    // This host is given no window, so there is nothing for the alert to hang on as a sheet. The
    // fixture's own host plays no part here.
    auto loose = std::make_shared<NSHostingView>(Screen());
    presenter->answerNextAlert("Delete the entry?", "Delete");
    ViewInspector(loose).find({.text = "Delete..."}).tap();
    loose->updateIfNeeded();
    platform::testing::advance(0.1);
    ASSERT_EQ(presenter->shownAlerts().size(), 1u);
    EXPECT_FALSE(presenter->shownAlerts()[0].isSheet());
    EXPECT_TRUE(ViewInspector(loose).contains({.text = "outcome deleted"}));
}

TEST_F(PresentationTest, AVisibleHostShowsItsTreeWhenShownAndAfterEachRebuild) {
    host->updateIfNeeded();
    EXPECT_TRUE(presenter->shownWindowContents().empty()); // not on screen yet

    window->makeKeyAndOrderFront();
    // The tree was built before the window came up, so showing the window has to hand over what is
    // already there without waiting for a rebuild.
    ASSERT_EQ(presenter->shownWindowContents().size(), 1u);
    EXPECT_EQ(presenter->shownWindowContents()[0].windowTitle, "Screen");
    // Children are indented by two spaces. The sheet and the alert add no lines while their flags
    // are false.
    EXPECT_EQ(presenter->shownWindowContents()[0].tree, "VStack\n"
                                                        "  Text \"sheet down\"\n"
                                                        "  Text \"outcome none\"\n"
                                                        "  Button \"Open\"\n"
                                                        "  Button \"Delete...\" role: destructive\n");
    window->makeKeyAndOrderFront(); // already visible: nothing new to show
    EXPECT_EQ(presenter->shownWindowContents().size(), 1u);

    ViewInspector(host).find({.text = "Open"}).tap();
    host->updateIfNeeded();
    // Looks at the latest content instead of a count, since what matters is that the rebuilt tree
    // arrived.
    EXPECT_NE(presenter->shownWindowContents().back().tree.find("sheet up"), std::string::npos);

    window->orderOut();
    // Counted after the window has gone, so that whatever is shown from here on would make a
    // difference.
    auto shownCount = presenter->shownWindowContents().size();
    ViewInspector(host).find({.text = "Delete..."}).tap();
    // The host still has its window and still asks its question, although it is off screen. The
    // answer has to be queued before the update that presents the alert.
    presenter->answerNextAlert("Delete the entry?", "Cancel");
    host->updateIfNeeded();
    platform::testing::advance(0.1);
    EXPECT_EQ(presenter->shownWindowContents().size(), shownCount);
}

TEST_F(PresentationTest, TheTerminalPresenterNeverLogsATree) {
    auto log = platform::testing::RecordingLogSink::install();
    NSApplication::shared()->setPresenter(std::make_shared<platform::TerminalPresenter>());
    // The word "secret" stands in the text of the view, so a logged tree would contain it.
    auto secret = std::make_shared<NSHostingView>(Text("https://example.com/?token=secret"));
    window->setContentView(secret);
    window->makeKeyAndOrderFront();
    secret->updateIfNeeded();
    for (const auto& message : log->messages())
        EXPECT_EQ(message.find("secret"), std::string::npos) << message;
    // The application object is shared, so the scripted presenter is put back rather than leaving
    // the terminal one behind.
    NSApplication::shared()->setPresenter(presenter);
}
