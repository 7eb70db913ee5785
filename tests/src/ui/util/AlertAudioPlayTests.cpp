/*
 * Checks that a named alert sound is looked up, played and silenced as intended, with clock, sound
 * output, log and sound folders replaced by controlled ones. The fixture puts three empty folders
 * under the test home in place of the system's. A test then places files or stores Do Not Disturb
 * settings, calls AlertAudioPlay, and reads back the paths that reached the recorded output.
 * Everything that influences a sound has to be set before that call, and played() has to run
 * before the count of registered sounds is read.
 */
#include "ui/util/AlertAudioPlay.h"

#include <Foundation/Bundle.h>
#include <Foundation/RunLoop.h>
#include <Foundation/UserDefaults.h>
#include <testing/ManualClock.h>
#include <testing/RecordingLogSink.h>
#include <testing/RecordingSoundOutput.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// A day at midnight UTC, as seconds since 1970.
constexpr double midnight = 1'797'811'200.0; // 2026-12-21

class AlertAudioPlayTest : public ::testing::Test {
protected:
    // The zone is fixed to UTC so that the hours given to setTime are also the local hours. The
    // clock starts at noon because, without a stored schedule, 00:00 counts as quiet and would
    // silence the tests that don't set a time.
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        clock =
            platform::testing::ManualClock::install(Date::fromTimeIntervalSince1970(midnight + 12 * 3600));
        sounds = platform::testing::RecordingSoundOutput::install();
        log = platform::testing::RecordingLogSink::install();
        root = fs::path(std::getenv("TAVRO_HOME"));
        folders = {(root / "System").string(), (root / "Library").string(), (root / "User").string()};
        for (auto& folder : folders)
            fs::create_directories(folder);
        AlertAudioSetSystemSoundFolders(folders);
    }
    // Withdraws the folder list from SetUp, which would otherwise outlive the fixture.
    void TearDown() override { AlertAudioSetSystemSoundFolders(std::nullopt); }

    // A small valid sound file: the shipped success sound's bytes.
    void placeSound(std::size_t folder, const std::string& name) {
        // copy_file throws when the target exists, so a name can be placed only once in a folder.
        fs::copy_file(Bundle::main()->urlForResource("Finished-signal", "aif")->path(),
                      fs::path(folders[folder]) / name);
    }
    void setTime(int hour, int minute) {
        clock->setNow(Date::fromTimeIntervalSince1970(midnight + hour * 3600 + minute * 60));
    }
    // Runs the pending completions before answering, since sounds are disposed of there; a
    // registered count read earlier could still include them.
    std::vector<std::string> played() {
        NSRunLoop::main().runPending(); // the completions
        return sounds->playedPaths();
    }

    std::shared_ptr<platform::testing::ManualClock> clock;
    std::shared_ptr<platform::testing::RecordingSoundOutput> sounds;
    std::shared_ptr<platform::testing::RecordingLogSink> log;
    fs::path root;
    std::vector<std::string> folders;
};

TEST_F(AlertAudioPlayTest, PrefersTheApplicationsOwnSoundAndDisposesOfItAfterPlaying) {
    // A decoy of the same name in the first system folder: if the folders were searched before the
    // bundle, its path would be played.
    placeSound(0, "Finished-signal.aiff");
    AlertAudioPlay("Finished-signal");
    EXPECT_EQ(played(),
              std::vector<std::string>{Bundle::main()->urlForResource("Finished-signal", "aif")->path()});
    EXPECT_EQ(platform::registeredSystemSoundCount(), 0u);
    EXPECT_TRUE(log->contains({"Will try to play sound with name 'Finished-signal'."}));
}

// Folders are given as indexes into the fixture's list, in search order; no played index means
// silence.
struct LookupCase {
    std::vector<std::size_t> foldersHoldingIt;
    std::optional<std::size_t> played;
};
void PrintTo(const LookupCase& c, std::ostream* os) {
    *os << c.foldersHoldingIt.size() << " folders, played "
        << (c.played ? std::to_string(*c.played) : "none");
}

