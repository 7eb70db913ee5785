// The download row in a queue list of 10 and of 10,000 downloads, three rows in sight: a
// progress event of a download in sight reaching its row through the progress manager, and
// a scroll step that binds the row coming into sight to its download. Both should cost the
// same whatever the length of the queue: "progress_ratio" and "scroll_ratio" are the long
// queue's cost over the short one's, and should stay within 1.1. "rows_made" counts the
// rows ever built, which should be the rows in sight plus those waiting for reuse.
#include "ui/main_window/QXProgressManager.h"
#include "ui/main_window/table_view/QXDownloadCollectionViewItem.h"

#include <AppKit/NSCollectionView.h>
#include <AppKit/NSCollectionViewFlowLayout.h>
#include <AppKit/NSNib.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSWindow.h>
#include <Foundation/RunLoop.h>

#include "BenchmarkSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <time.h>

namespace {

using State = QXDownloader::State;
constexpr CGFloat rowHeight = 100;

class BenchDownloader final : public QXDownloader {
public:
    explicit BenchDownloader(URL url) : QXDownloader(std::move(url), QXDownloadQualities::empty()) {}
    void run() {
        didUpdateState(State::downloading);
        didUpdateProgress({1000, 1'000'000, 50'000});
    }

protected:
    std::string typeName() const override { return "BenchDownloader"; }
    void beginTransfer() override {}
    void interruptTransfer(Interruption) override {}
};

// A queue list of `count` running downloads behind a window three rows high, scrolled to
// the middle of the list so that a long list is long on both sides.
struct Queue : NSObject, NSCollectionViewDataSource, std::enable_shared_from_this<Queue> {
    static std::shared_ptr<Queue> make(long count) {
        auto queue = std::make_shared<Queue>();
        queue->build(count);
        return queue;
    }

    void build(long count) {
        for (long i = 0; i < count; ++i) {
            auto d = std::make_shared<BenchDownloader>(
                *URL::fromString("http://127.0.0.1/" + std::to_string(i) + "/clip.mp4"));
            auto metadata = d->metadata();
            metadata.title = "Clip number " + std::to_string(i);
            metadata.duration = 95;
            d->setMetadata(metadata);
            d->run();
            downloaders.push_back(d);
        }
        window->setContentView(scroll);
        scroll->setDocumentView(view);
        // The row's own interface file, counted as it makes rows.
        view->registerNib(std::make_shared<NSNib>(QXDownloadCollectionViewItem::reuseIdentifier,
                                                  [this](const std::shared_ptr<NSObject>& owner) {
                                                      if (!owner)
                                                          ++rowsMade;
                                                      return QXDownloadCollectionViewItem::_buildInterface(
                                                          owner);
                                                  }),
                          QXDownloadCollectionViewItem::reuseIdentifier);
        layout->setItemSize({400, rowHeight});
        layout->setMinimumLineSpacing(0);
        view->setCollectionViewLayout(layout);
        view->setDataSource(shared_from_this());
        view->reloadData();
        window->makeKeyAndOrderFront();
        base = std::floor(static_cast<CGFloat>(count / 2)) * rowHeight;
        scrollTo(0);
        scrollTo(1);
        // Animations started while binding are left to end, out of the measurement.
        NSRunLoop::main().runPending();
    }

    long collectionViewNumberOfItemsInSection(NSCollectionView&, long) override {
        return static_cast<long>(downloaders.size());
    }
    std::shared_ptr<NSCollectionViewItem>
    collectionViewItemForRepresentedObjectAt(NSCollectionView& collection, const IndexPath& path) override {
        auto row = std::static_pointer_cast<QXDownloadCollectionViewItem>(
            collection.makeItem(QXDownloadCollectionViewItem::reuseIdentifier, path));
        row->setDownloader(downloaders.at(static_cast<std::size_t>(path.item)));
        return row;
    }

    // Down by one row and back by one row in turns: each step binds one row.
    void step() {
        offset = 1 - offset;
        scrollTo(offset);
    }
    void scrollTo(int rows) { scroll->contentView()->scroll({0, base + rows * rowHeight}); }

    // One progress event of the download in the middle row of the sight.
    void progressEvent() {
        static auto& manager = QXProgressManager::shared();
        static auto& engine = QXDownloadsController::shared();
        auto& d = downloaders[static_cast<std::size_t>(base / rowHeight) + 1];
        bytes = bytes % 999'000 + 1000;
        manager->downloadsControllerDownloaderDidUpdateProgress(*engine, d, {bytes, 1'000'000, 50'000});
    }

    std::vector<std::shared_ptr<BenchDownloader>> downloaders;
    std::shared_ptr<NSWindow> window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 400, 3 * rowHeight));
    std::shared_ptr<NSScrollView> scroll =
        std::make_shared<NSScrollView>(NSMakeRect(0, 0, 400, 3 * rowHeight));
    std::shared_ptr<NSCollectionView> view = std::make_shared<NSCollectionView>();
    std::shared_ptr<NSCollectionViewFlowLayout> layout = std::make_shared<NSCollectionViewFlowLayout>();
    long rowsMade = 0;
    CGFloat base = 0;
    int offset = 1;
    std::int64_t bytes = 0;
};

template <class Work> double nanosecondsPer(Work work, int batches, int steps) {
    double best = 1e300;
    for (int batch = 0; batch < batches; ++batch) {
        auto start = bench::threadNanoseconds();
        for (int i = 0; i < steps; ++i)
            work();
        best = std::min(best, (bench::threadNanoseconds() - start) / steps);
        // What the steps left for the main loop (ended animations) runs between batches.
        NSRunLoop::main().runPending();
    }
    return best;
}

void ProgressEventReachesItsRow(benchmark::State& state) {
    auto queue = Queue::make(state.range(0));
    for (auto _ : state)
        queue->progressEvent();
}

void ScrollStepBindsTheNewRow(benchmark::State& state) {
    auto queue = Queue::make(state.range(0));
    for (auto _ : state)
        queue->step();
    state.counters["rows_made"] = static_cast<double>(queue->rowsMade);
}

void RowCostRatios(benchmark::State& state) {
    for (auto _ : state) {
        auto small = Queue::make(10), large = Queue::make(10'000);
        double smallProgress = 1e300, largeProgress = 1e300, smallStep = 1e300, largeStep = 1e300;
        // The two sizes take turns, so that a slow spell of the machine does not fall on one alone.
        for (int turn = 0; turn < 5; ++turn) {
            smallProgress = std::min(smallProgress, nanosecondsPer([&] { small->progressEvent(); }, 10, 200));
            largeProgress = std::min(largeProgress, nanosecondsPer([&] { large->progressEvent(); }, 10, 200));
            smallStep = std::min(smallStep, nanosecondsPer([&] { small->step(); }, 10, 100));
            largeStep = std::min(largeStep, nanosecondsPer([&] { large->step(); }, 10, 100));
        }
        state.counters["progress_ns_10"] = smallProgress;
        state.counters["progress_ns_10000"] = largeProgress;
        state.counters["progress_ratio"] = largeProgress / smallProgress;
        state.counters["scroll_ns_10"] = smallStep;
        state.counters["scroll_ns_10000"] = largeStep;
        state.counters["scroll_ratio"] = largeStep / smallStep;
        state.counters["within_1_1"] =
            largeProgress / smallProgress <= 1.1 && largeStep / smallStep <= 1.1 ? 1 : 0;
        state.counters["rows_made_10"] = static_cast<double>(small->rowsMade);
        state.counters["rows_made_10000"] = static_cast<double>(large->rowsMade);
        state.counters["visible_plus_queue_10000"] =
            static_cast<double>(large->view->visibleItems().size() + large->view->reuseQueueCount());
    }
}

} // namespace

BENCHMARK(ProgressEventReachesItsRow)->Arg(10)->Arg(10'000);
BENCHMARK(ScrollStepBindsTheNewRow)->Arg(10)->Arg(10'000);
BENCHMARK(RowCostRatios)->Iterations(1)->Unit(benchmark::kMillisecond);
