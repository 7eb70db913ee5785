#pragma once

#include <cstddef>

// The system's alert sound: the terminal's bell when there is one, and counted.
void NSBeep();

namespace platform {
// How many times the application has beeped in this process.
std::size_t beepCount();
} // namespace platform
