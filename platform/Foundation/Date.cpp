/*
 * Reads "now" from the installed clock and formats dates as UTC text with milliseconds.
 */
#include <Foundation/Date.h>

#include <Foundation/Clock.h>

#include <cmath>
#include <ctime>
#include <fmt/format.h>

Date Date::now() { return platform::Clock::current()->now(); }

Date Date::fromTimeIntervalSinceNow(TimeInterval t) { return now().addingTimeInterval(t); }

TimeInterval Date::timeIntervalSinceNow() const { return timeIntervalSince(now()); }

std::string Date::iso8601String() const {
    double since1970 = timeIntervalSince1970();
    // Flooring keeps the milliseconds non-negative before 1970: -0.25 gives -1 s and 750 ms.
    double whole = std::floor(since1970);
    auto millis = static_cast<int>(std::lround((since1970 - whole) * 1000.0));
    auto seconds = static_cast<std::time_t>(whole);
    // Rounding can reach a full second: 1.9996 gives 1000 ms, carried over to 2.000.
    if (millis == 1000) {
        millis = 0;
        ++seconds;
    }
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
}
