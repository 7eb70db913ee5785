// The road by which another process opens URLs with the running application.
#include <AppKit/LaunchServices.h>
#include <AppKit/NSWorkspace.h>
#include <Foundation/Bundle.h>
#include <Foundation/Paths.h>
#include <testing/MainLoopWait.h>
#include <testing/RecordingLogSink.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using platform::LaunchServices;
using platform::LaunchServicesListener;

namespace {

// The workspace test writes this same string into its Info.plist and asserts the match. Every
// claim for it expects to be primary at first, so no earlier claim under this name may still be
// held when a test begins.
const std::string identifier = "com.example.links-test";

// Keeps one entry per delivered message, an empty message included, so tests can check both the
// count and the order. The handler captures this object by address, so it must outlive the
// listener; the tests declare it first, which makes it the last to be destroyed.
struct Received {
    std::vector<std::vector<URL>> messages;
    LaunchServicesListener::Handler handler() {
        return [this](const std::vector<URL>& urls) { messages.push_back(urls); };
    }
};

// Uses lstat, so a symbolic link would be judged itself and not its target. The mask drops the
// file type bits. If the call fails, the expectation reports the path and the zeroed struct yields
// mode 0.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

// Writes raw bytes to the socket and returns what came back.
std::string sendRaw(const std::string& path, const std::string& bytes) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        // Differs from the empty string, so a test can tell a failed connect from a connection
        // that was closed without an answer.
        return "no connection";
    }
    [[maybe_unused]] auto written = ::write(fd, bytes.data(), bytes.size());
    ::shutdown(fd, SHUT_WR);
    // With the writing side shut down, the listener sees the end of input and need not wait for
    // the rest of a short frame. Reading then goes on in small pieces until the peer closes or the
    // read fails.
    std::string answer;
    char buffer[16];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        answer.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return answer;
}

} // namespace

TEST(LaunchServices, TheRunningInstanceGetsTheURLsOnTheMainQueueInOrder) {
    ASSERT_EQ(LaunchServices::claimInstance(identifier), LaunchServices::Claim::primary);
    Received received;
    auto listener = LaunchServicesListener::listen(identifier, received.handler());
    ASSERT_TRUE(listener);

    // An escaped query and a path with a space: both must come out equal to what went in after
    // travelling as text.
    std::vector<URL> urls = {
        *URL::fromString("tavro://QXOpenLink?url=https%3A%2F%2Fexample.com%2Fv%3Fa%3D1%26b%3D2"),
        URL::fileURL("/tmp/list with space.csv")};
    // The test runs the main loop only after both sends have returned, so a true result cannot
    // depend on the handler having run from that loop.
    ASSERT_TRUE(LaunchServices::sendURLs(urls, identifier));
    ASSERT_TRUE(LaunchServices::sendURLs({}, identifier)); // only brings the application forward
    ASSERT_TRUE(platform::testing::runMainLoopUntil([&] { return received.messages.size() == 2; }));
    EXPECT_EQ(received.messages[0], urls);
    EXPECT_TRUE(received.messages[1].empty());
}

// Mode 0700 on the folder and 0600 on the socket leave group and others without any access, so
// both are checked apart.
TEST(LaunchServices, TheSocketAndItsFolderAreTheUsersAlone) {
    ASSERT_EQ(LaunchServices::claimInstance(identifier), LaunchServices::Claim::primary);
    Received received;
    auto listener = LaunchServicesListener::listen(identifier, received.handler());
    ASSERT_TRUE(listener);
    EXPECT_EQ(modeOf(platform::Paths::runtimeDirectory()), 0700u);
    EXPECT_EQ(modeOf(listener->path()), 0600u);
    // The helper above masks the file type away, so the type is read here from the full mode. If
    // lstat failed, the zeroed struct would give mode 0, which is no socket, and the check would
    // fail.
    EXPECT_TRUE(S_ISSOCK([&] {
        struct stat st {};
        ::lstat(listener->path().c_str(), &st);
        return st.st_mode;
    }()));
}

// The listener is told to serve the effective user id plus one, so this process itself plays the
// foreign user and no second account is needed.
TEST(LaunchServices, AConnectionFromAnotherUserIsRefusedAndLogged) {
    auto log = platform::testing::RecordingLogSink::install();
    ASSERT_EQ(LaunchServices::claimInstance(identifier), LaunchServices::Claim::primary);
    Received received;
    // The listener serves a user other than the one this test runs as.
    auto listener = LaunchServicesListener::listen(identifier, received.handler(), ::geteuid() + 1);
    ASSERT_TRUE(listener);
    EXPECT_FALSE(LaunchServices::sendURLs({*URL::fromString("https://example.com/")}, identifier, 1));
    // The logged id must be that of the sender, not the one the listener was told to serve.
    EXPECT_TRUE(log->contains({"Refused URLs", "of user " + std::to_string(::geteuid())}));
    // The condition is never true, so the loop runs for its whole limit and gives a wrongly
    // accepted message time to arrive before the check for none.
    platform::testing::runMainLoopUntil([] { return false; }, 0.05);
    EXPECT_TRUE(received.messages.empty());
}

