/*
 * Starts programs or forked test bodies on pseudo-terminals and watches them from the test. Output
 * is read only inside waitFor(), which the other waits build on, so `text` grows just while a test
 * is waiting.
 */
#include <testing/ChildProcess.h>

#include <AppKit/NSApplication.h>
#include <AppKit/Presenter.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::testing {

bool ChildProcess::waitFor(const std::function<bool()>& condition, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        // Waits at most 50 ms at a time, so a condition that does not depend on output is also
        // checked again soon.
        pollfd fd{output, POLLIN, 0};
        if (poll(&fd, 1, 50) > 0) {
            char buffer[8192];
            auto n = read(output, buffer, sizeof buffer);
            if (n > 0)
                text.append(buffer, static_cast<std::size_t>(n));
        }
    }
    return true;
}

bool ChildProcess::waitFor(const std::string& needle, double seconds) {
    return waitForAfter(0, needle, seconds);
}

bool ChildProcess::waitForAfter(std::size_t from, const std::string& needle, double seconds) {
    // A `from` beyond the end of the text finds nothing yet, which simply keeps the wait going.
    return waitFor([&] { return text.find(needle, from) != std::string::npos; }, seconds);
}

bool ChildProcess::type(std::string_view keys) const {
    return write(output, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
}

std::optional<int> ChildProcess::exitCode(double seconds) {
    std::optional<int> code;
    // Waiting through waitFor() keeps draining the terminal. A child blocked on a full terminal
    // buffer could otherwise never reach its exit.
    waitFor(
        [&] {
            int status = 0;
            // With WNOHANG the call returns 0 while the child still runs.
            if (waitpid(pid, &status, WNOHANG) != pid)
                return false;
            // A child ended by a signal has no exit code and is reported as -1.
            code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return true;
        },
        seconds);
    if (!code) {
        kill(pid, SIGKILL);
        // Collects the killed child, so that it does not stay behind as a zombie.
        waitpid(pid, nullptr, 0);
    }
    return code;
}

void execute(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // execv needs a null pointer after the last argument. The other pointers refer to the caller's
    // strings, and the list must hold at least the program's path.
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Skips exit handlers and stream flushing, which a forked child would have inherited from the
    // test process.
    _exit(127);
}

ChildProcess startInTerminal(const std::vector<std::string>& arguments, unsigned short rows,
                             unsigned short columns,
                             const std::vector<std::pair<std::string, std::string>>& environment) {
    ChildProcess child;
    winsize size{rows, columns, 0, 0};
    child.pid = forkpty(&child.output, nullptr, nullptr, &size);
    if (child.pid == 0) {
        for (const auto& [name, value] : environment)
            setenv(name.c_str(), value.c_str(), 1);
        execute(arguments);
    }
    return child;
}

ChildProcess forkInTerminal(const std::function<int()>& body) {
    ChildProcess child;
    child.pid = forkpty(&child.output, nullptr, nullptr, nullptr);
    if (child.pid == 0) {
        NSApplication::shared()->setPresenter(std::make_shared<TerminalPresenter>());
        // Ends the copy here, without the parent's exit handlers or static destructors, so it
        // never returns into the test runner.
        std::_Exit(body());
    }
    return child;
}

} // namespace platform::testing
