#pragma once

#include <AppKit/NSMenu.h>

#include <string>
#include <vector>

namespace platform::testing {

// A menu as a person sees it, one line per shown item, a submenu's items below their
// item indented by two blanks: "---" for a separator, then "✓ " for an item that is on,
// "- " for a mixed one, "<symbol> " for one with a system symbol, its displayed title,
// " (disabled)" and " >" for a submenu.
std::vector<std::string> menuLines(const NSMenu& menu, bool optionHeld = false);

} // namespace platform::testing
