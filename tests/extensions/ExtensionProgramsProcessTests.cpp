// The installed hand-off programs, run as a browser, a desktop and a pipeline run them,
// handing links to a real running application that downloads them from a server on
// this machine.
#include "ExtensionTestSupport.h"
#include "ui/preferences/SafariPreferences.h"

#include <SafariServices/NativeMessaging.h>
#include <testing/ScriptedBrowser.h>

#include <httplib.h>
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using extension_tests::home;
using platform::testing::ScriptedBrowser;

namespace {

namespace fs = std::filesystem;

const std::string installed = TAVRO_INSTALLED_PREFIX;
// Both the socket's file name and the search for the running instance depend on this identifier,
// so it has to be the one the installed application uses.
const std::string applicationIdentifier = "com.quarnby.Tavro-4";

// Serves /files/<name>, a body of its own per name, and keeps each request's host, cookie
// header and target.
class FileServer {
public:
    struct Request {
        std::string host;
        std::string cookie;
        std::string target;
    };

    // Binds to a free port of the loopback address, serves from a thread of its own and returns
    // only when the server runs, so that a test can hand out url() at once.
    FileServer() {
        _server.Get(R"(/files/(.+))", [this](const httplib::Request& request, httplib::Response& response) {
            std::string target = request.path;
            std::string query;
            // The path comes without its query, so the query is put back together from the parsed
            // parameters: a=1 and b=2 become "?a=1&b=2".
            for (const auto& [name, value] : request.params)
                query += (query.empty() ? "?" : "&") + name + "=" + value;
            {
                // The handler runs on the server's threads while the test may be reading
                // requests().
                std::lock_guard lock(_mutex);
                _requests.push_back(
                    {request.get_header_value("Host"), request.get_header_value("Cookie"), target + query});
            }
            response.set_content(body(request.matches[1]), "video/mp4");
        });
        _port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
        while (!_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Stopping comes first: it makes listen_after_bind return, and without that the join would
    // wait forever.
    ~FileServer() {
        _server.stop();
        _thread.join();
    }
    std::string url(const std::string& name, const std::string& host = "127.0.0.1") const {
        return fmt::format("http://{}:{}/files/{}", host, _port, name);
    }
    // Repeats the name and a space until 48 KiB are reached. For "good.mp4" that is 5462 times 9
    // bytes, 49158 in all. As the name alone determines the body, digestsOf can work out the
    // expected digest without a request.
    static std::string body(const std::string& name) {
        std::string text;
        while (text.size() < 48 * 1024)
            text += name + " ";
        return text;
    }
    std::vector<Request> requests() const {
        std::lock_guard lock(_mutex);
        return _requests;
    }

private:
    httplib::Server _server;
    int _port = 0;
    std::thread _thread;
    mutable std::mutex _mutex;
    std::vector<Request> _requests;
};

std::string sha256(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    // Two lower-case digits for each byte, so the 32 bytes of the digest give 64 characters.
    for (unsigned int i = 0; i < length; ++i)
        hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

// The digests of the finished files in the downloads folder.
std::multiset<std::string> downloadedDigests() {
    // A multiset keeps duplicates, so a file that was downloaded twice makes the comparison with
    // digestsOf fail.
    std::multiset<std::string> digests;
    // With the error code, a downloads folder that does not exist yet reads as an empty one
    // instead of throwing, which matters because the tests poll from before the first download.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(home() + "/Downloads", ec)) {
        if (!entry.is_regular_file() || entry.path().extension() == ".part")
            continue;
        std::ifstream file(entry.path(), std::ios::binary);
        digests.insert(sha256(std::string(std::istreambuf_iterator<char>(file), {})));
    }
    return digests;
}

std::multiset<std::string> digestsOf(const std::vector<std::string>& names) {
    std::multiset<std::string> digests;
    for (const auto& name : names)
        digests.insert(sha256(FileServer::body(name)));
    return digests;
}

// Polls every 50 ms. The condition is tested before the deadline is looked at, so it runs at least
// once, and a condition that becomes true during the last sleep still counts.
bool waitFor(const std::function<bool()>& condition, double seconds = 30) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

struct Child {
    pid_t pid = -1;
    int input = -1;  // its standard input, when piped
    int output = -1; // its standard output, when piped
};

// Starts a program with its standard error in the test's home, and its standard input and
// output piped to this process when asked.
Child start(const std::vector<std::string>& arguments, bool piped) {
    // The close-on-exec flag keeps the original pipe ends out of the started program. The copies
    // that dup2 puts on descriptors 0 and 1 do not carry the flag and stay open there.
    int toChild[2] = {-1, -1}, fromChild[2] = {-1, -1};
    if (piped && (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0))
        return {};
    // execvp wants writable, null-terminated arguments, so argv points into these copies, which
    // must not be resized afterwards. Arguments and log path are built before the fork because the
    // file server's threads may hold locks, such as the allocator's, that nobody would release in
    // the child.
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (auto& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Named after the program, so "bin/TavroExtension" logs to "TavroExtension.log" in the test's
    // home. Output is appended, so several runs in one home share a log.
    auto logPath = home() + "/" + fs::path(arguments[0]).filename().string() + ".log";
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDWR);
        int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(piped ? toChild[0] : null, 0);
        ::dup2(piped ? fromChild[1] : null, 1);
        ::dup2(log, 2);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    Child child{pid};
    // The parent gives up the child's ends. If it kept the write end of the output, reading there
    // would never come to an end after the child exits.
    if (piped) {
        ::close(toChild[0]);
        ::close(fromChild[1]);
        child.input = toChild[1];
        child.output = fromChild[0];
    }
    return child;
}

// Waits for a child and reaps it. The result is -1 when a signal ended it and nothing when the
// time ran out, in which case the child is killed and reaped here; a program that could not be
// executed shows up as 127.
std::optional<int> exitCode(pid_t pid, double seconds = 30) {
    std::optional<int> code;
    waitFor(
        [&] {
            int status = 0;
            // With WNOHANG the call returns 0 while the child still runs, so the polling goes on.
            if (::waitpid(pid, &status, WNOHANG) != pid)
                return false;
            code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return true;
        },
        seconds);
    if (!code) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    return code;
}

std::string socketPath() {
    return home() + "/run/" + applicationIdentifier + ".sock";
}

// The process that holds the application's instance lock, as it wrote itself there.
std::optional<pid_t> runningApplication() {
    for (const auto& instance : platform::LaunchServices::runningInstances())
        if (instance.applicationIdentifier == applicationIdentifier)
            return instance.processIdentifier;
    return std::nullopt;
}

class ExtensionProgramsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(installed + "/bin/Tavro")) << "The programs are installed by the fixture test "
                                                             "extension_programs_install.";
        extension_tests::useOwnDesktop();
    }
    // The application is looked up by its instance lock, not by _tavro, because a program under
    // test may have started it. Waiting until the lock is free keeps it from reaching into the
    // next test.
    void TearDown() override {
        if (auto pid = runningApplication()) {
            ::kill(*pid, SIGTERM);
            EXPECT_TRUE(waitFor([] { return !runningApplication(); }));
        }
        // Only startApplication sets _tavro, so only then is the application a child of this
        // process that has to be reaped.
        if (_tavro > 0)
            ::waitpid(_tavro, nullptr, 0);
    }

