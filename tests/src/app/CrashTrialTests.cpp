// The real executable killed at random moments while it downloads, as often as a user may
// pull the plug, and started again until everything is done.
#include <testing/CrashTrial.h>

#include <gtest/gtest.h>

namespace {

class CrashTrial : public ::testing::TestWithParam<unsigned> {};

TEST_P(CrashTrial, EveryFileEndsUpOnceWholeUnderItsOwnName) {
    frameworks::testing::ThrottledFileServer server(frameworks::testing::crashTrialFiles(), 3 * 1024 * 1024);
    frameworks::testing::CrashTrialOptions options;
    options.executable = TAVRO_EXECUTABLE;
    options.seed = GetParam();
    options.kills = 4;
    // An instrumented build starts slowly: the first kill waits until the links are stored.
    options.firstKillWaitsForTheLinks = true;
    options.timeLimit = 100;
    auto result = frameworks::testing::runCrashTrial(server, options);
    EXPECT_TRUE(result.held) << result.failure;
    EXPECT_GE(result.kills, 1);
}

INSTANTIATE_TEST_SUITE_P(Seeds, CrashTrial, ::testing::Values(11u, 23u, 37u));

} // namespace
