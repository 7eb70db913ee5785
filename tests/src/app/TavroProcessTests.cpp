// The real executable, as a user runs it from a terminal.
#include <Foundation/FileManager.h>
#include <Foundation/JSON.h>
#include <Foundation/RunLoop.h>
#include <Foundation/UserDefaults.h>
#include <TavroCore/HTTPDirectDownloader.h>
#include <TavroCore/QXDownloadsController.h>
#include <TavroCore/QXQueueStore.h>
#include <TavroCore/SuppressedActionsLogManager.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// A saved queue holding one paused download, as a run of an earlier version leaves it.
void savePausedDownload() {
    // The record comes from a real downloader's own encoding, so its fields match what the program
    // can load. Just the state is replaced afterwards, since this downloader never ran.
    HTTPDirectDownloader downloader(*URL::fromString("http://127.0.0.1:9/never.mp4"),
                                    QXDownloadQualities::empty());
    auto entry = downloader.encode();
    entry["state"] = 3;
    JSON document = {{"version", 1}, {"downloaders", JSON::array({entry})}};
    // The queue goes to the legacy file as JSON, not into the current store. The launched program
    // has to take it over, which the test without a terminal checks at its end.
    auto path = QXDownloadsController::legacyQueueFilePath();
    FileManager::defaultManager()->createDirectory(std::filesystem::path(path).parent_path().string());
    FileManager::defaultManager()->createFile(path, dataFromString(document.dump()));
}

// A launched program and what it has printed so far. The output grows with each read, so a search
// also finds text from long ago. A test that expects the same text twice must clear it in between.
struct Child {
    pid_t pid = -1;
    int terminal = -1; // the pseudo-terminal's controlling side, when there is one
    std::string output;

    // Reads what the program wrote until `text` appears or the time is up.
    bool waitFor(const std::string& text, double seconds = 20) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (output.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            // Without a terminal the descriptor is -1, which poll ignores, so waiting for text
            // makes sense only for a child started in a terminal. The 100 ms limit brings the loop
            // back to its deadline while the program is silent.
            pollfd fd{terminal, POLLIN, 0};
            if (poll(&fd, 1, 100) > 0) {
                char buffer[4096];
                auto n = read(terminal, buffer, sizeof buffer);
                // On Linux, reading the controlling side fails once the program has closed its
                // end. No more text can come then, so the wait stops without using up its time.
                if (n <= 0)
                    return output.find(text) != std::string::npos;
                output.append(buffer, static_cast<std::size_t>(n));
            }
        }
        return true;
    }

    // Has three results: the exit code after a normal exit, -1 when a signal ended the program,
    // and no value when the time ran out. The child is reaped in each case, so this is called once
    // per child.
    std::optional<int> exitCode(double seconds = 20) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::optional<int>(-1);
            // Keeps emptying the terminal while waiting, because a program blocked on a full
            // terminal buffer could never exit. The searched text is not expected to appear, so
            // the call simply reads for about 0.05 s and keeps the last output for failure
            // messages.
            if (terminal >= 0)
                waitFor("\x01never", 0.05);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // After a timeout the program is killed outright and reaped, so it cannot run on into the
        // next test.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return std::nullopt;
    }
};

Child startInTerminal() {
    // A user who met the introduction at an earlier launch.
    UserDefaults::standard()->set(PropertyListValue(true), "QXTavro4FirstLaunch");
    // The launched program is a separate process that can see only what has been saved, so the
    // setting has to be written out before the fork.
    UserDefaults::standard()->synchronize();
    Child child;
    // forkpty gives the child a new terminal as its standard streams and the parent the
    // controlling side. On failure it returns -1, which is why callers check that the pid is
    // positive before signalling.
    child.pid = forkpty(&child.terminal, nullptr, nullptr, nullptr);
    if (child.pid == 0) {
        execl(TAVRO_EXECUTABLE, TAVRO_EXECUTABLE, static_cast<char*>(nullptr));
        _exit(127);
    }
    return child;
}

} // namespace

TEST(TavroProcess, CtrlCWithAnEmptyQueueQuitsAtOnce) {
    auto child = startInTerminal();
    ASSERT_GT(child.pid, 0);
    // A log line from startup shows that the program is up. An interrupt that came before it
    // handles SIGINT would kill it, and exitCode would give -1 instead of 0.
    ASSERT_TRUE(child.waitFor("Sandbox migration performed.")) << child.output;
    kill(child.pid, SIGINT);
    EXPECT_EQ(child.exitCode(), 0) << child.output;
    EXPECT_EQ(child.output.find("Do you really want to quit?"), std::string::npos);
}