    // Returns once the socket's file exists, so that a program started next finds an application
    // to hand its links to.
    void startApplication() {
        _tavro = start({installed + "/bin/Tavro"}, false).pid;
        ASSERT_TRUE(waitFor([] { return fs::exists(socketPath()); }));
    }

    // The browser extension as a browser of `family` starts it from its manifest.
    std::pair<Child, std::unique_ptr<ScriptedBrowser>>
    startExtension(const std::string& family = "chromium") {
        auto manifestPath = installed + (family == "chromium" ? "/etc/chromium" : "/lib/mozilla") +
                            "/native-messaging-hosts/com.quarnby.tavro_extension.json";
        std::ifstream file(manifestPath);
        auto manifest = JSON::parse(file, nullptr, false);
        EXPECT_EQ(manifest.value("type", ""), "stdio") << manifestPath;
        auto path = manifest.value("path", "");
        EXPECT_EQ(path, installed + "/bin/TavroExtension");
        // Each family passes its own arguments: Chromium the calling origin, Firefox the
        // manifest's path and the extension's id. Taking them from the manifest tests the
        // installed file along with the program.
        auto child =
            family == "chromium"
                ? start({path, manifest["allowed_origins"][0].get<std::string>()}, true)
                : start({path, manifestPath, manifest["allowed_extensions"][0].get<std::string>()}, true);
        // The browser reads what the child writes and writes what it reads, hence output before
        // input.
        return {child, std::make_unique<ScriptedBrowser>(child.output, child.input)};
    }

