#pragma once

#include <string>
#include <string_view>

// Case folding and trimming of ASCII text, for header values, names, types and extensions:
// bytes outside ASCII are left as they are, whatever the locale.
std::string asciiLowercased(std::string_view text);
// Without leading and trailing spaces, tabs, line ends, form feeds and vertical tabs.
std::string_view asciiTrimmed(std::string_view text);
