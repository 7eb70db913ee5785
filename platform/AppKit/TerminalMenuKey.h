#pragma once

#include <functional>
#include <memory>
#include <string>

class NSMenu;

namespace platform {

// The menu key of the headless application: a line of just "m", typed while no question
// is asked, pops the menu up through the presenter as NSMenu::popUp does (the enabled
// items numbered, those of submenus under their titles) and runs the chosen item's action.
struct TerminalMenuKey {
    static inline const std::string key{"m"};

    // Where the menu comes from: by default the application's main menu. The application
    // may name another (the one it shows without a main menu); none shows nothing.
    using MenuSource = std::function<std::shared_ptr<NSMenu>()>;
    static void setMenuSource(MenuSource source);
    static std::shared_ptr<NSMenu> menu();

    // Listens to what the person types through the application's presenter, for as long
    // as the token lives; none when nobody can type, or the program runs in the background
    // of its terminal.
    static std::shared_ptr<void> start();
    // A typed line as the key reads it: true when it asks for the menu, which then pops up
    // from the main queue.
    static bool handleLine(const std::string& line);
};

} // namespace platform
