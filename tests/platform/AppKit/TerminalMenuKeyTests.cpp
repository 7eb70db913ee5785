// The menu key of the headless application, typed as a person types it.
#include <AppKit/NSApplication.h>
#include <AppKit/NSMenu.h>
#include <AppKit/TerminalMenuKey.h>

#include <testing/MainLoopWait.h>
#include <testing/ScriptedPresenter.h>

#include <gtest/gtest.h>

using platform::TerminalMenuKey;
using platform::testing::ScriptedPresenter;

namespace {

// Records the title of each item that runs. The sender arrives untyped and is cast without a
// check, so only menu items may send run().
struct Commands : NSObject {
    std::vector<std::string> calls;
    void run(const std::shared_ptr<void>& sender) {
        calls.push_back(std::static_pointer_cast<NSMenuItem>(sender)->title());
    }
};

// Builds two levels, a holder item with the submenu below it, so a choice is a path such as
// {"Downloads", "Pause All"}.
std::shared_ptr<NSMenu> menuWith(const std::string& submenuTitle, const std::vector<std::string>& titles,
                                 const std::shared_ptr<Commands>& target) {
    auto submenu = std::make_shared<NSMenu>(submenuTitle);
    for (const auto& title : titles) {
        auto item = std::make_shared<NSMenuItem>(title, Selector("run:", &Commands::run), "");
        item->setTarget(target);
        submenu->addItem(item);
    }
    auto holder = std::make_shared<NSMenuItem>(submenuTitle);
    holder->setSubmenu(submenu);
    auto menu = std::make_shared<NSMenu>();
    menu->addItem(holder);
    return menu;
}

// The condition never holds, so the main loop runs for the full 0.05 seconds. That suits both a
// command that should arrive and one that should not.
void settle() {
    platform::testing::runMainLoopUntil([] { return false; }, 0.05);
}

struct MenuKeyTest : ::testing::Test {
    void SetUp() override {
        presenter = ScriptedPresenter::install();
        commands = std::make_shared<Commands>();
        NSApp()->setMainMenu(menuWith("Downloads", {"Start", "Pause All"}, commands));
        token = TerminalMenuKey::start();
        ASSERT_TRUE(token);
    }
    // The source is static and would outlast the test; without this the next test would get the
    // menu named by this one.
    void TearDown() override { TerminalMenuKey::setMenuSource(nullptr); }

    std::shared_ptr<ScriptedPresenter> presenter;
    std::shared_ptr<Commands> commands;
    std::shared_ptr<void> token;
};

} // namespace

TEST_F(MenuKeyTest, TheKeyPopsTheMainMenuUpAndRunsTheChosenItem) {
    presenter->chooseInNextMenu({"Downloads", "Pause All"});
    EXPECT_TRUE(presenter->typeLine(" m "));
    settle();
    ASSERT_EQ(presenter->shownMenus().size(), 1u);
    EXPECT_EQ(presenter->shownMenus()[0].menu, NSApp()->mainMenu());
    EXPECT_EQ(commands->calls, std::vector<std::string>{"Pause All"});

    // Any other line, or nothing chosen, runs nothing.
    EXPECT_TRUE(presenter->typeLine("menu"));
    settle();
    EXPECT_EQ(presenter->shownMenus().size(), 1u);
    presenter->dismissNextMenu();
    presenter->typeLine("m");
    settle();
    // Still the one call from the first choice: the dismissed menu added none.
    EXPECT_EQ(commands->calls.size(), 1u);
}

TEST_F(MenuKeyTest, TheApplicationMayNameTheMenuTheKeyShows) {
    auto other = menuWith("Popover", {"Clear Finished"}, commands);
    TerminalMenuKey::setMenuSource([other] { return other; });
    presenter->chooseInNextMenu({"Popover", "Clear Finished"});
    presenter->typeLine("m");
    settle();
    EXPECT_EQ(commands->calls, std::vector<std::string>{"Clear Finished"});
    // A source that returns no menu shows nothing; the key does not fall back to the main menu, so
    // the count stays at 1.
    TerminalMenuKey::setMenuSource([] { return std::shared_ptr<NSMenu>(); });
    presenter->typeLine("m");
    settle();
    EXPECT_EQ(presenter->shownMenus().size(), 1u);
}
