#pragma once

#include <string>
#include <vector>

// One command of the application's scripting dictionary: its name in scripts, the class
// that performs it, its arguments and its result.
struct NSScriptCommandDescription {
    struct Argument {
        std::string name; // as scripts write it: "in text"
        std::string key;  // in the command's arguments: "inText"
        std::string type; // as declared: "text", "integer", "list", "any"…
        bool isOptional = false;
        friend bool operator==(const Argument&, const Argument&) = default;
    };

    std::string suiteName;
    std::string commandName;
    std::string commandClassName;
    std::vector<Argument> arguments;
    std::string resultType; // empty: no result

    friend bool operator==(const NSScriptCommandDescription&, const NSScriptCommandDescription&) = default;
};
