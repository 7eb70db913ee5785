#include <testing/MainLoopWait.h>

#include <Foundation/RunLoop.h>

#include <algorithm>
#include <chrono>

namespace platform::testing {

bool runMainLoopUntil(const std::function<bool()>& condition, double realTimeoutSeconds) {
    using namespace std::chrono;
    auto deadline =
        steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(realTimeoutSeconds));
    for (;;) {
        NSRunLoop::main().runPending();
        if (condition())
            return true;
        auto left = duration<double>(deadline - steady_clock::now()).count();
        if (left <= 0)
            return false;
        // Short waits, since the condition may also change without a block for the main thread.
        NSRunLoop::main().waitForPerform(std::min(left, 0.005));
    }
}

} // namespace platform::testing
