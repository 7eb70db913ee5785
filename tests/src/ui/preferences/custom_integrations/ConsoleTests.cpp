// The log console of custom integrations, as the person opens, reads and clears it.
#include "ui/preferences/custom_integrations/QXCustomIntegrationsPreferencesBaseViewController.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSTextView.h>
#include <AppKit/NSToolbar.h>
#include <AppKit/NSWindow.h>
#include <Foundation/UserDefaults.h>
#include <TavroCore/CustomIntegrationRegistry.h>
#include <testing/MainLoopWait.h>
#include <testing/ManualClock.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Console = QXCustomIntegrationsPreferencesBaseViewController::ConsoleViewController;

// Windows are recognised by the type of their content controller, so a test may open other windows
// without upsetting the count.
std::vector<std::shared_ptr<NSWindow>> consoleWindows() {
    std::vector<std::shared_ptr<NSWindow>> found;
    for (const auto& window : NSApp()->windows())
        if (std::dynamic_pointer_cast<Console>(window->contentViewController()))
            found.push_back(window);
    return found;
}

std::shared_ptr<Console> console() {
    auto windows = consoleWindows();
    return windows.empty() ? nullptr
                           : std::dynamic_pointer_cast<Console>(windows[0]->contentViewController());
}

// The controller holds its text view weakly. The placeholder keeps a missing console or text view
// from passing for an empty text, which several tests expect.
std::string shownText() {
    auto shown = console();
    auto text = shown ? shown->textView.lock() : nullptr;
    return text ? text->string() : "<no text view>";
}

