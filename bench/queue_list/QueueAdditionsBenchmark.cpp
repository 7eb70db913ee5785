// The main window's queue list hearing of 1,000 and of 10,000 downloads added one after
// the other, sorted by queue order and by name: each addition places the download in the
// sorted mirror, inserts its row and writes the statistics line. "ratio_queue_order" and
// "ratio_name" are the cost per download of the long run over the short one's, and should
// stay within 1.6.
//
// Then the real main window with 10 and with 10,000 queued downloads, three of them
// running in sight: one progress event reaching its controller and its row should cost the
// same ("progress_ratio" within 1.1), and what the window keeps per queued download beside
// the engine's own ("bytes_per_download") should stay within 2 KB.
#include "BenchmarkSupport.h"
#include "MainInterface.h"
#include "ui/main_window/QXMainWindow.h"
#include "ui/main_window/QXMainWindowQueueManager.h"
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
#include <malloc.h>
#include <random>
#include <time.h>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator keeps its own count; its malloc statistics stay empty.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using State = QXDownloader::State;

class BenchDownloader final : public QXDownloader {
public:
    explicit BenchDownloader(URL url) : QXDownloader(std::move(url), QXDownloadQualities::empty()) {}
    void makePrepared() { didUpdateState(State::prepared); }
    void makeRunning() { didUpdateState(State::downloading); }
    void advance(std::int64_t completed) { didUpdateProgress({completed, 1'000'000, 1000}); }

protected:
    std::string typeName() const override { return "BenchDownloader"; }
    void beginTransfer() override {}
    void interruptTransfer(Interruption) override {}
};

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
    auto start = bench::threadNanoseconds();
    for (std::size_t i = 0; i < count; ++i)
        progress->downloadsControllerDidAddDownloader(*engine, downloads[i]);
    auto elapsed = bench::threadNanoseconds() - start;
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

// Bytes the process holds on its heap now.
double heapBytes() {
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<double>(__sanitizer_get_current_allocated_bytes());
#else
    return static_cast<double>(mallinfo2().uordblks);
#endif
}

struct MainWindowRun {
    double nanosecondsPerEvent = 0;
    double bytesPerDownload = 0;
};

// The main window as the application builds it, hearing of `count` queued downloads, then
// progress events of the first three, which run.
MainWindowRun mainWindowRun(std::size_t count) {
    QXPreferences::shared()->setInteger(0, "QXQueueSorting");
    auto downloads = queue(count);
    for (std::size_t i = 0; i < 3; ++i)
        std::static_pointer_cast<BenchDownloader>(downloads[i])->makeRunning();
    NSRunLoop::main().runPending();
    auto engine = QXDownloadsController::shared();
    auto progress = QXProgressManager::shared();
    auto mainWindow = MainInterface::buildMainWindow();
    mainWindow.window->makeKeyAndOrderFront();

    MainWindowRun run;
    auto before = heapBytes();
    for (const auto& d : downloads)
        progress->downloadsControllerDidAddDownloader(*engine, d);
    NSRunLoop::main().runPending();
    run.bytesPerDownload = (heapBytes() - before) / static_cast<double>(count);
    mainWindow.queueManager->collectionView->layoutSubtreeIfNeeded();

    constexpr int events = 3'000;
    auto start = bench::threadNanoseconds();
    for (int i = 0; i < events; ++i) {
        auto& d = static_cast<BenchDownloader&>(*downloads[static_cast<std::size_t>(i % 3)]);
        d.advance(i * 100);
        progress->downloadsControllerDownloaderDidUpdateProgress(
            *engine, downloads[static_cast<std::size_t>(i % 3)], d.progress());
    }
    run.nanosecondsPerEvent = (bench::threadNanoseconds() - start) / events;
    NSRunLoop::main().runPending();
    engine->removeDownloaders(engine->downloaders());
    NSRunLoop::main().runPending();
    return run;
}

void MainWindowProgressAndMemory(benchmark::State& state) {
    for (auto _ : state) {
        double small = 1e300, large = 1e300, bytes = 0;
        // Two turns each: a run of 10,000 takes a while in a checked build.
        for (int turn = 0; turn < 2; ++turn) {
            small = std::min(small, mainWindowRun(10).nanosecondsPerEvent);
            auto run = mainWindowRun(10'000);
            large = std::min(large, run.nanosecondsPerEvent);
            bytes = run.bytesPerDownload;
        }
        state.counters["ns_per_event_10"] = small;
        state.counters["ns_per_event_10000"] = large;
        state.counters["progress_ratio"] = large / small;
        state.counters["bytes_per_download"] = bytes;
        state.counters["within_targets"] = large / small <= 1.1 && bytes <= 2048 ? 1 : 0;
    }
}

} // namespace

BENCHMARK(MainWindowProgressAndMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(AddingDownloads)
    ->ArgsProduct({{0, 1}, {1'000, 10'000}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(AdditionCostRatios)->Iterations(1)->Unit(benchmark::kMillisecond);
