// The application as a process: launched through NSApplicationMain in a child, told to
// quit with the signals that a terminal and the desktop send.
#include <AppKit/NSApplication.h>

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// The pipe's write end, set only in the child; the test process keeps -1.
int eventsFd = -1;

// Writes straight to the pipe with no buffer of its own, so a line is not lost when the process
// ends without flushing. The newline is what nextLine() splits on.
void tell(const std::string& line) {
    std::string text = line + "\n";
    [[maybe_unused]] auto n = ::write(eventsFd, text.data(), text.size());
}

struct ChildDelegate : NSApplicationDelegate {
    // Answers to give in order, each used once; when they run out, the application may quit.
    std::vector<NSApplication::TerminateReply> replies;
    void applicationDidFinishLaunching(const NSNotification&) override { tell("launched"); }
    void applicationOpenURLs(NSApplication&, const std::vector<URL>& urls) override {
        for (const auto& url : urls)
            tell("open " + url.absoluteString());
    }
    NSApplication::TerminateReply applicationShouldTerminate(NSApplication&) override {
        tell("asked");
        // With one terminateCancel queued, the first question is answered by cancelling and the
        // second, finding the list empty, by terminateNow.
        auto reply = replies.empty() ? NSApplication::TerminateReply::terminateNow : replies.front();
        if (!replies.empty())
            replies.erase(replies.begin());
        return reply;
    }
    void applicationWillTerminate(const NSNotification&) override { tell("willTerminate"); }
};

// Owns a child process that runs the application and the pipe on which it reports. A test reads
// lines, sends a signal, reads what remains and then asks for the exit code, in that order.
class ApplicationProcess {
public:
    ApplicationProcess(std::vector<std::string> arguments,
                       std::vector<NSApplication::TerminateReply> replies) {
        int fds[2];
        if (::pipe(fds) != 0)
            std::abort();
        // The child is a copy of the test process, so its branch must end in _exit; coming back
        // from here would run the tests a second time.
        _pid = ::fork();
        if (_pid == 0) {
            ::close(fds[0]);
            eventsFd = fds[1];
            // Registered before NSApplicationMain is called. It sets up the delegate and a
            // notification observer, two separate witnesses of the ending.
            NSApplication::registerMainInterface(
                [replies](NSApplication& app) -> std::vector<std::shared_ptr<void>> {
                    auto delegate = std::make_shared<ChildDelegate>();
                    delegate->replies = replies;
                    app.setDelegate(delegate);
                    auto observation = NotificationCenter::defaultCenter().addObserver(
                        NSApplication::willTerminateNotification, nullptr, nullptr,
                        [](const NSNotification&) { tell("notification"); });
                    // The local pointers end with this lambda, so both objects are handed to the
                    // caller to keep.
                    return {delegate, observation};
                });
            // The pointers lead into the strings of arguments, which must stay unchanged while the
            // application runs.
            std::vector<char*> argv;
            for (auto& argument : arguments)
                argv.push_back(argument.data());
            // argv ends with a null pointer that the count passed below leaves out.
            argv.push_back(nullptr);
            // Should this return 0, the child exits with 100, which cannot be taken for the 0 of a
            // proper termination.
            int code = NSApplicationMain(static_cast<int>(arguments.size()), argv.data());
            ::_exit(100 + code); // NSApplicationMain returned: never on a termination
        }
        ::close(fds[1]);
        // The parent's write end had to be closed first: while it stayed open, reading would not
        // come to an end when the child exits.
        _fd = fds[0];
    }
    ~ApplicationProcess() {
        // Skips a child that exitCode() has already collected. A _pid of -1 must not reach kill,
        // which would take it as every process it may signal.
        if (_pid > 0) {
            ::kill(_pid, SIGKILL);
            ::waitpid(_pid, nullptr, 0);
        }
        ::close(_fd);
    }

