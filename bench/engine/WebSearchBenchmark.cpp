// The web search engine on a loopback site whose results page holds N results at about
// 2 KiB each: 2,000 results make a 4 MiB page. Time per result at two page sizes shows
// whether the work grows in proportion to the page.
#include <TavroCore/QXSearchResult.h>
#include <TavroCore/QXSearchResultsPage.h>
#include <TavroCore/QXWebSearchEngine.h>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <fmt/format.h>
#include <thread>

namespace {

constexpr std::size_t bytesPerResult = 2090;

// Builds every item to exactly bytesPerResult bytes, so that the page grows in step with `count`:
// 2000 items take 4180000 bytes plus the short frame around them.
std::string resultsPage(std::size_t count) {
    std::string page = "<!doctype html><html><head><title>Results</title></head><body><ol>";
    for (std::size_t i = 0; i < count; ++i) {
        // The number serves as a length in seconds too: item 125 shows 2:05. It also makes each
        // link distinct.
        auto item = fmt::format("<li class=\"result\"><div class=\"card\"><a href=\"/files/clip-{}.mp4\">"
                                "<span class=\"title\">Clip number {}</span> <time>{}:{:02}</time></a>"
                                "<p class=\"description\">",
                                i, i, i / 60, i % 60);
        while (item.size() + 20 < bytesPerResult)
            item += "Some words about it. ";
        // The closing tags added next are 15 bytes long, so 2075 bytes here end as 2090.
        item.resize(bytesPerResult - 15);
        item += "</p></div></li>";
        page += item;
    }
    page += "</ol></body></html>";
    return page;
}

// Serves one page, built once in the constructor, from a thread of its own. The handler reads it
// through `this`, so the object must not move while the server runs.
class Site {
public:
    explicit Site(std::size_t count) : _page(resultsPage(count)) {
        _server.Get("/search", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(_page, "text/html; charset=utf-8");
        });
        _port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
        // Returns only once the server accepts requests, so the first search does not race its
        // start and the destructor's stop() takes effect.
        while (!_server.is_running())
            std::this_thread::yield();
    }
    ~Site() {
        _server.stop();
        _thread.join();
    }
    // fmt treats only braces as special, so "%@" stays in the text as the place for the search
    // words.
    std::string searchTemplate() const { return fmt::format("http://127.0.0.1:{}/search?q=%@", _port); }
    std::size_t pageSize() const { return _page.size(); }

private:
    std::string _page;
    httplib::Server _server;
    int _port = 0;
    std::thread _thread;
};

void WebSearchResultsPage(benchmark::State& state) {
    auto count = static_cast<std::size_t>(state.range(0));
    Site site(count);
    auto engine = std::make_shared<QXWebSearchEngine>("bench", "Bench", site.searchTemplate());
    std::size_t found = 0;
    for (auto _ : state) {
        found = engine->search("clips").size();
        benchmark::DoNotOptimize(found);
    }
    // A search that misses results would look faster than it is, so a wrong count is reported as
    // an error and no counters are set. Only the last search is compared.
    if (found != count) {
        state.SkipWithError(fmt::format("{} results of {}", found, count).c_str());
        return;
    }
    state.counters["page_MiB"] = static_cast<double>(site.pageSize()) / (1 << 20);
    // The inverted rate is elapsed seconds divided by results handled: 10 searches of 1000 results
    // in 2 s give 200 microseconds per result.
    state.counters["per_result"] =
        benchmark::Counter(static_cast<double>(count) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The reading of the page alone, without the request.
void SearchResultsPageParse(benchmark::State& state) {
    auto count = static_cast<std::size_t>(state.range(0));
    auto page = resultsPage(count);
    // The links in the page are relative, such as /files/clip-7.mp4, so the parser is given an
    // address for the page; nothing is requested from it.
    auto pageURL = *URL::fromString("http://127.0.0.1/search?q=clips");
    for (auto _ : state)
        benchmark::DoNotOptimize(QXSearchResultsPage::parse(page, std::nullopt, pageURL).links.size());
    state.counters["per_result"] =
        benchmark::Counter(static_cast<double>(count) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Work in proportion to the page gives about the same per_result at both sizes; work that grows
// with its square would double it at 2000.
BENCHMARK(SearchResultsPageParse)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WebSearchResultsPage)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
