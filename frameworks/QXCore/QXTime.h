#pragma once

#include <string>

struct QXTime {
    // A duration as "H:MM:SS" ("MM:SS" when there are no hours and skipHoursWhenZero is
    // set), with the fraction of a second after a dot in units of 1/millisecondsBase
    // (100: hundredths) when includeMilliseconds is set. Negative durations count as 0.
    static std::string timeString(double seconds, bool skipHoursWhenZero, bool includeMilliseconds,
                                  int millisecondsBase);

    // A duration in words, its two largest units that are not zero: "1 hour, 5 minutes",
    // "42 seconds". Rounded to whole seconds; a negative duration reads "0 seconds".
    static std::string localizedTimeString(double seconds);
};
