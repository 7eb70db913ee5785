// The engine's transfer over several connections against `curl -o` and `aria2c -x4 -s4`,
// all fetching the same file from the same loopback server, in one run:
//   Capped: each connection of the server is capped at 8 MiB/s, 256 MiB served with
//     ranges; four connections should take at most 1/3.5 of curl's time and no more than
//     aria2c's (skipped with a message when aria2c is not installed: install it with
//     `scripts/install-dependencies.sh --bench`).
//   Uncapped: 1 GiB as fast as loopback goes, chunking on; at least 0.95 of curl's speed,
//     with the process's resident memory growing by less than 64 MiB. Loopback speed
//     varies with what else the machine does, so curl and the engine take turns five
//     times and the medians count.
// Ratios are the other program's time over the engine's (above 1: the engine is faster).
// TAVRO_BENCH_CAPPED_BYTES and TAVRO_BENCH_UNCAPPED_BYTES change the sizes.
#include "BenchmarkSupport.h"

#include <TavroCore/QXFileTransfer.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t MiB = 1 << 20;

std::int64_t sizeFromEnvironment(const char* name, std::int64_t fallback) {
    if (const char* v = std::getenv(name))
        return std::strtoll(v, nullptr, 10);
    return fallback;
}

// A server of `size` bytes of a repeating block, with ranges, each answer capped at
// `bytesPerSecond` (0: no cap).
std::unique_ptr<bench::ServerProcess> startServer(std::int64_t size, std::int64_t bytesPerSecond) {
    return std::make_unique<bench::ServerProcess>([size, bytesPerSecond](httplib::Server& server) {
        auto block = std::make_shared<std::string>(MiB, '\0');
        for (std::size_t i = 0; i < block->size(); ++i)
            (*block)[i] = static_cast<char>((i * 2654435761u) >> 13);
        server.Get(R"(/.*)", [block, size, bytesPerSecond](const httplib::Request&,
                                                           httplib::Response& response) {
            auto start =
                std::make_shared<std::optional<std::pair<std::chrono::steady_clock::time_point, size_t>>>();
            response.set_content_provider(
                static_cast<size_t>(size), "application/octet-stream",
                [block, bytesPerSecond, start](size_t offset, size_t length, httplib::DataSink& sink) {
                    if (!*start)
                        *start = std::pair(std::chrono::steady_clock::now(), offset);
                    if (bytesPerSecond > 0) {
                        auto sent = static_cast<std::int64_t>(offset - (*start)->second);
                        std::this_thread::sleep_until(
                            (*start)->first + std::chrono::microseconds(sent * 1000000 / bytesPerSecond));
                    }
                    size_t at = offset % block->size();
                    size_t n = std::min({length, block->size() - at, size_t{256 * 1024}});
                    return sink.write(block->data() + at, n);
                });
        });
    });
}

// Seconds a program took to fetch the file whole, or a negative number when it failed.
double timedRun(const std::vector<std::string>& arguments, const std::string& output, std::int64_t size) {
    auto start = std::chrono::steady_clock::now();
    int status = bench::runProgram(arguments);
    double seconds = bench::secondsSince(start);
    std::error_code ec;
    bool whole = status == 0 && static_cast<std::int64_t>(fs::file_size(output, ec)) == size;
    fs::remove(output, ec);
    return whole ? seconds : -1;
}

struct EngineRun {
    double seconds = -1;
    std::int64_t memoryGrowth = 0;
};

// The engine's transfer in this process; the growth is the peak resident size during the
// run over the resident size before it.
EngineRun engineRun(const std::string& link, const std::string& partial, std::int64_t size) {
    bench::resetPeakMemory();
    std::int64_t before = bench::processStatusBytes("VmRSS:");
    QXFileTransfer transfer({.url = *URL::fromString(link), .partialPath = partial});
    auto start = std::chrono::steady_clock::now();
    auto result = transfer.run();
    EngineRun run;
    double seconds = bench::secondsSince(start);
    run.memoryGrowth = bench::processStatusBytes("VmHWM:") - before;
    std::error_code ec;
    if (result.status == QXFileTransfer::Result::Status::completed &&
        static_cast<std::int64_t>(fs::file_size(partial, ec)) == size)
        run.seconds = seconds;
    fs::remove(partial, ec);
    return run;
}

void CappedRangesAgainstCurlAndAria2(benchmark::State& state) {
    std::int64_t size = sizeFromEnvironment("TAVRO_BENCH_CAPPED_BYTES", 256 * MiB);
    auto server = startServer(size, 8 * MiB);
    std::string home = std::getenv("TAVRO_HOME");
    bool haveAria2 = bench::isInstalled("aria2c");
    for (auto _ : state) {
        double curl = timedRun({"curl", "-s", "-o", home + "/curl.out", server->url("/curl.mp4")},
                               home + "/curl.out", size);
        double aria2 = -1;
        if (haveAria2)
            aria2 = timedRun({"aria2c", "-x4", "-s4", "-q", "--allow-overwrite=true",
                              "--auto-file-renaming=false", "-d", home, "-o", "aria2.out",
                              server->url("/aria2.mp4")},
                             home + "/aria2.out", size);
        auto engine = engineRun(server->url("/engine.mp4"), home + "/engine.part", size);
        if (curl < 0 || engine.seconds < 0 || (haveAria2 && aria2 < 0)) {
            state.SkipWithError("a download failed");
            return;
        }
        state.counters["curl_s"] = curl;
        state.counters["engine_s"] = engine.seconds;
        state.counters["vs_curl"] = curl / engine.seconds;
        if (haveAria2) {
            state.counters["aria2c_s"] = aria2;
            state.counters["vs_aria2c"] = aria2 / engine.seconds;
        }
        state.counters["memory_growth_MiB"] = static_cast<double>(engine.memoryGrowth) / MiB;
    }
    if (!haveAria2)
        state.SetLabel("aria2c is not installed (scripts/install-dependencies.sh --bench): no aria2c ratio");
}

void UncappedAgainstCurl(benchmark::State& state) {
    std::int64_t size = sizeFromEnvironment("TAVRO_BENCH_UNCAPPED_BYTES", 1024 * MiB);
    auto server = startServer(size, 0);
    std::string home = std::getenv("TAVRO_HOME");
    for (auto _ : state) {
        double curl = timedRun({"curl", "-s", "-o", home + "/curl.out", server->url("/curl.mp4")},
                               home + "/curl.out", size);
        auto engine = engineRun(server->url("/engine.mp4"), home + "/engine.part", size);
        if (curl < 0 || engine.seconds < 0) {
            state.SkipWithError("a download failed");
            return;
        }
        state.counters["curl_s"] = curl;
        state.counters["engine_s"] = engine.seconds;
        state.counters["vs_curl"] = curl / engine.seconds;
        state.counters["memory_growth_MiB"] = static_cast<double>(engine.memoryGrowth) / MiB;
    }
}

BENCHMARK(CappedRangesAgainstCurlAndAria2)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(UncappedAgainstCurl)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
