// A CSV link list of N records into queued downloads: reading the list, making the
// downloads (records → _downloader() with the title and folder applied) and handing them to
// the queue, each timed on its own. Printed per record, with the heap each queued download
// holds; run with 10k and 100k records, so that each step's per-record time shows whether
// it grows faster than the list.
#include "ui/import/ImportFromFileViewController.h"

#include <Foundation/FileManager.h>
#include <TavroCore/QXDownloadsController.h>
#include <TavroCore/QXPreferences+TavroCore.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>

namespace fs = std::filesystem;

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::size_t heapInUse() {
    auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

URL writeList(std::size_t records) {
    std::string csv = "url,title,path\r\n";
    csv.reserve(records * 80);
    for (std::size_t i = 0; i < records; ++i)
        csv += fmt::format("https://media.example/videos/{}/clip.mp4,\"Clip {}, part \"\"{}\"\"\",/tmp/clips/{}\r\n", i,
                           i, i % 7, i % 100);
    auto path = fmt::format("{}/list-{}.csv", std::getenv("TAVRO_HOME"), records);
    platform::writeFileAtomically(path, dataFromString(csv));
    return URL::fileURL(path);
}

void ListIntoQueuedDownloads(benchmark::State& state) {
    auto records = static_cast<std::size_t>(state.range(0));
    auto list = writeList(records);
    QXPreferencesTavroCore::setAutomaticallyStartsDownloads(false);
    auto controller = QXDownloadsController::shared();
    for (auto _ : state) {
        auto heapBefore = heapInUse();
        auto start = std::chrono::steady_clock::now();
        auto entries = ImportFromFileViewController::Parser{list}.imports();
        double parse = seconds(start);

        start = std::chrono::steady_clock::now();
        std::vector<std::shared_ptr<QXDownloader>> downloaders;
        downloaders.reserve(entries.size());
        for (auto& entry : entries) {
            if (auto d = entry._downloader()) {
                entry._apply(*d);
                downloaders.push_back(std::move(d));
            }
        }
        double make = seconds(start);
        entries.clear();
        entries.shrink_to_fit();

        start = std::chrono::steady_clock::now();
        controller->addDownloaders(downloaders);
        double queue = seconds(start);
        auto queued = controller->numberOfDownloaders();
        auto heapAfter = heapInUse();
        downloaders.clear();

        if (queued != records) {
            state.SkipWithError("not every record was queued");
            return;
        }
        auto n = static_cast<double>(records);
        state.counters["parse_us/record"] = parse / n * 1e6;
        state.counters["make_us/record"] = make / n * 1e6;
        state.counters["queue_us/record"] = queue / n * 1e6;
        state.counters["total_us/record"] = (parse + make + queue) / n * 1e6;
        state.counters["heap_B/download"] = static_cast<double>(heapAfter - heapBefore) / n;

        state.PauseTiming();
        controller->removeDownloaders(controller->downloaders());
        state.ResumeTiming();
    }
}

BENCHMARK(ListIntoQueuedDownloads)->Arg(10'000)->Arg(100'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
