// The row's menus built for a download with few and with many choices: the subtitles menu
// (popped up and dismissed) with 20 and 2,000 tracks, the quality pop-up with 10 and 1,000
// qualities. "*_ns_per_item" is the cost of one item; "*_ratio" the large menu's cost per
// item over the small one's, which should stay within 2.
#include "ui/main_window/table_view/QXDownloadCollectionViewItem.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSNib.h>
#include <AppKit/Presenter.h>
#include <Foundation/RunLoop.h>
#include <SornelUI/SRTooltipButton.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <time.h>

namespace {

using State = QXDownloader::State;
using Format = QXVideoQuality::Format;

// A download with no transfer behind it: both transfer hooks are empty, and the constructor alone
// fills in its choices and brings it to the prepared state.
class BenchDownloader final : public QXDownloader {
public:
    BenchDownloader(int tracks, int qualities)
        : QXDownloader(*URL::fromString("http://127.0.0.1/clip.mp4"), QXDownloadQualities::empty()) {
        QXDownloadQualities offered;
        const Format formats[] = {Format::mp4, Format::webm, Format::m4a, Format::mp3};
        for (int i = 0; i < qualities; ++i) {
            // Formats go round in fours while the size goes round in thirteens, so entry 0 is 160
            // by 90 and entry 12 is 2080 by 1170. Audio entries carry no size and differ only by
            // format and the last number, so they start to repeat after 300 entries.
            auto format = formats[i % 4];
            bool audio = QXVideoQuality::isAudioFormat(format);
            offered.videoQualities.push_back(
                std::make_shared<QXVideoQuality>(std::nullopt, format, audio ? 0 : 160 * (i % 13 + 1),
                                                 audio ? 0 : 90 * (i % 13 + 1), 64 + i % 300));
        }
        // Multiplying by 7919 modulo 100,003, both primes, gives distinct titles out of numeric
        // order: 0, 7919, 15838, and 2944 for track 13. The product stays within an int at 2,000
        // tracks.
        for (int i = 0; i < tracks; ++i)
            offered.subtitleQualities.push_back(std::make_shared<QXSubtitleQuality>(
                *URL::fromString("http://127.0.0.1/s" + std::to_string(i) + ".vtt"),
                QXSubtitleFormat::webVTT(), "Track " + std::to_string((i * 7919) % 100'003), std::nullopt,
                i % 5));
        setQualities(std::move(offered));
        // With no qualities there is nothing to index, so no selection is made. Otherwise the
        // middle one is taken, index 5 of 10. The parameter hides the method of the same name,
        // hence the explicit this.
        if (qualities > 0)
            setSelectedQuality(this->qualities()[static_cast<std::size_t>(qualities / 2)]);
        didUpdateState(State::prepared);
    }

protected:
    std::string typeName() const override { return "BenchDownloader"; }
    void beginTransfer() override {}
    void interruptTransfer(Interruption) override {}
};

// Nobody chooses: every menu closes at once.
class DismissingPresenter final : public platform::Presenter {
public:
    void presentAlert(const platform::PresentedAlert&, std::function<void(std::size_t)> choose) override {
        // Answers before returning, so the calling thread does not wait for a choice inside a
        // measured call.
        choose(0);
    }
};

double threadNanoseconds() {
    // Processor time of this thread only: time spent asleep or waiting while other threads run is
    // not counted.
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

std::shared_ptr<QXDownloadCollectionViewItem> rowFor(int tracks, int qualities) {
    // The static initialiser installs the presenter on the shared application once, at the first
    // call, before any row exists; the comma expression only supplies a value to store.
    static const bool presenterInstalled =
        (NSApplication::shared()->setPresenter(std::make_shared<DismissingPresenter>()), true);
    (void)presenterInstalled;
    auto nib = NSNib::nibNamed(QXDownloadCollectionViewItem::reuseIdentifier);
    std::vector<std::shared_ptr<NSObject>> objects;
    nib->instantiate(nullptr, objects);
    auto row = std::dynamic_pointer_cast<QXDownloadCollectionViewItem>(objects.at(0));
    // The result is dropped: AppKit loads a view on first access, and the row should have its
    // views before it is given a download.
    row->view();
    row->setDownloader(std::make_shared<BenchDownloader>(tracks, qualities));
    // Work queued by the setup runs here instead of during the measurement.
    NSRunLoop::main().runPending();
    return row;
}

void showSubtitles(QXDownloadCollectionViewItem& row) {
    row.showSubtitlesMenu(row._subtitlesButton.lock());
}

// The cheapest of several batches, per item.
template <class Work> double nanosecondsPerItem(Work work, int items, int repetitions) {
    // Larger than any real timing, so the first batch always replaces it. The minimum is kept
    // because interruptions only add time.
    double best = 1e300;
    for (int batch = 0; batch < 7; ++batch) {
        auto start = threadNanoseconds();
        for (int i = 0; i < repetitions; ++i)
            work();
        best = std::min(best, (threadNanoseconds() - start) / repetitions / items);
    }
    return best;
}

void SubtitlesMenu(benchmark::State& state) {
    auto row = rowFor(static_cast<int>(state.range(0)), 0);
    for (auto _ : state)
        showSubtitles(*row);
    // Lets the library report items per second, which can be compared between menu sizes where
    // time per iteration cannot.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void QualitiesPopUp(benchmark::State& state) {
    auto row = rowFor(0, static_cast<int>(state.range(0)));
    for (auto _ : state)
        row->_reloadQualitiesPopUpButton();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void MenuCostPerItemRatios(benchmark::State& state) {
    for (auto _ : state) {
        auto fewTracks = rowFor(20, 0), manyTracks = rowFor(2000, 0);
        auto fewQualities = rowFor(0, 10), manyQualities = rowFor(0, 1000);
        double small = 1e300, large = 1e300, fewQ = 1e300, manyQ = 1e300;
        // The sizes take turns, so that a slow spell of the machine does not fall on one alone.
        for (int turn = 0; turn < 5; ++turn) {
            // Repetitions shrink as the menu grows, so both sizes handle 40,000 items per batch:
            // 20 times 2,000 and 2,000 times 20. The quality menus do the same with 10 times 4,000
            // and 1,000 times 40.
            small = std::min(small, nanosecondsPerItem([&] { showSubtitles(*fewTracks); }, 20, 2000));
            large = std::min(large, nanosecondsPerItem([&] { showSubtitles(*manyTracks); }, 2000, 20));
            fewQ = std::min(
                fewQ, nanosecondsPerItem([&] { fewQualities->_reloadQualitiesPopUpButton(); }, 10, 4000));
            manyQ = std::min(
                manyQ, nanosecondsPerItem([&] { manyQualities->_reloadQualitiesPopUpButton(); }, 1000, 40));
        }
        state.counters["subtitles_ns_per_item_20"] = small;
        state.counters["subtitles_ns_per_item_2000"] = large;
        state.counters["subtitles_ratio"] = large / small;
        state.counters["qualities_ns_per_item_10"] = fewQ;
        state.counters["qualities_ns_per_item_1000"] = manyQ;
        state.counters["qualities_ratio"] = manyQ / fewQ;
        // Both ratios must hold for a 1; a large menu that is cheaper per item also passes.
        state.counters["within_2"] = large / small <= 2 && manyQ / fewQ <= 2 ? 1 : 0;
    }
}

} // namespace

BENCHMARK(SubtitlesMenu)->Arg(20)->Arg(2000);
BENCHMARK(QualitiesPopUp)->Arg(10)->Arg(1000);
// One iteration is enough, since the function repeats and times its own work; the results are in
// the counters, not in the reported time.
BENCHMARK(MenuCostPerItemRatios)->Iterations(1)->Unit(benchmark::kMillisecond);
