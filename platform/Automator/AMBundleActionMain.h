#pragma once

#include <Automator/AMBundleAction.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

// The process entry of an action run as a step of a pipeline. Its input is the one
// argument, when there is one, or the list of the arguments; without arguments, the
// non-empty lines of standard input (at most maximumInputSize bytes). Each is a URL when
// it parses as one, else a string. Nothing goes to standard output; an error goes to
// standard error with its number, and the exit status is then 1.
int AMBundleActionMain(int argc, char** argv,
                       std::function<std::shared_ptr<AMBundleAction>()> principalClass);

namespace platform {

struct PipelineInput {
    static constexpr std::size_t maximumInputSize = 16 * 1024 * 1024;
    // One input value of the text of an argument or a line.
    static AMObject value(std::string_view text);
    // The list of the non-empty lines of `text` (a line may end in "\r\n").
    static AMObject::List lines(std::string_view text);
};

} // namespace platform
