#pragma once

// The entries of an action's error dictionary: the script error's number (an integer)
// and its message (text), which the workflow shows.
inline constexpr const char* OSAScriptErrorNumberKey = "OSAScriptErrorNumberKey";
inline constexpr const char* OSAScriptErrorMessageKey = "OSAScriptErrorMessageKey";
