#include <AppKit/NSBeep.h>

#include <Foundation/Log.h>

#include <atomic>

namespace {
std::atomic<std::size_t> beeps{0};
}

void NSBeep() {
    ++beeps;
    NSLog("Beep");
}

std::size_t platform::beepCount() {
    return beeps;
}