    // The next line the application wrote; empty at its end. A hung child fails the test
    // instead of hanging it.
    std::string nextLine() {
        for (;;) {
            // Looks in the buffer first, since one read can bring several lines. A line longer
            // than a chunk is gathered over several rounds.
            if (auto newline = _buffer.find('\n'); newline != std::string::npos) {
                auto line = _buffer.substr(0, newline);
                _buffer.erase(0, newline + 1);
                return line;
            }
            pollfd p{_fd, POLLIN, 0};
            // The limit of 30 seconds holds for each wait, not for the whole line. An error of
            // poll ends here as well.
            if (::poll(&p, 1, 30000) <= 0) {
                ADD_FAILURE() << "the application wrote nothing for 30 s";
                return {};
            }
            char chunk[256];
            auto n = ::read(_fd, chunk, sizeof chunk);
            // Zero means that the child closed its end. Text left without a newline is dropped.
            if (n <= 0)
                return {};
            _buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // Reads until the child's output ends, so first send the signal that makes it quit; otherwise
    // this waits out the limit and fails.
    Lines remainingLines() {
        Lines lines;
        for (auto line = nextLine(); !line.empty(); line = nextLine())
            lines.push_back(line);
        return lines;
    }
    // Use it before exitCode(), which clears _pid.
    void signal(int number) { ::kill(_pid, number); }
    // The exit code, or -1 when the process did not exit normally.
    int exitCode() {
        int status = 0;
        ::waitpid(_pid, &status, 0);
        // Marks the child as collected, so that the destructor neither signals nor waits for it.
        _pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t _pid = -1;
    int _fd = -1;
    std::string _buffer;
};

TEST(ApplicationProcessTest, SigtermEndsWithoutQuestions) {
    // The delegate would refuse to quit if it were asked. No "asked" line and an exit code of 0
    // show that it was not.
    ApplicationProcess app({"Tavro"}, {NSApplication::TerminateReply::terminateCancel});
    ASSERT_EQ(app.nextLine(), "launched");
    app.signal(SIGTERM);
    EXPECT_EQ(app.remainingLines(), (Lines{"willTerminate", "notification"}));
    EXPECT_EQ(app.exitCode(), 0);
}

TEST(ApplicationProcessTest, SigintIsTheUsersQuitAndAsksTheDelegate) {
    ApplicationProcess app({"Tavro"}, {NSApplication::TerminateReply::terminateCancel});
    ASSERT_EQ(app.nextLine(), "launched");
    app.signal(SIGINT);
    ASSERT_EQ(app.nextLine(), "asked"); // cancelled: the application stays up
    app.signal(SIGINT);
    // The one cancelling reply is used up, so the second signal is asked about again and goes
    // through.
    EXPECT_EQ(app.remainingLines(), (Lines{"asked", "willTerminate", "notification"}));
    EXPECT_EQ(app.exitCode(), 0);
}

TEST(ApplicationProcessTest, CommandLineLinksAndFilesArriveAsOpenURLsAfterLaunch) {
    std::string file = std::string(std::getenv("TAVRO_HOME")) + "/links.csv";
    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // child starts.
    std::ofstream(file) << "https://example.com/a\n";
    ApplicationProcess app(
        {"Tavro", "https://example.com/watch?v=1", "-NSDocumentRevisionsDebugMode", file, "no such file"},
        {});
    ASSERT_EQ(app.nextLine(), "launched");
    // Only the link and the existing file are opened. The option and the name without a file yield
    // no line, as the full list after SIGTERM confirms, and the option does not swallow the file
    // that follows it.
    EXPECT_EQ(app.nextLine(), "open https://example.com/watch?v=1");
    EXPECT_EQ(app.nextLine(), "open file://" + file);
    app.signal(SIGTERM);
    EXPECT_EQ(app.remainingLines(), (Lines{"willTerminate", "notification"}));
    EXPECT_EQ(app.exitCode(), 0);
}

} // namespace