    FileServer server;
    pid_t _tavro = -1;
};

TEST_F(ExtensionProgramsTest, TheBrowserExtensionStartedFromEitherManifestHandsThePageOver) {
    startApplication();
    std::vector<std::string> names;
    // One application serves both rounds and names grows with them, so the second round expects
    // the files of both.
    for (std::string family : {"chromium", "firefox"}) {
        auto [child, browser] = startExtension(family);
        auto name = family + ".mp4";
        names.push_back(name);
        browser->setWindows({{1, {{10, server.url(name), family}}, 0}});
        // Cookies are sent along although passing them was not turned on, and the loop at the end
        // expects that no request carried them.
        browser->messageReceived("QXOpenCurrentSite", 10, JSON{{"cookies", "session=not-passed"}});
        EXPECT_TRUE(waitFor([&] { return downloadedDigests() == digestsOf(names); })) << family;
        browser->closeInput();
        EXPECT_EQ(exitCode(child.pid), 0) << family;
    }
    for (const auto& request : server.requests())
        EXPECT_EQ(request.cookie, "") << request.target;
}

TEST_F(ExtensionProgramsTest, WithCookiePassingOnTheCookiesReachOnlyTheSendersHost) {
    // Written by this process, read by the extension's.
    SafariPreferences::defaults()["QXSafariPassCookiesToTavro"] = true;
    // Has to happen before the extension starts, or its process might not see the setting.
    SafariPreferences::synchronize();
    startApplication();
    auto [child, browser] = startExtension();
    // Both names lead to the same server but are different hosts to the cookie rule. The message
    // comes from page 10, whose host is 127.0.0.1.
    browser->setWindows(
        {{1, {{10, server.url("sender.mp4"), ""}, {11, server.url("other.mp4", "localhost"), ""}}, 0}});
    browser->messageReceived("QXOpenAllSites", 10, JSON{{"cookies", "session=abc"}});
    EXPECT_TRUE(waitFor([&] { return downloadedDigests() == digestsOf({"sender.mp4", "other.mp4"}); }));
    browser->closeInput();
    EXPECT_EQ(exitCode(child.pid), 0);

    // Collects "host cookie" for each file with the port cut off. A set allows repeated requests
    // for a file as long as all of them look alike; "localhost " with its trailing space means
    // that no cookie was sent.
    std::map<std::string, std::set<std::string>> cookiesByFile;
    for (const auto& request : server.requests())
        cookiesByFile[request.target].insert(request.host.substr(0, request.host.find(':')) + " " +
                                             request.cookie);
    EXPECT_EQ(cookiesByFile["/files/sender.mp4"], std::set<std::string>{"127.0.0.1 session=abc"});
    EXPECT_EQ(cookiesByFile["/files/other.mp4"], std::set<std::string>{"localhost "});
    // The extension wrote neither the cookies nor the hand-off links anywhere, and the
    // application's log has the links without their cookies.
    std::ifstream log(home() + "/TavroExtension.log");
    auto written = std::string(std::istreambuf_iterator<char>(log), {});
    EXPECT_EQ(written.find("session=abc"), std::string::npos);
    EXPECT_EQ(written.find("tavro:"), std::string::npos);
    std::ifstream applicationLog(home() + "/Tavro.log");
    written = std::string(std::istreambuf_iterator<char>(applicationLog), {});
    // Shows that the hand-off link was logged at all; without this the two checks for missing
    // cookies would also pass on an empty log. They cover the plain and the percent-encoded form.
    EXPECT_NE(written.find("QXOpenLink"), std::string::npos);
    EXPECT_EQ(written.find("session=abc"), std::string::npos);
    EXPECT_EQ(written.find("session%3Dabc"), std::string::npos);
}

