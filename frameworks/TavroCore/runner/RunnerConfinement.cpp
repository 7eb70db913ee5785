/*
 * Locks the calling process down step by step and returns the first failed step as text. The order
 * matters: descriptors are closed, privileges pinned and zone data read while the calls for them
 * are still permitted, then the resource limits are set, and the system-call filter goes in last
 * because it forbids most of what the earlier steps use. Nothing is undone on failure, so after an
 * error the process is partly confined.
 */
#include "RunnerConfinement.h"

#include <TavroCore/runner/CustomIntegrationFrames.h>

#include <seccomp.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Expects a positive errno value; libseccomp returns negative ones, which installFilter negates
// first.
std::string failed(const char* step, int error) {
    return std::string(step) + ": " + std::strerror(error);
}

std::optional<std::string> limit(int resource, const char* name, rlim_t soft, rlim_t hard) {
    rlimit value{soft, hard};
    if (::setrlimit(resource, &value) != 0)
        return failed(name, errno);
    return std::nullopt;
}

std::optional<std::string> installFilter() {
    // A call without a matching rule kills the whole process instead of failing with an errno.
    scmp_filter_ctx filter = ::seccomp_init(SCMP_ACT_KILL_PROCESS);
    if (!filter)
        return std::string("seccomp_init failed");
    int rc = 0;
    // Once a rule fails, rc stays set and the later ones are skipped, so the check before loading
    // covers them all.
    auto allow = [&](int call, std::initializer_list<scmp_arg_cmp> conditions = {}) {
        if (rc == 0)
            rc = ::seccomp_rule_add_array(filter, SCMP_ACT_ALLOW, call,
                                          static_cast<unsigned>(conditions.size()), conditions.begin());
    };
    using Frame = CustomIntegrationFrame;
    allow(SCMP_SYS(read), {{0, SCMP_CMP_EQ, static_cast<scmp_datum_t>(Frame::runnerInput), 0}});
    allow(SCMP_SYS(write), {{0, SCMP_CMP_EQ, static_cast<scmp_datum_t>(Frame::runnerOutput), 0}});
    // Memory, never executable.
    allow(SCMP_SYS(mmap), {{2, SCMP_CMP_MASKED_EQ, PROT_EXEC, 0}});
    // Argument 2 is the protection. Masked with PROT_EXEC it must equal 0, so PROT_READ |
    // PROT_WRITE passes and PROT_READ | PROT_EXEC kills the process.
    allow(SCMP_SYS(mprotect), {{2, SCMP_CMP_MASKED_EQ, PROT_EXEC, 0}});
    allow(SCMP_SYS(brk));
    allow(SCMP_SYS(munmap));
    allow(SCMP_SYS(mremap));
    allow(SCMP_SYS(madvise));
    // Only waking: a one-time initialisation (the first exception thrown) wakes its waiters,
    // of which a single thread has none.
    allow(SCMP_SYS(futex), {{1, SCMP_CMP_EQ, FUTEX_WAKE_PRIVATE, 0}});
    // Dates and the script's clock, where the kernel does not answer them in user space.
    allow(SCMP_SYS(clock_gettime));
    allow(SCMP_SYS(gettimeofday));
    allow(SCMP_SYS(exit));
    allow(SCMP_SYS(exit_group));
    if (rc == 0)
        rc = ::seccomp_load(filter);
    ::seccomp_release(filter);
    if (rc != 0)
        return failed("seccomp", -rc);
    return std::nullopt;
}

} // namespace

std::optional<std::string> confineRunner(std::size_t addressSpace, unsigned cpuSeconds) {
    ::close(STDOUT_FILENO);
    ::close(STDERR_FILENO);
    if (::close_range(CustomIntegrationFrame::runnerOutput + 1, ~0U, 0) != 0)
        return failed("close_range", errno);
    // The kernel also requires this before an unprivileged process may load a filter.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return failed("no_new_privs", errno);
    // Ends with the engine, even one that crashed.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0)
        return failed("pdeathsig", errno);

    // With TZ set, later conversions keep the zone loaded here instead of looking at the file again.
    if (!std::getenv("TZ"))
        ::setenv("TZ", ":/etc/localtime", 1);
    ::tzset();
    // The converted time is discarded; the conversion is run once while files can still be opened.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);

    const rlim_t none = 0;
    // The list is built before the loop starts, so all the limits are attempted and the first
    // error in list order is returned. With cpuSeconds at 3, SIGXCPU arrives after 3 seconds of
    // processor time and SIGKILL after 4.
    for (auto error :
         {limit(RLIMIT_AS, "address space", addressSpace, addressSpace),
          limit(RLIMIT_CPU, "processor time", cpuSeconds, cpuSeconds + 1),
          limit(RLIMIT_FSIZE, "file size", none, none), limit(RLIMIT_NPROC, "processes", none, none),
          limit(RLIMIT_CORE, "core size", none, none),
          limit(RLIMIT_NOFILE, "descriptors", CustomIntegrationFrame::runnerOutput + 1,
                CustomIntegrationFrame::runnerOutput + 1)})
        if (error)
            return error;
    return installFilter();
}
