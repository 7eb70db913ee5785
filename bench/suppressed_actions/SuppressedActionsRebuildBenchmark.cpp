// The rebuild of the "While Away" panel after one entry is appended to a log of 100 and
// of 10,000 entries. The panel's body runs again and makes every row's views, which the
// rebuild compares with the rows it built last time, so the cost should grow with the rows
// and no faster: "ratio" is the large log's time per row over the small one's, and should
// stay within 20%. Times are the thread's processor time, the best of several rounds. The
// heap figure is per row: what the built tree keeps.
#include "QXAppDelegate.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSPanel.h>
#include <AppKit/Presenter.h>
#include <Foundation/RunLoop.h>
#include <SwiftUI/NSHostingView.h>
#include <SwiftUI/Views.h>
#include <TavroCore/SuppressedActionsLogManager.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <malloc.h>
#include <time.h>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer keeps the heap itself; this is its count of the bytes in use.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

// Nobody reads the panel while it is measured.
class QuietPresenter final : public platform::Presenter {
public:
    void presentAlert(const platform::PresentedAlert& alert,
                      std::function<void(std::size_t)> choose) override {
        choose(alert.defaultButtonIndex());
    }
};

double threadNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// Bytes of the heap in use now.
double heapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<double>(__sanitizer_get_current_allocated_bytes());
#else
    return static_cast<double>(mallinfo2().uordblks);
#endif
}

// The panel over a log of `count` entries, built.
std::shared_ptr<NSHostingView> panelWith(std::size_t count) {
    static auto delegate = [] {
        NSApplication::shared()->setPresenter(std::make_shared<QuietPresenter>());
        auto made = QXAppDelegate::make();
        made->awakeFromNib();
        return made;
    }();
    auto& log = SuppressedActionsLogManager::shared();
    log->clear();
    for (std::size_t i = 0; i < count; ++i)
        log->record({*URL::fromString("https://example.com/watch?v=" + std::to_string(i)),
                     static_cast<SuppressedAction::ActionType>(i % 3), Date{static_cast<double>(i)}});
    delegate->showSuppressedActionsLog();
    auto host =
        std::static_pointer_cast<NSHostingView>(QXAppDelegate::_suppressedActionsPanel->contentView());
    host->updateIfNeeded();
    NSRunLoop::main().runPending();
    return host;
}

// One entry more, written to disk as the turn ends, so that only the rebuild is left.
void append(std::size_t serial) {
    SuppressedActionsLogManager::shared()->record(
        {*URL::fromString("https://example.com/new?" + std::to_string(serial)),
         SuppressedAction::ActionType::unsupportedLink, Date{0}});
}

// The rebuild that one more entry asks for, in nanoseconds.
double appendAndRebuild(NSHostingView& host, std::size_t serial) {
    append(serial);
    auto start = threadNanoseconds();
    host.updateIfNeeded();
    return threadNanoseconds() - start;
}

struct PerRow {
    double nanoseconds = 1e300;
    double retainedBytes = 0;
};

// The best of `rounds` rebuilds, per row, and the heap that the built tree keeps per row.
PerRow measure(std::size_t count, int rounds) {
    auto host = panelWith(count);
    PerRow result;
    for (int round = 0; round < rounds; ++round) {
        auto rows = static_cast<double>(SuppressedActionsLogManager::shared()->list().size() + 1);
        result.nanoseconds =
            std::min(result.nanoseconds, appendAndRebuild(*host, static_cast<std::size_t>(round)) / rows);
    }
    auto withTree = heapInUse();
    auto rows = static_cast<double>(SuppressedActionsLogManager::shared()->list().size());
    host->setRootView(SwiftUI::EmptyView());
    host->updateIfNeeded();
    result.retainedBytes = (withTree - heapInUse()) / rows;
    host->setRootView(SwiftUI::Text("")); // the panel is built anew for the next size
    QXAppDelegate::_suppressedActionsPanel->close();
    QXAppDelegate::_suppressedActionsPanel.reset();
    return result;
}

void RebuildAfterOneAppendedEntry(benchmark::State& state) {
    auto count = static_cast<std::size_t>(state.range(0));
    auto host = panelWith(count);
    auto& log = SuppressedActionsLogManager::shared();
    std::size_t serial = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Back to `count` entries, built, so that every rebuild measured is one at that size.
        if (log->list().size() > count) {
            log->remove(count);
            host->updateIfNeeded();
        }
        append(serial++);
        state.ResumeTiming();
        host->updateIfNeeded();
    }
    state.counters["rows"] = static_cast<double>(SuppressedActionsLogManager::shared()->list().size());
    QXAppDelegate::_suppressedActionsPanel->close();
    QXAppDelegate::_suppressedActionsPanel.reset();
}

void RebuildCostPerRow(benchmark::State& state) {
    for (auto _ : state) {
        PerRow small, large;
        // The two sizes take turns, so that a slow spell of the machine does not fall on one alone.
        for (int turn = 0; turn < 5; ++turn) {
            auto s = measure(100, 20);
            auto l = measure(10000, 5);
            small.nanoseconds = std::min(small.nanoseconds, s.nanoseconds);
            large.nanoseconds = std::min(large.nanoseconds, l.nanoseconds);
            small.retainedBytes = s.retainedBytes;
            large.retainedBytes = l.retainedBytes;
        }
        state.counters["ns_per_row_100"] = small.nanoseconds;
        state.counters["ns_per_row_10000"] = large.nanoseconds;
        state.counters["bytes_per_row_100"] = small.retainedBytes;
        state.counters["bytes_per_row_10000"] = large.retainedBytes;
        state.counters["ratio"] = large.nanoseconds / small.nanoseconds;
        state.counters["within_20_percent"] =
            std::abs(large.nanoseconds / small.nanoseconds - 1) <= 0.20 ? 1 : 0;
    }
}

BENCHMARK(RebuildAfterOneAppendedEntry)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(RebuildCostPerRow)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
