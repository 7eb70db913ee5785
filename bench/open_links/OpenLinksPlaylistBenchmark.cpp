// N links pasted into the open-links sheet and opened as one playlist: the text split into
// lines, a link made of each, the playlist question and name answered at once, a numbered
// downloader per link and all of them handed to the queue. Printed per link, with the heap
// each queued download holds; run with 10k and 100k links, so that the per-link time shows
// whether the sheet grows faster than the text.
#include "MainInterface.h"
#include "ui/main_window/QXOpenURLsController.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSTextView.h>
#include <AppKit/NSWindow.h>
#include <AppKit/Presenter.h>
#include <TavroCore/QXDownloadsController.h>
#include <TavroCore/QXPreferences+TavroCore.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <malloc.h>

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::size_t heapInUse() {
    auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Chooses the first button of every question (here "Playlist", then "Continue") and
// names the playlist.
class PlaylistAnswers final : public platform::Presenter {
public:
    int questions = 0;
    void presentAlert(const platform::PresentedAlert& alert,
                      std::function<void(std::size_t)> choose) override {
        ++questions;
        if (auto field = std::dynamic_pointer_cast<NSTextField>(alert.accessoryView))
            field->setStringValue("Bench playlist");
        choose(0);
    }
};

std::string pastedText(std::size_t links) {
    std::string text;
    text.reserve(links * 48);
    for (std::size_t i = 0; i < links; ++i)
        text += fmt::format("https://media.example/videos/{}/clip.mp4\n", i);
    return text;
}

void PastedLinksIntoPlaylist(benchmark::State& state) {
    auto links = static_cast<std::size_t>(state.range(0));
    QXPreferencesTavroCore::setAutomaticallyStartsDownloads(false);
    auto presenter = std::make_shared<PlaylistAnswers>();
    NSApplication::shared()->setPresenter(presenter);
    auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 800, 600));
    window->makeKeyAndOrderFront();
    auto sheet = MainInterface::buildOpenURLsSheet(window);
    auto controller = QXDownloadsController::shared();
    auto text = pastedText(links);
    for (auto _ : state) {
        sheet->runOpenPanel(nullptr);
        auto start = std::chrono::steady_clock::now();
        sheet->_textView->insertText(text);
        double paste = seconds(start);

        auto heapBefore = heapInUse();
        start = std::chrono::steady_clock::now();
        sheet->open(nullptr);
        double open = seconds(start);
        auto queued = controller->numberOfDownloaders();
        auto heapAfter = heapInUse();

        if (queued != links || presenter->questions != 2 || window->attachedSheet()) {
            state.SkipWithError("the links were not queued as one playlist");
            return;
        }
        auto n = static_cast<double>(links);
        state.counters["paste_us/link"] = paste / n * 1e6;
        state.counters["open_us/link"] = open / n * 1e6;
        state.counters["heap_B/download"] = static_cast<double>(heapAfter - heapBefore) / n;

        state.PauseTiming();
        presenter->questions = 0;
        controller->removeDownloaders(controller->downloaders());
        state.ResumeTiming();
    }
}

BENCHMARK(PastedLinksIntoPlaylist)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
