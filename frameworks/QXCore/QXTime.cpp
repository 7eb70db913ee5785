/*
 * Turns a duration in seconds into text, either as clock digits or as localised words. Both
 * functions first reduce the double to whole seconds and take the units from that by division and
 * remainder. The digits round down while the words round to the nearest second, so 59.6 can read
 * "00:59" in one and "1 minute" in the other.
 */
#include <QXCore/QXTime.h>

#include <QXCore/QXLocalizationCenter.h>

#include <fmt/format.h>

#include <cmath>
#include <cstdint>

std::string QXTime::timeString(double seconds, bool skipHoursWhenZero, bool includeMilliseconds,
                               int millisecondsBase) {
    // Written as a negation so that NaN, for which each ordered comparison is false, also becomes
    // 0 before the integer cast.
    if (!(seconds > 0))
        seconds = 0;
    auto whole = static_cast<std::int64_t>(std::floor(seconds));
    auto hours = whole / 3600, minutes = whole / 60 % 60, rest = whole % 60;
    std::string text = hours == 0 && skipHoursWhenZero ? fmt::format("{:02}:{:02}", minutes, rest)
                                                       : fmt::format("{}:{:02}:{:02}", hours, minutes, rest);
    if (includeMilliseconds && millisecondsBase > 1) {
        // The fraction is padded to the width of its largest value: base 100 gives 99, two digits,
        // so 3.0625 ends in ".06".
        auto digits = fmt::format("{}", millisecondsBase - 1).size();
        auto fraction =
            static_cast<std::int64_t>(std::floor((seconds - static_cast<double>(whole)) * millisecondsBase));
        text += fmt::format(".{:0{}}", fraction, digits);
    }
    return text;
}

std::string QXTime::localizedTimeString(double seconds) {
    auto whole = seconds > 0 ? static_cast<std::int64_t>(std::llround(seconds)) : std::int64_t{0};
    struct Unit {
        std::int64_t count;
        const char* one;
        const char* many;
    };
    const Unit units[] = {
        {whole / 86400, "%li day", "%li days"},
        {whole / 3600 % 24, "%li hour", "%li hours"},
        {whole / 60 % 60, "%li minute", "%li minutes"},
        {whole % 60, "%li second", "%li seconds"},
    };
    auto text = [](const Unit& unit) {
        return Localized(unit.count == 1 ? unit.one : unit.many, unit.count);
    };
    std::size_t first = 0;
    // Stops at the seconds even when they are 0, so a zero duration still has a unit to show.
    while (first < 3 && units[first].count == 0)
        ++first;
    std::string result = text(units[first]);
    if (first < 3 && units[first + 1].count > 0)
        result += ", " + text(units[first + 1]);
    return result;
}
