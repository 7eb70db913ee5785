// What the socket costs a tagging client: the same 1,000 artist writes, once through
// QXTagLib in this process and once as requests over one connection to the service.
#include "TaggingFixtures.h"

#include <tagging/QXTagLib.h>
#include <tagging/ServiceDelegate.h>
#include <tagging/Tagsmith.h>

#include <XPC/NSXPCConnection.h>
#include <XPC/NSXPCInterface.h>
#include <XPC/NSXPCListener.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace {

// Divides the totals below into per-request figures, so the loops and the counters have to share
// it.
constexpr int requestCount = 1000;

// Runs the listener and its client in this one process, so both ways of writing are timed by the
// same clock on the same song file.
void TagRequestsOverSocketAgainstInProcess(benchmark::State& state) {
    // mkdtemp writes the final name over the Xs in place, hence a writable array and not a pointer
    // to a literal.
    char pattern[] = "/tmp/tavro-bench-XXXXXX";
    std::string home = ::mkdtemp(pattern);
    ::setenv("TAVRO_HOME", home.c_str(), 1);
    std::string song = home + "/song.mp3";
    fixtures::makeMP3(song, 1);
    URL songURL = URL::fileURL(song);

    auto delegate = std::make_shared<ServiceDelegate>();
    auto listener = std::make_shared<NSXPCListener>(Tagsmith::serviceName);
    listener->setDelegate(delegate);
    listener->resume();
    auto connection = std::make_shared<NSXPCConnection>(Tagsmith::serviceName);
    connection->setRemoteObjectInterface(NSXPCInterface::interfaceWithProtocol(TagsmithProtocol::protocol()));
    connection->resume();
    auto proxy = connection->remoteObjectProxy<TagsmithProtocol>();

    using Clock = std::chrono::steady_clock;
    // Sends the requests one after another, each after the previous reply; answers how
    // many succeeded.
    auto sendRequests = [&](bool withArtist) {
        std::mutex mutex;
        std::condition_variable answered;
        // Shared with the reply callbacks, which change both under the mutex.
        int replies = 0, successes = 0;
        for (int i = 0; i < requestCount; ++i) {
            std::optional<std::string> artist;
            if (withArtist)
                artist = "Artist " + std::to_string(i);
            // The callback captures locals by reference, which holds only because the loop waits
            // for this reply before it goes on.
            proxy->setArtist(artist, std::nullopt, songURL, [&](bool result) {
                std::lock_guard lock(mutex);
                ++replies;
                successes += result ? 1 : 0;
                // Notifying with the lock still held keeps the waiter from returning, and
                // destroying the condition variable, before this call is done.
                answered.notify_all();
            });
            std::unique_lock lock(mutex);
            // The predicate also covers a reply that came before the wait began: for i = 0 it
            // passes as soon as replies is 1.
            answered.wait(lock, [&] { return replies == i + 1; });
        }
        return successes;
    };
    // Declared outside the loop because the counters are filled in after it.
    double inProcessSeconds = 0, socketSeconds = 0, roundTripSeconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < requestCount; ++i)
            benchmark::DoNotOptimize(QXTagLib(songURL).setArtist("Artist " + std::to_string(i)));
        auto middle = Clock::now();

        bool allSucceeded = sendRequests(true) == requestCount;
        auto end = Clock::now();
        // Requests with nothing to write never open the file: the bare round trip.
        allSucceeded = sendRequests(false) == requestCount && allSucceeded;
        // The empty requests are sent even when an earlier one failed, since the call stands to
        // the left of the &&.
        roundTripSeconds = std::chrono::duration<double>(Clock::now() - end).count();
        if (!allSucceeded)
            state.SkipWithError("a request over the socket failed");
        inProcessSeconds = std::chrono::duration<double>(middle - start).count();
        socketSeconds = std::chrono::duration<double>(end - middle).count();
        // The empty requests are left out of the reported time and show up only in their own
        // counter.
        state.SetIterationTime(inProcessSeconds + socketSeconds);
    }

    state.counters["in_process_ms"] = inProcessSeconds * 1e3;
    state.counters["socket_ms"] = socketSeconds * 1e3;
    state.counters["socket_to_in_process"] = socketSeconds / inProcessSeconds;
    // For example, 0.5 s over the socket against 0.3 s in process is 0.2 s over 1,000 requests, or
    // 200 us each.
    state.counters["overhead_us_per_request"] = (socketSeconds - inProcessSeconds) / requestCount * 1e6;
    state.counters["empty_round_trip_us"] = roundTripSeconds / requestCount * 1e6;
    std::printf("%d tag requests: in process %.1f ms, over the socket %.1f ms, ratio %.2f, "
                "socket overhead %.1f us per request (an empty request's round trip: %.1f us)\n",
                requestCount, inProcessSeconds * 1e3, socketSeconds * 1e3, socketSeconds / inProcessSeconds,
                (socketSeconds - inProcessSeconds) / requestCount * 1e6,
                roundTripSeconds / requestCount * 1e6);

    connection->invalidate();
    listener->invalidate();
    std::filesystem::remove_all(home);
}

// One iteration is enough, as it already makes 1,000 writes in process and 2,000 requests.
// UseManualTime makes the library report what SetIterationTime was given.
BENCHMARK(TagRequestsOverSocketAgainstInProcess)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
