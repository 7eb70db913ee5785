// A web view loading a page of 1,000 images and 100 videos from a loopback server to its
// finish, against `curl --parallel --parallel-max 6` fetching the same URLs (the videos'
// first 64 KiB, as `-r 0-65535`), in one run. The ratio is the web view's time over
// curl's (at most 1.25 is the target); the peak is the process's resident memory during
// the web view's loads. Loopback speed varies with what else the machine does, so curl and
// the web view take turns and the medians count. TAVRO_BENCH_ROUNDS changes the number of
// turns (5).
#include "BenchmarkSupport.h"

#include <Foundation/RunLoop.h>
#include <WebKit/WKWebView.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int numberOfImages = 1000;
constexpr int numberOfVideos = 100;
constexpr std::size_t imageSize = 4 * 1024;
constexpr std::size_t videoSize = 64 * 1024 * 1024;

std::string pageMarkup() {
    std::string html = "<!DOCTYPE html><html><head><title>Gallery</title></head><body>\n";
    for (int i = 0; i < numberOfImages; ++i)
        html += fmt::format("<img src=\"/images/{}.png\" alt=\"\">\n", i);
    for (int i = 0; i < numberOfVideos; ++i)
        html += fmt::format("<video src=\"/videos/{}.mp4\" preload=\"metadata\"></video>\n", i);
    return html + "</body></html>\n";
}

// The site; videos are generated and answer ranges.
std::unique_ptr<bench::ServerProcess> startSite() {
    return std::make_unique<bench::ServerProcess>([](httplib::Server& server) {
        auto block = std::make_shared<std::string>(256 * 1024, '\0');
        for (std::size_t i = 0; i < block->size(); ++i)
            (*block)[i] = static_cast<char>((i * 2654435761u) >> 13);
        auto page = std::make_shared<std::string>(pageMarkup());
        auto image = std::make_shared<std::string>(imageSize, 'i');
        // Connections are kept, and answers not held back for acknowledgements, as a
        // real site does.
        server.set_keep_alive_max_count(1 << 20);
        server.set_tcp_nodelay(true);
        // Sent as stored, whatever encodings a client accepts: the test server would
        // compress it anew for each request that offers them, which no real site does.
        server.Get("/page.html", [page](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(page->size(), "text/html",
                                          [page](size_t offset, size_t length, httplib::DataSink& sink) {
                                              return sink.write(page->data() + offset, length);
                                          });
        });
        server.Get(R"(/images/\d+\.png)", [image](const httplib::Request&, httplib::Response& response) {
            response.set_content(*image, "image/png");
        });
        server.Get(R"(/videos/\d+\.mp4)", [block](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(
                videoSize, "video/mp4", [block](size_t offset, size_t length, httplib::DataSink& sink) {
                    size_t at = offset % block->size();
                    return sink.write(block->data() + at, std::min(length, block->size() - at));
                });
        });
    });
}

// Seconds curl took for every URL of the page, or a negative number when it failed.
double curlRun(const bench::ServerProcess& server, const std::string& configPath) {
    {
        std::ofstream config(configPath);
        config << "silent\nfail\nparallel\nparallel-max = 6\n";
        config << fmt::format("url = \"{}\"\noutput = \"/dev/null\"\n", server.url("/page.html"));
        for (int i = 0; i < numberOfImages; ++i)
            config << fmt::format("url = \"{}\"\noutput = \"/dev/null\"\n",
                                  server.url(fmt::format("/images/{}.png", i)));
        config << "next\nrange = 0-65535\n";
        for (int i = 0; i < numberOfVideos; ++i)
            config << fmt::format("url = \"{}\"\noutput = \"/dev/null\"\n",
                                  server.url(fmt::format("/videos/{}.mp4", i)));
    }
    auto start = std::chrono::steady_clock::now();
    int status = bench::runProgram({"curl", "--silent", "--no-progress-meter", "-K", configPath});
    double seconds = bench::secondsSince(start);
    return status == 0 ? seconds : -1;
}

class Counter final : public WKNavigationDelegate, public WKResourceLoadDelegate {
public:
    bool ended = false, failed = false;
    int loads = 0, failedLoads = 0;
    void webViewDidFinish(WKWebView&, const std::shared_ptr<WKNavigation>&) override { ended = true; }
    void webViewDidFail(WKWebView&, const std::shared_ptr<WKNavigation>&, const NSError&) override {
        ended = failed = true;
    }
    void webViewDidFailProvisionalNavigation(WKWebView&, const std::shared_ptr<WKNavigation>&,
                                             const NSError&) override {
        ended = failed = true;
    }
    void webViewDidCompleteResourceLoad(WKWebView&, const WKResourceLoad& load) override {
        ++loads;
        if (load.error || !load.response || load.response->statusCode() >= 400)
            ++failedLoads;
    }
};

struct WebViewRun {
    double seconds = -1;
    std::int64_t peakMemory = 0;
};

// One load of the page in a fresh web view: its time, negative when a load failed or
// went unreported.
WebViewRun webViewRun(const bench::ServerProcess& server) {
    bench::resetPeakMemory();
    auto counter = std::make_shared<Counter>();
    auto view = std::make_shared<WKWebView>(NSRect{}, std::make_shared<WKWebViewConfiguration>());
    view->setNavigationDelegate(counter);
    view->setResourceLoadDelegate(counter);
    auto start = std::chrono::steady_clock::now();
    view->load(URLRequest(*URL::fromString(server.url("/page.html"))));
    while (!counter->ended) {
        NSRunLoop::main().runPending();
        if (!counter->ended)
            NSRunLoop::main().waitForPerform(0.01);
    }
    WebViewRun run;
    double seconds = bench::secondsSince(start);
    run.peakMemory = bench::processStatusBytes("VmHWM:");
    if (!counter->failed && counter->failedLoads == 0 &&
        counter->loads == 1 + numberOfImages + numberOfVideos)
        run.seconds = seconds;
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void PageOfImagesAndVideosAgainstCurl(benchmark::State& state) {
    int rounds = 5;
    if (const char* text = std::getenv("TAVRO_BENCH_ROUNDS"))
        rounds = std::max(1, std::atoi(text));
    auto site = startSite();
    std::string config = std::string(std::getenv("TAVRO_HOME")) + "/curl.config";
    for (auto _ : state) {
        std::vector<double> curlTimes, webViewTimes;
        std::int64_t peak = 0;
        for (int round = 0; round < rounds; ++round) {
            double curl = curlRun(*site, config);
            auto webView = webViewRun(*site);
            if (curl < 0 || webView.seconds < 0) {
                state.SkipWithError(curl < 0 ? "curl failed" : "a load of the web view failed");
                return;
            }
            curlTimes.push_back(curl);
            webViewTimes.push_back(webView.seconds);
            peak = std::max(peak, webView.peakMemory);
        }
        double curl = median(curlTimes), webView = median(webViewTimes);
        state.counters["curl_s"] = curl;
        state.counters["web_view_s"] = webView;
        state.counters["web_view_over_curl"] = webView / curl;
        state.counters["peak_memory_MiB"] = static_cast<double>(peak) / (1024 * 1024);
    }
}

BENCHMARK(PageOfImagesAndVideosAgainstCurl)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
