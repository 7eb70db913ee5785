// The Open With menu of a video file on a desktop with 500 applications that open it:
// the first listing reads every desktop entry, later ones come from GIO's index.
#include <SornelUI/SROpenWithMenu.h>

#include "openwith/OpenWithFixture.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr int applicationCount = 500;

// Gives the menu a target and an action to hold. The action does nothing, since the benchmark
// builds menus and counts their items but chooses none.
class Opener final : public NSObject {
public:
    void openWith(const std::shared_ptr<void>&) {}
};

const OpenWithFixture& desktop() {
    // The lambda runs on the first call only, so the entries are written once and later calls
    // share them. The fixture is allocated with new and never deleted, so no destructor runs on it
    // at exit.
    static const OpenWithFixture& fixture = []() -> const OpenWithFixture& {
        auto& made = *new OpenWithFixture(std::string(std::getenv("TAVRO_HOME")) + "/openwith");
        // Names count down while identifiers count up: player0 is "Player 500" and player499 is
        // "Player 1", so the order of identifiers is not the order of names.
        for (int i = 0; i < applicationCount; ++i)
            made.application("player" + std::to_string(i), "Player " + std::to_string(applicationCount - i),
                             "video/mp4;video/webm;");
        made.defaultApplication("video/mp4", "player250");
        return made;
    }();
    return fixture;
}

void BM_OpenWithMenu(benchmark::State& state) {
    auto file = URL::fileURL(desktop().root + "/clip.mp4");
    auto opener = std::make_shared<Opener>();
    Selector action{"openWith:", &Opener::openWith};
    // The clock starts after desktop() has built the fixture, which keeps the writing of 500
    // entries out of this figure.
    auto start = std::chrono::steady_clock::now();
    long items = SROpenWithMenu(file, opener, action).numberOfItems();
    double first =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    for (auto _ : state) {
        SROpenWithMenu menu(file, opener, action);
        benchmark::DoNotOptimize(menu.numberOfItems());
    }
    state.counters["items"] = static_cast<double>(items);
    state.counters["first_listing_us"] = first;
    // A rate, inverted, gives seconds per item: 500 items at 2 ms a menu come out as 4 µs.
    state.counters["time_per_item"] =
        benchmark::Counter(static_cast<double>(items) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OpenWithMenu)->Unit(benchmark::kMillisecond);

} // namespace
