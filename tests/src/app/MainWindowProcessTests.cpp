// The real executable with two slow downloads: in a terminal the window's rows are drawn
// with moving bars; without one only log lines tell; asked to, it sleeps and quits alone.
#include <Foundation/Paths.h>
#include <Foundation/RunLoop.h>
#include <Foundation/UserDefaults.h>
#include <QXCore/QXPreferences.h>
#include <TavroCore/QXCompletedDownloadsController.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <testing/ChildProcess.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A file of 192 KiB goes out in 12 pieces of 16 KiB. With 80 ms of sleep before each piece that is
// at least 0.96 s, long enough for a partly filled bar to be drawn.
constexpr std::size_t fileSize = 192 * 1024;
constexpr std::size_t piece = 16 * 1024;

// Byte i is the seed plus i % 97, so two seeds give different bytes at each position. 16384 % 97
// is 88, so neighbouring pieces start at different points of the pattern, and a piece lost,
// repeated or written in the wrong place makes the comparison fail.
std::string contents(char seed) {
    std::string body(fileSize, '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(seed + i % 97);
    return body;
}

// Two video files, each sent a piece at a time over about a second.
class SlowSite {
public:
    SlowSite() {
        files["/first.mp4"] = contents('a');
        files["/second.mp4"] = contents('k');
        for (const auto& [path, body] : files) {
            // Elements of a std::map stay where they are, so the handler can keep a pointer to the
            // body instead of a copy. The entry must not be erased while the server runs.
            const std::string* data = &body;
            server.Get(path, [data](const httplib::Request&, httplib::Response& response) {
                // The server calls this provider again and again with the offset reached and the
                // length still to send, and returning true lets it go on. Starting from the given
                // offset also serves a download that resumes partway.
                response.set_content_provider(
                    data->size(), "video/mp4",
                    [data](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(80));
                        sink.write(data->data() + offset, std::min(length, piece));
                        return true;
                    });
            });
        }
        // A page with nothing to download on it, slow to answer.
        server.Get("/about.html", [](const httplib::Request&, httplib::Response& response) {
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            response.set_content("<html><head><title>About</title></head><body><p>Hello</p></body></html>",
                                 "text/html");
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        // The constructor returns once the listening thread is running, so a test can hand out
        // url() at once and the destructor has a running server to stop.
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~SlowSite() {
        // The thread sits in listen_after_bind() until the server is stopped, so joining first
        // would wait forever.
        server.stop();
        thread.join();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }

    // The handlers point into this map. It is declared before the server and therefore destroyed
    // after it.
    std::map<std::string, std::string> files;
    httplib::Server server;
    int port = 0;
    std::thread thread;
};

using Child = platform::testing::ChildProcess;

std::vector<std::string> arguments(const SlowSite& site) {
    return {TAVRO_EXECUTABLE, site.url("/first.mp4"), site.url("/second.mp4")};
}

Child startInTerminal(const std::vector<std::string>& args) {
    // A user who met the introduction at an earlier launch.
    UserDefaults::standard()->set(PropertyListValue(true), "QXTavro4FirstLaunch");
    // The child is another process and cannot see values held in this one's memory, so the setting
    // is written out before the child starts.
    UserDefaults::standard()->synchronize();
    return platform::testing::startInTerminal(args, 16, 100);
}

// Output and error output share one pipe, so the returned child's text holds both. When fork()
// fails, pid is -1 and the callers' check for a pid above 0 stops the test. A non-empty path
// replaces PATH in the child alone, since setenv() runs after the fork.
Child startWithoutTerminal(const std::vector<std::string>& args, const std::string& path = "") {
    Child child;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return child;
    child.pid = fork();
    if (child.pid == 0) {
        int devnull = open("/dev/null", O_RDONLY);
        // With /dev/null as its input the child reads end of file at once and cannot take keys
        // from the terminal the tests were started in.
        dup2(devnull, 0);
        dup2(pipeEnds[1], 1);
        dup2(pipeEnds[1], 2);
        if (!path.empty())
            setenv("PATH", path.c_str(), 1);
        platform::testing::execute(args);
    }
    // While this process held the write end open, reading the pipe would never reach end of file,
    // even after the child had gone.
    close(pipeEnds[1]);
    child.output = pipeEnds[0];
    return child;
}

// A file that is missing or cannot be opened reads as an empty string, so comparisons fail without
// an exception and a caller can poll for a file that has yet to appear.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The search resumes one character after the last match, so overlapping matches count too: "aa" is
// found twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

// The child's work is checked from the test's own process, so both must resolve to the same
// downloads folder, settings and record store. A new SlowSite, with a port of its own, is made for
// each test.
class MainWindowProcess : public ::testing::Test {
protected:
    void expectBothFilesAndRecords() {
        auto folder = platform::Paths::downloadsDirectory();
        EXPECT_EQ(readFile(folder + "/first.mp4"), site.files["/first.mp4"]);
        EXPECT_EQ(readFile(folder + "/second.mp4"), site.files["/second.mp4"]);
        // The count covers the whole store, so a record left from an earlier run would fail this.
        // The callers come here after the child has exited, when it can no longer be writing.
        EXPECT_EQ(QXCompletedDownloadsController::shared()->fetchAllCompletedDownloads().size(), 2u);
    }
    SlowSite site;
};

// ASSERT_TRUE needs a function returning void, and on failure it leaves this helper alone; the
// test itself runs on to its next check.
void type(const Child& child, const std::string& line) {
    ASSERT_TRUE(child.type(line));
}

TEST_F(MainWindowProcess, InATerminalBothRowsAreDrawnWithAdvancingBarsAndBothFilesLand) {
    auto child = startInTerminal(arguments(site));
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(child.waitFor("Download \"second\" finished")) << child.text;
    ASSERT_TRUE(child.waitFor("Download \"first\" finished")) << child.text;
    // The last frame shows both rows done.
    ASSERT_TRUE(child.waitFor([&] { return occurrences(child.text, "[##########] 100%  Finished.") >= 2; }))
        << child.text;
    // Drawn in place: each row on its own line of the block above the log.
    std::smatch partway;
    // At least one "#", at least one "." and a number from 1 to 99 are required, so "first
    // [###.......]  30%" matches while an empty or a full bar does not. The text keeps all output,
    // so a frame since drawn over is still found.
    std::regex row("first +\\[#+\\.+\\] +[1-9][0-9]?%");
    EXPECT_TRUE(std::regex_search(child.text, partway, row)) << child.text;
    // The sequence moves the cursor to row 1, column 1 and erases that line, which sets drawing in
    // place apart from printing new lines.
    EXPECT_NE(child.text.find("\033[1;1H\033[2K"), std::string::npos);
    // Exit code 0 after SIGINT means that the program handled the signal and ended in its own way
    // instead of being killed by it.
    kill(child.pid, SIGINT);
    EXPECT_EQ(child.exitCode(), 0) << child.text;
    // The terminal is given back: no scroll region, the cursor shown.
    EXPECT_NE(child.text.rfind("\033[r"), std::string::npos);
    expectBothFilesAndRecords();
}

TEST_F(MainWindowProcess, WithoutATerminalOnlyOneLogLinePerDownloadTellsOfIt) {
    auto child = startWithoutTerminal(arguments(site));
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(child.waitFor([&] { return occurrences(child.text, "\" finished: ") == 2; })) << child.text;
    kill(child.pid, SIGTERM);
    EXPECT_EQ(child.exitCode(), 0) << child.text;
    // Terminal control sequences begin with the escape byte, so one search rules them all out. It
    // comes after the exit so that output written while quitting is covered.
    EXPECT_EQ(child.text.find('\033'), std::string::npos) << child.text;
    auto folder = platform::Paths::downloadsDirectory();
    EXPECT_EQ(occurrences(child.text, "Download \"first\" finished: " + folder + "/first.mp4"), 1u)
        << child.text;
    EXPECT_EQ(occurrences(child.text, "Download \"second\" finished: " + folder + "/second.mp4"), 1u)
        << child.text;
    expectBothFilesAndRecords();
}

TEST_F(MainWindowProcess, AskedToSleepAndQuitWhenDoneItSuspendsOnceAndExitsByItself) {
    QXPreferencesTavroCore::setQuitWhenDone(true);
    QXPreferences::shared()->setBoolean(true, "QXPutComputerToSleep");
    // Work that the setters left on this process's main run loop has to be done before the child
    // starts and reads its settings.
    NSRunLoop::main().runPending();
    // A systemctl that only writes down what it was asked.
    auto bin = fs::path(std::getenv("TAVRO_HOME")) / "bin";
    fs::create_directories(bin);
    auto record = bin / "calls";
    {
        // The block closes the script before the child may run it: an open stream could still hold
        // the text back, and Linux refuses to execute a file that is open for writing.
        std::ofstream script(bin / "systemctl");
        // The arguments of a call become one line, so "systemctl suspend" adds "suspend".
        // Appending keeps a second call visible as a second line.
        script << "#!/bin/sh\necho \"$@\" >> '" << record.string() << "'\n";
    }
    // A newly written file is not executable, and the search through PATH would pass over it.
    fs::permissions(bin / "systemctl", fs::perms::owner_all);
    // The folder goes in front so that this systemctl is found before the system's own, while the
    // rest of PATH stays usable.
    auto child = startWithoutTerminal(arguments(site), bin.string() + ":" + std::getenv("PATH"));
    ASSERT_GT(child.pid, 0);
    // No signal is sent in this test, so the exit has to come from the child itself.
    EXPECT_EQ(child.exitCode(60), 0) << child.text;
    // The suspend runs detached: give it a moment to write.
    for (int i = 0; i < 50 && readFile(record.string()).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(readFile(record.string()), "suspend\n") << child.text;
    expectBothFilesAndRecords();
}

TEST_F(MainWindowProcess, InATerminalAnUnsupportedPageIsAskedAboutOnTheWindowAndTheAnswerKept) {
    auto child = startInTerminal({TAVRO_EXECUTABLE, site.url("/about.html")});
    ASSERT_GT(child.pid, 0);
    // While the page is looked into, the indicator turns above the list.
    ASSERT_TRUE(child.waitFor([&] {
        // The class holds the four shapes of the indicator: "-", "|", "/" and "\". The hyphen
        // stands first so that it is not read as a range.
        return std::regex_search(child.text, std::regex("[-|/\\\\] Processing Links\\.\\.\\."));
    })) << child.text;
    ASSERT_TRUE(child.waitFor("[Tavro] Some links were skipped because Tavro doesn't recognize them.\r\n"))
        << child.text;
    ASSERT_TRUE(child.waitFor("Choose 1-3: ")) << child.text;
    EXPECT_NE(child.text.find("But do not give up! Tavro has two more tricks up its sleeve"),
              std::string::npos);
    // Lines on the terminal end in "\r\n", so a text that spans several of them has to contain
    // both characters.
    EXPECT_NE(
        child.text.find("1) Try User-Guided Extraction  (Return)\r\n  2) Request Support...\r\n  3) Ignore"),
        std::string::npos)
        << child.text;
    type(child, "3\n");
    ASSERT_TRUE(child.waitFor("[ ] Always Open Unsupported Links in User-Guided Extraction? (y/n"))
        << child.text;
    type(child, "y\n");
    // Ignored, yet the ticked box turns the setting on for good.
    const auto key = "automaticallyOpenUnsupportedLinksInUGE";
    // The writer is the other process, so each poll opens the domain anew instead of asking the
    // instance this process already holds.
    auto stored = [&] { return UserDefaults(UserDefaults::standard()->domain()).boolForKey(key); };
    EXPECT_TRUE(child.waitFor(stored, 10)) << child.text;
    // The signal comes after the wait for the setting, so the value must have been stored while
    // the program was still running, not on its way out.
    kill(child.pid, SIGINT);
    EXPECT_EQ(child.exitCode(), 0) << child.text;
}

TEST_F(MainWindowProcess, InMenuBarOnlyModeNoWindowIsDrawnAndASecondStartShowsThePopoversRows) {
    QXPreferences::shared()->setBoolean(false, "QXShowIconInDock");
    NSRunLoop::main().runPending();
    auto child = startInTerminal({TAVRO_EXECUTABLE, site.url("/first.mp4")});
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(child.waitFor("Download \"first\" finished")) << child.text;
    // The download ran with the main window hidden: no row of it was ever drawn.
    EXPECT_FALSE(std::regex_search(child.text, std::regex("first +\\["))) << child.text;
    EXPECT_EQ(child.text.find("\033[1;1H\033[2K"), std::string::npos) << child.text;

    // A second start without links hands the first an empty message and ends.
    auto second = startWithoutTerminal({TAVRO_EXECUTABLE});
    EXPECT_EQ(second.exitCode(), 0) << second.text;
    // Re-opened, the first shows the menu-bar popover, whose rows list the queue.
    EXPECT_TRUE(child.waitFor([&] { return std::regex_search(child.text, std::regex("first +\\[")); }, 10))
        << child.text;
    // With WNOHANG waitpid() returns 0 for a child that is still running and its pid for one that
    // has ended, so this shows that the first instance outlived the second start.
    EXPECT_EQ(waitpid(child.pid, nullptr, WNOHANG), 0) << child.text;
    kill(child.pid, SIGINT);
    EXPECT_EQ(child.exitCode(), 0) << child.text;
}

} // namespace

namespace {

// The number the terminal's menu gives the item with this title.
std::string menuNumber(const std::string& text, const std::string& title) {
    std::smatch found;
    // For the title "720p" the line "12) * 720p" gives "12"; the star is optional. The line end
    // keeps a title from matching the beginning of a longer one. The title enters the pattern
    // unescaped, so it must not contain characters special to regular expressions.
    std::regex line("([0-9]+)\\) +(\\* )?" + title + "\r\n");
    // The last match wins, so when the text holds the menu more than once the latest number
    // counts. Without a match the result is empty, which the caller checks.
    std::string last;
    for (auto at = text.cbegin(); std::regex_search(at, text.cend(), found, line); at = found[0].second)
        last = found[1];
    return last;
}

} // namespace

TEST_F(MainWindowProcess, TheMenuKeyStartsPausesAndClearsDownloadsAndChoosesAQuickSetting) {
    // With automatic starting off both links wait in the queue, so any progress seen later comes
    // from the menu command.
    QXPreferencesTavroCore::setAutomaticallyStartsDownloads(false);
    NSRunLoop::main().runPending();
    auto child = startInTerminal(arguments(site));
    ASSERT_GT(child.pid, 0);
    auto choose = [&](const std::string& title) {
        // Searching from this offset leaves out earlier menus. Otherwise the prompt of the
        // previous menu would satisfy the wait at once, and a number could be taken from a list
        // that has since changed.
        auto shown = child.text.size();
        type(child, "m\n");
        ASSERT_TRUE(child.waitFor([&] {
            return child.text.find("(Return: none): ", shown) != std::string::npos;
        })) << child.text;
        auto number = menuNumber(child.text.substr(shown), title);
        ASSERT_FALSE(number.empty()) << title << "\n" << child.text.substr(shown);
        type(child, number + "\n");
    };
    ASSERT_TRUE(child.waitFor("Type m and Return for the menu")) << child.text;
    ASSERT_TRUE(child.waitFor([&] {
        return occurrences(child.text, "Waiting to start") > 0 ||
               child.text.find("2 downloads") != std::string::npos;
    })) << child.text;

    choose("Start Downloads");
    ASSERT_TRUE(child.waitFor([&] {
        // A partly filled bar shows that a transfer is under way, so the pause that follows has
        // something to interrupt.
        return std::regex_search(child.text, std::regex("\\[#+\\.+\\] +[1-9]"));
    })) << child.text;
    choose("Pause All Downloads");
    ASSERT_TRUE(child.waitFor("Paused.")) << child.text;
    choose("Start Downloads");
    ASSERT_TRUE(child.waitFor("Download \"first\" finished")) << child.text;
    ASSERT_TRUE(child.waitFor("Download \"second\" finished")) << child.text;

    choose("Clear Finished Downloads");
    ASSERT_TRUE(child.waitFor("No downloads")) << child.text;
    choose("720p");
    ASSERT_TRUE(child.waitFor("[Notification] 720p")) << child.text;
    kill(child.pid, SIGINT);
    EXPECT_EQ(child.exitCode(), 0) << child.text;
    // The byte comparison also covers the pause: the parts received before and after it must join
    // into the original files.
    expectBothFilesAndRecords();
}
