/*
 * Checks the search side of the engine in two steps: first the results-page parser on literal
 * HTML, then the web search engine against real HTTP servers on loopback. The parser tests flatten
 * each link to one line of text, so a whole page compares as a list of strings. The engine tests
 * call search(), which returns its results directly, while preview images follow later through
 * notifications that need the main loop to run. Servers answer on their own threads, so what they
 * share with a test is guarded by a mutex or read after the thread is joined.
 */
#include "EngineTestSupport.h"

#include <Foundation/NotificationCenter.h>
#include <QXCore/QXPreferences.h>
#include <TavroCore/QXEngineNotifications.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <TavroCore/QXSearchResult.h>
#include <TavroCore/QXSearchResultsPage.h>
#include <TavroCore/QXWebSearchEngine.h>
#include <testing/MainLoopWait.h>
#include <testing/RecordingLogSink.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>

using platform::testing::RecordingLogSink;
using platform::testing::runMainLoopUntil;

namespace {

std::string describe(const QXSearchResultsPage::Link& link) {
    return fmt::format("{} | {} | {} | {}", link.url.absoluteString(), link.title.value_or("-"),
                       link.previewImageURL ? link.previewImageURL->absoluteString() : "-",
                       link.duration ? fmt::format("{}", *link.duration) : "-");
}

std::vector<std::string> parse(std::string_view html) {
    std::vector<std::string> lines;
    for (auto& link :
         QXSearchResultsPage::parse(html, std::nullopt, *URL::fromString("https://site.test/find?q=x")).links)
        lines.push_back(describe(link));
    return lines;
}

TEST(SearchResultsPage, LinksComeInPageOrderWithTitlesImagesAndDurations) {
    struct Case {
        const char* name;
        std::string html;
        std::vector<std::string> expected;
    };
    // "3:25" is 3 × 60 + 25 = 205 seconds, and PT1H2M3S is 3600 + 120 + 3 = 3723; there the
    // datetime attribute counts, not the element's text "x". Text inside <time> stays out of the
    // title, and runs of white space shrink to one space. The scripts case needs the html
    // delimiter on its raw string, because go()" contains the two characters that would end a
    // plain one.
    std::vector<Case> cases = {
        {"text, image and time inside the link",
         R"(<ul><li><a href="/v/1"><img src="t1.jpg"> <b>First</b>  one <time>3:25</time></a></li>
            <li><a href="https://cdn.test/f.mp4" data-duration="61.5">File</a></li></ul>)",
         {"https://site.test/v/1 | First one | https://site.test/t1.jpg | 205",
          "https://cdn.test/f.mp4 | File | - | 61.5"}},
        {"a thumbnail link and a title link to one place merge",
         R"(<a href="/v/2"><img data-src="/t2.jpg"></a><p><a href="/v/2">Second <time datetime="PT1H2M3S">x</time></a>)",
         {"https://site.test/v/2 | Second | https://site.test/t2.jpg | 3723"}},
        {"title from the image's alt text, then from the link's title",
         R"(<a href="/a"><img src="/a.jpg" alt="Alt title"></a><a href="/b" title="Link title"></a>)",
         {"https://site.test/a | Alt title | https://site.test/a.jpg | -",
          "https://site.test/b | Link title | - | -"}},
        {"entities decode, scripts and other schemes are left out",
         R"html(<script>var a = '<a href="/no">';</script><a href="javascript:go()">x</a><a href="mailto:a@b">m</a>
            <a href="/c">Tom &amp; Jerry &lt;3</a>)html",
         {"https://site.test/c | Tom & Jerry <3 | - | -"}},
        {"base href decides relative links",
         R"(<base href="https://other.test/dir/"><a href="v">V</a>)",
         {"https://other.test/dir/v | V | - | -"}},
        {"a stray < stays text", R"(<a href="/d">1 < 2</a>)", {"https://site.test/d | 1 < 2 | - | -"}},
    };
    for (auto& c : cases)
        EXPECT_EQ(parse(c.html), c.expected) << c.name;
}

