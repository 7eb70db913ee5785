/*
 * Keeps window frames in the user defaults as text and sees that a name serves one window at a
 * time. setFrameAutosaveName() claims a name in a process-wide map and then loads the frame saved
 * under it, or saves the current one if none can be read; the destructor gives the name back.
 */
#include <AppKit/NSWindow.h>

#include <Foundation/UserDefaults.h>

#include <fmt/format.h>

#include <cstdio>
#include <map>

namespace {

// The names in use, each by the one window that keeps its frame under it. Never freed:
// windows held by other statics still leave it while the process exits.
std::map<std::string, const NSWindow*>& namesInUse() {
    static auto* names = new std::map<std::string, const NSWindow*>;
    return *names;
}

std::string defaultsKey(const std::string& name) {
    return "NSWindow Frame " + name;
}

} // namespace

NSWindow::~NSWindow() {
    if (!_frameAutosaveName.empty())
        namesInUse().erase(_frameAutosaveName);
}

bool NSWindow::setFrameAutosaveName(std::string name) {
    auto& names = namesInUse();
    // Checked before the old name is released, so a refused window keeps the name it had. Setting
    // its own name again is allowed.
    if (auto user = names.find(name); user != names.end() && user->second != this)
        return false;
    if (!_frameAutosaveName.empty())
        names.erase(_frameAutosaveName);
    _frameAutosaveName = std::move(name);
    if (_frameAutosaveName.empty())
        return true;
    names[_frameAutosaveName] = this;
    if (!setFrameUsingName(_frameAutosaveName))
        saveFrame(_frameAutosaveName);
    return true;
}

void NSWindow::saveFrame(const std::string& name) const {
    UserDefaults::standard()->set(PropertyListValue(fmt::format("{} {} {} {}", _frame.minX(), _frame.minY(),
                                                                _frame.width(), _frame.height())),
                                  defaultsKey(name));
}

bool NSWindow::setFrameUsingName(const std::string& name) {
    auto saved = UserDefaults::standard()->stringForKey(defaultsKey(name));
    if (!saved)
        return false;
    double x = 0, y = 0, width = 0, height = 0;
    char rest = 0;
    // The final %c catches trailing text: "1 2 3 4 x" converts five values and is refused, as is a
    // size of zero or less.
    if (std::sscanf(saved->c_str(), "%lf %lf %lf %lf %c", &x, &y, &width, &height, &rest) != 4 ||
        width <= 0 || height <= 0)
        return false;
    _frame = NSMakeRect(x, y, width, height);
    return true;
}
