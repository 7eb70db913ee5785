// The launch on manual time, from the main interface to the steps after the introduction,
// and the answers to re-opening the running application.
#include "AppTestSupport.h"

#include "MainInterface.h"
#include "QXAppDelegate.h"
#include "ui/intro/QXIntroWindowController.h"
#include "ui/preferences/custom_integrations/CustomIntegrationsOnlineRegistry.h"
#include "ui/status_bar/QXStatusBarItem.h"
#include "ui/status_bar/QXStatusBarItemView.h"
#include "ui/util/QXTavroDockProgress.h"

#include <AppKit/NSDockTile.h>
#include <AppKit/NSPopover.h>
#include <AppKit/NSStatusBar.h>
#include <AppKit/NSWindow.h>
#include <Foundation/ProcessInfo.h>
#include <Foundation/UserDefaults.h>
#include <QXCore/QXDebugLog.h>
#include <QXCoreUI/QXPreferencePanesWindowController.h>
#include <Renovo/ZRUpdateProvider.h>
#include <SornelUI/SRSupportDialogWindowController.h>
#include <TavroCore/QXCompletedDownloadsController.h>
#include <TavroCore/QXLinkFilterWindowController.h>
#include <testing/RecordingLogSink.h>
#include <testing/RunningApplications.h>

#include <filesystem>
#include <fstream>

namespace {

// Compared with the whole message text, while the two strings below are matched as beginnings
// only.
const char* const introduction = "Welcome to Tavro";
const char* const adLockNotice = "Tavro has found that you are running AdLock.";
const char* const registrySkipped = "Not loading the online registry of custom integrations";

// The person at the keyboard, with a look at the application when the introduction asks.
class PivotPresenter final : public platform::Presenter {
public:
    // The scripted presenter does the answering and recording; the callback may be empty, in which
    // case this class only passes calls on.
    PivotPresenter(std::shared_ptr<platform::testing::ScriptedPresenter> person,
                   std::function<void()> atIntro)
        : _person(std::move(person)), _atIntro(std::move(atIntro)) {}

    void presentAlert(const platform::PresentedAlert& alert,
                      std::function<void(std::size_t)> choose) override {
        // The callback runs before the alert is passed on. Once the scripted answer is given the
        // modal run can end, and a look taken afterwards would miss the state in the middle of it.
        if (alert.messageText == introduction && _atIntro)
            _atIntro();
        _person->presentAlert(alert, std::move(choose));
    }
    void presentMenu(const platform::PresentedMenu& menu,
                     std::function<void(std::shared_ptr<NSMenuItem>)> choose) override {
        _person->presentMenu(menu, std::move(choose));
    }
    // Passed on like the rest, so the scripted presenter goes on counting requests;
    // LaunchTest::state() reads that count from it and not from this class.
    void requestNotificationAuthorization(std::function<void(bool)> answer) override {
        _person->requestNotificationAuthorization(std::move(answer));
    }
    void presentNotification(const platform::PresentedNotification& notification,
                             std::function<void(const std::string&)> respond) override {
        _person->presentNotification(notification, std::move(respond));
    }
    void presentWindowContent(const NSWindow& window, const std::function<std::string()>& describe) override {
        _person->presentWindowContent(window, describe);
    }

private:
    std::shared_ptr<platform::testing::ScriptedPresenter> _person;
    std::function<void()> _atIntro;
};

// What the launch leaves behind, step by step.
struct LaunchState {
    bool servicesProvider = false;
    bool historyStore = false;
    bool windowDelegate = false;
    bool supportDialog = false;
    bool settingsWindow = false;
    bool notificationsAsked = false;
    bool dockTileDrawn = false;
    bool extractionDelegate = false;
    bool debugMenu = false;
    bool introductionModal = false;
    bool mainWindowShown = false;
    bool settingsMenuMarked = false;
    bool registryLogged = false;
    bool warningShown = false;
    // Compares all fields, so a new one takes part in every comparison at once. The output
    // operator below has to be extended by hand.
    friend bool operator==(const LaunchState&, const LaunchState&) = default;
};

// Lets a failed comparison print both states by name instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const LaunchState& s) {
    return out << "services " << s.servicesProvider << ", history " << s.historyStore << ", window delegate "
               << s.windowDelegate << ", support " << s.supportDialog << ", settings " << s.settingsWindow
               << ", notifications " << s.notificationsAsked << ", dock " << s.dockTileDrawn
               << ", extraction " << s.extractionDelegate << ", debug menu " << s.debugMenu << ", intro "
               << s.introductionModal << ", main window " << s.mainWindowShown << ", settings menu "
               << s.settingsMenuMarked << ", registry " << s.registryLogged << ", warning " << s.warningShown;
}

