// The engine's direct download of a large file over loopback against `curl -o` of the
// same file from the same server, in one run. The ratio is curl's time over the engine's
// (1.0: as fast as curl); the target is at least 0.9. TAVRO_BENCH_BYTES sets the size
// (1 GiB by default).
#include <Foundation/RunLoop.h>
#include <TavroCore/QXDownloadsController.h>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::size_t benchBytes() {
    if (const char* v = std::getenv("TAVRO_BENCH_BYTES"))
        return static_cast<std::size_t>(std::strtoull(v, nullptr, 10));
    return std::size_t{1} << 30;
}

// Serves `size` bytes of a repeating block, with ranges.
class Server {
public:
    // The handler and the thread both capture `this`, so the object must stay where it was built;
    // the port is bound before the thread starts.
    explicit Server(std::size_t size) : _size(size), _block(1 << 20, '\0') {
        for (std::size_t i = 0; i < _block.size(); ++i)
            _block[i] = static_cast<char>((i * 2654435761u) >> 13);
        _server.Get(R"(/.*)", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(_size, "application/octet-stream",
                                          [this](size_t offset, size_t length, httplib::DataSink& sink) {
                                              // Each call sends at most the rest of the block, and
                                              // httplib calls again with the offset moved on. At
                                              // offset 1572864 the 1 MiB block is entered at
                                              // 524288, so at most 524288 bytes go out.
                                              size_t at = offset % _block.size();
                                              size_t n = std::min(length, _block.size() - at);
                                              return sink.write(_block.data() + at, n);
                                          });
        });
        _port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
        // Waits for the accept loop, because stop() has an effect only on a running server and the
        // join in the destructor depends on it.
        while (!_server.is_running())
            std::this_thread::yield();
    }
    // stop() makes listen_after_bind() return, which lets the join finish before the members that
    // the thread uses are destroyed.
    ~Server() {
        _server.stop();
        _thread.join();
    }
    std::string url(const std::string& name) const { return fmt::format("http://127.0.0.1:{}/{}", _port, name); }

private:
    std::size_t _size;
    std::string _block;
    httplib::Server _server;
    int _port = 0;
    std::thread _thread;
};

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void DirectDownloadAgainstCurl(benchmark::State& state) {
    std::size_t size = benchBytes();
    Server server(size);
    // The variable must be set, since a string cannot be built from null; the main function of the
    // benchmarks sees to that before any of them runs.
    std::string home = std::getenv("TAVRO_HOME");
    for (auto _ : state) {
        std::string curlFile = home + "/curl.out";
        auto start = std::chrono::steady_clock::now();
        int rc = std::system(fmt::format("curl -s -o '{}' '{}'", curlFile, server.url("curl.mp4")).c_str());
        double curlSeconds = seconds(start);
        // The exit status is tested first because file_size throws when curl has left no file.
        if (rc != 0 || fs::file_size(curlFile) != size) {
            state.SkipWithError("curl failed");
            return;
        }
        fs::remove(curlFile);

        auto controller = QXDownloadsController::shared();
        start = std::chrono::steady_clock::now();
        controller->processLinks({*URL::fromString(server.url("engine.mp4"))}, std::nullopt,
                                 QXDownloader::PostProcessingOption::followPreference);
        // Nothing else turns the main run loop while the benchmark holds this thread, so it is
        // turned here until the download has finished. The queue must hold no other download, as
        // the test asks for a list of exactly one.
        for (;;) {
            NSRunLoop::main().runPending();
            auto list = controller->downloaders();
            if (list.size() == 1 && list[0]->state() == QXDownloader::State::finished)
                break;
            NSRunLoop::main().waitForPerform(0.01);
        }
        double engineSeconds = seconds(start);
        auto d = controller->downloaders()[0];
        // A finished state alone does not prove success: the error, the presence of a file and its
        // full size are checked before the time counts.
        if (d->error() || !d->fileURL() || fs::file_size(d->fileURL()->path()) != size) {
            state.SkipWithError(d->error() ? d->error()->localizedDescription.c_str() : "wrong size");
            return;
        }
        fs::remove(d->fileURL()->path());
        // Leaves the queue without this download, as the test for a single entry needs on another
        // pass.
        controller->removeDownloaders({d});

        state.counters["curl_MiB/s"] = static_cast<double>(size) / curlSeconds / (1 << 20);
        state.counters["engine_MiB/s"] = static_cast<double>(size) / engineSeconds / (1 << 20);
        // Curl at 1.8 s against the engine at 2.0 s gives 0.9.
        state.counters["ratio"] = curlSeconds / engineSeconds;
    }
}

// Wall time is used because the work happens in the curl process and on the server's thread, which
// this thread's processor time would leave out.
BENCHMARK(DirectDownloadAgainstCurl)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
