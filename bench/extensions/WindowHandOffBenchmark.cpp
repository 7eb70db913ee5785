// One browser window of 1,000 tabs handed over by one TavroExtension: each run sends every
// tab in turn (two questions to the browser and one message to the application per tab).
// "per_handoff" is the time of one tab's hand-off; the program's resident memory is read
// after every run, and "rss_growth_kB" from the end of the first run to the end of the last
// should stay near 0.
#include <AppKit/LaunchServices.h>
#include <Foundation/Bundle.h>
#include <Foundation/RunLoop.h>
#include <testing/MainLoopWait.h>
#include <testing/ScriptedBrowser.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr std::int64_t tabCount = 1000;

long residentKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:"))
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

// What the program finds as the application when the build has none beside it: an
// executable whose Info.plist declares the scheme. It never starts, as this process runs.
void provideApplication(const std::string& home) {
    auto executable = home + "/bin/Tavro";
    std::filesystem::create_directories(executable + ".resources");
    std::ofstream(executable) << "#!/bin/sh\nexit 1\n";
    std::filesystem::permissions(executable, std::filesystem::perms::owner_all);
    std::ofstream(executable + ".resources/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
        << "<key>CFBundleIdentifier</key><string>" << Bundle::applicationIdentifier << "</string>"
        << "<key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key><array>"
        << "<string>tavro</string></array></dict></array></dict></plist>";
    ::setenv("TAVRO_APPLICATION_PATH", executable.c_str(), 1);
}

void BM_WindowOfTabs(benchmark::State& state) {
    std::string home = std::getenv("TAVRO_HOME");
    for (auto variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_DIRS"})
        ::setenv(variable, (home + "/xdg").c_str(), 1);
    provideApplication(home);
    // This process is the running application the links go to.
    if (platform::LaunchServices::claimInstance(Bundle::applicationIdentifier) !=
        platform::LaunchServices::Claim::primary) {
        state.SkipWithError("the application's instance lock is held");
        return;
    }
    std::atomic<std::int64_t> received = 0;
    auto listener = platform::LaunchServicesListener::listen(
        Bundle::applicationIdentifier,
        [&](const std::vector<URL>& urls) { received += static_cast<std::int64_t>(urls.size()); });

    int toProgram[2], fromProgram[2];
    if (!listener || ::pipe2(toProgram, O_CLOEXEC) != 0 || ::pipe2(fromProgram, O_CLOEXEC) != 0) {
        state.SkipWithError("no pipes or no socket");
        return;
    }
    // In a build with the address sanitizer, freed memory is held back unless told not to,
    // and the resident size would say nothing about what the program keeps.
    std::string sanitizer = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    sanitizer +=
        std::string(sanitizer.empty() ? "" : ":") + "quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("ASAN_OPTIONS", sanitizer.c_str(), 1);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(toProgram[0], 0);
        ::dup2(fromProgram[1], 1);
        ::dup2(null, 2);
        ::execl(TAVRO_EXTENSION_EXECUTABLE, TAVRO_EXTENSION_EXECUTABLE, "chrome-extension://bench/", nullptr);
        ::_exit(127);
    }
    ::close(toProgram[0]);
    ::close(fromProgram[1]);
    platform::testing::ScriptedBrowser browser(fromProgram[0], toProgram[1]);
    platform::testing::ScriptedBrowser::Window window{1, {}, 0};
    for (std::int64_t tab = 1; tab <= tabCount; ++tab)
        window.tabs.push_back({tab, fmt::format("https://example.com/watch?v={}", tab), "Clip"});
    browser.setWindows({window});

    // The first run makes what every later one reuses (threads, caches); growth is counted after it.
    long firstResident = 0, lastResident = 0;
    std::int64_t expected = 0;
    for (auto _ : state) {
        expected += tabCount;
        browser.messageReceived("QXOpenAllSites", 1, JSON{{"cookies", ""}});
        if (!platform::testing::runMainLoopUntil([&] { return received >= expected; }, 300)) {
            state.SkipWithError("the links did not all arrive");
            break;
        }
        lastResident = residentKilobytes(pid);
        if (expected == tabCount)
            firstResident = lastResident;
    }
    browser.closeInput();
    int status = 0;
    ::waitpid(pid, &status, 0);

    state.counters["per_handoff"] =
        benchmark::Counter(static_cast<double>(state.iterations() * tabCount),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["rss_first_kB"] = static_cast<double>(firstResident);
    state.counters["rss_growth_kB"] = static_cast<double>(lastResident - firstResident);
}

BENCHMARK(BM_WindowOfTabs)->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
