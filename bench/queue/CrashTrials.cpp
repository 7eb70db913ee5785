// The crash trials of the real executable, many times over: each trial gives `Tavro` links
// to four files of a loopback server that caps each connection's rate, kills it with
// SIGKILL at random moments (every fourth trial exactly 0.1 s after it was given the links)
// and starts it again until the files are done. A start killed before it stored a link it
// was given never took that link, and the next start is given it again. Prints "N/M crash
// trials held", and why each trial that did not hold failed.
//   bench_crash_trials [trials=100] [first seed=1]
#include <testing/CrashTrial.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    int trials = argc > 1 ? std::atoi(argv[1]) : 100;
    unsigned firstSeed = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 1;
    frameworks::testing::ThrottledFileServer server(frameworks::testing::crashTrialFiles(), 3 * 1024 * 1024);
    int held = 0;
    double seconds = 0;
    int kills = 0;
    int early = 0;
    for (int i = 0; i < trials; ++i) {
        char pattern[] = "/tmp/tavro-crash-trial-XXXXXX";
        if (!mkdtemp(pattern))
            return 1;
        setenv("TAVRO_HOME", pattern, 1);
        frameworks::testing::CrashTrialOptions options;
        options.executable = TAVRO_EXECUTABLE;
        options.seed = firstSeed + static_cast<unsigned>(i);
        options.kills = 2 + static_cast<int>(options.seed % 5);
        if (i % 4 == 0)
            options.firstKillBefore = options.firstKillAfter;
        auto result = frameworks::testing::runCrashTrial(server, options);
        seconds += result.seconds;
        kills += result.kills;
        early += result.startsBeforeTheLinksWereTaken;
        if (result.held) {
            ++held;
            std::error_code ignored;
            std::filesystem::remove_all(pattern, ignored);
        } else {
            std::printf("trial %d failed: %s\n", i + 1, result.failure.c_str());
        }
        std::fflush(stdout);
    }
    std::printf("%d kills in all (%d before a start had stored the links it was given, which the next start was given again), %.1f s per trial\n",
                kills, early, trials ? seconds / trials : 0);
    std::printf("%d/%d crash trials held\n", held, trials);
    return held == trials ? 0 : 1;
}
