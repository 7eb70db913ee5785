/*
 * Sends each log line to syslog at notice level, between an openlog in the constructor and a
 * closelog in the destructor.
 */
#include <Foundation/SystemLog.h>

#include <fmt/format.h>
#include <syslog.h>

namespace platform {

SystemLogSink::SystemLogSink(std::string identity) : _identity(std::move(identity)) {
    ::openlog(_identity.c_str(), LOG_PID, LOG_USER);
}

SystemLogSink::~SystemLogSink() {
    ::closelog();
}

void SystemLogSink::write(std::string_view function, std::string_view, int, std::string_view message) {
    // The source file and line number are left out of the entry.
    auto text = fmt::format("{}: {}", function, message);
    ::syslog(LOG_NOTICE, "%s", text.c_str());
}

} // namespace platform