TEST(LaunchServices, MalformedMessagesAreDroppedAndLinesThatAreNoURLSkipped) {
    ASSERT_EQ(LaunchServices::claimInstance(identifier), LaunchServices::Claim::primary);
    Received received;
    auto listener = LaunchServicesListener::listen(identifier, received.handler());
    ASSERT_TRUE(listener);
    // Longer than allowed: nothing is read, nothing answered.
    EXPECT_EQ(sendRaw(listener->path(), std::string("\x7f\xff\xff\xff", 4)), "");
    // Cut short inside the payload.
    EXPECT_EQ(sendRaw(listener->path(), std::string("\0\0\0\x20https://a", 13)), "");
    // Holds a line that is no URL, a good one and an empty one: 10 + 23 + 1 = 34 bytes.
    std::string payload = "not a url\nhttps://example.com/ok\n\n";
    // Only the lowest length byte is filled, which is enough while the payload stays short; here
    // it is 34, or 0x22.
    std::string frame = {'\0', '\0', '\0', static_cast<char>(payload.size())};
    EXPECT_EQ(sendRaw(listener->path(), frame + payload), "OK");
    // The two broken frames were sent first, so had either been delivered, the count or the first
    // entry would be wrong.
    ASSERT_TRUE(platform::testing::runMainLoopUntil([&] { return received.messages.size() == 1; }));
    EXPECT_EQ(received.messages[0], (std::vector<URL>{*URL::fromString("https://example.com/ok")}));
}

// The order matters: the checks for nobody running must come before the claim. No listener is
// made, so isRunning turns true through the claim alone. The second claim comes from this same
// process and is still told that an instance is running.
TEST(LaunchServices, ASecondInstanceSeesTheFirstAndNobodyRunningMeansNoHandOff) {
    EXPECT_FALSE(LaunchServices::isRunning(identifier));
    EXPECT_FALSE(LaunchServices::sendURLs({*URL::fromString("https://example.com/")}, identifier, 5));
    ASSERT_EQ(LaunchServices::claimInstance(identifier), LaunchServices::Claim::primary);
    EXPECT_TRUE(LaunchServices::isRunning(identifier));
    EXPECT_EQ(LaunchServices::claimInstance(identifier), LaunchServices::Claim::alreadyRunning);
}

TEST(LaunchServices, TheExecutableIsTheConfiguredOne) {
    ::setenv("TAVRO_APPLICATION_PATH", "/bin/true", 1);
    // The variable is set again further down and the answer changes with it, so the path must be
    // looked up on each call and not remembered from the first.
    EXPECT_EQ(LaunchServices::applicationExecutablePath(), "/bin/true");
    // A detached start of a program that ends at once.
    EXPECT_TRUE(LaunchServices::launchApplication({*URL::fromString("https://example.com/")}));
    ::setenv("TAVRO_APPLICATION_PATH", "/nonexistent/Tavro", 1);
    // A configured path that does not exist gives no path at all, and launching then reports
    // failure.
    EXPECT_EQ(LaunchServices::applicationExecutablePath(), std::nullopt);
    EXPECT_FALSE(LaunchServices::launchApplication({}));
}

TEST(Workspace, DeclaredSchemesGoToTheApplicationAndOthersToTheDesktop) {
    // A bundle whose Info.plist declares the schemes, read before anything else reads the bundle.
    auto resources = std::string(std::getenv("TAVRO_HOME")) + "/resources";
    std::filesystem::create_directories(resources);
    // The stream is a temporary, so it is closed and its text flushed at the end of this
    // statement, before the bundle is read.
    std::ofstream(resources + "/Info.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>com.example.links-test</string>
<key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key><array><string>tavro</string><string>Tavro-Support</string></array></dict></array>
</dict></plist>)";
    ::setenv("TAVRO_RESOURCES", resources.c_str(), 1);
    // Shows that the file just written is the one in use. The identifier must equal the one
    // claimed below, or the links would not reach this test's listener.
    ASSERT_EQ(*Bundle::main()->bundleIdentifier(), identifier);

    auto workspace = NSWorkspace::shared();
    // The plist spells one scheme Tavro-Support; the set holds it in lower case.
    EXPECT_EQ(workspace->applicationURLSchemes(), (std::set<std::string>{"tavro", "tavro-support"}));
    std::vector<URL> desktop;
    // Stands in for the desktop and reports success, so no real browser starts during the test.
    workspace->setDesktopOpener([&](const URL& url) {
        desktop.push_back(url);
        return true;
    });
    ASSERT_EQ(LaunchServices::claimInstance(identifier), LaunchServices::Claim::primary);
    Received received;
    auto listener = LaunchServicesListener::listen(identifier, received.handler());
    ASSERT_TRUE(listener);

    auto handOff = *URL::fromString("tavro://QXOpenLink?url=https%3A%2F%2Fexample.com%2F");
    // Upper case on purpose: the scheme must match the declared one whatever its case.
    auto support = *URL::fromString("TAVRO-SUPPORT://help");
    auto page = *URL::fromString("https://example.com/page");
    EXPECT_TRUE(workspace->open(handOff));
    EXPECT_TRUE(workspace->open(support));
    EXPECT_TRUE(workspace->open(page));
    ASSERT_TRUE(platform::testing::runMainLoopUntil([&] { return received.messages.size() == 2; }));
    // Each open call sends a message of its own, so the two links arrive as two lists of one,
    // while the page shows up only with the desktop opener.
    EXPECT_EQ(received.messages[0], std::vector<URL>{handOff});
    EXPECT_EQ(received.messages[1], std::vector<URL>{support});
    EXPECT_EQ(desktop, std::vector<URL>{page});
}
