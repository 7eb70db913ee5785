#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

// One run of a helper program (FFmpeg, the user's script) as a child of this process:
// started by posix_spawn with the arguments as they are (no shell), standard input from
// /dev/null, standard output discarded, standard error kept. It runs in a process group
// of its own, so that terminate() also ends what it started.
class QXChildProcess {
public:
    static constexpr std::size_t keptStandardErrorSize = 64 * 1024;

    struct Termination {
        enum class Reason { exited, signalled, notStarted };
        Reason reason = Reason::notStarted;
        // The exit status, the signal, or the errno of the failed start.
        int status = 0;
        // Ended, or never started, because terminate() was called.
        bool wasTerminated = false;
        // The last keptStandardErrorSize bytes the program wrote there.
        std::string standardError;

        bool succeeded() const { return reason == Reason::exited && status == 0 && !wasTerminated; }
    };

    // Spawn attributes that start a program with no signal blocked or ignored, as a fresh
    // process is, whatever this process blocks or ignores (SIGPIPE); in a process group of
    // its own when asked.
    static void initializeSpawnAttributes(posix_spawnattr_t& attributes, bool ownProcessGroup);

    // `arguments[0]` is the program's path; it is never looked up on PATH.
    explicit QXChildProcess(std::vector<std::string> arguments);
    QXChildProcess(const QXChildProcess&) = delete;
    QXChildProcess& operator=(const QXChildProcess&) = delete;

    // Starts the program and waits until it has ended. Once per object.
    Termination run();
    // From any thread: kills the program's process group if it runs; a run that has not
    // started yet will not start.
    void terminate();

private:
    std::vector<std::string> _arguments;
    std::mutex _mutex;
    pid_t _pid = 0;
    bool _reaped = false;
    bool _terminated = false;
};
