// The real executable on both ends: a running Tavro, and a second one that sends it an
// intent or a script from the command line and prints the answer.
#include "EngineTestSupport.h"

#include <AppKit/LaunchServices.h>
#include <Foundation/UnixSocket.h>
#include <TavroCore/QXDownloadsController.h>
#include <TavroCore/QXPreferences+TavroCore.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using platform::LaunchServices;

const std::string identifier = "com.quarnby.Tavro-4";

std::string home() {
    return std::getenv("TAVRO_HOME");
}

struct Run {
    std::optional<int> exitCode;
    std::string output; // standard output
    std::string errors; // standard error
};

// Runs `Tavro arguments…` in `folder` to its end and collects what it printed.
Run runTavro(const std::vector<std::string>& arguments, const std::string& folder = home()) {
    std::vector<std::string> argv{TAVRO_EXECUTABLE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (auto& argument : argv)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {out[0], out[1], err[0], err[1], null})
            close(fd);
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    Run run;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int open = 2;
    while (open > 0 && std::chrono::steady_clock::now() < end) {
        if (poll(fds, 2, 100) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[4096];
            auto n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
                continue;
            }
            (i == 0 ? run.output : run.errors).append(buffer, static_cast<std::size_t>(n));
        }
    }
    int status = 0;
    if (open > 0)
        kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    if (open == 0 && WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    return run;
}

bool waitFor(const std::function<bool()>& condition, double seconds = 30) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The process that listens on the application's socket: the running instance.
std::optional<pid_t> instancePID() {
    auto path = LaunchServices::socketPath(identifier);
    int fd = path ? platform::connectToSocket(*path) : -1;
    if (fd < 0)
        return std::nullopt;
    auto peer = platform::peerCredentials(fd);
    close(fd);
    return peer ? std::optional(peer->pid) : std::nullopt;
}

// Ends the running instance (not a child of this test when a client started it).
void stopInstance() {
    auto pid = instancePID();
    ASSERT_TRUE(pid);
    kill(*pid, SIGTERM);
    EXPECT_TRUE(waitFor([] { return !LaunchServices::isRunning(identifier); }));
}

// The files in a folder, by name, with the SHA-256 of their contents; parts not counted.
std::map<std::string, std::string> filesIn(const fs::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (!entry.is_regular_file() || entry.path().extension() == ".part")
            continue;
        std::ifstream file(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] =
            sha256(std::string(std::istreambuf_iterator<char>(file), {}));
    }
    return files;
}

// The saved queue's record of a link.
std::optional<QXQueueRecord> savedEntry(const std::string& link) {
    for (auto& record : storedRecords())
        if (record.url == link)
            return record;
    return std::nullopt;
}

struct ShortcutsProcessTest : ::testing::Test {
    void SetUp() override {
        ::setenv("TAVRO_APPLICATION_PATH", TAVRO_EXECUTABLE, 1);
        body = std::string(300 * 1024, 'v');
        for (std::size_t i = 0; i < body.size(); i += 97)
            body[i] = static_cast<char>('a' + i % 26);
    }
    void TearDown() override {
        if (LaunchServices::isRunning(identifier))
            stopInstance();
    }
    // Starts the instance with the first request and waits until it listens.
    void startInstance() {
        EXPECT_EQ(runTavro({"--script", "start"}).output, "-1\n");
        ASSERT_TRUE(LaunchServices::isRunning(identifier));
    }
    std::string body;
};

} // namespace

TEST_F(ShortcutsProcessTest, WithNoneRunningTheRequestStartsOneThatAnswers) {
    ASSERT_FALSE(LaunchServices::isRunning(identifier));
    auto run = runTavro({"--script", "start"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output, "-1\n");
    EXPECT_TRUE(LaunchServices::isRunning(identifier)); // it stays up after answering
}

TEST_F(ShortcutsProcessTest, TheListIntentDownloadsIntoTheChosenFolderWithTheChosenPostprocessing) {
    TestServer server(body);
    startInstance();
    fs::create_directories(home() + "/work/chosen");
    auto link = server.url("/range/clip.mp4");
    // The folder is given relative to where the command runs, not to the instance.
    auto run =
        runTavro({"--intent", "download-urls", "--postprocessing", "1", "--destination", "chosen", link},
                 home() + "/work");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output, "4 success\n");
    EXPECT_TRUE(waitFor([&] { return filesIn(home() + "/work/chosen").size() == 1; }));
    EXPECT_EQ(filesIn(home() + "/work/chosen"),
              (std::map<std::string, std::string>{{"clip.mp4", sha256(body)}}));

    stopInstance(); // the queue is saved as it ends
    auto entry = savedEntry(link);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->postprocessingOption, 1);
    EXPECT_EQ(entry->customDestinationFolder, "file://" + home() + "/work/chosen/");
}

