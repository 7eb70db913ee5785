// The real executable given a page that embeds video: the chosen size and its subtitles
// land in the downloads folder.
#include "EngineTestSupport.h"

#include <Foundation/Paths.h>
#include <TavroCore/QXPreferences+TavroCore.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Polls, because what it waits for happens in another process. The condition is tested before the
// clock, so one that already holds returns true even with zero seconds.
bool waitFor(const std::function<bool()>& condition, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST(TavroPage, APageOnTheCommandLineLeavesTheChosenSizeAndItsSubtitles) {
    MediaSite site;
    // A setting stored as a user would have stored it before the run.
    QXPreferencesTavroCore::setQualitySelectionPreference(QXQualitySelectionPreference::p720);
    auto folder = platform::Paths::downloadsDirectory();
    pid_t pid = fork();
    // The child gets /dev/null for its three standard streams before exec, so the program finds no
    // terminal there and keeps its output out of the test log.
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        auto link = site.url("/page").absoluteString();
        execl(TAVRO_EXECUTABLE, TAVRO_EXECUTABLE, link.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit skips the exit handlers and buffered output copied
        // from the test process.
        _exit(127);
    }
    auto media = folder + "/My Clip.mp4", subtitles = folder + "/My Clip.srt";
    bool done = waitFor(
        [&] {
            // For a missing file, file_size with an error code returns the largest uintmax_t
            // instead of throwing, so the comparison stays false until the video has its full
            // length.
            std::error_code ec;
            return fs::file_size(media, ec) == site.files["/v480.mp4"].size() && fs::exists(subtitles);
        },
        60);
    // The program is stopped and reaped before the assertion, since a failed ASSERT_TRUE returns
    // at once and would leave it running.
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(done);
    EXPECT_EQ(sha256(readFile(media)), sha256(site.files["/v480.mp4"]));
    EXPECT_EQ(readFile(subtitles),
              "1\n00:00:00,000 --> 00:00:01,500\nHello <b>there</b>\n\n2\n00:00:02,000 --> "
              "00:00:03,000\nBye\n\n");
    std::vector<std::string> names;
    for (auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified, hence the sort. Comparing the whole list also catches
    // leftover partial files.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"My Clip.mp4", "My Clip.srt"}));
}

} // namespace