// An empty optional means the text is refused. A bare number may pass 59, so "95" is 95 seconds,
// but in "4:75" the seconds part may not. "1:2:3:4" has too many parts, "PT" names no amount, and
// "P1H" lacks the T that must come before hours. White space around the text is ignored.
TEST(SearchResultsPage, DurationsOfTheUsualForms) {
    std::vector<std::pair<const char*, std::optional<double>>> cases = {
        {"95", 95},      {"4:05", 245}, {"1:02:03", 3723}, {"PT1H2M3S", 3723}, {"P0DT95S", 95},
        {"PT2.5S", 2.5}, {"4:75", {}},  {"1:2:3:4", {}},   {"PT", {}},         {"P1H", {}},
        {"abc", {}},     {"-3", {}},    {"", {}},          {" 3:00 ", 180},
    };
    for (auto& [text, seconds] : cases)
        EXPECT_EQ(QXSearchResultsPage::duration(text), seconds) << text;
}

TEST(SearchResultsPage, DeeplyNestedAndHugePagesStayBounded) {
    // 200,000 levels that are never closed would exhaust the stack of a parser that recursed once
    // per level. Every link goes to /n, so they merge and one remains.
    std::string deep;
    for (int i = 0; i < 200'000; ++i)
        deep += "<div><a href=\"/n\"><span>";
    EXPECT_EQ(parse(deep).size(), 1u);
    // Each link needs its own address here, since equal ones would merge and never reach the
    // limit. The ten beyond the maximum are dropped.
    std::string many;
    for (std::size_t i = 0; i < QXSearchResultsPage::maximumNumberOfLinks + 10; ++i)
        many += fmt::format("<a href=\"/v/{}\">{}</a>", i, i);
    EXPECT_EQ(parse(many).size(), QXSearchResultsPage::maximumNumberOfLinks);
}

// A site whose /search answers with `page`; every other path is what `files` holds.
// "/slow" waits until the site closes; "/plain" is text, not HTML.
class SearchSite {
public:
    // Handlers are registered before the server listens. httplib tries them in the order they were
    // added, so the one for /thumb/late.jpg must stay ahead of the /thumb/.* pattern, which would
    // otherwise answer for it at once.
    SearchSite() {
        _server.Get("/search", [this](const httplib::Request& request, httplib::Response& response) {
            {
                // The lock covers the list of targets but not `page`, so a test sets `page` before
                // its first request.
                std::lock_guard lock(_mutex);
                _targets.push_back(request.target);
            }
            response.set_content(page, "text/html; charset=utf-8");
        });
        _server.Get("/slow", [this](const httplib::Request&, httplib::Response& response) {
            std::unique_lock lock(_mutex);
            // The wait gives up the mutex while it sleeps, so the destructor can set the flag.
            // Because the flag is tested first, a close that came before the wait isn't missed.
            _closing.wait(lock, [this] { return _closed; });
            response.set_content("<a href=\"/x.mp4\">late</a>", "text/html");
        });
        _server.Get("/plain", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<a href=\"/x.mp4\">x</a>", "text/plain");
        });
        _server.Get("/thumb/late.jpg", [this](const httplib::Request&, httplib::Response& response) {
            std::unique_lock lock(_mutex);
            // Closing the site also ends this wait, so a test that stops early at a failed ASSERT
            // doesn't leave the handler blocked.
            _closing.wait(lock, [this] { return _imageReleased || _closed; });
            response.set_content(jpegBytes(), "image/jpeg");
        });
        _server.Get(R"(/thumb/.*)", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(jpegBytes(), "image/jpeg");
        });
        // The system picks a free port. Binding happens here rather than on the server thread, so
        // url() has the right port as soon as the constructor returns.
        _port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
    }
    // The order matters: blocked handlers are woken before the server stops, because the listening
    // thread finishes its workers before it returns. With a handler still waiting on _closing,
    // join() would never end.
    ~SearchSite() {
        {
            std::lock_guard lock(_mutex);
            _closed = true;
        }
        _closing.notify_all();
        _server.stop();
        _thread.join();
    }
    std::string url(const std::string& path) const {
        return fmt::format("http://127.0.0.1:{}{}", _port, path);
    }
    // Returns a copy made under the lock, since a server thread may append at any moment.
    std::vector<std::string> targets() const {
        std::lock_guard lock(_mutex);
        return _targets;
    }
    void releaseImage() {
        {
            std::lock_guard lock(_mutex);
            _imageReleased = true;
        }
        _closing.notify_all();
    }

    std::string page;

private:
    httplib::Server _server;
    int _port = 0;
    std::thread _thread;
    mutable std::mutex _mutex;
    std::condition_variable _closing;
    bool _closed = false;
    bool _imageReleased = false;
    std::vector<std::string> _targets;
};