// Holds what the launch tests share: a recorded log, a list of running applications and a snapshot
// of the launch. SetUp does not build the interface, so that a test can first set preferences or
// replace the update channel.
struct LaunchTest : AppTest {
    void SetUp() override {
        AppTest::SetUp();
        log = platform::testing::RecordingLogSink::install();
        running = platform::testing::RunningApplications::install();
        // Starts from an inactive application, so that a test can tell whether the launch
        // activated it.
        NSApp()->deactivate();
    }

    void build() {
        // The returned objects are kept in the fixture so that they live as long as the test.
        objects = MainInterface::build(*NSApp());
        delegate = QXAppDelegate::sharedDelegate();
        ASSERT_TRUE(delegate);
    }

    // Takes a snapshot from the places where each step leaves its trace, so the same function
    // serves during the introduction and after the launch. It needs build() to have run, as it
    // reads through the delegate.
    LaunchState state() const {
        LaunchState s;
        // The cast brings both sides to the same pointer type; the comparison is about identity,
        // that the provider is this very delegate.
        s.servicesProvider = NSApp()->servicesProvider() == std::static_pointer_cast<NSObject>(delegate);
        s.historyStore = std::filesystem::exists(QXCompletedDownloadsController::databasePath());
        auto mainWindow = delegate->window();
        s.windowDelegate =
            mainWindow && mainWindow->delegate() == std::static_pointer_cast<NSWindowDelegate>(delegate);
        s.supportDialog = SRSupportDialogWindowController::shared()->supportControllers().size() == 3;
        s.settingsWindow = !QXPreferencePanesWindowController::shared()->panes().empty();
        s.notificationsAsked = presenter->notificationAuthorizationRequests() > 0;
        s.dockTileDrawn = NSApp()->dockTile()->displayCount() > 0;
        s.extractionDelegate = QXLinkFilterWindowController::userGuidedExtractionDelegate() ==
                               std::static_pointer_cast<QXLinkFilterWindowControllerUGEDelegate>(delegate);
        // The title alone does not count: the item must also have a submenu. Earlier hits are kept
        // by the "or", so the order of the items does not matter.
        for (const auto& item : NSApp()->mainMenu()->items())
            s.debugMenu = s.debugMenu || (item->title() == QXDebugLog::debugMenuTitle && item->submenu());
        // One item switched on anywhere in the settings menu is enough.
        for (const auto& item : delegate->_settingsMenu->items())
            s.settingsMenuMarked = s.settingsMenuMarked || item->state() == NSMenuItem::StateValue::on;
        // With no modal window the second half is not evaluated, so taking a snapshot outside a
        // modal run does not ask the introduction's controller for its window.
        s.introductionModal =
            NSApp()->modalWindow() && NSApp()->modalWindow() == QXIntroWindowController::shared()->window();
        // Visible is not enough; the window must also have the keyboard focus.
        s.mainWindowShown = mainWindow && mainWindow->isVisible() && mainWindow->isKeyWindow();
        for (const auto& message : log->messages())
            s.registryLogged = s.registryLogged || message.starts_with(registrySkipped);
        for (const auto& message : presenter->shownMessages())
            s.warningShown = s.warningShown || message.starts_with(adLockNotice);
        return s;
    }

    std::shared_ptr<platform::testing::RecordingLogSink> log;
    std::shared_ptr<platform::testing::RunningApplications> running;
    // Pointers to void can own objects of unrelated types and still destroy each one correctly.
    std::vector<std::shared_ptr<void>> objects;
    std::shared_ptr<QXAppDelegate> delegate;
};

