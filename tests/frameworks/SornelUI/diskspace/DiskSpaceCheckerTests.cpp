/*
 * Checks how free space on a folder's volume becomes a level, and when the user is told about it.
 * A fake source supplies the byte count and records the paths examined, a scripted presenter
 * answers the alerts and a manual clock ages the cached measurements. The checker remembers what
 * it last told and measured, so the order of calls within a test matters. The last tests use the
 * real source and the byte formatter on their own.
 */
#include <SornelUI/DiskSpaceChecker.h>
#include <testing/FreeDiskSpace.h>
#include <testing/ManualClock.h>
#include <testing/ScriptedPresenter.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using Result = DiskSpaceChecker::Result;
constexpr std::uint64_t MiB = 1024 * 1024;
constexpr std::uint64_t GiB = 1024 * MiB;

class DiskSpaceCheckerTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = platform::testing::ManualClock::install();
        disk = frameworks::testing::FreeDiskSpace::install();
        presenter = platform::testing::ScriptedPresenter::install();
    }
    // An alert that was expected but not shown leaves its answer unused, so tests that queue
    // answers fail here even without checking the messages.
    void TearDown() override { EXPECT_TRUE(presenter->unusedAnswers().empty()); }

    URL folder = URL::fileURL("/srv/downloads", true);
    std::shared_ptr<platform::testing::ManualClock> clock;
    std::shared_ptr<frameworks::testing::FreeDiskSpace> disk;
    std::shared_ptr<platform::testing::ScriptedPresenter> presenter;
    DiskSpaceChecker checker;
};

struct LevelCase {
    // An empty value stands for a source that cannot tell the free space.
    std::optional<std::uint64_t> available;
    int rawResult;
    const char* notice; // nullptr: nothing is shown
};
// GoogleTest finds this overload by its name and uses it to describe a failing case, in place of a
// dump of the struct's bytes.
void PrintTo(const LevelCase& c, std::ostream* os) {
    *os << (c.available ? std::to_string(*c.available) : "unknown") << " bytes";
}

class DiskSpaceLevels : public DiskSpaceCheckerTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(DiskSpaceLevels, GivesTheLevelAndTellsTheUserOfLowSpace) {
    auto c = GetParam();
    disk->setAvailableBytes(c.available);
    if (c.notice)
        presenter->answerNextAlert(c.notice, "OK");

    EXPECT_EQ(static_cast<int>(checker.checkDiskSpaceForItem(folder, "Concert", 0)), c.rawResult);

    // ASSERT stops the test before the alert at index 0 is read when none was shown.
    ASSERT_EQ(presenter->shownAlerts().size(), c.notice ? 1u : 0u);
    if (c.notice) {
        auto& alert = presenter->shownAlerts()[0].alert;
        EXPECT_FALSE(alert.isSheet());
        EXPECT_NE(alert.informativeText.find("“Concert”"), std::string::npos) << alert.informativeText;
        EXPECT_NE(alert.informativeText.find("/srv/downloads"), std::string::npos) << alert.informativeText;
    }
    EXPECT_EQ(disk->examinedPaths(), std::vector<std::string>{"/srv/downloads"});
}

// The cases sit on both sides of each bound. Exactly 2 GiB is still enough and one byte less is
// low; exactly 512 MiB is still low and one byte less is full. An unknown amount gives its own
// level, 3, and stays silent.
INSTANTIATE_TEST_SUITE_P(Thresholds, DiskSpaceLevels,
                         ::testing::Values(LevelCase{100 * GiB, 0, nullptr}, LevelCase{2 * GiB, 0, nullptr},
                                           LevelCase{2 * GiB - 1, 1, "Your disk is almost full."},
                                           LevelCase{512 * MiB, 1, "Your disk is almost full."},
                                           LevelCase{512 * MiB - 1, 2, "Your disk is full."},
                                           LevelCase{0, 2, "Your disk is full."},
                                           LevelCase{std::nullopt, 3, nullptr}));

