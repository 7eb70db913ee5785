/*
 * Supplies one shared 1920 by 1080 screen, whose visible frame keeps its origin and gives up 24 of
 * height, leaving 1056.
 */
#include <AppKit/NSScreen.h>

namespace {
constexpr double menuBarHeight = 24;
}

std::shared_ptr<NSScreen> NSScreen::main() {
    static const auto screen = std::make_shared<NSScreen>(NSMakeRect(0, 0, 1920, 1080));
    return screen;
}

std::vector<std::shared_ptr<NSScreen>> NSScreen::screens() {
    return {main()};
}

NSRect NSScreen::visibleFrame() const {
    return NSMakeRect(_frame.minX(), _frame.minY(), _frame.width(), _frame.height() - menuBarHeight);
}
