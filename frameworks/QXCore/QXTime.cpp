#include <QXCore/QXTime.h>

#include <fmt/format.h>

#include <cmath>
#include <cstdint>

std::string QXTime::timeString(double seconds, bool skipHoursWhenZero, bool includeMilliseconds,
                               int millisecondsBase) {
    if (!(seconds > 0))
        seconds = 0;
    auto whole = static_cast<std::int64_t>(std::floor(seconds));
    auto hours = whole / 3600, minutes = whole / 60 % 60, rest = whole % 60;
    std::string text = hours == 0 && skipHoursWhenZero ? fmt::format("{:02}:{:02}", minutes, rest)
                                                       : fmt::format("{}:{:02}:{:02}", hours, minutes, rest);
    if (includeMilliseconds && millisecondsBase > 1) {
        auto digits = fmt::format("{}", millisecondsBase - 1).size();
        auto fraction =
            static_cast<std::int64_t>(std::floor((seconds - static_cast<double>(whole)) * millisecondsBase));
        text += fmt::format(".{:0{}}", fraction, digits);
    }
    return text;
}
