/*
 * Gives the benchmarks a loopback server in a forked child, child programs, memory readings from
 * /proc/self and timing by the thread's processor clock. The server's port is chosen in the child
 * and crosses a pipe to the parent, so url() has its number as soon as the constructor returns.
 */
#include "BenchmarkSupport.h"

#include <fmt/format.h>
#include <httplib.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <time.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {

ServerProcess::ServerProcess(const std::function<void(httplib::Server&)>& routes) {
    int fds[2];
    if (::pipe(fds) != 0)
        std::abort();
    _pid = ::fork();
    if (_pid == 0) {
        ::close(fds[0]);
        // Built after the fork, so the server's threads and buffers exist in the child alone.
        httplib::Server server;
        routes(server);
        int port = server.bind_to_any_port("127.0.0.1");
        if (::write(fds[1], &port, sizeof port) != sizeof port)
            ::_exit(1);
        ::close(fds[1]);
        server.listen_after_bind();
        ::_exit(0);
    }
    ::close(fds[1]);
    // Blocks until the child has bound its port. The parent has closed its own write end, so a
    // child that dies early gives end of file here instead of a hang.
    if (::read(fds[0], &_port, sizeof _port) != sizeof _port)
        std::abort();
    ::close(fds[0]);
}

ServerProcess::~ServerProcess() {
    ::kill(_pid, SIGKILL);
    ::waitpid(_pid, nullptr, 0);
}

std::string ServerProcess::url(std::string_view path) const {
    return fmt::format("http://127.0.0.1:{}{}", _port, path);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::int64_t processStatusBytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    // The key must include the colon: "VmRSS:    2048 kB" leaves 2048 after the key, which becomes
    // 2097152 bytes. Without a matching line the result is 0.
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::strtoll(line.c_str() + std::strlen(key), nullptr, 10) * 1024;
    return 0;
}

void resetPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

int runProgram(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // posix_spawnp finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

bool isInstalled(const std::string& program) {
    return std::system(fmt::format("command -v {} >/dev/null 2>&1", program).c_str()) == 0;
}

double threadNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// `calls` is a divisor and must be positive. Rounds averaging 120, 95 and 110 ns give 95.
double bestNanosecondsPerCall(const std::function<void()>& call, int calls, int rounds) {
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        double start = threadNanoseconds();
        for (int i = 0; i < calls; ++i)
            call();
        best = std::min(best, (threadNanoseconds() - start) / calls);
    }
    return best;
}

} // namespace bench
