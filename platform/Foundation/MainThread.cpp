#include <Foundation/MainThread.h>

#include <cstdio>
#include <cstdlib>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

// Asked on every engine event: each thread finds out once (two system calls) and keeps it.
bool isMainThread() {
    thread_local const bool isMain = static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
    return isMain;
}

void assertMainThread(const char* function) {
    if (!isMainThread()) {
        std::fprintf(stderr, "%s must be called on the main thread\n", function);
        std::abort();
    }
}

} // namespace platform