TEST(TavroProcess, CtrlCWithAPausedDownloadAsksAndQuitEndsIt) {
    savePausedDownload();
    auto child = startInTerminal();
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(child.waitFor("Sandbox migration performed.")) << child.output;

    kill(child.pid, SIGINT);
    ASSERT_TRUE(child.waitFor("There are still some downloads in progress. Do you really want to quit?"))
        << child.output;
    // The search is case-sensitive, so the "quit" in the question does not match. Waiting for
    // "Quit" makes sure the buttons are printed before an answer is typed.
    ASSERT_TRUE(child.waitFor("Quit")) << child.output;
    // Return takes the default button, Cancel: the application stays up.
    ASSERT_EQ(write(child.terminal, "\n", 1), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // A result of 0 means that the child exists and has not exited, which is what choosing Cancel
    // must lead to.
    EXPECT_EQ(waitpid(child.pid, nullptr, WNOHANG), 0) << child.output;

    // The first question is still in the collected output. Without clearing it the waits below
    // would succeed at once, and the answer could be sent before the second question appears.
    child.output.clear();
    kill(child.pid, SIGINT);
    ASSERT_TRUE(child.waitFor("Do you really want to quit?")) << child.output;
    ASSERT_TRUE(child.waitFor("Quit")) << child.output;
    // Buttons are chosen by number: an empty line takes the default, Cancel, and 2 takes Quit.
    ASSERT_EQ(write(child.terminal, "2\n", 2), 2);
    EXPECT_EQ(child.exitCode(), 0) << child.output;
}

TEST(TavroProcess, TerminationWithoutATerminalAsksNothing) {
    savePausedDownload();
    // The terminal stays at -1, so exitCode sleeps between its checks instead of reading output.
    Child child;
    child.pid = fork();
    if (child.pid == 0) {
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        execl(TAVRO_EXECUTABLE, TAVRO_EXECUTABLE, static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the output going to /dev/null there is no line to wait for, so a fixed pause gives the
    // program time to start and load the queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(child.pid, SIGTERM);
    EXPECT_EQ(child.exitCode(), 0);
    // The paused download is still saved for the next run, now in the store.
    std::vector<std::string> stored;
    // The store is read only after the program has exited, so its final save is included. Each
    // record becomes "url state", and the 3 expected below is the state written by
    // savePausedDownload.
    QXQueueStore(QXDownloadsController::queueFilePath()).forEachRecord([&](QXQueueRecord&& r) {
        stored.push_back(r.url + " " + std::to_string(r.state));
    });
    EXPECT_EQ(stored, std::vector<std::string>{"http://127.0.0.1:9/never.mp4 3"});
    // Taking over the old queue also removes its file, so the download cannot be loaded a second
    // time from there.
    EXPECT_FALSE(std::filesystem::exists(QXDownloadsController::legacyQueueFilePath()));
}

TEST(TavroProcess, AnUnattendedRunsLogShowsInTheWhileAwayPanelAtTheNextLaunch) {
    // The entry is recorded in this process and read by the program started below, so it must be
    // on disk before the launch.
    SuppressedActionsLogManager::shared()->record({*URL::fromString("https://example.com/watch?v=7"),
                                                   SuppressedAction::ActionType::unsupportedLink, Date{1}});
    NSRunLoop::main().runPending(); // the log is written as the turn ends
    auto child = startInTerminal();
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(child.waitFor("[While Away]")) << child.output;
    // The terminal ends its lines with a carriage return and a line feed.
    ASSERT_TRUE(child.waitFor("Label \"Clear\" symbol: xmark.circle\r\n")) << child.output;
    // The waits above have already found the heading, so find cannot fail here. Cutting off the
    // earlier output keeps the checks to the panel, and the leading spaces in the expected lines
    // check how deeply each text is nested.
    auto panel = child.output.substr(child.output.find("[While Away]"));
    EXPECT_NE(panel.find("  Text \"You are running Tavro in automated mode.\""), std::string::npos) << panel;
    EXPECT_NE(panel.find("          Text \"Unsupported link ignored\" [bold]"), std::string::npos) << panel;
    EXPECT_NE(panel.find("          Text \"https://example.com/watch?v=7\" [font: subheadline]"),
              std::string::npos)
        << panel;
    kill(child.pid, SIGINT);
    EXPECT_EQ(child.exitCode(), 0) << child.output;
}
