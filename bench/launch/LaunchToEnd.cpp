// Cold starts of the real executable, from starting `Tavro` until its launch has run its
// last step, with no saved queue and with 1,000 restored downloads: the median of seven
// starts for each, and the cost of the restored downloads. Target: 150 ms with 1,000.
//   bench_launch_to_end [sizes…]
#include "../queue/SavedQueue.h"

#include <Foundation/UserDefaults.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// What the launch's last step logs in a build that names no online registry.
constexpr const char* launchEnded = "Not loading the online registry of custom integrations";

// Seconds from the start until the launch's last step has logged; negative when it never did.
double startOnce() {
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, output[1], 2);
    char* argv[] = {const_cast<char*>(TAVRO_EXECUTABLE), nullptr};
    auto began = Clock::now();
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, TAVRO_EXECUTABLE, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(output[1]);
    double seconds = -1;
    std::string text;
    auto giveUp = began + std::chrono::seconds(30);
    while (spawned == 0 && seconds < 0 && Clock::now() < giveUp) {
        pollfd fd{output[0], POLLIN, 0};
        if (poll(&fd, 1, 1000) <= 0)
            continue;
        char buffer[4096];
        auto n = read(output[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.find(launchEnded) != std::string::npos)
            seconds = std::chrono::duration<double>(Clock::now() - began).count();
    }
    if (spawned == 0) {
        kill(pid, SIGTERM);
        // Read on until it has gone, so that it never waits on a full pipe to end.
        char buffer[4096];
        while (read(output[0], buffer, sizeof buffer) > 0) {
        }
        waitpid(pid, nullptr, 0);
    }
    close(output[0]);
    if (seconds < 0)
        std::fprintf(stderr, "The launch did not end:\n%s\n", text.substr(0, 3000).c_str());
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::size_t> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(static_cast<std::size_t>(std::stoull(argv[i])));
    if (sizes.empty())
        sizes = {0, 1000};
    double emptyMilliseconds = -1;
    int status = 0;
    for (auto size : sizes) {
        char pattern[] = "/tmp/tavro-launch-XXXXXX";
        if (!mkdtemp(pattern))
            return 1;
        setenv("TAVRO_HOME", pattern, 1);
        bench::writeSavedQueue(size);
        // A returning user: the introduction does not hold the launch up.
        auto defaults = UserDefaults::standard();
        defaults->set(PropertyListValue(true), "QXTavro4FirstLaunch");
        defaults->set(PropertyListValue(false), "automaticallyStartsDownloads");
        defaults->synchronize();
        std::vector<double> starts;
        for (int run = 0; run < 7; ++run)
            starts.push_back(startOnce());
        std::sort(starts.begin(), starts.end());
        if (starts.front() < 0) {
            status = 1;
            continue;
        }
        double milliseconds = starts[starts.size() / 2] * 1000;
        std::printf("%zu downloads restored: launch ended after %.0f ms", size, milliseconds);
        if (size == 0)
            emptyMilliseconds = milliseconds;
        else if (emptyMilliseconds >= 0)
            std::printf(" (%.0f ms more than with none)", milliseconds - emptyMilliseconds);
        if (size == 1000)
            std::printf(", target 150 ms: %s", milliseconds <= 150 ? "met" : "missed");
        std::printf("\n");
        std::fflush(stdout);
        std::error_code ignored;
        std::filesystem::remove_all(pattern, ignored);
    }
    return status;
}
