/*
 * Checks how a number of seconds becomes readable text: negative input counts as zero, fractions
 * round to the nearest second, and singular or plural follows each unit's own count.
 */
#include <QXCore/QXTime.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(QXTime, LocalizedTimeStringNamesTheTwoLargestUnitsThatAreNotZero) {
    struct Case {
        double seconds;
        const char* text;
    };
    // The second place belongs to the unit right below the largest one, even when that is zero:
    // 3601 has 0 minutes and reads "1 hour", not "1 hour, 1 second". 90061 is 86400 + 3600 + 60 +
    // 1, so day and hour fill both places.
    std::vector<Case> cases = {
        {-5, "0 seconds"},          {0.4, "0 seconds"},       {0.6, "1 second"},
        {42, "42 seconds"},         {60, "1 minute"},         {125, "2 minutes, 5 seconds"},
        {3600, "1 hour"},           {3601, "1 hour"}, // the seconds are the third unit
        {3660, "1 hour, 1 minute"}, {90061, "1 day, 1 hour"}, {2 * 86400 + 59, "2 days"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QXTime::localizedTimeString(c.seconds), c.text) << c.seconds;
}

} // namespace