TEST_F(ShortcutsProcessTest, WithAutomaticStartsOffTheScriptsAddALinkAndStartIt) {
    TestServer server(body);
    QXPreferencesTavroCore::setAutomaticallyStartsDownloads(false);
    startInstance();
    auto link = server.url("/range/song.mp4");
    auto open = runTavro({"--script", "open all URLs in text \"listen: " + link + " (new)\""});
    EXPECT_EQ(open.exitCode, 0) << open.errors;
    EXPECT_EQ(open.output, "1\n");
    // 0 while the link is still being prepared, then 1 for the one waiting download.
    std::string started;
    EXPECT_TRUE(waitFor([&] {
        started = runTavro({"--script", "start"}).output;
        return started != "0\n" && started != "-1\n";
    }));
    EXPECT_EQ(started, "1\n");
    EXPECT_TRUE(waitFor([&] { return filesIn(home() + "/Downloads").size() == 1; }));
    EXPECT_EQ(filesIn(home() + "/Downloads"),
              (std::map<std::string, std::string>{{"song.mp4", sha256(body)}}));
}

TEST_F(ShortcutsProcessTest, BadRequestsGetErrorsAndTheInstanceGoesOn) {
    startInstance();
    // Refused by the command line, or by the instance.
    struct Case {
        std::vector<std::string> arguments;
        const char* error;
    };
    for (const auto& c : std::vector<Case>{
             {{"--script", "frobnicate"}, "Tavro: No command of the application begins with “frobnicate”.\n"},
             {{"--script", "open all URLs in text \"unclosed"},
              "Tavro: The text has no closing quotation mark at character 23.\n"},
             {{"--intent", "download-urls", "--postprocessing", "6", "http://127.0.0.1:9/a.mp4"},
              "Tavro: The parameter “postprocessing” of QXDownloadURLsIntent takes 0 to 5, not 6.\n"},
             {{"--intent", "download-urls", "--destination", "missing", "http://127.0.0.1:9/a.mp4"},
              "Tavro: The folder \"missing\" does not exist.\n"},
             {{"--intent", "play"},
              "Tavro: There is no intent \"play\": download-urls or download-urls-in-text.\n"},
         }) {
        SCOPED_TRACE(c.arguments.back());
        auto run = runTavro(c.arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.output, "");
        EXPECT_TRUE(run.errors.starts_with(c.error)) << run.errors;
    }
    // What another program might send without the command line's checks.
    for (const auto& request : std::vector<platform::LaunchServicesRequest>{
             {"intent",
              {{"intent", "QXDownloadURLsIntent"},
               {"parameters", PropertyListValue::Dictionary{{"postprocessing", 9}}}}},
             {"intent",
              {{"intent", "QXDownloadURLsIntent"},
               {"parameters",
                PropertyListValue::Dictionary{
                    {"urls", PropertyListValue::Array{"http://127.0.0.1:9/a.mp4"}},
                    {"destination",
                     PropertyListValue::Dictionary{{"fileURL", "file:///nowhere/at/all/"}}}}}}},
             {"intent", {{"intent", "QXPlayIntent"}}},
             {"speech", {{"text", "hello"}}},
         }) {
        auto answer = LaunchServices::sendRequest(request, identifier, 30, 5);
        EXPECT_TRUE(answer.contains(LaunchServices::errorKey)) << request.kind;
    }
    EXPECT_EQ(runTavro({"--script", "start"}).output, "-1\n"); // nothing was queued, and it still answers
}

TEST_F(ShortcutsProcessTest, WhenNoInstanceCanBeStartedTheCallerSaysSoAndExitsOne) {
    ::setenv("TAVRO_APPLICATION_PATH", "/nonexistent/Tavro", 1);
    auto run = runTavro({"--script", "start"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.ends_with("\nTavro: The application is not running and could not be started.\n"))
        << run.errors;
}
