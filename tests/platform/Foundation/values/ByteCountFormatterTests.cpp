/*
 * Compares formatted byte counts with exact strings, in the file style with units of 1000 and the
 * memory style with units of 1024.
 */
#include <Foundation/ByteCountFormatter.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

TEST(ByteCountFormatter, FileStyleCountsInThousandsWithTheDigitsOfEachUnit) {
    struct Case {
        std::int64_t bytes;
        const char* text;
    };
    // Kilobytes show no decimals, megabytes at most one, larger units at most two, and trailing
    // zeros are dropped: 2.00 becomes "2 GB". The smallest 64-bit value is included because its
    // magnitude does not fit the signed type.
    std::vector<Case> cases = {
        {0, "Zero KB"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {1500, "2 KB"}, // halves go to the even count
        {2500, "2 KB"},
        {999'499, "999 KB"},
        {999'500, "1 MB"}, // a count that rounds to 1000 moves to the next unit
        {1'000'000, "1 MB"},
        {1'250'000, "1.2 MB"},
        {1'260'000, "1.3 MB"},
        {2'000'000'000, "2 GB"},
        {2'345'678'901, "2.35 GB"},
        {1'100'000'000'000, "1.1 TB"},
        {-1500, "-2 KB"},
        {std::numeric_limits<std::int64_t>::max(), "9.22 EB"},
        {std::numeric_limits<std::int64_t>::min(), "-9.22 EB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ByteCountFormatter::string(c.bytes, ByteCountFormatter::CountStyle::file), c.text)
            << c.bytes;
}

TEST(ByteCountFormatter, MemoryStyleCountsInPowersOf1024) {
    ByteCountFormatter formatter; // file style unless told otherwise
    // The same count gives 1.572864 million bytes, rounded to 1.6, but exactly 1.5 times 1024
    // squared in the memory style below.
    EXPECT_EQ(formatter.string(1'572'864), "1.6 MB");
    formatter.setCountStyle(ByteCountFormatter::CountStyle::memory);
    EXPECT_EQ(formatter.string(1024), "1 KB");
    EXPECT_EQ(formatter.string(1'572'864), "1.5 MB");
    EXPECT_EQ(formatter.string(3ll << 30), "3 GB");
}

} // namespace
