#pragma once

#include <compare>
#include <string>

using TimeInterval = double;

// A point in time, as seconds since the reference date 2001-01-01 00:00:00 UTC.
// Every Date::now() reads the process's one clock (platform::Clock), so tests on manual
// time see the same "now" as timers and deadlines.
struct Date {
    TimeInterval timeIntervalSinceReferenceDate = 0;

    static constexpr TimeInterval timeIntervalBetween1970AndReferenceDate = 978307200.0;

    static Date now();
    static Date distantFuture() { return Date{63113904000.0}; }
    static Date distantPast() { return Date{-63114076800.0}; }
    static Date fromTimeIntervalSince1970(TimeInterval t) {
        return Date{t - timeIntervalBetween1970AndReferenceDate};
    }
    static Date fromTimeIntervalSinceNow(TimeInterval t);

    TimeInterval timeIntervalSince1970() const {
        return timeIntervalSinceReferenceDate + timeIntervalBetween1970AndReferenceDate;
    }
    TimeInterval timeIntervalSince(const Date& other) const {
        return timeIntervalSinceReferenceDate - other.timeIntervalSinceReferenceDate;
    }
    TimeInterval timeIntervalSinceNow() const;
    Date addingTimeInterval(TimeInterval t) const { return Date{timeIntervalSinceReferenceDate + t}; }

    // ISO 8601 in UTC with fractional seconds, e.g. "2026-12-21T09:05:29.250Z".
    std::string iso8601String() const;

    friend Date operator+(const Date& d, TimeInterval t) { return d.addingTimeInterval(t); }
    friend Date operator-(const Date& d, TimeInterval t) { return d.addingTimeInterval(-t); }
    friend auto operator<=>(const Date&, const Date&) = default;
    friend bool operator==(const Date&, const Date&) = default;
};
