#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace httplib {
class Server;
}

namespace bench {

// A loopback HTTP server in a child process, so that its memory and threads are not the
// measured process's. `routes` sets the server up, in the child.
class ServerProcess {
public:
    explicit ServerProcess(const std::function<void(httplib::Server&)>& routes);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // `path` begins with "/".
    std::string url(std::string_view path) const;

private:
    pid_t _pid = 0;
    int _port = 0;
};

double secondsSince(std::chrono::steady_clock::time_point start);

// Processor time of this thread, so that other processes of a busy machine do not count.
double threadNanoseconds();
// Nanoseconds a call of `call` takes: the best of `rounds` rounds of `calls` calls, so that
// one slow round does not count.
double bestNanosecondsPerCall(const std::function<void()>& call, int calls, int rounds);

// A size field of /proc/self/status ("VmRSS:", "VmHWM:"), in bytes.
std::int64_t processStatusBytes(const char* key);
// Starts a new peak of the resident size ("VmHWM:") from the present size.
void resetPeakMemory();

// Runs a program found on the PATH to its end: its exit status, or -1 when it could not
// be started or did not exit normally.
int runProgram(const std::vector<std::string>& arguments);
bool isInstalled(const std::string& program);

} // namespace bench