TEST_F(DiskSpaceCheckerTest, TellsEachLevelOncePerFolderUntilTheSpaceRecovers) {
    presenter->answerNextAlert("Your disk is almost full.", "OK");
    presenter->answerNextAlert("Your disk is full.", "OK");
    presenter->answerNextAlert("Your disk is almost full.", "OK");

    // 1 GiB lies between the two bounds, so it counts as low; the 100 MiB further down counts as
    // full and the 10 GiB as enough.
    disk->setAvailableBytes(1 * GiB);
    checker.checkDiskSpaceForItem(folder, "A", 0);
    checker.checkDiskSpaceForItem(folder, "A", 0); // the same level again: silent
    disk->setAvailableBytes(100 * MiB);
    EXPECT_EQ(checker.checkDiskSpaceForItem(folder, "A", 0), Result::insufficientSpace); // worse: told
    disk->setAvailableBytes(1 * GiB);
    EXPECT_EQ(checker.checkDiskSpaceForItem(folder, "A", 0),
              Result::lowSpace); // better but still low: silent
    // Only a rise to the sufficient level clears what was told. The earlier rise from full to low
    // did not, which is why that step was silent.
    disk->setAvailableBytes(10 * GiB);
    checker.checkDiskSpaceForItem(folder, "A", 0); // recovered
    disk->setAvailableBytes(1 * GiB);
    checker.checkDiskSpaceForItem(folder, "A", 0); // a new fall: told again

    EXPECT_EQ(presenter->shownMessages(),
              (std::vector<std::string>{"Your disk is almost full.", "Your disk is full.",
                                        "Your disk is almost full."}));
}

TEST_F(DiskSpaceCheckerTest, ReusesAMeasurementOnlyWithinTheAllowedCacheAge) {
    // An allowed age of 0 forces a new measurement on every call, even though the clock has not
    // moved between these two.
    checker.checkDiskSpaceForItem(folder, "A", 0);
    checker.checkDiskSpaceForItem(folder, "A", 0);
    EXPECT_EQ(disk->examinedPaths().size(), 2u);

    clock->setNow(clock->now() + 30);
    checker.checkDiskSpaceForItem(folder, "A", 60); // measured 30 s ago
    EXPECT_EQ(disk->examinedPaths().size(), 2u);
    // The age counts from the measurement, not from its last use. The reuse at 30 s did not renew
    // it, so it is now 30 + 31 = 61 s old, over the 60 allowed.
    clock->setNow(clock->now() + 31);
    checker.checkDiskSpaceForItem(folder, "A", 60); // 61 s ago
    EXPECT_EQ(disk->examinedPaths().size(), 3u);
}

TEST(StatvfsFreeDiskSpaceSource, MeasuresARealFolderAndNothingForAMissingOne) {
    StatvfsFreeDiskSpaceSource source;
    auto home = source.availableBytes(std::getenv("TAVRO_HOME"));
    ASSERT_TRUE(home);
    EXPECT_GT(*home, 0u);
    EXPECT_FALSE(source.availableBytes("/nonexistent/tavro/folder"));

    // The source is shared by all checkers, so this call decides what the checker made next will
    // ask.
    DiskSpaceChecker::setSource(nullptr); // the production source
    DiskSpaceChecker checker;
    EXPECT_EQ(checker.checkDiskSpaceForItem(URL::fileURL("/nonexistent/tavro/folder", true), "A", 0),
              Result::unknown);
    // A URL that is no file has no volume to measure and gives the same result as a missing
    // folder.
    EXPECT_EQ(checker.checkDiskSpaceForItem(*URL::fromString("https://example.com/"), "A", 0),
              Result::unknown);
}

TEST(DiskSpaceCheckerFormat, ShowsDecimalUnits) {
    EXPECT_EQ(DiskSpaceChecker::formattedByteCount(999), "999 bytes");
    EXPECT_EQ(DiskSpaceChecker::formattedByteCount(1500), "1.5 KB");
    // 512 MiB is 536,870,912 bytes, which in steps of 1000 is 536.9 MB.
    EXPECT_EQ(DiskSpaceChecker::formattedByteCount(512 * MiB), "536.9 MB");
    // One decimal would round this to 1000.0 MB, so the value has to move up to the next unit.
    EXPECT_EQ(DiskSpaceChecker::formattedByteCount(999'999'999), "1.0 GB");
}

} // namespace