// Takes one snapshot while the introduction is up and one after finishLaunching() returns, and
// compares each with a full expected state. A step that moves to the other side of the
// introduction therefore fails the test, even if it still runs.
TEST_F(LaunchTest, TheStepsRunInOrderAroundTheIntroductionsModalRun) {
    QXPreferences::shared()->setBoolean(true, "QXShowSolidarityWithUkraine");
    // Gives the delayed check at the end something to warn about.
    running->add("com.adlock.app");
    build();
    // Stays empty if the introduction is never asked, which the assertion below tells apart from a
    // wrong state.
    std::optional<LaunchState> atIntro;
    // Wraps the fixture's presenter, so answers are still queued on that one. The callback writes
    // to a local variable by reference, which works because the introduction is asked within this
    // test.
    NSApp()->setPresenter(std::make_shared<PivotPresenter>(presenter, [&] { atIntro = state(); }));
    presenter->answerNextAlert(introduction, "Get Started");

    NSApp()->finishLaunching();

    // The fields not named here stay false, and that is checked too: while the introduction is up,
    // the main window, the marks in the settings menu, the registry's log line and the warning
    // must all still be to come.
    LaunchState before;
    before.servicesProvider = before.historyStore = before.windowDelegate = before.supportDialog = true;
    before.settingsWindow = before.notificationsAsked = before.dockTileDrawn = true;
    before.extractionDelegate = before.debugMenu = before.introductionModal = true;
    ASSERT_TRUE(atIntro);
    EXPECT_EQ(*atIntro, before);

    // Exactly four fields change: the modal run is over and three later steps are done. The
    // warning is still false, because no manual time has passed.
    auto after = before;
    after.introductionModal = false;
    after.mainWindowShown = after.settingsMenuMarked = after.registryLogged = true;
    EXPECT_EQ(state(), after);
    // Despite its name, true means that the first launch is over and the introduction has been
    // shown.
    EXPECT_TRUE(UserDefaults::standard()->boolForKey("QXTavro4FirstLaunch"));

    // The warnings come a second after the launch, the introduction's time not counted.
    platform::testing::advance(0.9);
    EXPECT_FALSE(state().warningShown);
    // Queued only now, after the check that 0.9 seconds bring no warning; the next step reaches
    // 1.1.
    presenter->answerNextAlert(adLockNotice, "OK");
    platform::testing::advance(0.2);
    EXPECT_TRUE(state().warningShown);
}

// Counts the user's and the launch's update checks.
class CountingUpdateChannel final : public ZRUpdateChannel {
public:
    int checks = 0;
    // Reports that no update is under way, so this answer gives a caller no reason to hold back a
    // check.
    bool isDownloadingOrInstallingUpdate() const override { return false; }
    void checkForUpdates() override { ++checks; }
};

// A beta build: its Info.plist says so before anything reads the bundle.
struct BetaBuildLaunchTest : LaunchTest {
    void SetUp() override {
        // TAVRO_HOME has to be set, since a string cannot be made from a null pointer.
        auto resources = std::string(std::getenv("TAVRO_HOME")) + "/resources";
        std::filesystem::create_directories(resources);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the base fixture runs.
        std::ofstream(resources + "/Info.plist")
            << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
            << "<key>CFBundleIdentifier</key><string>com.quarnby.Tavro-4</string>"
            << "<key>QXBetaBuild</key><true/></dict></plist>";
        ::setenv("TAVRO_RESOURCES", resources.c_str(), 1);
        // Comes last, because the property list and the variable pointing to it must be in place
        // before the application objects are first used.
        LaunchTest::SetUp();
    }
};

TEST_F(BetaBuildLaunchTest, ABetaBuildChecksForUpdatesOnceAtLaunch) {
    auto channel = std::make_shared<CountingUpdateChannel>();
    // The channel is replaced before the launch, so that a check made during finishLaunching() is
    // counted.
    ZRUpdateProvider::shared()->setChannel(channel);
    markIntroductionShown();
    build();
    NSApp()->finishLaunching();
    // Exactly one: neither a missing nor a repeated check passes. The same launch without the beta
    // key, in the next test, must count none.
    EXPECT_EQ(channel->checks, 1);
}

TEST_F(LaunchTest, ALaterLaunchAsksNothingChecksForNoUpdateAndShowsTheMainWindow) {
    auto channel = std::make_shared<CountingUpdateChannel>();
    ZRUpdateProvider::shared()->setChannel(channel);
    markIntroductionShown();
    build();
    NSApp()->finishLaunching();
    EXPECT_EQ(channel->checks, 0);
    EXPECT_TRUE(presenter->shownAlerts().empty());
    // The introduction's window must not even be loaded, which is stricter than not being shown.
    EXPECT_FALSE(QXIntroWindowController::shared()->isWindowLoaded());
    EXPECT_TRUE(state().mainWindowShown);
    EXPECT_EQ(NSApp()->activationPolicy(), NSApplication::ActivationPolicy::regular);
}

