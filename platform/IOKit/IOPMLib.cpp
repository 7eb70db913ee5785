/*
 * Issues numbered power-management connections and turns a sleep request on an open one into a
 * detached `systemctl suspend` process. Callers find a connection, sleep on it and close it. The
 * set of open numbers and the current implementation sit in one shared object behind one mutex,
 * which current() locks too.
 */
#include <IOKit/IOPMLib.h>

#include <AppKit/LaunchServices.h>
#include <Foundation/Log.h>

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace {

// Whether a program of that name can be run from a folder of PATH.
bool isOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path)
        return false;
    std::string_view folders(path);
    // With PATH "/usr/bin:/bin" the first pass tests "/usr/bin" and leaves "/bin"; the second
    // finds no colon, takes the rest and ends the loop.
    while (!folders.empty()) {
        auto end = folders.find(':');
        auto folder = folders.substr(0, end);
        folders = end == std::string_view::npos ? std::string_view() : folders.substr(end + 1);
        // An empty entry, as in "/bin::/sbin", is skipped rather than read as the current
        // directory.
        if (folder.empty())
            continue;
        auto candidate = std::string(folder) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

class ServiceManagerPowerManagement final : public platform::PowerManagement {
public:
    bool isAvailable() override { return isOnPath("systemctl"); }
    bool sleepSystem() override { return platform::spawnDetached({"systemctl", "suspend"}); }
};

struct Connections {
    std::mutex mutex;
    std::shared_ptr<platform::PowerManagement> current;
    std::set<io_connect_t> open;
    // Numbering starts at 1 because 0 tells the caller there is no connection.
    io_connect_t next = 1;
};

Connections& connections() {
    static Connections c;
    return c;
}

} // namespace

namespace platform {

std::shared_ptr<PowerManagement> PowerManagement::current() {
    auto& c = connections();
    std::lock_guard lock(c.mutex);
    // Built on first use, and again after setCurrent() was given null.
    if (!c.current)
        c.current = std::make_shared<ServiceManagerPowerManagement>();
    return c.current;
}

void PowerManagement::setCurrent(std::shared_ptr<PowerManagement> powerManagement) {
    auto& c = connections();
    std::lock_guard lock(c.mutex);
    c.current = std::move(powerManagement);
}

} // namespace platform

io_connect_t IOPMFindPowerManagement(mach_port_t) {
    if (!platform::PowerManagement::current()->isAvailable())
        return 0;
    auto& c = connections();
    std::lock_guard lock(c.mutex);
    auto connection = c.next++;
    c.open.insert(connection);
    return connection;
}

IOReturn IOPMSleepSystem(io_connect_t connection) {
    {
        // This block ends before current() is called below, since std::mutex must not be locked
        // twice by the same thread.
        auto& c = connections();
        std::lock_guard lock(c.mutex);
        if (!c.open.count(connection))
            return kIOReturnNotOpen;
    }
    if (!platform::PowerManagement::current()->sleepSystem()) {
        NSLog("The request to sleep could not be made");
        return kIOReturnError;
    }
    return kIOReturnSuccess;
}

IOReturn IOServiceClose(io_connect_t connection) {
    auto& c = connections();
    std::lock_guard lock(c.mutex);
    // erase() counts what it removed, so closing a connection twice gives kIOReturnNotOpen the
    // second time.
    return c.open.erase(connection) ? kIOReturnSuccess : kIOReturnNotOpen;
}
