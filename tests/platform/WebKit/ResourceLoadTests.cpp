#include "WebViewTestSupport.h"

#include <Foundation/URLError.h>
#include <WebKit/WebNetworkSession.h>
#include <testing/RecordingLogSink.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <map>

using platform::testing::LoopbackSite;
using Type = WKResourceLoad::Type;

namespace {

constexpr std::size_t videoSize = 64 * 1024 * 1024;

LoopbackSite::Answer file(std::string type, std::string body) {
    LoopbackSite::Answer answer;
    answer.contentType = std::move(type);
    answer.body = std::move(body);
    return answer;
}

TEST(WKWebViewResources, APageIsLoadedAsABrowserWouldAndEachLoadReportedOnce) {
    LoopbackSite site;
    auto page = file("text/html; charset=utf-8", R"(<html><head><title>Clip</title></head><body>
        <video src="/video.mp4" controls><track src="/subs.vtt" kind="subtitles" srclang="en"></video>
        <img src="/one.png"><img src="/two.png" srcset="/two.png 1x, /two@2x.png 2x"><img src="/one.png">
        </body></html>)");
    page.headers = {{"Set-Cookie", "session=abc123; Path=/; HttpOnly"}};
    site.serve("/page", page);
    LoopbackSite::Answer video;
    video.contentType = "video/mp4";
    video.generatedSize = videoSize;
    site.serve("/video.mp4", video);
    site.serve("/one.png", "image/png", "first image");
    site.serve("/two.png", "image/png", "second image");
    site.serve("/subs.vtt", "text/vtt", "WEBVTT\n\n00:00.000 --> 00:01.000\nHello\n");

    auto recorder = std::make_shared<Recorder>();
    auto view = makeWebView(recorder);
    view->setCustomUserAgent("TavroTest/1.0 (loopback)");
    view->load(URLRequest(site.url("/page")));
    ASSERT_TRUE(recorder->waitForEnd(1));
    ASSERT_EQ(recorder->events.back(), "finish");
    EXPECT_EQ(view->title(), "Clip");

    std::map<std::string, Type> expected = {{"/page", Type::mainFrame},
                                            {"/video.mp4", Type::media},
                                            {"/one.png", Type::image},
                                            {"/two.png", Type::image},
                                            {"/subs.vtt", Type::track}};
    ASSERT_EQ(recorder->loads.size(), expected.size());
    for (auto& [path, type] : expected) {
        auto loads = recorder->loadsOf(path);
        ASSERT_EQ(loads.size(), 1u) << path;
        EXPECT_EQ(loads[0].type, type) << path;
        ASSERT_TRUE(loads[0].response) << path;
        EXPECT_FALSE(loads[0].error) << path;
        EXPECT_EQ(site.requests(path).size(), 1u) << path;
        if (path != "/page") {
            EXPECT_EQ(pathOf(*loads[0].documentURL), "/page") << path;
        }
    }
    EXPECT_EQ(recorder->loadsOf("/one.png")[0].body, "first image");
    EXPECT_EQ(recorder->loadsOf("/subs.vtt")[0].response->mimeType(), "text/vtt");
    EXPECT_TRUE(recorder->loadsOf("/page")[0].body->starts_with("<html>"));

    // The video is asked for its metadata only: a range, its first bytes, its whole length.
    auto videoLoad = recorder->loadsOf("/video.mp4")[0];
    EXPECT_FALSE(videoLoad.body);
    EXPECT_EQ(videoLoad.response->statusCode(), 206);
    EXPECT_EQ(videoLoad.response->value("Content-Range"),
              fmt::format("bytes 0-{}/{}", videoSize - 1, videoSize));
    EXPECT_EQ(videoLoad.request.value("Range"), "bytes=0-");
    EXPECT_GE(videoLoad.bytesReceived, WKWebView::mediaFirstBytes);
    platform::testing::runMainLoopUntil([] { return false; }, 0.2);
    EXPECT_LT(site.bytesSent("/video.mp4"), 1024u * 1024u);

    // The agent on every request, the page's cookie on every one after the page's.
    for (auto& request : site.requests()) {
        EXPECT_EQ(request.header("User-Agent"), "TavroTest/1.0 (loopback)") << request.path;
        if (request.path == "/page")
            continue;
        EXPECT_EQ(request.header("Cookie"), "session=abc123") << request.path;
        EXPECT_EQ(request.header("Referer"), site.url("/page").absoluteString()) << request.path;
    }
}

TEST(WKWebViewResources, NothingOfALeftPageIsReportedAfterTheNextStarts) {
    LoopbackSite site;
    site.serve("/a", "text/html", R"(<img src="/slow.png"><img src="/quick.png">)");
    site.serve("/quick.png", "image/png", "quick");
    auto slow = file("image/png", "slow");
    slow.held = true;
    site.serve("/slow.png", slow);
    site.serve("/b", "text/html", R"(<title>B</title><img src="/b.png">)");
    site.serve("/b.png", "image/png", "b");

    auto recorder = std::make_shared<Recorder>();
    auto view = makeWebView(recorder);
    view->load(URLRequest(site.url("/a")));
    ASSERT_TRUE(platform::testing::runMainLoopUntil(
        [&] { return !site.requests("/slow.png").empty() && !recorder->loadsOf("/quick.png").empty(); }));
    EXPECT_TRUE(view->isLoading()); // A waits for its slow image
    recorder->events.clear();
    view->load(URLRequest(site.url("/b")));
    ASSERT_TRUE(recorder->waitForEnd(2));
    site.release("/slow.png");
    platform::testing::runMainLoopUntil([] { return false; }, 0.3);

    EXPECT_EQ(recorder->events, (std::vector<std::string>{"action /b", "fail -999", "start", "response 200",
                                                          "commit", "finish"}));
    EXPECT_TRUE(recorder->loadsOf("/slow.png").empty());
    EXPECT_EQ(recorder->loadsOf("/b.png").size(), 1u);
    EXPECT_EQ(view->title(), "B");
}

TEST(WKWebViewResources, APageNamingMoreThanItsCapsLoadsOnlyThem) {
    LoopbackSite site;
    std::string many;
    for (int i = 0; i < 2500; ++i) {
        many += fmt::format(R"(<img src="/img/{}.png">)", i);
        site.serve(fmt::format("/img/{}.png", i), "image/png", "i");
    }
    site.serve("/many", "text/html", many);
    // Frames nest three deep at most.
    for (int i = 1; i <= 4; ++i)
        site.serve(fmt::format("/frame{}", i), "text/html",
                   fmt::format(R"(<iframe src="/frame{}"></iframe>)", i + 1));
    site.serve("/frames", "text/html", R"(<iframe src="/frame1"></iframe>)");
    // A document beyond its 16 MiB.
    std::string big = R"(<img src="/early.png">)" + std::string(WKWebView::maximumDocumentSize, 'x') +
                      R"(<img src="/late.png">)";
    site.serve("/big", "text/html", big);
    site.serve("/early.png", "image/png", "e");
    site.serve("/late.png", "image/png", "l");

    auto recorder = std::make_shared<Recorder>();
    auto view = makeWebView(recorder);
    view->load(URLRequest(site.url("/many")));
    ASSERT_TRUE(recorder->waitForEnd(1, 60));
    EXPECT_EQ(recorder->events.back(), "finish");
    std::size_t images = 0;
    for (auto& request : site.requests())
        images += request.path.starts_with("/img/");
    EXPECT_EQ(images, WKWebView::maximumNumberOfSubresources);
    EXPECT_EQ(recorder->loads.size(), WKWebView::maximumNumberOfSubresources + 1);

    view->load(URLRequest(site.url("/frames")));
    ASSERT_TRUE(recorder->waitForEnd(2));
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(recorder->loadsOf(fmt::format("/frame{}", i)).at(0).type, Type::frame) << i;
    EXPECT_TRUE(site.requests("/frame4").empty());

    view->load(URLRequest(site.url("/big")));
    ASSERT_TRUE(recorder->waitForEnd(3));
    EXPECT_EQ(site.requests("/early.png").size(), 1u);
    EXPECT_TRUE(site.requests("/late.png").empty());
    auto document = recorder->loadsOf("/big").at(0);
    EXPECT_FALSE(document.body); // not read whole
    EXPECT_LE(document.bytesReceived, WKWebView::maximumDocumentSize + 64 * 1024);
}

TEST(WKWebViewResources, AtMostSixConnectionsAHost) {
    LoopbackSite site;
    std::string page;
    for (int i = 0; i < 24; ++i) {
        page += fmt::format(R"(<img src="/slow/{}.png">)", i);
        auto image = file("image/png", "s");
        image.delay = 0.15;
        site.serve(fmt::format("/slow/{}.png", i), image);
    }
    site.serve("/page", "text/html", page);
    auto recorder = std::make_shared<Recorder>();
    auto view = makeWebView(recorder);
    view->load(URLRequest(site.url("/page")));
    ASSERT_TRUE(recorder->waitForEnd(1));
    EXPECT_EQ(recorder->loads.size(), 25u);
    EXPECT_LE(site.mostConcurrentAnswers(), 6);
    EXPECT_GE(site.mostConcurrentAnswers(), 3);
}

// Each origin has connections of its own, and learns of a page of another origin only
// that origin.
TEST(WKWebViewResources, ConnectionsAndReferrersGoByOrigin) {
    LoopbackSite site, other;
    std::string page;
    for (int i = 0; i < 12; ++i) {
        auto image = file("image/png", "s");
        image.delay = 0.15;
        for (auto* host : {&site, &other}) {
            host->serve(fmt::format("/slow/{}.png", i), image);
            page +=
                fmt::format(R"(<img src="{}">)", host->url(fmt::format("/slow/{}.png", i)).absoluteString());
        }
    }
    site.serve("/page?q=1", "text/html", page);
    auto recorder = std::make_shared<Recorder>();
    auto view = makeWebView(recorder);
    view->load(URLRequest(site.url("/page?q=1#part")));
    ASSERT_TRUE(recorder->waitForEnd(1));
    EXPECT_EQ(recorder->loads.size(), 25u);
    for (auto* host : {&site, &other}) {
        EXPECT_LE(host->mostConcurrentAnswers(), 6);
        EXPECT_GE(host->mostConcurrentAnswers(), 3);
    }
    for (auto& request : site.requests()) {
        if (request.path != "/page?q=1") {
            EXPECT_EQ(request.header("Referer"), site.url("/page?q=1").absoluteString());
        }
    }
    for (auto& request : other.requests())
        EXPECT_EQ(request.header("Referer"), fmt::format("http://127.0.0.1:{}/", site.port()));
}

TEST(WebNetworkSession, AnOriginIsSchemeHostAndPort) {
    std::vector<std::pair<std::string, std::string>> cases = {
        {"http://example.com/a/b?c#d", "http://example.com"},
        {"HTTPS://Example.COM:8443/", "https://example.com:8443"},
        {"http://user:pass@example.com:81?x", "http://example.com:81"},
        {"https://example.com#top", "https://example.com"},
    };
    for (auto& [text, origin] : cases)
        EXPECT_EQ(platform::WebNetworkSession::origin(*URL::fromString(text)), origin) << text;
}

TEST(WKWebViewResources, MediaPagesPlaylistsAndReferencedFiles) {
    LoopbackSite site;
    LoopbackSite::Answer video;
    video.contentType = "video/mp4";
    video.generatedSize = videoSize;
    site.serve("/direct.mp4", video);
    site.serve("/stream", video); // a video under a name that says nothing
    site.serve("/hls/master.m3u8", "application/vnd.apple.mpegurl",
               "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000\nlow/index.m3u8\n"
               "#EXT-X-STREAM-INF:BANDWIDTH=2400000\nhigh/index.m3u8\n");
    site.serve("/hls/low/index.m3u8", "application/vnd.apple.mpegurl",
               "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXTINF:6,\nseg0.ts\n#EXT-X-ENDLIST\n");
    site.serve("/page", "text/html", R"(<video src="/hls/master.m3u8"></video><video src="/stream"></video>
        <div data-clip="/clips/extra.webm"></div>
        <script>var player = {subtitles: "\/subs\/en.srt"};</script>)");
    LoopbackSite::Answer extra = video;
    extra.contentType = "video/webm";
    site.serve("/clips/extra.webm", extra);
    site.serve("/subs/en.srt", "application/x-subrip", "1\n00:00:00,000 --> 00:00:01,000\nHi\n");

    auto recorder = std::make_shared<Recorder>();
    auto view = makeWebView(recorder);
    view->load(URLRequest(site.url("/direct.mp4")));
    ASSERT_TRUE(recorder->waitForEnd(1));
    EXPECT_EQ(recorder->events,
              (std::vector<std::string>{"action /direct.mp4", "start", "response 200", "commit", "finish"}));
    EXPECT_FALSE(recorder->responses.at(0).canShowMIMEType);
    EXPECT_EQ(view->title(), "direct.mp4");
    ASSERT_EQ(recorder->loads.size(), 1u);
    EXPECT_FALSE(recorder->loads[0].body);
    EXPECT_EQ(recorder->loads[0].response->expectedContentLength(), static_cast<std::int64_t>(videoSize));

    recorder->loads.clear();
    view->load(URLRequest(site.url("/page")));
    ASSERT_TRUE(recorder->waitForEnd(2));
    std::map<std::string, Type> expected = {{"/page", Type::mainFrame},
                                            {"/hls/master.m3u8", Type::playlist},
                                            {"/hls/low/index.m3u8", Type::playlist},
                                            {"/stream", Type::media},
                                            {"/clips/extra.webm", Type::media},
                                            {"/subs/en.srt", Type::subtitle}};
    EXPECT_EQ(recorder->loads.size(), expected.size());
    for (auto& [path, type] : expected) {
        auto loads = recorder->loadsOf(path);
        ASSERT_EQ(loads.size(), 1u) << path;
        EXPECT_EQ(loads[0].type, type) << path;
    }
    EXPECT_TRUE(recorder->loadsOf("/hls/low/index.m3u8")[0].body->find("seg0.ts") != std::string::npos);
    EXPECT_TRUE(site.requests("/hls/high/index.m3u8").empty());
    EXPECT_TRUE(site.requests("/hls/low/seg0.ts").empty());
    EXPECT_EQ(recorder->loadsOf("/stream")[0].request.value("Range"), "bytes=0-");
    platform::testing::runMainLoopUntil([] { return false; }, 0.2);
    EXPECT_LT(site.bytesSent("/stream") + site.bytesSent("/direct.mp4") + site.bytesSent("/clips/extra.webm"),
              3u * 1024u * 1024u);
}

TEST(WKWebViewResources, AnAgentWithALineBreakNeverReachesAHeader) {
    auto log = platform::testing::RecordingLogSink::install();
    LoopbackSite site;
    site.serve("/page", "text/html", "<title>P</title>");
    auto recorder = std::make_shared<Recorder>();
    auto view = makeWebView(recorder);
    EXPECT_EQ(view->customUserAgent(), "");
    view->setCustomUserAgent("Good/1.0");
    for (std::string bad :
         {std::string("Bad/1.0\r\nX-Injected: yes"), std::string("Bad/1.0\nX-Injected: yes"),
          std::string("Bad/1.0\rX"), std::string("Bad\0/1.0", 8)}) {
        view->setCustomUserAgent(bad);
        EXPECT_EQ(view->customUserAgent(), "Good/1.0");
    }
    EXPECT_TRUE(log->contains({"user agent", "line break"}));
    view->load(URLRequest(site.url("/page")));
    ASSERT_TRUE(recorder->waitForEnd(1));
    auto request = site.requests("/page").at(0);
    EXPECT_EQ(request.header("User-Agent"), "Good/1.0");
    EXPECT_FALSE(request.header("X-Injected"));

    view->setCustomUserAgent("");
    view->reload();
    ASSERT_TRUE(recorder->waitForEnd(2));
    EXPECT_EQ(site.requests("/page").at(1).header("User-Agent"), WKWebView::defaultUserAgent());
}

} // namespace
