#include <Foundation/MainThread.h>

#include <cstdio>
#include <cstdlib>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

bool isMainThread() { return static_cast<pid_t>(syscall(SYS_gettid)) == getpid(); }

void assertMainThread(const char* function) {
    if (!isMainThread()) {
        std::fprintf(stderr, "%s must be called on the main thread\n", function);
        std::abort();
    }
}

} // namespace platform
