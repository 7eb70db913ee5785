#pragma once

#include <string>
#include <string_view>

namespace platform {

// The text as it may be written to a terminal: broken UTF-8 and the control characters
// that move the cursor or retitle the terminal (C0, DEL, C1) replaced, line breaks and
// tabs by spaces unless kept.
std::string terminalPrintable(std::string_view text, bool keepLineBreaks = false);

} // namespace platform
