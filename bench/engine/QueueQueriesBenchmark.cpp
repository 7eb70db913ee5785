// What the queue's questions cost with 10 and with 10,000 downloads: a download's
// position, the counts by state and the statistics line. The engine keeps all three up to
// date as downloads change, so each pair of runs should cost the same.
#include <TavroCore/QXDownloadsController.h>

#include <Foundation/RunLoop.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using State = QXDownloader::State;

class BenchDownloader final : public QXDownloader {
public:
    explicit BenchDownloader(URL url) : QXDownloader(std::move(url), QXDownloadQualities::empty()) {}
    void setState(State state) { didUpdateState(state); }
    void finish(bool failed) {
        didFinish(failed ? std::optional(QXError{QXError::ErrorType(1), "failed"}) : std::nullopt);
    }

protected:
    std::string typeName() const override { return "BenchDownloader"; }
    void beginTransfer() override {}
    void interruptTransfer(Interruption) override {}
};

// A queue of `count` downloads in a mix of states, two of them running.
struct Queue {
    std::vector<std::shared_ptr<QXDownloader>> downloaders;

    explicit Queue(std::size_t count) {
        auto engine = QXDownloadsController::shared();
        engine->removeDownloaders(engine->downloaders());
        for (std::size_t i = 0; i < count; ++i) {
            auto d = std::make_shared<BenchDownloader>(
                *URL::fromString("http://127.0.0.1/" + std::to_string(i) + "/clip.mp4"));
            if (i < 2)
                d->setState(State::downloading);
            else if (i % 3 == 0)
                d->setState(State::paused);
            else
                d->finish(i % 3 == 1);
            downloaders.push_back(d);
        }
        engine->addDownloaders(downloaders);
        NSRunLoop::main().runPending();
    }
    ~Queue() {
        QXDownloadsController::shared()->removeDownloaders(downloaders);
        NSRunLoop::main().runPending();
    }
};

enum Query { position = 0, counts = 1, statistics = 2 };

void QueueQuery(benchmark::State& state) {
    Queue queue(static_cast<std::size_t>(state.range(0)));
    auto& engine = QXDownloadsController::shared();
    auto last = queue.downloaders.back();
    auto query = static_cast<Query>(state.range(1));
    for (auto _ : state) {
        switch (query) {
        case position:
            benchmark::DoNotOptimize(engine->index(last));
            break;
        case counts:
            benchmark::DoNotOptimize(engine->stateCounts());
            break;
        case statistics:
            benchmark::DoNotOptimize(engine->downloaderStatistics(true));
            break;
        }
    }
    state.SetLabel(query == position ? "index(of:)"
                   : query == counts ? "counts by state"
                                     : "statistics line");
}

BENCHMARK(QueueQuery)
    ->Args({10, position})
    ->Args({10000, position})
    ->Args({10, counts})
    ->Args({10000, counts})
    ->Args({10, statistics})
    ->Args({10000, statistics});

} // namespace