// The %@ in the path marks where the encoded query goes.
std::shared_ptr<QXWebSearchEngine> engine(const SearchSite& site, const std::string& path = "/search?q=%@") {
    return std::make_shared<QXWebSearchEngine>("loopback", "Loopback", site.url(path));
}

// Five links lead to three results: the site's own /search link and the link to another host are
// left out. The two /watch pages go to the page downloader and the .mp4 to the direct one.
TEST(WebSearchEngine, SearchesTheSiteWithTheEncodedQueryAndTakesWhatDownloadersAccept) {
    SearchSite site;
    site.page =
        "<html><body><h1>Results</h1>"
        "<div><a href=\"/watch/1\"><img src=\"/thumb/1.jpg\"><span>Page one</span><time>1:05</time></a></div>"
        "<div><a href=\"/files/clip.mp4\">Clip file</a></div>"
        "<div><a href=\"/watch/2\"><img src=\"/thumb/late.jpg\"> Page two</a></div>"
        "<a href=\"/search?q=next\">Next page</a>"
        "<a href=\"https://elsewhere.test/watch/3\"><img src=\"/thumb/3.jpg\">Elsewhere</a>"
        "</body></html>";
    auto web = engine(site);
    std::vector<std::shared_ptr<QXSearchResult>> announced;
    auto token = NotificationCenter::defaultCenter().addObserver(
        QXSearchResultDidLoadPreviewImage, nullptr, nullptr, [&](const NSNotification& n) {
            announced.push_back(std::static_pointer_cast<QXSearchResult>(n.object));
        });

    auto results = web->search("a&b c");
    // The ampersand must become %26, or "b c" would start a second parameter instead of staying
    // inside q.
    EXPECT_EQ(site.targets(), std::vector<std::string>{"/search?q=a%26b%20c"});
    std::vector<std::string> lines;
    for (auto& r : results)
        lines.push_back(fmt::format("{} | {} | {} | {}", r->title, r->url->absoluteString(),
                                    r->downloaderClass->name, r->duration));
    // "1:05" gives 65. A result without a known duration holds 0, where the parser leaves the
    // value unset.
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  fmt::format("Page one | {} | HTML5MediaDownloader | 65", site.url("/watch/1")),
                  fmt::format("Clip file | {} | HTTPDirectDownloader | 0", site.url("/files/clip.mp4")),
                  fmt::format("Page two | {} | HTML5MediaDownloader | 0", site.url("/watch/2")),
              }));
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0]->searchEngine, web);

    // The first image comes; the late one only once the site lets it go.
    ASSERT_TRUE(runMainLoopUntil([&] { return announced.size() == 1; }));
    // This compares pointers: the announced object is the very result that search() returned, not
    // an equal copy.
    EXPECT_EQ(announced[0], results[0]);
    EXPECT_TRUE(results[0]->previewImage());
    EXPECT_FALSE(results[2]->previewImage());
    site.releaseImage();
    ASSERT_TRUE(runMainLoopUntil([&] { return announced.size() == 2; }));
    EXPECT_EQ(announced[1], results[2]);
    EXPECT_TRUE(results[2]->previewImage());
    // The clip's link had no image, so nothing is loaded for it.
    EXPECT_FALSE(results[1]->previewImage());
}

TEST(WebSearchEngine, APageThatFailsIsSlowOversizedOrNotHTMLGivesNothingAndOneLogLine) {
    SearchSite site;
    // The page is 5,022 bytes long and holds a link to a media file, so in the oversized case it
    // is the limit of 1,000 bytes, not a lack of links, that leaves the result empty. The other
    // cases allow 4 << 20 = 4,194,304 bytes.
    site.page = "<a href=\"/a.mp4\">A</a>" + std::string(5000, ' ');
    struct Case {
        const char* name;
        std::string path;
        std::size_t maximumPageSize;
        const char* logged;
    };
    std::vector<Case> cases = {
        {"missing", "/missing?q=%@", 4 << 20, "HTTP 404"},
        {"slow", "/slow?q=%@", 4 << 20, "took too long"},
        {"oversized", "/search?q=%@", 1000, "too large"},
        {"not HTML", "/plain?q=%@", 4 << 20, "not HTML"},
    };
    for (auto& c : cases) {
        // A new sink for each case keeps the count of one below from including lines of the case
        // before.
        auto log = RecordingLogSink::install();
        auto web = engine(site, c.path);
        // Ends the slow case after half a second; its handler would otherwise hold the answer
        // until the site closes.
        web->timeout = 0.5;
        web->maximumPageSize = c.maximumPageSize;
        EXPECT_TRUE(web->search("x").empty()) << c.name;
        auto messages = log->messages();
        EXPECT_EQ(
            std::count_if(messages.begin(), messages.end(),
                          [](const std::string& m) { return m.find("Loopback found nothing") != m.npos; }),
            1)
            << c.name;
        EXPECT_TRUE(log->contains({"Loopback found nothing", c.logged})) << c.name;
    }
}

