/*
 * Turns a menu into text by depth-first recursion: one vector is passed down through the levels,
 * so a submenu's lines land directly below its item's line.
 */
#include <testing/MenuLines.h>

namespace platform::testing {

namespace {

void appendLines(const NSMenu& menu, bool optionHeld, const std::string& indent,
                 std::vector<std::string>& lines) {
    for (const auto& item : menu.visibleItems(optionHeld)) {
        if (item->isSeparatorItem()) {
            lines.push_back(indent + "---");
            continue;
        }
        // The marks come in a fixed order: a disabled item titled Wrap that is on gives "✓ Wrap
        // (disabled)".
        std::string line = indent;
        if (item->state() == NSMenuItem::StateValue::on)
            line += "✓ ";
        else if (item->state() == NSMenuItem::StateValue::mixed)
            line += "- ";
        if (auto symbol = item->symbolName(); !symbol.empty())
            line += "<" + symbol + "> ";
        line += item->displayedTitle();
        if (!item->isEnabled())
            line += " (disabled)";
        if (item->submenu())
            line += " >";
        lines.push_back(line);
        // The item's own line is already in; each level adds two blanks to the indent it was
        // given.
        if (item->submenu())
            appendLines(*item->submenu(), optionHeld, indent + "  ", lines);
    }
}

} // namespace

std::vector<std::string> menuLines(const NSMenu& menu, bool optionHeld) {
    std::vector<std::string> lines;
    appendLines(menu, optionHeld, "", lines);
    return lines;
}

} // namespace platform::testing