TEST_F(LaunchTest, TheActivationPolicyFollowsTheDockSettingAndKeepsTheMenuBarItemWithoutIt) {
    struct Case {
        bool dock;
        bool menuBar;
        NSApplication::ActivationPolicy policy;
        bool menuBarAfter;
    };
    using Policy = NSApplication::ActivationPolicy;
    // The policy follows the dock setting alone. The last row is the special one: with both off,
    // the menu bar item is switched back on, as the application would otherwise have neither icon.
    // With dock on and menu bar off, the setting stays off.
    std::vector<Case> cases{
        {true, true, Policy::regular, true},
        {true, false, Policy::regular, false},
        {false, true, Policy::accessory, true},
        {false, false, Policy::accessory, true},
    };
    build();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "dock " << c.dock << ", menu bar " << c.menuBar);
        QXPreferences::shared()->setBoolean(c.dock, "QXShowIconInDock");
        QXPreferences::shared()->setBoolean(c.menuBar, "QXShowTavroInMenuBar");
        // Called directly, so that one built interface can go through this step once per row
        // without a whole launch.
        delegate->applicationWillFinishLaunching(
            NSNotification{NSApplication::willFinishLaunchingNotification, nullptr, {}});
        EXPECT_EQ(NSApp()->activationPolicy(), c.policy);
        // Stored at once, not only in memory.
        EXPECT_EQ(UserDefaults(UserDefaults::standard()->domain()).boolForKey("QXShowTavroInMenuBar"),
                  c.menuBarAfter);
    }
}

TEST_F(LaunchTest, WithBothSettingsOffTheLaunchShowsNoMainWindow) {
    markIntroductionShown();
    QXPreferences::shared()->setBoolean(false, "QXShowIconInDock");
    QXPreferences::shared()->setBoolean(false, "QXShowTavroInMenuBar");
    build();
    NSApp()->finishLaunching();
    // The launch itself turned this setting on; the test had stored false.
    EXPECT_TRUE(QXPreferences::shared()->boolean("QXShowTavroInMenuBar", false));
    EXPECT_FALSE(delegate->window()->isVisible());
    EXPECT_FALSE(NSApp()->isActive());
    const auto& item = QXStatusBarItem::shared();
    ASSERT_TRUE(item->statusBarItem);
    // Compares the whole list, so a second item in the status bar would fail as well.
    EXPECT_EQ(NSStatusBar::system()->statusItems(), std::vector{item->statusBarItem});
}

TEST_F(LaunchTest, InDockModeReopeningBringsTheMainWindowForwardOverAnotherWindow) {
    markIntroductionShown();
    build();
    NSApp()->finishLaunching();
    auto mainWindow = delegate->window();
    // Hides the main window and gives the focus to another one, so the checks below pass only if
    // reopening shows it, focuses it and puts it in front.
    mainWindow->orderOut();
    auto other = std::make_shared<NSWindow>(NSMakeRect(0, 0, 300, 200));
    other->makeKeyAndOrderFront();

    // The argument says that windows are visible, which is true of the other one; the main window
    // must come forward all the same.
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(*NSApp(), true));
    EXPECT_TRUE(mainWindow->isVisible());
    EXPECT_TRUE(mainWindow->isKeyWindow());
    EXPECT_EQ(NSApp()->orderedWindows().front(), mainWindow);

    // Sets up the same situation again, so that the second entry point is tested by itself and not
    // helped by the first.
    mainWindow->orderOut();
    other->makeKeyAndOrderFront();
    EXPECT_TRUE(delegate->applicationOpenUntitledFile(*NSApp()));
    EXPECT_TRUE(mainWindow->isKeyWindow());
}

