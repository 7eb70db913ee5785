/*
 * Turns a typed line that equals the key into the menu popping up. start() registers with the
 * application's presenter, each line that arrives goes to handleLine(), and a match queues a block
 * on the main queue that fetches the menu from menu(). The menu source is looked up only then, so
 * it may be set before or after start().
 */
#include <AppKit/TerminalMenuKey.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSMenu.h>
#include <AppKit/Presenter.h>
#include <Foundation/DispatchQueue.h>
#include <Foundation/MainThread.h>

#include <unistd.h>

namespace platform {

namespace {

TerminalMenuKey::MenuSource& source() {
    static TerminalMenuKey::MenuSource menuSource;
    return menuSource;
}

std::string trimmed(const std::string& text) {
    auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

} // namespace

void TerminalMenuKey::setMenuSource(MenuSource menuSource) {
    assertMainThread();
    source() = std::move(menuSource);
}

std::shared_ptr<NSMenu> TerminalMenuKey::menu() {
    // A source that is set has the last word: when it returns null, the main menu does not step
    // in.
    if (const auto& menuSource = source())
        return menuSource();
    return NSApplication::shared()->mainMenu();
}

std::shared_ptr<void> TerminalMenuKey::start() {
    assertMainThread();
    // A program started in the background ("Tavro &") would be stopped by reading the terminal.
    if (::isatty(STDIN_FILENO) && ::tcgetpgrp(STDIN_FILENO) != ::getpgrp())
        return nullptr;
    return NSApplication::shared()->presenter()->presentLineInput(
        {"Tavro", "Type " + key + " and Return for the menu"}, [](std::optional<std::string> line) {
            if (line)
                handleLine(*line);
        });
}

bool TerminalMenuKey::handleLine(const std::string& line) {
    // Case counts and only the ends are trimmed: " m\r\n" matches, "M" and "m m" do not.
    if (trimmed(line) != key)
        return false;
    // Popped up outside the presenter's hand-over of the line, as a click would come.
    DispatchQueue::main().async([] {
        if (auto shown = menu())
            shown->popUp(nullptr, NSPoint{0, 0}, nullptr);
    });
    // True means that the line was the key; the block runs later and may still find no menu.
    return true;
}

} // namespace platform
