#pragma once

#include <Scripting/NSScriptCommandDescription.h>

#include <Foundation/NSError.h>
#include <Foundation/PropertyList.h>

#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline const std::string ScriptErrorDomain = "ScriptErrorDomain";
enum ScriptErrorCode : long {
    ScriptErrorSyntax = -2741,
    ScriptErrorCommandNotUnderstood = -1708,
    ScriptErrorMissingParameter = -1701,
    ScriptErrorCommandNotPerformed = -10000,
};

struct ScriptCommandCall {
    NSScriptCommandDescription command;
    PropertyListValue::Dictionary arguments; // by the arguments' keys
};

// Reads one command of the dictionary as a script writes it: the command's name, then
// each argument's name followed by its value, e.g. `open all URLs in text "…"`. Names
// match whole words without regard to case, the longest name first. Values are text in
// double quotes (escapes \" \\ \n \r \t), integers, and lists in braces of values,
// `{1, "two", {3}}`, nested at most maximumListDepth deep. Throws NSError
// (ScriptErrorDomain) naming what went wrong and where.
ScriptCommandCall parseScript(std::string_view source,
                              const std::vector<NSScriptCommandDescription>& commands);
inline constexpr int maximumListDepth = 32;

// A value as a script writes it (what parseScript reads back for text, integers and lists).
std::string scriptSourceText(const PropertyListValue& value);

} // namespace platform
