#pragma once

#include <string>
#include <string_view>

// Makes a typed address one that parses as a URL: surrounding white space is dropped, and
// non-ASCII bytes, spaces and control characters are percent-escaped (UTF-8). Text that
// is already escaped stays as it is.
std::string fixedUpURLStringByEscapingNonASCIICharacters(std::string_view text);
