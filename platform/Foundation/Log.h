#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// Where the process's log lines go. Production writes to standard error; tests install
// a sink that records lines.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(std::string_view function, std::string_view file, int line, std::string_view message) = 0;
};

std::shared_ptr<LogSink> currentLogSink();
void setLogSink(std::shared_ptr<LogSink> sink);

// Writes one line with its origin.
void log(std::string_view function, std::string_view file, int line, std::string_view message);

} // namespace platform

// Foundation's own log line, for the platform layer (the application logs with QXLog).
#define NSLog(message) ::platform::log(__func__, __FILE__, __LINE__, (message))
