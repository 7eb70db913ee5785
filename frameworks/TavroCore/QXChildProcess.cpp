/*
 * Runs a program to its end and reports how it ended, with the tail of its standard error. run()
 * blocks its thread while it spawns the child, drains the pipe, waits for the exit and reaps.
 * terminate() may come from another thread, even before the start; the two share _pid, _terminated
 * and _reaped under _mutex.
 */
#include <TavroCore/QXChildProcess.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Waits without reaping, so that the process group stays the child's until run() reaps it
// under the lock that terminate() takes.
bool hasExited(pid_t pid, bool wait) {
    for (;;) {
        siginfo_t info{};
        // With WNOHANG the call also succeeds while the child still runs, leaving si_pid at the
        // zero set above, which the comparison tells apart.
        int rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | (wait ? 0 : WNOHANG));
        if (rc == 0)
            return info.si_pid == pid;
        if (errno != EINTR)
            return true; // nothing left to wait for
    }
}

void keepTail(std::string& text, const char* bytes, std::size_t size) {
    // Trimming only at twice the limit avoids moving the text on each read; run() makes the final
    // cut.
    text.append(bytes, size);
    if (text.size() > 2 * QXChildProcess::keptStandardErrorSize)
        text.erase(0, text.size() - QXChildProcess::keptStandardErrorSize);
}

} // namespace

void QXChildProcess::initializeSpawnAttributes(posix_spawnattr_t& attributes, bool ownProcessGroup) {
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    // A child would otherwise inherit the caller's blocked and ignored signals. The caller must
    // destroy the attributes.
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (ownProcessGroup) {
        // Group 0 means a new group numbered like the child, which lets terminate() address it as
        // -_pid.
        posix_spawnattr_setpgroup(&attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes, flags);
}

QXChildProcess::QXChildProcess(std::vector<std::string> arguments) : _arguments(std::move(arguments)) {}

QXChildProcess::Termination QXChildProcess::run() {
    Termination result;
    if (_arguments.empty()) {
        result.status = EINVAL;
        return result;
    }
    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
        result.status = errno;
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errorPipe[1], STDERR_FILENO);
    posix_spawnattr_t attributes;
    initializeSpawnAttributes(attributes, true);
    std::vector<char*> argv;
    for (auto& argument : _arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    int failed = 0;
    {
        // Held across the spawn, so terminate() either finds the pid or prevents the start.
        std::lock_guard lock(_mutex);
        if (_terminated)
            failed = ECANCELED;
        else
            failed = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
        if (!failed)
            _pid = pid;
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(errorPipe[1]);
    if (failed) {
        ::close(errorPipe[0]);
        result.status = failed;
        result.wasTerminated = failed == ECANCELED;
        return result;
    }

    // Standard error is read while the program runs, so that a talkative program never
    // blocks on a full pipe. What it started may hold the pipe open after it has ended.
    ::fcntl(errorPipe[0], F_SETFL, O_NONBLOCK);
    bool pipeOpen = true;
    bool exited = false;
    // Bounds the reading when a surviving descendant keeps writing: at most 64 * 8192 = 524288
    // bytes after the exit.
    int readsAfterExit = 64;
    char buffer[8192];
    while (pipeOpen && readsAfterExit > 0) {
        pollfd poller{errorPipe[0], POLLIN, 0};
        // The 100 ms limit lets the loop notice an exit while the pipe is silent but open. After
        // the exit, only what is already there is read.
        int ready = ::poll(&poller, 1, exited ? 0 : 100);
        if (ready > 0) {
            if (exited)
                --readsAfterExit;
            ssize_t n = ::read(errorPipe[0], buffer, sizeof buffer);
            if (n > 0)
                keepTail(result.standardError, buffer, static_cast<std::size_t>(n));
            else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                pipeOpen = false;
            continue;
        }
        if (ready < 0 && errno == EINTR)
            continue;
        if (exited || ready < 0)
            break;
        exited = hasExited(pid, false);
    }
    ::close(errorPipe[0]);
    // The program may close its standard error long before it ends.
    if (!exited)
        hasExited(pid, true);

    int status = 0;
    {
        std::lock_guard lock(_mutex);
        // Reaping frees the pid for reuse, so it shares the lock with the kill in terminate(). The
        // exit was awaited beforehand to keep the lock short.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        _reaped = true;
        result.wasTerminated = _terminated;
    }
    if (WIFSIGNALED(status)) {
        result.reason = Termination::Reason::signalled;
        result.status = WTERMSIG(status);
    } else {
        result.reason = Termination::Reason::exited;
        result.status = WEXITSTATUS(status);
    }
    if (result.standardError.size() > keptStandardErrorSize)
        result.standardError.erase(0, result.standardError.size() - keptStandardErrorSize);
    return result;
}

void QXChildProcess::terminate() {
    std::lock_guard lock(_mutex);
    _terminated = true;
    // The negative pid reaches the whole group, including programs the child started there.
    if (_pid > 0 && !_reaped)
        ::kill(-_pid, SIGKILL);
}
