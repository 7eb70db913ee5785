// The main window's queue list hearing of 1,000 and of 10,000 downloads added one after
// the other, sorted by queue order and by name: each addition places the download in the
// sorted mirror, inserts its row and writes the statistics line. "ratio_queue_order" and
// "ratio_name" are the cost per download of the long run over the short one's, and should
// stay within 1.6.
#include "ui/main_window/QXProgressManager.h"
#include "ui/main_window/QXQueueManagerBase.h"

#include <AppKit/NSScrollView.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSWindow.h>
#include <Foundation/RunLoop.h>
#include <QXCore/QXPreferences.h>
#include <TavroCore/QXDownloadsController.h>
#include <TavroCore/QXPreferences+TavroCore.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <time.h>

namespace {

using State = QXDownloader::State;

class BenchDownloader final : public QXDownloader {
public:
    explicit BenchDownloader(URL url) : QXDownloader(std::move(url), QXDownloadQualities::empty()) {}
    void makePrepared() { didUpdateState(State::prepared); }

protected:
    std::string typeName() const override { return "BenchDownloader"; }
    void beginTransfer() override {}
    void interruptTransfer(Interruption) override {}
};

double threadNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// An engine queue of exactly `count` prepared downloads with titles in random order; the
// engine's own reports of them went to no list.
std::vector<std::shared_ptr<QXDownloader>> queue(std::size_t count) {
    QXPreferencesTavroCore::setAutomaticallyStartsDownloads(false);
    QXProgressManager::shared();
    auto engine = QXDownloadsController::shared();
    engine->removeDownloaders(engine->downloaders());
    static std::mt19937 random(14);
    static int serial = 0;
    std::vector<std::shared_ptr<QXDownloader>> downloads;
    for (std::size_t i = 0; i < count; ++i) {
        auto d = std::make_shared<BenchDownloader>(
            *URL::fromString("http://127.0.0.1/" + std::to_string(++serial) + "/clip.mp4"));
        d->setCustomTitle("Clip " + std::to_string(random() % 100'000));
        d->makePrepared();
        downloads.push_back(d);
    }
    engine->addDownloaders(downloads);
    NSRunLoop::main().runPending();
    return downloads;
}

// The cost per download of a fresh list hearing of `count` additions.
double nanosecondsPerAddition(std::size_t count, std::int64_t sorting) {
    QXPreferences::shared()->setInteger(sorting, "QXQueueSorting");
    auto downloads = queue(count);
    auto engine = QXDownloadsController::shared();
    auto progress = QXProgressManager::shared();
    auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 600, 400));
    auto scroll = std::make_shared<NSScrollView>(NSMakeRect(0, 0, 600, 300));
    auto list = std::make_shared<NSCollectionView>();
    auto layout = std::make_shared<QXQueueManagerBase::Layout>();
    auto manager = QXQueueManagerBase::make<QXSimpleRowQueueManager>();
    window->setContentView(scroll);
    scroll->setDocumentView(list);
    list->setCollectionViewLayout(layout);
    list->setDataSource(manager);
    list->setDelegate(manager);
    manager->collectionView = list;
    manager->statisticsLabel = NSTextField::labelWithString("");
    manager->awakeFromNib();
    layout->awakeFromNib();
    list->reloadData();
    auto start = threadNanoseconds();
    for (std::size_t i = 0; i < count; ++i)
        progress->downloadsControllerDidAddDownloader(*engine, downloads[i]);
    auto elapsed = threadNanoseconds() - start;
    NSRunLoop::main().runPending();
    return elapsed / static_cast<double>(count);
}

void AddingDownloads(benchmark::State& state) {
    for (auto _ : state)
        state.counters["ns_per_download"] =
            nanosecondsPerAddition(static_cast<std::size_t>(state.range(1)), state.range(0));
}

void AdditionCostRatios(benchmark::State& state) {
    for (auto _ : state) {
        bool within = true;
        for (auto [sorting, name] : {std::pair{0L, "queue_order"}, {1L, "name"}}) {
            double small = 1e300, large = 1e300;
            // The sizes take turns, so that a slow spell of the machine does not fall on one alone.
            for (int turn = 0; turn < 3; ++turn) {
                small = std::min(small, nanosecondsPerAddition(1'000, sorting));
                large = std::min(large, nanosecondsPerAddition(10'000, sorting));
            }
            state.counters[std::string("ns_1000_") + name] = small;
            state.counters[std::string("ns_10000_") + name] = large;
            state.counters[std::string("ratio_") + name] = large / small;
            within = within && large / small <= 1.6;
        }
        state.counters["within_1_6"] = within ? 1 : 0;
    }
}

} // namespace

BENCHMARK(AddingDownloads)
    ->ArgsProduct({{0, 1}, {1'000, 10'000}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(AdditionCostRatios)->Iterations(1)->Unit(benchmark::kMillisecond);
