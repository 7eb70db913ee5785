#pragma once

#include <Foundation/PropertyList.h>

#include <optional>
#include <string_view>

namespace platform {

// Runs scripts that other processes send: one command of the application's scripting
// dictionary, performed on the main thread by the command class registered for it.
struct ScriptRunner {
    // Parses the script with the application's dictionary, makes the command and performs
    // it; its result. Throws NSError (ScriptErrorDomain) for a script that cannot be read
    // and for a command whose class is not registered. Main thread.
    static std::optional<PropertyListValue> run(std::string_view source);

    // The LaunchServices request kind of scripts: a body {"script": text}, answered
    // {"result": value}, or {} for a command without a result.
    static constexpr const char* requestKind = "script";
    // Serves that kind from now on; registering a command class does this.
    static void acceptRequestsFromOtherProcesses();
};

} // namespace platform
