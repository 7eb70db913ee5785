#include <AppKit/NSBeep.h>

#include <atomic>
#include <unistd.h>

namespace {
std::atomic<std::size_t> beeps{0};
}

void NSBeep() {
    ++beeps;
    // The terminal's bell stands for the alert sound; whoever beeps logs why.
    if (::isatty(STDERR_FILENO))
        (void)!::write(STDERR_FILENO, "\a", 1);
}

std::size_t platform::beepCount() {
    return beeps;
}
