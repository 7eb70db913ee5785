// The cost of relaying one progress event through the progress manager with 10 and with
// 10,000 downloads in the engine's queue, each with its per-download observer, as the
// queue controller registers them. The manager looks the download's observers up by
// uuid, so the two costs should be the same within 10%: "ratio" is the large queue's
// cost over the small one's. The runs "with overall observer" add the menu-bar item's
// view, which makes every event read the engine's overall progress as well; that figure
// is the engine's to keep cheap.
#include "ui/main_window/QXProgressManager.h"

#include <Foundation/RunLoop.h>

#include "BenchmarkSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <time.h>

namespace fs = std::filesystem;

namespace {

using State = QXDownloader::State;

class BenchDownloader final : public QXDownloader {
public:
    explicit BenchDownloader(URL url) : QXDownloader(std::move(url), QXDownloadQualities::empty()) {}
    void run(const std::string& folder) {
        didUpdateState(State::downloading);
        didChooseFileURL(URL::fileURL(folder + "/clip.mp4"));
        didUpdateProgress({1000, 1000000, 0});
    }
    void finish() { didFinish(std::nullopt); }

protected:
    std::string typeName() const override { return "BenchDownloader"; }
    void beginTransfer() override {}
    void interruptTransfer(Interruption) override {}
};

class NullObserver final : public QXDownloaderProgressObserver, public QXOverallProgressObserver {
public:
    void downloaderDidBegin(const std::shared_ptr<QXDownloader>&) override {}
    void downloaderDidFinish(const std::shared_ptr<QXDownloader>&) override {}
    void downloaderDidUpdateMetadata(const std::shared_ptr<QXDownloader>&,
                                     const QXDownloader::Metadata&) override {}
    void downloaderDidUpdateProgress(const std::shared_ptr<QXDownloader>& d,
                                     const QXDownloader::Progress&) override {
        benchmark::DoNotOptimize(d.get());
    }
    void downloaderDidUpdateState(const std::shared_ptr<QXDownloader>&, QXDownloader::State) override {}
    void setOverallProgress(double progress) override { benchmark::DoNotOptimize(progress); }
};

// The engine's queue with `count` downloads, one of them running, every one observed.
struct Queue {
    std::vector<std::shared_ptr<BenchDownloader>> downloaders;
    std::vector<std::shared_ptr<NullObserver>> observers;
    std::shared_ptr<NullObserver> overall = std::make_shared<NullObserver>();

    Queue(std::size_t count, bool withOverallObserver) {
        auto engine = QXDownloadsController::shared();
        engine->removeDownloaders(engine->downloaders());
        auto manager = QXProgressManager::shared();
        for (std::size_t i = 0; i < count; ++i) {
            auto d = std::make_shared<BenchDownloader>(
                *URL::fromString("http://127.0.0.1/" + std::to_string(i) + "/clip.mp4"));
            if (i == count / 2)
                d->run(std::getenv("TAVRO_HOME"));
            else
                d->finish();
            downloaders.push_back(d);
            observers.push_back(std::make_shared<NullObserver>());
            manager->addDownloaderProgressObserver(observers.back(), d);
        }
        engine->addDownloaders({downloaders.begin(), downloaders.end()});
        NSRunLoop::main().runPending(); // the additions reach the manager now, not while measuring
        if (withOverallObserver)
            manager->addOverallProgressObserver(overall);
    }
    ~Queue() {
        auto manager = QXProgressManager::shared();
        manager->removeOverallProgressObserver(overall.get());
        for (std::size_t i = 0; i < downloaders.size(); ++i)
            manager->removeDownloaderProgressObserver(observers[i].get(), downloaders[i]);
        QXDownloadsController::shared()->removeDownloaders({downloaders.begin(), downloaders.end()});
        NSRunLoop::main().runPending();
    }
    const std::shared_ptr<BenchDownloader>& running() const { return downloaders[downloaders.size() / 2]; }
};

void relay(const Queue& queue) {
    static auto& manager = QXProgressManager::shared();
    static auto& engine = QXDownloadsController::shared();
    auto& d = queue.running();
    manager->downloadsControllerDownloaderDidUpdateProgress(*engine, d, {1000, 1000000, 0});
}

void RelayProgressEvent(benchmark::State& state) {
    Queue queue(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
    for (auto _ : state)
        relay(queue);
    state.SetLabel(state.range(1) ? "with overall observer" : "per-download observers");
}

double nanosecondsPerEvent(const Queue& queue, int events, int rounds) {
    return bench::bestNanosecondsPerCall([&] { relay(queue); }, events, rounds);
}

void RelayCostRatio(benchmark::State& state) {
    bool withOverall = state.range(0) != 0;
    // The engine's overall figure walks the whole queue: fewer events keep that run short.
    int largeEvents = withOverall ? 100 : 10000;
    for (auto _ : state) {
        double small = 1e300, large = 1e300;
        // The two sizes take turns, so that a slow spell of the machine does not fall on one alone.
        for (int turn = 0; turn < 8; ++turn) {
            {
                Queue queue(10, withOverall);
                small = std::min(small, nanosecondsPerEvent(queue, 10000, 5));
            }
            {
                Queue queue(10000, withOverall);
                large = std::min(large, nanosecondsPerEvent(queue, largeEvents, 5));
            }
        }
        state.counters["ns_10"] = small;
        state.counters["ns_10000"] = large;
        state.counters["ratio"] = large / small;
        state.counters["within_10_percent"] = std::abs(large / small - 1) <= 0.10 ? 1 : 0;
    }
    state.SetLabel(withOverall ? "with overall observer" : "per-download observers");
}

BENCHMARK(RelayProgressEvent)->Args({10, 0})->Args({10000, 0})->Args({10, 1})->Args({10000, 1});
BENCHMARK(RelayCostRatio)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