// Of the five entries two are kept. The others lack the %@ placeholder, use a scheme other than
// http or https, or have no identifier, and one bad entry doesn't spoil the rest of the list.
TEST(WebSearchEngine, TheListFileNamesTheEnginesAndTheSettingsKeepWhichAreOn) {
    auto path = (std::filesystem::path(std::getenv("TAVRO_HOME")) / "engines.json").string();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before it is read below.
    std::ofstream(path) << R"([{"identifier": "one", "name": "One", "searchURL": "https://one.test/s?q=%@"},
        {"identifier": "bad", "name": "No placeholder", "searchURL": "https://bad.test/s"},
        {"identifier": "ftp", "name": "Other scheme", "searchURL": "ftp://bad.test/%@"},
        {"name": "No identifier", "searchURL": "https://bad.test/%@"},
        {"identifier": "two", "name": "Two", "searchURL": "http://two.test/find/%@/all"}])";
    auto engines = QXWebSearchEngine::enginesListedIn(path);
    ASSERT_EQ(engines.size(), 2u);
    EXPECT_EQ(engines[0]->name(), "One");
    EXPECT_EQ(engines[1]->searchURL("x y")->absoluteString(), "http://two.test/find/x%20y/all");
    EXPECT_TRUE(QXWebSearchEngine::enginesListedIn(path + ".missing").empty());
    // This build ships none.
    EXPECT_TRUE(QXSearchEngine::availableSearchEngines().empty());

    EXPECT_TRUE(engines[0]->isEnabled());
    engines[0]->setIsEnabled(false);
    // Reads the list anew, so the new object can know of the change only through the stored
    // setting. The second engine stays on, as the setting is kept for each engine.
    EXPECT_FALSE(QXWebSearchEngine::enginesListedIn(path)[0]->isEnabled());
    EXPECT_TRUE(engines[1]->isEnabled());
}

TEST(WebSearchEngine, GoesThroughTheEnginesProxyWithItsCredentials) {
    // A proxy on loopback that answers every request itself.
    httplib::Server proxy;
    std::mutex mutex;
    std::vector<std::string> seen;
    // A proxy is sent the full address as the request target, so one pattern catches every
    // request, and the host videos.test never has to exist.
    proxy.Get(R"(.*)", [&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex);
        seen.push_back(request.target + " " + request.get_header_value("Proxy-Authorization") + " " +
                       request.get_header_value("User-Agent"));
        response.set_content("<a href=\"/f.mp4\">Through the proxy</a>", "text/html");
    });
    int port = proxy.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { proxy.listen_after_bind(); });
    QXDownloadCenter::ProxyConfiguration configuration;
    configuration.host = "127.0.0.1";
    configuration.port = port;
    configuration.credentials = QXDownloadCenter::ProxyConfiguration::Credentials{"user", "secret"};
    QXPreferencesTavroCore::setProxy(configuration);

    auto web = std::make_shared<QXWebSearchEngine>("proxied", "Proxied", "http://videos.test/search?q=%@");
    auto results = web->search("cats");
    // Once the thread is joined nothing else can touch `seen`, so it is read below without the
    // lock.
    proxy.stop();
    thread.join();
    ASSERT_EQ(results.size(), 1u);
    // The relative link resolves against the address searched, not against the proxy that
    // delivered the page.
    EXPECT_EQ(results[0]->url->absoluteString(), "http://videos.test/f.mp4");
    // "user:secret" in Base64.
    EXPECT_EQ(seen,
              std::vector<std::string>{"http://videos.test/search?q=cats Basic dXNlcjpzZWNyZXQ= Tavro/1.0"});
}

} // namespace
