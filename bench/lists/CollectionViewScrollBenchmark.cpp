// A scroll step of a collection view alone, with a trivial item: one row leaves the sight
// and one comes, bound from the reuse queue. The step should cost the same whatever the
// number of items: "ratio" is the step with 10,000 items over the step with 10, and should
// stay within 10%. "items_made" counts the items ever built, which should be the visible
// rows plus the one waiting in the reuse queue.
#include <AppKit/NSCollectionView.h>
#include <AppKit/NSCollectionViewFlowLayout.h>
#include <AppKit/NSScrollView.h>

#include "BenchmarkSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <time.h>

namespace {

constexpr CGFloat rowHeight = 20;

struct Numbers : NSObject, NSCollectionViewDataSource {
    long count = 0;
    long collectionViewNumberOfItemsInSection(NSCollectionView&, long) override { return count; }
    std::shared_ptr<NSCollectionViewItem>
    collectionViewItemForRepresentedObjectAt(NSCollectionView& view, const IndexPath& path) override {
        auto item = view.makeItem("Number", path);
        item->setRepresentedObject(std::make_shared<long>(path.item));
        return item;
    }
};

// A list of `count` rows of 20 points behind a window 60 points high: three rows in sight.
struct List {
    explicit List(long count) {
        numbers->count = count;
        scroll->setDocumentView(view);
        view->registerClass(
            [this] {
                ++itemsMade;
                auto item = std::make_shared<NSCollectionViewItem>();
                item->setView(std::make_shared<NSView>());
                return item;
            },
            "Number");
        layout->setItemSize({300, rowHeight});
        layout->setMinimumLineSpacing(0);
        view->setCollectionViewLayout(layout);
        view->setDataSource(numbers);
        view->reloadData();
        // Scroll in the middle of the list, so that a long list is long on both sides.
        base = std::floor(static_cast<CGFloat>(count / 2)) * rowHeight;
        scrollTo(0);
        scrollTo(1);
    }
    // Down by one row and back by one row in turns: each step binds one new item.
    void step() {
        offset = 1 - offset;
        scrollTo(offset);
    }
    void scrollTo(int rows) { scroll->contentView()->scroll({0, base + rows * rowHeight}); }

    std::shared_ptr<NSScrollView> scroll =
        std::make_shared<NSScrollView>(NSMakeRect(0, 0, 300, 3 * rowHeight));
    std::shared_ptr<NSCollectionView> view = std::make_shared<NSCollectionView>();
    std::shared_ptr<NSCollectionViewFlowLayout> layout = std::make_shared<NSCollectionViewFlowLayout>();
    std::shared_ptr<Numbers> numbers = std::make_shared<Numbers>();
    long itemsMade = 0;
    CGFloat base = 0;
    int offset = 1;
};

void ScrollStepBindsTheNewItem(benchmark::State& state) {
    List list(state.range(0));
    for (auto _ : state)
        list.step();
    state.counters["items_made"] = static_cast<double>(list.itemsMade);
    state.counters["visible"] = static_cast<double>(list.view->visibleItems().size());
    state.counters["reuse_queue"] = static_cast<double>(list.view->reuseQueueCount());
}

// The best average of batches of steps, in nanoseconds per step.
double stepNanoseconds(List& list, int batches, int steps) {
    double best = 1e300;
    for (int batch = 0; batch < batches; ++batch) {
        auto start = bench::threadNanoseconds();
        for (int i = 0; i < steps; ++i)
            list.step();
        best = std::min(best, (bench::threadNanoseconds() - start) / steps);
    }
    return best;
}

void ScrollStepCostRatio(benchmark::State& state) {
    for (auto _ : state) {
        List small(10), large(10'000);
        double smallStep = 1e300, largeStep = 1e300;
        // The two sizes take turns, so that a slow spell of the machine does not fall on one alone.
        for (int turn = 0; turn < 5; ++turn) {
            smallStep = std::min(smallStep, stepNanoseconds(small, 10, 200));
            largeStep = std::min(largeStep, stepNanoseconds(large, 10, 200));
        }
        state.counters["ns_per_step_10"] = smallStep;
        state.counters["ns_per_step_10000"] = largeStep;
        state.counters["ratio"] = largeStep / smallStep;
        state.counters["within_10_percent"] = std::abs(largeStep / smallStep - 1) <= 0.10 ? 1 : 0;
        state.counters["items_made_10"] = static_cast<double>(small.itemsMade);
        state.counters["items_made_10000"] = static_cast<double>(large.itemsMade);
        state.counters["visible_plus_queue_10000"] =
            static_cast<double>(large.view->visibleItems().size() + large.view->reuseQueueCount());
    }
}

} // namespace

BENCHMARK(ScrollStepBindsTheNewItem)->Arg(10)->Arg(10'000);
BENCHMARK(ScrollStepCostRatio)->Iterations(1)->Unit(benchmark::kMillisecond);
