#pragma once

// What the tests of the hand-off programs share: a running application that records the
// messages it gets, and a desktop of the test's own.
#include <AppKit/LaunchServices.h>
#include <Foundation/RunLoop.h>
#include <testing/MainLoopWait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace extension_tests {

inline std::string home() {
    return std::getenv("TAVRO_HOME");
}

// No desktop files of the machine's own are read, and the programs find no application
// except the one a test names.
inline void useOwnDesktop() {
    for (auto [variable, folder] : {std::pair{"XDG_CONFIG_HOME", "/xdg/config"},
                                    {"XDG_DATA_HOME", "/xdg/data"},
                                    {"XDG_CONFIG_DIRS", "/xdg/none"},
                                    {"XDG_DATA_DIRS", "/xdg/none"}})
        ::setenv(variable, (home() + folder).c_str(), 1);
    ::unsetenv("XDG_CURRENT_DESKTOP");
    ::unsetenv("TAVRO_APPLICATION_PATH");
}

// An executable at `path` that fails the test if it is ever started, with an Info.plist
// of its own when an identifier is given (else it reads as the application's).
inline std::string fakeApplication(const std::string& path, const std::string& identifier = "") {
    namespace fs = std::filesystem;
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "#!/bin/sh\ntouch \"$0.started\"\n";
    fs::permissions(path, fs::perms::owner_all);
    if (!identifier.empty()) {
        fs::create_directories(path + ".resources");
        std::ofstream(path + ".resources/Info.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
            << "<key>CFBundleIdentifier</key><string>" << identifier << "</string>"
            << "<key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key><array>"
            << "<string>tavro</string></array></dict></array></dict></plist>";
    }
    return path;
}

// The running instance of an application, in this process: the messages it is sent.
class RecordingApplication {
public:
    struct Message {
        std::vector<URL> urls;
        bool activates = true;
    };

    explicit RecordingApplication(const std::string& identifier) {
        EXPECT_EQ(platform::LaunchServices::claimInstance(identifier),
                  platform::LaunchServices::Claim::primary);
        _listener = platform::LaunchServicesListener::listen(
            identifier, platform::LaunchServicesListener::OpenHandler(
                            [this](const std::vector<URL>& urls, bool activates) {
                                std::lock_guard lock(_mutex);
                                _messages.push_back({urls, activates});
                            }));
        EXPECT_TRUE(_listener);
    }

    // The messages once at least `count` have come (those that came, when they do not
    // within `seconds`).
    std::vector<Message> messages(std::size_t count, double seconds = 10) {
        platform::testing::runMainLoopUntil([&] { return received().size() >= count; }, seconds);
        NSRunLoop::main().runPending();
        return received();
    }
    std::vector<Message> received() {
        std::lock_guard lock(_mutex);
        return _messages;
    }

private:
    std::mutex _mutex;
    std::vector<Message> _messages;
    std::unique_ptr<platform::LaunchServicesListener> _listener;
};

} // namespace extension_tests
