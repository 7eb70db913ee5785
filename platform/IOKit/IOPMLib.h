#pragma once

#include <cstdint>
#include <memory>

// The power-management calls of the system: a connection to the power manager, a request
// to sleep on it, and closing it.
using mach_port_t = std::uint32_t;
using io_connect_t = std::uint32_t;
using IOReturn = int;

inline constexpr mach_port_t kIOMainPortDefault = 0;
inline constexpr IOReturn kIOReturnSuccess = 0;
inline constexpr IOReturn kIOReturnError = static_cast<IOReturn>(0xe00002bc);
inline constexpr IOReturn kIOReturnNotOpen = static_cast<IOReturn>(0xe00002cd);

// A connection to the power manager; 0 when there is none.
io_connect_t IOPMFindPowerManagement(mach_port_t mainPort);
// Asks the system to sleep; the answer says only whether the request went out.
IOReturn IOPMSleepSystem(io_connect_t connection);
IOReturn IOServiceClose(io_connect_t connection);

namespace platform {

// What the calls above reach. The production one is the service manager: a connection
// exists when `systemctl` is on PATH, and sleep runs `systemctl suspend`.
class PowerManagement {
public:
    virtual ~PowerManagement() = default;
    virtual bool isAvailable() = 0;
    // False when the request could not be made.
    virtual bool sleepSystem() = 0;

    static std::shared_ptr<PowerManagement> current();
    // Tests install a recorder; none restores the production one.
    static void setCurrent(std::shared_ptr<PowerManagement> powerManagement);
};

} // namespace platform
