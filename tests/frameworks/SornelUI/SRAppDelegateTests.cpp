/*
 * Checks how the app delegate counts launches that ended without a clean termination. Real child
 * processes play the launches, because a crash can be imitated only by killing a process, and the
 * count passes from one to the next through stored preferences. The second test sets that history
 * directly and creates the delegate by decoding.
 */
#include <SornelUI/QXPreferences+SornelUI.h>
#include <SornelUI/SRAppDelegate.h>

#include <testing/PreviousLaunches.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

struct AppDelegate : SRAppDelegate {
    AppDelegate() = default;
    explicit AppDelegate(const NSCoder& coder) : SRAppDelegate(coder) {}
};

// Gives the crash flag as 0 or 1 and then the count, so "1 2" means that the last launch crashed
// and was the second in a row.
std::string launchState() {
    return std::to_string(QXPreferencesSornelUI::lastLaunchDidCrash()) + " " +
           std::to_string(QXPreferencesSornelUI::numberOfConsecutiveCrashes());
}

enum class Ending { killed, cleanTermination };

// One launch in a process of its own: creates the delegate, reports what it found of
// the launches before, and ends by SIGKILL from this process or by a clean termination.
std::string launch(Ending ending) {
    int fds[2];
    if (::pipe(fds) != 0)
        std::abort();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // Creating the delegate is what evaluates the previous launches, so the state is read
        // after this.
        auto delegate = std::make_shared<AppDelegate>();
        NSApp()->setDelegate(delegate);
        std::string state = launchState() + "\n";
        if (ending == Ending::cleanTermination)
            NSApp()->terminate(nullptr);
        // The line tells the parent how far the child has got. A killed launch then waits in pause
        // for its signal, while a clean one writes after terminate has returned.
        [[maybe_unused]] auto n = ::write(fds[1], state.data(), state.size());
        // _exit skips the exit handlers and stream flushing that the child inherited from the test
        // process.
        if (ending == Ending::cleanTermination)
            ::_exit(0);
        ::pause();
        ::_exit(1);
    }
    ::close(fds[1]);
    std::string state;
    char c;
    // Waiting for the whole line keeps SIGKILL from arriving before the delegate exists. If the
    // child dies early, its end of the pipe closes and the loop ends as well.
    while (::read(fds[0], &c, 1) == 1 && c != '\n')
        state.push_back(c);
    ::close(fds[0]);
    if (ending == Ending::killed)
        ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // One check covers both endings: the child must have died of SIGKILL exactly when that was
    // asked for.
    EXPECT_EQ(ending == Ending::killed, WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    return state;
}

TEST(SRAppDelegateTest, KilledLaunchesCountAsConsecutiveCrashesUntilACleanOne) {
    EXPECT_EQ(launch(Ending::killed), "0 0");
    EXPECT_EQ(launch(Ending::killed), "1 1");
    EXPECT_EQ(launch(Ending::killed), "1 2");
    // A launch reports on the ones before it, so this clean one still sees three crashes. Its own
    // ending shows in the next launch, which starts again from "0 0".
    EXPECT_EQ(launch(Ending::cleanTermination), "1 3");
    EXPECT_EQ(launch(Ending::killed), "0 0");
    EXPECT_EQ(launch(Ending::killed), "1 1");
}

TEST(SRAppDelegateTest, DecodingLaunchesLikeThePlainInitialiser) {
    // The history must be in place before the delegate is created, as it is evaluated then.
    frameworks::testing::setPreviousLaunchesCrashed(3);
    NSCoder coder;
    ASSERT_TRUE(SRAppDelegate::canDecode(coder));
    auto delegate = std::make_shared<AppDelegate>(coder);
    EXPECT_EQ(launchState(), "1 3");
    EXPECT_EQ(delegate->applicationShouldTerminate(*NSApp()), NSApplication::TerminateReply::terminateNow);

    // The same coder was accepted above, so the refusal comes from the error it now carries.
    coder.failWithError(NSError(NSError::CocoaErrorDomain, 4864, "The archive is damaged."));
    EXPECT_FALSE(SRAppDelegate::canDecode(coder));
}

} // namespace
