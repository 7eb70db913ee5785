#include <Foundation/Log.h>

#include <Foundation/TerminalText.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fmt/format.h>
#include <mutex>

namespace platform {

namespace {

// One line per message on standard error, stamped with the wall-clock time (not the
// process's clock, which tests run on manual time). Messages carry page titles and links:
// what could move the cursor or retitle a terminal is replaced.
class StandardErrorLogSink final : public LogSink {
public:
    void write(std::string_view function, std::string_view file, int line,
               std::string_view message) override {
        using namespace std::chrono;
        auto now = system_clock::now();
        auto seconds = system_clock::to_time_t(now);
        auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
        std::tm tm{};
        localtime_r(&seconds, &tm);
        auto slash = file.find_last_of('/');
        auto base = slash == std::string_view::npos ? file : file.substr(slash + 1);
        std::string text = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03} {} ({}:{}) {}\n",
                                       tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                                       tm.tm_sec, millis, function, base, line,
                                       terminalPrintable(message, true));
        std::lock_guard lock(_mutex);
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }

private:
    std::mutex _mutex;
};

std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<LogSink>& sinkSlot() {
    static std::shared_ptr<LogSink>& sink =
        *new std::shared_ptr<LogSink>(std::make_shared<StandardErrorLogSink>());
    return sink;
}

} // namespace

std::shared_ptr<LogSink> currentLogSink() {
    std::lock_guard lock(sinkMutex());
    return sinkSlot();
}

void setLogSink(std::shared_ptr<LogSink> sink) {
    std::lock_guard lock(sinkMutex());
    sinkSlot() = sink ? std::move(sink) : std::make_shared<StandardErrorLogSink>();
}

void log(std::string_view function, std::string_view file, int line, std::string_view message) {
    // The sink is called without the slot's lock, so a sink may log or swap sinks itself.
    currentLogSink()->write(function, file, line, message);
}

} // namespace platform
