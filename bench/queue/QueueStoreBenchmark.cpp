// What the queue's store costs per change as the queue grows: one download changes state
// and the change is written, with 10, 10,000 and 100,000 downloads queued. Printed per
// change: the time, and the bytes the process wrote (from /proc/self/io). Both should stay
// flat: a change rewrites its own row, never the queue.
#include <TavroCore/QXDownloadsController.h>
#include <TavroCore/QXPreferences+TavroCore.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <fstream>
#include <string>

namespace {

// A download that changes state when told to, and never transfers anything.
class BenchDownloader final : public QXDownloader {
public:
    explicit BenchDownloader(std::size_t i)
        : QXDownloader(*URL::fromString(fmt::format("https://media.example/videos/{}/clip.mp4", i)),
                       QXDownloadQualities::empty()) {
        auto m = metadata();
        m.title = fmt::format("Clip {}", i);
        setMetadata(m);
        didUpdateState(State::prepared);
    }
    void changeState(State state) { didUpdateState(state); }

protected:
    std::string typeName() const override { return "HTTPDirectDownloader"; }
    void beginTransfer() override {}
    void interruptTransfer(Interruption) override {}
};

std::uint64_t bytesWritten() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "wchar:")
            return value;
    return 0;
}

void StateChangeWritten(benchmark::State& state) {
    auto queued = static_cast<std::size_t>(state.range(0));
    QXPreferencesTavroCore::setAutomaticallyStartsDownloads(false);
    // A queue of its own for each size, in a store of its own.
    setenv("TAVRO_HOME", fmt::format("{}/queue-{}", std::getenv("TAVRO_HOME"), queued).c_str(), 1);
    auto controller = std::make_shared<QXDownloadsController>();
    std::vector<std::shared_ptr<QXDownloader>> downloads;
    downloads.reserve(queued);
    for (std::size_t i = 0; i < queued; ++i)
        downloads.push_back(std::make_shared<BenchDownloader>(i));
    controller->addDownloaders(downloads);
    controller->saveUnfinishedDownloads();

    auto* changing = static_cast<BenchDownloader*>(downloads[queued / 2].get());
    bool paused = false;
    std::uint64_t before = bytesWritten();
    std::int64_t changes = 0;
    for (auto _ : state) {
        paused = !paused;
        changing->changeState(paused ? QXDownloader::State::paused : QXDownloader::State::prepared);
        controller->saveUnfinishedDownloads();
        ++changes;
    }
    double perChange = static_cast<double>(bytesWritten() - before) / static_cast<double>(changes);
    state.counters["bytes_per_change"] = perChange;
    state.counters["queued"] = static_cast<double>(queued);
    std::printf("%zu downloads queued: %.0f bytes written per change\n", queued, perChange);
}

} // namespace

BENCHMARK(StateChangeWritten)->Arg(10)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond)->Iterations(2000);
