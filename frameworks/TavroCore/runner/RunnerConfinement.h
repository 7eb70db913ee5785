#pragma once

#include <cstddef>
#include <optional>
#include <string>

// Confines the runner before it reads any code: every descriptor but standard input and the
// two pipes closed, no new privileges, resource limits, and a system-call filter that leaves
// only memory calls, the clock, reading the engine's pipe, writing to it and exiting. The
// time zone is loaded first, since its file cannot be opened later. The failed step's
// description, or nothing.
std::optional<std::string> confineRunner(std::size_t addressSpace, unsigned cpuSeconds);
