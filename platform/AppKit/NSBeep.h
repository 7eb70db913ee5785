#pragma once

#include <cstddef>

// The system's alert sound. Headless, each one is logged and counted.
void NSBeep();

namespace platform {
// How many times the application has beeped in this process.
std::size_t beepCount();
} // namespace platform
