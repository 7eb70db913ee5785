#pragma once

#include <Foundation/Log.h>

#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform::testing {

// Keeps every log line in memory so a test can assert on what was reported.
class RecordingLogSink final : public LogSink {
public:
    struct Line {
        std::string function;
        std::string file; // base name
        int line = 0;
        std::string message;
    };

    void write(std::string_view function, std::string_view file, int line, std::string_view message) override;

    std::vector<Line> lines() const;
    std::vector<std::string> messages() const;
    // True when some message contains every one of `fragments`.
    bool contains(std::initializer_list<std::string_view> fragments) const;
    void clear();

    // Installs a new recording sink as the process's sink and returns it.
    static std::shared_ptr<RecordingLogSink> install();

private:
    mutable std::mutex _mutex;
    std::vector<Line> _lines;
};

} // namespace platform::testing
