#pragma once

#include <Foundation/Log.h>

#include <string>

namespace platform {

// Log lines to the system log (syslog(3)), for programs that have no terminal of their
// own: each line is tagged with `identity` and the process id.
class SystemLogSink final : public LogSink {
public:
    explicit SystemLogSink(std::string identity);
    ~SystemLogSink() override;
    void write(std::string_view function, std::string_view file, int line, std::string_view message) override;

private:
    std::string _identity; // syslog keeps the pointer, not a copy
};

} // namespace platform
