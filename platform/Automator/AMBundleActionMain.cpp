/*
 * Runs one action as a command: arguments or standard input become AMObject values, the action
 * runs on them once, and its error dictionary decides the exit status. One argument gives a single
 * value, several give a list, and none gives the list of lines read from standard input, which may
 * be empty.
 */
#include <Automator/AMBundleActionMain.h>

#include <Automator/OSAScript.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace platform {

AMObject PipelineInput::value(std::string_view text) {
    // The URL reading is tried first; text becomes a string only when that fails.
    if (auto url = URL::fromString(text))
        return *url;
    return std::string(text);
}

AMObject::List PipelineInput::lines(std::string_view text) {
    AMObject::List list;
    while (!text.empty()) {
        auto newline = text.find('\n');
        // Without a newline the count is npos, so the last line takes all that remains. "a\r\n\nb"
        // gives "a" and "b".
        auto line = text.substr(0, newline);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (!line.empty())
            list.push_back(value(line));
        if (newline == std::string_view::npos)
            break;
        text.remove_prefix(newline + 1);
    }
    return list;
}

} // namespace platform

int AMBundleActionMain(int argc, char** argv,
                       std::function<std::shared_ptr<AMBundleAction>()> principalClass) {
    using platform::PipelineInput;
    std::string name = argc > 0 && argv[0] ? std::filesystem::path(argv[0]).filename().string() : "action";
    std::optional<AMObject> input;
    if (argc == 2) {
        input = PipelineInput::value(argv[1] ? argv[1] : "");
    } else if (argc > 2) {
        AMObject::List list;
        for (int i = 1; i < argc; ++i)
            list.push_back(PipelineInput::value(argv[i] ? argv[i] : ""));
        input = std::move(list);
    } else {
        std::string text;
        char buffer[65536];
        for (;;) {
            auto n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            // A signal interrupted the read before any data came, so it is tried again.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            text.append(buffer, static_cast<std::size_t>(n));
            // Checked after each append, so the text outgrows the limit by one buffer at most;
            // exactly the limit is accepted.
            if (text.size() > PipelineInput::maximumInputSize) {
                std::fprintf(stderr, "%s: the input is longer than %zu bytes.\n", name.c_str(),
                             PipelineInput::maximumInputSize);
                return 1;
            }
        }
        input = PipelineInput::lines(text);
    }

    PropertyListValue::Dictionary error;
    principalClass()->runWithInput(input, nullptr, &error);
    // An empty dictionary means success; the action's return value is not consulted.
    if (error.empty())
        return 0;
    auto number = error.find(OSAScriptErrorNumberKey);
    auto message = error.find(OSAScriptErrorMessageKey);
    // A missing or non-integer number is printed as 0, and a missing message gets a general text.
    auto numberValue = number != error.end() ? number->second.integerValue() : std::nullopt;
    auto* messageText = message != error.end() ? message->second.stringValue() : nullptr;
    std::fprintf(stderr, "%s: error %lld: %s\n", name.c_str(),
                 static_cast<long long>(numberValue.value_or(0)),
                 messageText ? messageText->c_str() : "The action failed.");
    return 1;
}
