#pragma once

namespace platform {

// The main thread is the process's initial thread: the one that runs NSApplicationMain
// and the run loop of NSRunLoop::main().
bool isMainThread();

// Aborts with a message when called off the main thread.
void assertMainThread(const char* function = __builtin_FUNCTION());

} // namespace platform
