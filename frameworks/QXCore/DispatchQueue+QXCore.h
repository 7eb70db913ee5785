#pragma once

#include <functional>

// Runs the block on the main thread: at once when called there, else as soon as the main
// queue gets to it.
void onMain(std::function<void()> block);
