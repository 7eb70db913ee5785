/*
 * Helpers shared by the tagging tests: a log sink that keeps messages, a collector for values from
 * other threads, and the test folder. Both classes guard their lists with a mutex and hand out
 * copies.
 */
#pragma once

#include <Foundation/Log.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tagging_testing {

// Records the process's log lines.
class RecordingLogSink final : public platform::LogSink {
public:
    // Replaces the process-wide sink, so call it before the code whose lines matter.
    static std::shared_ptr<RecordingLogSink> install() {
        auto sink = std::make_shared<RecordingLogSink>();
        platform::setLogSink(sink);
        return sink;
    }
    void write(std::string_view, std::string_view, int, std::string_view message) override {
        std::lock_guard lock(_mutex);
        _lines.emplace_back(message);
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(_mutex);
        return _lines;
    }
    // Searches the copy from lines(); holding the mutex here as well would lock it twice.
    bool contains(const std::string& text) const {
        for (const auto& line : lines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

private:
    mutable std::mutex _mutex;
    std::vector<std::string> _lines;
};

// Collects values from other threads; waits for them with a generous limit so that a
// missing value fails the test instead of hanging it.
template <class T> class Collector {
public:
    void add(T value) {
        {
            std::lock_guard lock(_mutex);
            _values.push_back(std::move(value));
        }
        _changed.notify_all();
    }
    // True once at least count values are there, including those added before the call; false at
    // the limit.
    bool waitForCount(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, limit, [&] { return _values.size() >= count; });
    }
    std::vector<T> values() const {
        std::lock_guard lock(_mutex);
        return _values;
    }

private:
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<T> _values;
};

// TAVRO_HOME must be set, as a std::string can't be made from null.
inline std::string testHome() {
    return std::getenv("TAVRO_HOME");
}

} // namespace tagging_testing
