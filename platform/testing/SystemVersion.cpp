/*
 * Hands ProcessInfo a fixed version as its source and returns that same shared source to the
 * caller.
 */
#include <testing/SystemVersion.h>

namespace platform::testing {

std::shared_ptr<SystemVersion> SystemVersion::install(OperatingSystemVersion version) {
    auto source = std::make_shared<SystemVersion>(version);
    ProcessInfo::processInfo()->setOperatingSystemVersionSource(source);
    return source;
}

} // namespace platform::testing
