/*
 * Checks how a process's control group line is turned into an application identifier, and that a
 * list of applications put in by a test is what the shared workspace reports.
 */
#include <AppKit/NSWorkspace.h>

#include <testing/RunningApplications.h>

#include <gtest/gtest.h>

namespace {

TEST(WorkspaceTest, DesktopUnitNamesGiveApplicationIdentifiers) {
    struct Case {
        const char* line;
        std::optional<std::string> identifier;
    };
    // The identifier stands between the launcher's name, where there is one, and the process
    // number or the part after the @. An escaped \x2d in a unit name is a hyphen of the identifier
    // itself, not a separator. Units that do not start with app- give none.
    const Case cases[] = {
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
         "app-gnome-org.gnome.Nautilus-4242.scope\n",
         "org.gnome.Nautilus"},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
         "app-flatpak-com.obdev.LittleSnitch-99.scope",
         "com.obdev.LittleSnitch"},
        {"0::/user.slice/user@1000.service/app.slice/app-org.kde.dolphin@0a1b2c.service", "org.kde.dolphin"},
        {"0::/app.slice/app-gnome-org.example.Ad\\x2dLock-17.scope", "org.example.Ad-Lock"},
        {"0::/user.slice/user-1000.slice/session-3.scope", std::nullopt},
        {"0::/user.slice/user@1000.service/app.slice/dbus.service", std::nullopt},
        {"0::/", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::ProcRunningApplicationsSource::applicationIdentifier(c.line), c.identifier)
            << c.line;
}

TEST(WorkspaceTest, TestersListTheirApplicationsInOrder) {
    auto list = platform::testing::RunningApplications::install();
    list->add("com.example.AdLock", "AdLock");
    // An application without an identifier is still listed.
    list->add(std::nullopt, "helper");
    auto apps = NSWorkspace::shared()->runningApplications();
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0]->bundleIdentifier(), "com.example.AdLock");
    EXPECT_EQ(apps[1]->bundleIdentifier(), std::nullopt);
}

} // namespace
