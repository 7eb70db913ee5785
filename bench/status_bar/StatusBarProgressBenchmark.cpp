// The cost of one progress event with the menu-bar item in the bar and its popover loaded
// and shown, with 10 and with 10,000 downloads in the engine's queue: the item takes the
// overall progress and resizes, the popover's list hears of the download and the row
// that shows it redraws. Both costs should be the same within 10%: "ratio" is the large
// queue's cost over the small one's.
#include "ui/main_window/QXProgressManager.h"
#include "ui/status_bar/QXStatusBarItem.h"
#include "ui/status_bar/QXStatusBarItemPopoverContentViewController.h"
#include "ui/status_bar/QXStatusBarItemView.h"

#include <AppKit/NSCollectionView.h>
#include <AppKit/NSPopover.h>
#include <AppKit/NSScrollView.h>
#include <Foundation/RunLoop.h>
#include <QXCore/QXPreferences.h>

#include "BenchmarkSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <time.h>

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

// The menu-bar item, shown once for the whole run, with its popover open.
const std::shared_ptr<QXStatusBarItemView>& shownItem() {
    static const auto& view = *new std::shared_ptr<QXStatusBarItemView>([] {
        QXPreferences::shared()->setBoolean(true, "QXShowTavroInMenuBar");
        auto& item = QXStatusBarItem::shared();
        item->updateVisibility();
        item->_itemView->_togglePopover();
        return item->_itemView;
    }());
    return view;
}

// The engine's queue with `count` downloads, the first one running, the rest finished.
struct Queue {
    std::vector<std::shared_ptr<BenchDownloader>> downloaders;

    explicit Queue(std::size_t count) {
        auto engine = QXDownloadsController::shared();
        engine->removeDownloaders(engine->downloaders());
        for (std::size_t i = 0; i < count; ++i) {
            auto d = std::make_shared<BenchDownloader>(
                *URL::fromString("http://127.0.0.1/" + std::to_string(i) + "/clip.mp4"));
            if (i == 0)
                d->run(std::getenv("TAVRO_HOME"));
            else
                d->finish();
            downloaders.push_back(d);
        }
        engine->addDownloaders({downloaders.begin(), downloaders.end()});
        NSRunLoop::main().runPending(); // the additions reach the lists now, not while measuring
        shownItem();
        NSRunLoop::main().runPending();
        // The shown list realises its visible rows, the running download's first among them.
        auto content = std::static_pointer_cast<QXStatusBarItemPopoverContentViewController>(
            shownItem()->_popover->contentViewController());
        if (auto list = content->_collectionView.lock())
            list->layoutSubtreeIfNeeded();
    }
    ~Queue() {
        QXDownloadsController::shared()->removeDownloaders({downloaders.begin(), downloaders.end()});
        NSRunLoop::main().runPending();
    }
};

std::int64_t completed = 1000;

void progressEvent(const Queue& queue) {
    static auto& manager = QXProgressManager::shared();
    static auto& engine = QXDownloadsController::shared();
    // The download creeps on by a byte, as a transfer reports it, so that no bar animates.
    completed = completed < 2000 ? completed + 1 : 1000;
    auto& d = queue.downloaders.front();
    manager->downloadsControllerDownloaderDidUpdateProgress(*engine, d, {completed, 1000000, 0});
}

void ProgressEvent(benchmark::State& state) {
    Queue queue(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        progressEvent(queue);
    benchmark::DoNotOptimize(shownItem()->_progress());
}

double nanosecondsPerEvent(const Queue& queue, int events, int rounds) {
    return bench::bestNanosecondsPerCall([&] { progressEvent(queue); }, events, rounds);
}

void ProgressEventCostRatio(benchmark::State& state) {
    for (auto _ : state) {
        double small = 1e300, large = 1e300;
        // The two sizes take turns, so that a slow spell of the machine does not fall on one alone.
        for (int turn = 0; turn < 3; ++turn) {
            {
                Queue queue(10);
                small = std::min(small, nanosecondsPerEvent(queue, 5000, 5));
            }
            {
                Queue queue(10000);
                large = std::min(large, nanosecondsPerEvent(queue, 5000, 5));
            }
        }
        state.counters["ns_10"] = small;
        state.counters["ns_10000"] = large;
        state.counters["ratio"] = large / small;
        state.counters["within_10_percent"] = std::abs(large / small - 1) <= 0.10 ? 1 : 0;
        std::printf("One progress event with the menu-bar item and its popover: %.0f ns with 10 downloads, "
                    "%.0f ns with 10,000\n",
                    small, large);
    }
}

BENCHMARK(ProgressEvent)->Arg(10)->Arg(10000);
BENCHMARK(ProgressEventCostRatio)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