TEST_F(LaunchTest, InMenuBarModeReopeningLeavesTheMainWindowHiddenAndAnswersTrue) {
    markIntroductionShown();
    QXPreferences::shared()->setBoolean(false, "QXShowIconInDock");
    build();
    NSApp()->finishLaunching();
    const auto& popover = QXStatusBarItem::shared()->_itemView->_popover;
    EXPECT_FALSE(popover->isShown());
    // The first pass starts with the popover closed and the second with it open. Reopening must
    // therefore open it and not toggle it, or the second pass would close it.
    for (bool visible : {false, true}) {
        EXPECT_TRUE(delegate->applicationShouldHandleReopen(*NSApp(), visible));
        EXPECT_TRUE(popover->isShown()) << "hidden, it opens; shown, it stays";
        EXPECT_TRUE(delegate->applicationOpenUntitledFile(*NSApp()));
        EXPECT_TRUE(popover->isShown());
    }
    EXPECT_FALSE(delegate->window()->isVisible());
}

struct IntroductionTest : AppTest {
    void SetUp() override {
        AppTest::SetUp();
        // Replaces the arguments of the test program, so that only those a test sets can influence
        // the introduction.
        ProcessInfo::processInfo()->setArguments({"Tavro"});
    }
};

TEST_F(IntroductionTest, ItRunsAtTheFirstLaunchAndWithTheDebugArgument) {
    struct Case {
        const char* name;
        bool shownBefore;
        std::vector<std::string> arguments;
        bool runs;
    };
    // The debug argument brings the introduction back after it was shown, and it is found behind
    // other arguments too, as in the last row.
    std::vector<Case> cases{
        {"first launch", false, {"Tavro"}, true},
        {"later launch", true, {"Tavro"}, false},
        {"later launch with --debug-intro", true, {"Tavro", "--debug-intro"}, true},
        {"first launch with --debug-intro", false, {"Tavro", "https://example.com/", "--debug-intro"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written for each row, because every row ends with the flag set to true.
        UserDefaults::standard()->set(PropertyListValue(c.shownBefore), "QXTavro4FirstLaunch");
        ProcessInfo::processInfo()->setArguments(c.arguments);
        auto before = presenter->shownAlerts().size();
        if (c.runs)
            presenter->answerNextAlert(introduction, "Get Started");

        QXIntroWindowController::presentIfNecessary();

        EXPECT_EQ(presenter->shownAlerts().size(), before + (c.runs ? 1 : 0));
        // Holds for all rows: whether or not the introduction ran, no modal run and no visible
        // window may be left.
        EXPECT_FALSE(NSApp()->modalWindow());
        EXPECT_FALSE(QXIntroWindowController::shared()->window()->isVisible());
        // Read through a new object for the same domain, to show that the value was stored and is
        // not just held by the shared one.
        EXPECT_TRUE(UserDefaults(UserDefaults::standard()->domain()).boolForKey("QXTavro4FirstLaunch"));
    }
}

// The introduction reaches the presenter as an alert, which is why the tests can answer it like
// any other question. It must be a window of its own and not a sheet, and its text must mention
// the licence agreement.
TEST_F(IntroductionTest, TheWindowIsAskedAsOneInformationalQuestionWithItsButton) {
    presenter->answerNextAlert(introduction, "Get Started");
    QXIntroWindowController::presentIfNecessary();
    ASSERT_EQ(presenter->shownAlerts().size(), 1u);
    const auto& shown = presenter->shownAlerts()[0];
    EXPECT_EQ(shown.alert.alertStyle, NSAlert::Style::informational);
    EXPECT_EQ(shown.buttonTitles(), std::vector<std::string>{"Get Started"});
    EXPECT_FALSE(shown.isSheet());
    EXPECT_TRUE(QXIntroWindowController::shared()->showsAgreement);
    EXPECT_NE(shown.alert.informativeText.find("licence agreement"), std::string::npos);
}

TEST_F(AppTest, TheRegistryWithoutALocationOnlyLogs) {
    // The plain fixture has no log sink, so the test installs one before the call whose message it
    // wants.
    auto log = platform::testing::RecordingLogSink::install();
    CustomIntegrationsOnlineRegistry::initialize();
    // One message and no more; the assertion also guards the index below.
    ASSERT_EQ(log->messages().size(), 1u);
    EXPECT_EQ(log->messages()[0],
              "Not loading the online registry of custom integrations: no registry location is set");
    // Without a location the registry is still usable and simply has no entries.
    EXPECT_TRUE(CustomIntegrationsOnlineRegistry::shared()->entries().empty());
}

} // namespace