// Makes the German locale's numbers the C library's (a decimal comma), generating the
// locale into the test's folder when the system lacks it; false when that cannot be done.
bool useGermanNumbers() {
    // setlocale() returns null when the locale is not installed; then one is compiled below. Only
    // the number category is changed.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        return true;
    // TAVRO_HOME must be set, because a string cannot be built from a null pointer.
    auto folder = std::string(std::getenv("TAVRO_HOME")) + "/locales";
    std::filesystem::create_directories(folder);
    auto command = "localedef -i de_DE -f UTF-8 " + folder + "/de_DE.UTF-8 >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return false;
    // The C library looks for locales in LOCPATH, so this must be set before the second attempt or
    // the new locale would not be found.
    setenv("LOCPATH", folder.c_str(), 1);
    return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

struct ConsoleTest : ::testing::Test {
    // Installed before a console exists, because the seconds in its lines are counted from the
    // moment it is made.
    void SetUp() override { clock = platform::testing::ManualClock::install(); }
    // The locale belongs to the whole process, so it is put back to the plain C form after each
    // test.
    void TearDown() override { std::setlocale(LC_NUMERIC, "C"); }
    std::shared_ptr<platform::testing::ManualClock> clock;
};

TEST_F(ConsoleTest, ShowTwiceBringsTheOneWindowForward) {
    Console::show();
    auto windows = consoleWindows();
    ASSERT_EQ(windows.size(), 1u);
    auto window = windows[0];
    EXPECT_EQ(window->title(), "Console");
    EXPECT_EQ(window->identifier(), "com.quarnby.custom.integrations.console");
    EXPECT_EQ(window->frameAutosaveName(), "com.quarnby.custom.integrations.console");
    EXPECT_TRUE(window->isKeyWindow());
    // Takes the key status away from the console, so that finding it key again below is the work
    // of the second show().
    auto other = std::make_shared<NSWindow>(NSMakeRect(0, 0, 100, 100));
    other->makeKeyAndOrderFront();
    window->close(); // kept, text and all
    Console::show();
    // Compares the pointers: the closed window itself comes back and no second one is created.
    EXPECT_EQ(consoleWindows(), windows);
    EXPECT_TRUE(window->isKeyWindow() && window->isVisible());

    const auto& toolbar = window->toolbar();
    ASSERT_TRUE(toolbar);
    EXPECT_EQ(toolbar->identifier(), "com.quarnby.custom.integrations.console");
    EXPECT_FALSE(toolbar->allowsUserCustomization());
    EXPECT_EQ(toolbar->displayMode(), NSToolbar::DisplayMode::iconOnly);
    ASSERT_EQ(toolbar->items().size(), 2u);
    // The flexible space takes up the free width and pushes Clear to the far end.
    EXPECT_EQ(toolbar->items()[0]->itemIdentifier(), NSToolbarItem::flexibleSpace);
    const auto& clear = toolbar->items()[1];
    EXPECT_EQ(clear->label(), "Clear");
    auto button = std::dynamic_pointer_cast<NSButton>(clear->view());
    ASSERT_TRUE(button && button->image());
    EXPECT_EQ(button->image()->symbolName(), "trash");
    EXPECT_EQ(button->image()->accessibilityDescription(), "Clear");
}

TEST_F(ConsoleTest, LinesCarryTheSecondsSinceTheConsoleWasMadeWithADecimalPoint) {
    // Switched before any line is formatted, as a formatter that followed the locale would give
    // 1,50 instead of 1.50.
    bool german = useGermanNumbers();
    Console::show();
    ASSERT_EQ(shownText(), "");
    auto text = console()->textView.lock();
    EXPECT_EQ(text->font(), NSFont::fontWithName("Menlo", 11));
    platform::testing::advance(1.5);
    CustomIntegration::Log::shared()->log("msg");
    EXPECT_EQ(shownText(), "1.50 - msg\n");
    // The clock adds up, 1.5 + 10 = 11.5: times run from the making of the console, not from the
    // previous line. A message with a line break gets one prefix and not one per line.
    platform::testing::advance(10);
    CustomIntegration::Log::shared()->log("two\nlines");
    EXPECT_EQ(shownText(), "1.50 - msg\n11.50 - two\nlines\n");
    // Skipped at the end, so the checks above have run in either case.
    if (!german)
        GTEST_SKIP() << "no German locale here: the decimal point was seen in the C locale only";
}

TEST_F(ConsoleTest, ClearEmptiesTheTextAndTheSecondsGoOnCounting) {
    Console::show();
    platform::testing::advance(1);
    CustomIntegration::Log::shared()->log("a");
    // Item 0 is the flexible space, so the Clear button is the view of item 1.
    auto button = std::dynamic_pointer_cast<NSButton>(consoleWindows()[0]->toolbar()->items()[1]->view());
    button->performClick();
    EXPECT_EQ(shownText(), "");
    // One second before clearing and one after give 2.00; a clear that restarted the count would
    // give 1.00.
    platform::testing::advance(1);
    CustomIntegration::Log::shared()->log("b");
    EXPECT_EQ(shownText(), "2.00 - b\n");
}

TEST_F(ConsoleTest, LinesLoggedOffTheMainThreadArriveOnIt) {
    Console::show();
    std::thread engine([] { CustomIntegration::Log::shared()->log("from the engine"); });
    // The call to log() has returned by now, so the empty text below is due to the hand-over to
    // the main thread and not to a slow thread.
    engine.join();
    EXPECT_EQ(shownText(), ""); // not until the main thread takes it
    EXPECT_TRUE(
        platform::testing::runMainLoopUntil([] { return shownText() == "0.00 - from the engine\n"; }));
}

TEST_F(ConsoleTest, AReleasedConsoleDoesNotDeafenOneOpenedInTheSameTurn) {
    {
        auto released = std::make_shared<Console>();
        released->view();
        // Loading the view is what connects the console to the log; the window is not needed for
        // it.
        EXPECT_TRUE(CustomIntegration::Log::shared()->logHandler());
    }
    // The release above has queued a reset of the log's handler, and this console connects before
    // that reset runs. The reset must therefore leave a handler alone once a newer console has set
    // it.
    Console::show();
    platform::testing::advance(0.5); // the release's reset runs here
    CustomIntegration::Log::shared()->log("heard");
    EXPECT_EQ(shownText(), "0.50 - heard\n");

    // Alone, a released console leaves a feed that ignores every message.
    auto feed = CustomIntegration::Log::shared();
    {
        auto alone = std::make_shared<Console>();
        alone->view();
    }
    // Advancing by zero runs the waiting reset without moving the time.
    platform::testing::advance(0);
    EXPECT_FALSE(feed->logHandler());
}

// The window's frame is kept under its name: the next process opens it where it was.
TEST(ConsoleAcrossProcesses, ReopensAtTheFrameItHadWhenLastClosed) {
    // Forked before the parent opens a console, so the parent's window is built from what the
    // child left on disk and not from shared memory.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Console::show();
        auto window = consoleWindows().at(0);
        window->setFrame(NSMakeRect(40, 60, 620, 410));
        window->close();
        // Needed because _exit() below skips the usual clean-up at exit, so preferences still in
        // memory would be lost.
        UserDefaults::standard()->synchronize();
        // Ends the child here, so it does not go on to run the parent's checks or report test
        // results of its own.
        _exit(0);
    }
    int status = 0;
    // Waiting ensures the frame is stored before it is read, and the status check tells a normal
    // end from a crash.
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    Console::show();
    EXPECT_EQ(consoleWindows().at(0)->frame(), NSMakeRect(40, 60, 620, 410));
}

} // namespace
