// Cold starts of the real executable with a saved queue of 0, 1,000 and 100,000 downloads:
// the time from starting `Tavro` until it answers a request from a second `Tavro` (its queue
// restored and reported, its main loop free), the median of five starts; and its resident
// memory then, per restored download over the empty queue's.
//   bench_queue_start [sizes…]
#include "SavedQueue.h"

#include <AppKit/LaunchServices.h>
#include <Foundation/Bundle.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Starts arguments[0] as a path, without a PATH search, and returns without waiting. The argv
// pointers borrow the strings of `arguments`, which outlive the call. Passing environ hands the
// child the TAVRO_HOME set in main.
pid_t spawn(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's streams go to /dev/null, so its output does not mix with the printed results.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    posix_spawn(&pid, arguments[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Skips the six characters of "VmRSS:"; stol then passes over the blanks and stops before the
// unit, so "VmRSS:  51200 kB" gives 51200. Without such a line the result is 0.
long residentKilobytes(pid_t pid) {
    std::ifstream status(fmt::format("/proc/{}/status", pid));
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

struct Start {
    double answered = 0; // seconds
    long kilobytes = 0;
};

// Waits for the socket to appear before the second process is started. That process's exit marks
// the answer, so the time includes its own launch and up to one 200 µs polling step.
Start startOnce(const std::string& socket) {
    Start start;
    auto began = Clock::now();
    pid_t pid = spawn({TAVRO_EXECUTABLE});
    while (!std::filesystem::exists(socket))
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    pid_t asking = spawn({TAVRO_EXECUTABLE, "--script", "open all URLs in text \"\""});
    int status = 0;
    waitpid(asking, &status, 0);
    start.answered = std::chrono::duration<double>(Clock::now() - began).count();
    // This pause comes after the time was taken and adds nothing to it. Memory has to be read
    // before SIGTERM, while the process still has its /proc entry; the last waitpid keeps the next
    // start from overlapping this one.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    start.kilobytes = residentKilobytes(pid);
    kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
    return start;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::size_t> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(static_cast<std::size_t>(std::stoull(argv[i])));
    if (sizes.empty())
        sizes = {0, 1000, 100000};
    // Stays -1 until size 0 has been measured. Sizes given before 0, or without it, are printed
    // with no per-download figure.
    long emptyKilobytes = -1;
    for (auto size : sizes) {
        char pattern[] = "/tmp/tavro-queue-start-XXXXXX";
        if (!mkdtemp(pattern))
            return 1;
        // Must precede writeSavedQueue and socketPath, so that the queue, the socket and the
        // children all use this folder. mkdtemp has filled in the pattern's X's by now.
        setenv("TAVRO_HOME", pattern, 1);
        bench::writeSavedQueue(size);
        auto socket = *platform::LaunchServices::socketPath(Bundle::applicationIdentifier);
        std::vector<Start> starts;
        for (int run = 0; run < 5; ++run)
            starts.push_back(startOnce(socket));
        // Sorted by time, index 2 of five is the median. Its memory is that same run's, not a
        // median of its own.
        std::sort(starts.begin(), starts.end(), [](auto& a, auto& b) { return a.answered < b.answered; });
        auto median = starts[starts.size() / 2];
        std::printf("%zu downloads restored: answers after %.0f ms, resident %ld KB", size,
                    median.answered * 1000, median.kilobytes);
        if (size == 0)
            emptyKilobytes = median.kilobytes;
        else if (emptyKilobytes >= 0)
            std::printf(", %.2f KB per download",
                        static_cast<double>(median.kilobytes - emptyKilobytes) / size);
        std::printf("\n");
        std::fflush(stdout);
        std::error_code ignored;
        std::filesystem::remove_all(pattern, ignored);
    }
    return 0;
}