TEST_F(ExtensionProgramsTest, SharehookRunByItsDesktopEntryHandsTheWholeQueryOver) {
    startApplication();
    // The entry names the program without a folder, so the installed bin folder is put first in
    // PATH and the program is started by its bare name, as a desktop would do.
    std::ifstream entry(installed + "/share/applications/Sharehook.desktop");
    std::string line, exec;
    while (std::getline(entry, line))
        if (line.starts_with("Exec="))
            exec = line.substr(5);
    ASSERT_EQ(exec, "Sharehook %U");
    ::setenv("PATH", (installed + "/bin:" + std::getenv("PATH")).c_str(), 1);
    // The "&" is the point of this link: a hand-off that split the query there would lose "b=2".
    auto shared = server.url("shared.mp4") + "?a=1&b=2";
    auto child = start({"Sharehook", shared}, false);
    EXPECT_EQ(exitCode(child.pid), 0);
    EXPECT_TRUE(waitFor([&] { return downloadedDigests() == digestsOf({"shared.mp4"}); }));
    auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().target, "/files/shared.mp4?a=1&b=2");
}

TEST_F(ExtensionProgramsTest, LinkrelayStartsTheApplicationWhenNoneRuns) {
    // Without this the test could pass by reaching an application that was already running.
    ASSERT_FALSE(runningApplication());
    auto child = start({installed + "/bin/Linkrelay"}, true);
    // Closing the pipe after this one line gives the program the end of its input, and it is
    // expected to exit with 0 by itself.
    auto link = server.url("relayed.mp4") + "\n";
    ASSERT_EQ(::write(child.input, link.data(), link.size()), static_cast<ssize_t>(link.size()));
    ::close(child.input);
    EXPECT_EQ(exitCode(child.pid), 0);
    char output[16];
    EXPECT_EQ(::read(child.output, output, sizeof output), 0); // nothing on standard output
    ::close(child.output);
    EXPECT_TRUE(waitFor([&] { return downloadedDigests() == digestsOf({"relayed.mp4"}); }));
    EXPECT_TRUE(runningApplication());
}

TEST_F(ExtensionProgramsTest, BadAndOversizedFramesGetErrorRepliesAndNothingElse) {
    startApplication();
    auto [child, browser] = startExtension();
    browser->setWindows({{1, {{10, server.url("good.mp4"), ""}}, 0}});
    // Three well-framed messages, each of which must get an error reply: JSON that breaks off, an
    // event with an unknown name, and a messageReceived event that is refused as well.
    browser->sendFrame(platform::NativeMessaging::frame("{\"type\": \"event\", \"event\""));
    browser->send({{"type", "event"}, {"event", "downloadEverything"}});
    browser->send(
        {{"type", "event"}, {"event", "messageReceived"}, {"name", "QXOpenCurrentSite"}, {"page", 10}});
    ASSERT_TRUE(browser->waitFor([&] { return browser->errors().size() == 3; }));
    // Still served: a good message after them is handed over.
    browser->messageReceived("QXOpenCurrentSite", 10);
    EXPECT_TRUE(waitFor([&] { return downloadedDigests() == digestsOf({"good.mp4"}); }));

    // The four length bytes announce one byte more than the limit, and only a few bytes follow.
    // The input stays open, so the exit with code 1 has to come from the announced length, not
    // from an end of input.
    std::uint32_t length = platform::NativeMessaging::maximumFrameSize + 1;
    browser->sendFrame(std::string(reinterpret_cast<const char*>(&length), 4) + "{\"type\": \"event\"");
    EXPECT_EQ(exitCode(child.pid), 1);
    ASSERT_TRUE(browser->waitFor([&] { return browser->outputEnded(); }));
    auto errors = browser->errors();
    // Three replies from the bad messages and one for the oversized frame; the good message added
    // none.
    ASSERT_EQ(errors.size(), 4u);
    for (const auto& error : errors)
        EXPECT_EQ(error.value("type", ""), "error");
    auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    for (const auto& request : requests)
        EXPECT_EQ(request.target, "/files/good.mp4");
}

} // namespace
