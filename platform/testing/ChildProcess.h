#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::testing {

// A process a test started, and what it wrote to the terminal or pipe it was given.
struct ChildProcess {
    pid_t pid = -1;
    int output = -1; // the terminal's controlling side, or the read end of a pipe
    std::string text;

    // Reads what the process writes until the condition holds; false after `seconds`.
    bool waitFor(const std::function<bool()>& condition, double seconds = 30);
    bool waitFor(const std::string& needle, double seconds = 30);
    // The same for text written after the first `from` bytes of what was read.
    bool waitForAfter(std::size_t from, const std::string& needle, double seconds = 30);
    // Types the keys on its terminal; false when they could not all be written.
    bool type(std::string_view keys) const;
    // Its exit code once it ends by itself within `seconds`; killed and none otherwise.
    std::optional<int> exitCode(double seconds = 30);
};

// Replaces this process with the program (its path first); exits with 127 when that fails.
[[noreturn]] void execute(const std::vector<std::string>& arguments);
// Starts the program on a new pseudo-terminal of the size given, with the variables set.
ChildProcess startInTerminal(const std::vector<std::string>& arguments, unsigned short rows,
                             unsigned short columns,
                             const std::vector<std::pair<std::string, std::string>>& environment = {});
// Runs `body` in a forked copy of this process on a new pseudo-terminal, answered by the
// terminal presenter; the copy exits with what `body` returns.
ChildProcess forkInTerminal(const std::function<int()>& body);

} // namespace platform::testing
