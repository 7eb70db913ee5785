#pragma once

#include <Foundation/ProcessInfo.h>

#include <memory>

namespace platform::testing {

// The operating-system version that a test runs under.
class SystemVersion final : public OperatingSystemVersionSource {
public:
    // Makes ProcessInfo report `version` from now on.
    static std::shared_ptr<SystemVersion> install(OperatingSystemVersion version);

    OperatingSystemVersion operatingSystemVersion() const override { return _version; }

    explicit SystemVersion(OperatingSystemVersion version) : _version(version) {}

private:
    OperatingSystemVersion _version;
};

} // namespace platform::testing
