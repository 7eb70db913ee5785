/*
 * Puts made-up bundle identifiers in the list of running applications, calls the delegate's two
 * detection methods and reads from the scripted presenter which alerts came up. Preferences
 * remember that a notice was given, so what a check shows depends on both the list and those
 * flags. Answers have to be queued before the check that raises the alert, because the base
 * fixture fails a test that leaves one unused. The last test goes through the launch itself on
 * manual time instead of calling the methods directly.
 */
#include "AppTestSupport.h"

#include "QXAppDelegate.h"

#include <testing/RunningApplications.h>

namespace {
const char* const adLockNotice = "Tavro has found that you are running AdLock.";
const char* const monitorNotice = "Tavro has detected that you may be running Little Snitch";
} // namespace

struct InterferingSoftwareTest : AppTest {
    void SetUp() override {
        AppTest::SetUp();
        running = platform::testing::RunningApplications::install();
        delegate = QXAppDelegate::make();
    }
    // The fixed order of the two calls fixes the order of the alerts, which the tests compare by
    // position.
    void check() {
        delegate->_detectAdLock();
        delegate->_detectLittleSnitchOrHandsOff();
    }
    std::shared_ptr<platform::testing::RunningApplications> running;
    std::shared_ptr<QXAppDelegate> delegate;
};

TEST_F(InterferingSoftwareTest, WhichIdentifiersShowWhichNotice) {
    struct Case {
        // An empty optional is a running application that has no bundle identifier; it must match
        // neither notice.
        std::vector<std::optional<std::string>> identifiers;
        std::vector<std::string> notices;
    };
    // Letter case is ignored: "com.ADLOCK.app" and "com.example.SnItChEr" both match. A matching
    // word is not always enough, since "com.example.SNITCH.MICRO" and "com.macpaw.snitch-cleaner"
    // show nothing. In the last row two AdLock identifiers still give a single notice.
    std::vector<Case> cases = {
        {{}, {}},
        {{std::nullopt, "com.example.editor"}, {}},
        {{"com.ADLOCK.app"}, {adLockNotice}},
        {{"at.obdev.LittleSnitchAgent"}, {monitorNotice}},
        {{"com.example.SnItChEr"}, {monitorNotice}},
        {{"at.ObDev.LaunchBar"}, {}},
        {{"com.example.SNITCH.MICRO"}, {}},
        {{"com.macpaw.snitch-cleaner"}, {}},
        {{"at.obdev.LittleSnitch", "com.adlock.app", "com.adlock.helper"}, {adLockNotice, monitorNotice}},
    };
    for (const auto& c : cases) {
        running->removeAll();
        for (const auto& identifier : c.identifiers)
            running->add(identifier);
        // Both flags are cleared for each row, or the first row that shows a notice would silence
        // the later ones.
        QXPreferences::shared()->setBoolean(false, "QXDidInformAboutAdlock");
        QXPreferencesTavroCore::setInformedAboutLittleSnitchAndHandsOff(false);
        // The presenter's list grows over all rows, so only alerts from this index on belong to
        // the current row.
        auto before = presenter->shownAlerts().size();
        for (const auto& notice : c.notices)
            presenter->answerNextAlert(notice, "OK");

        check();

        std::vector<std::string> shown;
        for (auto i = before; i < presenter->shownAlerts().size(); ++i)
            shown.push_back(presenter->shownAlerts()[i].alert.messageText);
        // Has to stop the test on a mismatch, because the loop below indexes the expected notices
        // by the shown ones.
        ASSERT_EQ(shown.size(), c.notices.size());
        for (std::size_t i = 0; i < shown.size(); ++i)
            EXPECT_TRUE(shown[i].starts_with(c.notices[i])) << shown[i];
    }
}

TEST_F(InterferingSoftwareTest, EachNoticeIsShownOnceAndOnlyWhenTheSoftwareRuns) {
    // A check that finds nothing must leave the flags unset, or software started later would never
    // be announced.
    check();
    EXPECT_FALSE(QXPreferences::shared()->boolean("QXDidInformAboutAdlock", false));
    EXPECT_FALSE(QXPreferencesTavroCore::informedAboutLittleSnitchAndHandsOff());

    running->add("com.adlock.app");
    running->add("at.obdev.LittleSnitch");
    presenter->answerNextAlert(adLockNotice, "OK");
    presenter->answerNextAlert(monitorNotice, "OK");
    check();
    EXPECT_TRUE(QXPreferences::shared()->boolean("QXDidInformAboutAdlock", false));
    EXPECT_TRUE(QXPreferencesTavroCore::informedAboutLittleSnitchAndHandsOff());
    ASSERT_EQ(presenter->shownAlerts().size(), 2u);
    EXPECT_EQ(presenter->shownAlerts()[0].buttonTitles(), (std::vector<std::string>{"OK"}));
    EXPECT_EQ(presenter->shownAlerts()[1].alert.informativeText,
              "If you deny all Internet access to Tavro, it won't work properly since downloading anything "
              "requires "
              "Internet access. This message will be shown only once.");

    check(); // the next launch with both still running
    EXPECT_EQ(presenter->shownAlerts().size(), 2u);
}

TEST_F(InterferingSoftwareTest, LaunchChecksASecondAfterItFinishes) {
    running->add("com.adlock.app");
    markIntroductionShown();
    delegate->applicationDidFinishLaunching(
        NSNotification{NSApplication::didFinishLaunchingNotification, nullptr, {}});
    // 0.9 and then 0.2 seconds make 1.1, so the alert has to fall between the two steps.
    platform::testing::advance(0.9);
    EXPECT_TRUE(presenter->shownAlerts().empty());
    presenter->answerNextAlert(adLockNotice, "OK");
    platform::testing::advance(0.2);
    EXPECT_EQ(presenter->shownAlerts().size(), 1u);
}