class SystemSoundLookup : public AlertAudioPlayTest, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(SystemSoundLookup, TakesTheFirstFolderThatHoldsTheSound) {
    for (auto folder : GetParam().foldersHoldingIt)
        placeSound(folder, "Glass.aiff");
    AlertAudioPlay("Glass");
    if (GetParam().played)
        EXPECT_EQ(played(), std::vector<std::string>{folders[*GetParam().played] + "/Glass.aiff"});
    else
        EXPECT_TRUE(played().empty());
    EXPECT_EQ(log->messages().size(), 1u); // only "Will try to play…"
}

INSTANTIATE_TEST_SUITE_P(Folders, SystemSoundLookup,
                         ::testing::Values(LookupCase{{0, 1, 2}, 0}, LookupCase{{1, 2}, 1},
                                           LookupCase{{2}, 2}, LookupCase{{}, std::nullopt}));

// Folder 0 is System, so "../Library/Glass" leads from there to the Glass.aiff placed in folder 1.
// That file exists and is valid, so silence shows that the name itself was refused.
TEST_F(AlertAudioPlayTest, PlaysNothingForAFileThatIsNoSoundOrANameThatIsNoFileName) {
    std::ofstream(fs::path(folders[0]) / "Broken.aiff") << "not a sound";
    placeSound(1, "Glass.aiff");
    AlertAudioPlay("Broken");
    AlertAudioPlay("../Library/Glass");
    AlertAudioPlay("");
    EXPECT_TRUE(played().empty());
    EXPECT_EQ(platform::registeredSystemSoundCount(), 0u);
}

// The bounds are minutes since midnight, so 540 is 9:00 and 1020 is 17:00.
struct QuietCase {
    std::optional<bool> doNotDisturb;
    std::optional<std::int64_t> start, end;
    int hour, minute;
    bool quiet;
};
void PrintTo(const QuietCase& c, std::ostream* os) {
    *os << "dnd " << (c.doNotDisturb ? (*c.doNotDisturb ? "on" : "off") : "unset") << " "
        << c.start.value_or(-1) << "-" << c.end.value_or(-1) << " at " << c.hour << ":" << c.minute;
}

class DoNotDisturb : public AlertAudioPlayTest, public ::testing::WithParamInterface<QuietCase> {};

TEST_P(DoNotDisturb, SilencesTheSoundWhileOnOrWithinTheSchedule) {
    auto c = GetParam();
    auto defaults = UserDefaults::suite("com.apple.notificationcenterui");
    if (c.doNotDisturb)
        defaults->set(*c.doNotDisturb, "doNotDisturb");
    // An absent bound is left unstored instead of written as 0, so the last two cases exercise the
    // code's own defaults.
    if (c.start)
        defaults->set(*c.start, "dndStart");
    if (c.end)
        defaults->set(*c.end, "dndEnd");
    setTime(c.hour, c.minute);

    AlertAudioPlay("Finished-signal");

    EXPECT_EQ(played().empty(), c.quiet);
    EXPECT_EQ(log->contains({"Not playing any sound as DND mode is enabled."}), c.quiet);
}

// At 12:00, minute 720 lies outside 600-601, so only the switch can silence the first case. 17:01
// is minute 1021, one past the end. For 1320-360, 23:30 is 1410 and 3:00 is 180: no minute is both
// at least 1320 and at most 360.
INSTANTIATE_TEST_SUITE_P(
    Schedules, DoNotDisturb,
    ::testing::Values(QuietCase{true, 600, 601, 12, 0, true},  // on, whatever the schedule
                      QuietCase{false, 540, 1020, 9, 0, true}, // both bounds count as quiet
                      QuietCase{false, 540, 1020, 17, 0, true}, QuietCase{false, 540, 1020, 8, 59, false},
                      QuietCase{false, 540, 1020, 17, 1, false},
                      QuietCase{false, 1320, 360, 23, 30, false}, // over midnight: never quiet
                      QuietCase{false, 1320, 360, 3, 0, false},
                      QuietCase{std::nullopt, std::nullopt, std::nullopt, 0, 0,
                                true}, // no schedule: 00:00 only
                      QuietCase{std::nullopt, std::nullopt, std::nullopt, 0, 1, false}));

} // namespace
