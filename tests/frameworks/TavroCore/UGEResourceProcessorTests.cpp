/*
 * Loads pages from a loopback site into the web view provider and checks what the resource
 * processor makes of the responses. The fixture joins the parts: the provider feeds the processor,
 * and Window, the delegate of both, records what it is told as lines of text. Tests compare those
 * lines with the processor's own lists and with the requests the site received. Items are reported
 * on the main thread, so every wait has to run the main loop. The later tests turn to pop-up
 * windows, the choice of downloader class and the visit history, and use the shared UGECore.
 */
#include "EngineTestSupport.h"

#include <Foundation/DispatchQueue.h>
#include <Foundation/MainThread.h>
#include <TavroCore/HLSDownloader.h>
#include <TavroCore/HTTPDirectDownloader.h>
#include <TavroCore/QXDownloadsController.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <TavroCore/QXUserGuidedExtractionInterface.h>
#include <TavroCore/UGECore.h>
#include <TavroCore/UGEResourceProcessor.h>
#include <TavroCore/WKWebViewProvider.h>
#include <WebKit/WKWebView.h>
#include <testing/LoopbackSite.h>
#include <testing/MainLoopWait.h>
#include <testing/TestSiteClasses.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

using platform::testing::LoopbackSite;
using platform::testing::RefusingPort;
using platform::testing::runMainLoopUntil;
using Processor = UGEResourceProcessor;

namespace {

// 64 MiB, far more than the 1 MiB that the first test lets the site send, so reading the whole
// video just to classify it would show.
constexpr std::size_t videoSize = 64 * 1024 * 1024;
const char* const agent = "ExtractionAgent/2.0 (Test)";
const char* const webVTT = "WEBVTT\n\n00:00.000 --> 00:01.000\nHello\n";

// What the window would be told, one line an event ("commit /a.html", "finish", "add
// direct /v.mp4", "collapse /v1.m3u8", "remove 4"), and the extensions' hand-overs.
class Window final : public WebViewProviderDelegate,
                     public UGEResourceProcessorDelegate,
                     public QXUserGuidedExtractionInterface,
                     public std::enable_shared_from_this<Window> {
public:
    // Events of all kinds share one list, so tests can check their order as well as their
    // presence. It has no lock, which is why the callbacks that append to it belong on the main
    // thread.
    std::vector<std::string> events;
    std::vector<std::shared_ptr<Processor::ExtractedItem>> added;
    std::vector<std::shared_ptr<QXDownloader>> handedOver;
    // Atomic because it is set on a thread other than the main one and read by the test.
    std::atomic<bool> calledOffMain = false;
    bool runsExtensions = false;
    // Counts every load since the window was made and is never reset, so a later load has to wait
    // for a higher number.
    int finishes = 0;

    void webViewDidCommitMainFrameLoad(const std::optional<URL>& url, const std::optional<URL>&) override {
        events.push_back("commit " + (url ? url->path() : std::string("none")));
    }
    void webViewDidFinishMainFrameLoad() override {
        ++finishes;
        events.push_back("finish");
    }
    void updateLoadProgress(double progress) override { lastProgress = progress; }
    double lastProgress = 0;

    void resourceProcessorDidAddItem(Processor&,
                                     const std::shared_ptr<Processor::ExtractedItem>& item) override {
        // `added` and `events` are unguarded and the test reads them on the main thread, so a call
        // from elsewhere must fail here rather than race.
        platform::assertMainThread();
        added.push_back(item);
        events.push_back("add " + kind(*item) + " " + item->url().path());
    }
    void resourceProcessorDidCollapseItem(Processor&,
                                          const std::shared_ptr<Processor::DownloaderItem>& item) override {
        events.push_back("collapse " + item->url().path());
    }
    void resourceProcessorDidRemoveItems(
        Processor&, const std::vector<std::shared_ptr<Processor::ExtractedItem>>& items) override {
        events.push_back(fmt::format("remove {}", items.size()));
    }
    // May run off the main thread, so it keeps away from the event list. runsExtensions is a plain
    // bool and has to be set before the load starts. shared_from_this() needs the window to be
    // owned by a shared_ptr, as the fixture's is.
    void resourceProcessorWillBeProcessing(Processor&, const URLRequest& request,
                                           const HTTPURLResponse& response) override {
        if (!platform::isMainThread())
            calledOffMain = true;
        if (runsExtensions)
            QXUGEExtension::runAll(shared_from_this(), request, response);
    }

    // Extensions may call this off the main thread, so the append is passed to the main queue,
    // where the test reads the list. The block holds the window and its own copy of the vector, so
    // both outlive the caller. The items are therefore there only after the main loop has run.
    void addDownloaders(const std::vector<std::shared_ptr<QXDownloader>>& downloaders) override {
        DispatchQueue::main().async([self = shared_from_this(), downloaders] {
            self->handedOver.insert(self->handedOver.end(), downloaders.begin(), downloaders.end());
        });
    }
    // Completes at once with no value, so a caller that waits for a script's result can go on.
    void evaluateJavaScript(const std::string&,
                            std::function<void(std::optional<std::string>)> completion) override {
        completion(std::nullopt);
    }

    // A pointer cast to the wrong type gives null, so each test falls through to the next and an
    // unknown type ends as "other". For HLS, "root" is a playlist that names variants and "stream"
    // is a media playlist.
    static std::string kind(const Processor::ExtractedItem& item) {
        if (auto stream = dynamic_cast<const Processor::HLSDownloadItem*>(&item))
            return stream->isRootPlaylist() ? "root" : "stream";
        if (dynamic_cast<const Processor::DirectDownloadItem*>(&item))
            return "direct";
        if (dynamic_cast<const Processor::ImageItem*>(&item))
            return "image";
        if (dynamic_cast<const Processor::SubtitleItem*>(&item))
            return "subtitle";
        return "other";
    }
};

class ExtractionTest : public ::testing::Test {
protected:
    void SetUp() override {
        provider->setDelegate(window);
        provider->setUserAgent(agent);
    }
    // Shuts the provider down while the processor, the window and the site still exist.
    void TearDown() override { provider->tearDown(); }

    // Loads and waits for the end of the load and for what the processor finds by then.
    bool load(
        const URL& url, int finishes = 1, const std::function<bool()>& found = [] { return true; }) {
        provider->load(url);
        // `finishes` is a total, not a number for this load: a second load in the same test passes
        // the earlier count plus one. `found` must hold at the same time, since items may arrive
        // after the page has finished. A false result means that 30 seconds went by.
        bool ended = runMainLoopUntil([&] { return window->finishes >= finishes && found(); }, 30);
        settle();
        return ended;
    }
    // Lets classification that is under way arrive, so that extra items would be seen.
    void settle(double seconds = 0.3) {
        // The condition is never met, so the loop runs for the full time.
        runMainLoopUntil([] { return false; }, seconds);
    }
    bool sawEvent(const std::string& event) const {
        return std::find(window->events.begin(), window->events.end(), event) != window->events.end();
    }
    // Keeps the processor's order and skips items of other types, so index 0 is the first item of
    // the type asked for.
    template <class Item> std::vector<std::shared_ptr<Item>> downloaderItems() const {
        std::vector<std::shared_ptr<Item>> found;
        for (auto& item : processor->downloaderItems())
            if (auto typed = std::dynamic_pointer_cast<Item>(item))
                found.push_back(typed);
        return found;
    }

    // The order of these members counts: the provider is built from the processor, so the
    // processor comes first. They are destroyed in reverse, which leaves the site answering until
    // the others are gone.
    LoopbackSite site;
    std::shared_ptr<Processor> processor = std::make_shared<Processor>();
    std::shared_ptr<WKWebViewProvider> provider = std::make_shared<WKWebViewProvider>(processor);
    std::shared_ptr<Window> window = std::make_shared<Window>();
};

// The video is named twice and a.png is both poster and image, yet each is listed once. That
// leaves one video, two images and one subtitle track, four items in all.
TEST_F(ExtractionTest, APageOfAVideoTwoImagesAndATrackListsEachOnceWithWhatItsDownloaderSends) {
    LoopbackSite::Answer page;
    page.body =
        "<html><head><title>Clip</title></head><body>"
        "<video src=\"/video.mp4\" poster=\"/a.png\"><track kind=\"subtitles\" src=\"/subs.vtt\"></video>"
        "<img src=\"/a.png\"><img src=\"/b.jpg\"><video src=\"/video.mp4\"></video></body></html>";
    page.headers = {{"Set-Cookie", "session=abc123; Path=/; Max-Age=3600"}};
    site.serve("/page.html", page);
    LoopbackSite::Answer video;
    video.contentType = "video/mp4";
    // The site makes a body of this size itself, so the test need not build one.
    video.generatedSize = videoSize;
    site.serve("/video.mp4", video);
    site.serve("/a.png", "image/png", std::string(300, 'p'));
    site.serve("/b.jpg", "image/jpeg", std::string(500, 'j'));
    site.serve("/subs.vtt", "text/vtt", webVTT);

    // Waits for at least four items; load() then settles for a moment, so that a wrong fifth would
    // have arrived before the exact count is checked below.
    ASSERT_TRUE(load(site.url("/page.html"), 1, [&] { return window->added.size() >= 4; }));
    auto direct = downloaderItems<Processor::DirectDownloadItem>();
    ASSERT_EQ(direct.size(), 1u);
    EXPECT_EQ(processor->downloaderItems().size(), 1u);
    EXPECT_EQ(direct[0]->url(), site.url("/video.mp4"));
    EXPECT_EQ(direct[0]->size(), static_cast<std::int64_t>(videoSize));
    EXPECT_EQ(direct[0]->browserContext().pageURL, site.url("/page.html"));
    EXPECT_EQ(direct[0]->browserContext().title, "Clip");
    EXPECT_NE(std::dynamic_pointer_cast<HTTPDirectDownloader>(direct[0]->downloader()), nullptr);
    ASSERT_EQ(processor->imageItems().size(), 2u);
    // The sizes are added up because the images may arrive in either order: 300 + 500 = 800. An
    // unknown size counts as 0 and makes the sum fall short.
    EXPECT_EQ(processor->imageItems()[0]->byteCount().value_or(0) +
                  processor->imageItems()[1]->byteCount().value_or(0),
              800);
    ASSERT_EQ(processor->subtitleItems().size(), 1u);
    EXPECT_EQ(processor->subtitleItems()[0]->format(), QXSubtitleFormat::webVTT());
    EXPECT_EQ(window->added.size(), 4u);
    EXPECT_TRUE(window->calledOffMain);
    EXPECT_EQ(window->lastProgress, 1.0);
    // The full size is known by now although less than 1 MiB of the 64 was sent, so it can't have
    // come from counting the body.
    EXPECT_LT(site.bytesSent("/video.mp4"), 1024u * 1024u);

    // The queue takes the downloader as it is; its requests go as the page's did.
    auto controller = QXDownloadsController::shared();
    // The page load has already asked for the video, so the downloader's own request shows only as
    // a rise above this count.
    auto requestsBefore = site.requests("/video.mp4").size();
    auto downloader = direct[0]->downloader();
    controller->addDownloaders({downloader});
    ASSERT_TRUE(runMainLoopUntil([&] { return site.requests("/video.mp4").size() > requestsBefore; }, 30));
    // One request is enough for the checks; stopping here avoids fetching the whole video.
    downloader->stop();
    auto requests = site.requests();
    ASSERT_GT(requests.size(), 1u);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(requests[i].path);
        EXPECT_EQ(requests[i].header("User-Agent"), agent);
        // The first request is for the page whose answer sets the cookie, so it can't carry the
        // cookie yet. Every later one must, the downloader's included.
        if (i > 0) {
            EXPECT_NE(requests[i].header("Cookie").value_or("").find("session=abc123"), std::string::npos);
        }
    }
    // The last request for the video is the downloader's, which must name the page as its
    // referrer.
    EXPECT_EQ(site.requests("/video.mp4").back().header("Referer"), site.url("/page.html").absoluteString());
}

TEST_F(ExtractionTest, AnHLSMasterListsItsRootAndItsVariantsOnlyWhileTheyAreNotCollapsed) {
    site.serve("/page.html", "text/html", "<html><body><video src=\"/master.m3u8\"></video></body></html>");
    site.serve("/master.m3u8", "application/vnd.apple.mpegurl",
               "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360\nlow.m3u8\n"
               "#EXT-X-STREAM-INF:BANDWIDTH=3000000,RESOLUTION=1280x720\nhigh.m3u8\n");
    site.serve("/low.m3u8", "application/vnd.apple.mpegurl",
               "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4,\nseg0.ts\n#EXT-X-ENDLIST\n");
    struct Case {
        bool collapse;
        std::vector<std::string> listed;
    };
    for (auto c :
         {Case{true, {"root /master.m3u8"}}, Case{false, {"root /master.m3u8", "stream /low.m3u8"}}}) {
        SCOPED_TRACE(c.collapse);
        // Changes one field of the current options and sets them back, so the other options stay
        // as they were.
        auto options = UGECore::shared()->options();
        options.collapseHLSItems = c.collapse;
        UGECore::shared()->setOptions(options);
        // The window lives through both rounds, so the second must wait for one more finish than
        // has been counted so far.
        int finishes = window->finishes;
        window->events.clear();
        ASSERT_TRUE(load(site.url("/page.html"), finishes + 1, [&] {
            // The test for an empty list must come first, because [0] on an empty vector is
            // undefined. Collapsing shows in the root's collapsedItems(), while without it the
            // sign is a second listed item.
            return c.collapse
                       ? !processor->downloaderItems().empty() &&
                             !downloaderItems<Processor::HLSDownloadItem>()[0]->collapsedItems().empty()
                       : processor->downloaderItems().size() == 2;
        }));
        std::vector<std::string> listed;
        for (auto& item : processor->downloaderItems())
            listed.push_back(Window::kind(*item) + " " + item->url().path());
        EXPECT_EQ(listed, c.listed);
        auto root = downloaderItems<Processor::HLSDownloadItem>().at(0);
        EXPECT_EQ(root->variantURLs(), (std::vector<URL>{site.url("/low.m3u8"), site.url("/high.m3u8")}));
        EXPECT_EQ(root->collapsedItems().size(), c.collapse ? 1u : 0u);
        EXPECT_NE(std::dynamic_pointer_cast<HLSDownloader>(root->downloader()), nullptr);
        // The agent set on the provider reaches the downloader, so its requests look like the
        // page's.
        EXPECT_EQ(root->downloader()->userAgent(), agent);
    }
}

TEST_F(ExtractionTest, MediaPlaylistsListedBeforeTheirRootFoldIntoIt) {
    // The media playlist comes first in the page; its root, slower, names it afterwards.
    site.serve(
        "/page.html", "text/html",
        "<html><body><video src=\"/low.m3u8\"></video><video src=\"/master.m3u8\"></video></body></html>");
    LoopbackSite::Answer master;
    master.contentType = "application/vnd.apple.mpegurl";
    master.body = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000\nlow.m3u8\n";
    // Half a second is enough for low.m3u8 to be listed by itself before anything is known of its
    // root.
    master.delay = 0.5;
    site.serve("/master.m3u8", master);
    site.serve("/low.m3u8", "application/vnd.apple.mpegurl",
               "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4,\nseg0.ts\n#EXT-X-ENDLIST\n");
    ASSERT_TRUE(load(site.url("/page.html"), 1, [&] { return sawEvent("collapse /low.m3u8"); }));
    auto add = std::find(window->events.begin(), window->events.end(), "add stream /low.m3u8");
    auto collapse = std::find(window->events.begin(), window->events.end(), "collapse /low.m3u8");
    // Shows that the playlist was first listed and then folded in. If the collapse were missing,
    // its iterator would be end() and this could still pass, so the next check is needed too.
    EXPECT_LT(add, collapse);
    ASSERT_NE(collapse, window->events.end());
    ASSERT_EQ(processor->downloaderItems().size(), 1u);
    EXPECT_EQ(processor->downloaderItems()[0]->url(), site.url("/master.m3u8"));
}

// Page A has a fast image, a video and an image that takes 1.5 seconds. The move to B comes while
// that last one is still on its way, and its late answer must not appear among B's items.
TEST_F(ExtractionTest, ANewPageRemovesTheItemsOfTheOldAndNothingOfTheOldArrivesAfterIt) {
    site.serve("/a.html", "text/html",
               "<html><body><video src=\"/a.mp4\"></video><img src=\"/slow.png\"><img "
               "src=\"/fast.png\"></body></html>");
    site.serve("/b.html", "text/html", "<html><body><img src=\"/b.png\"></body></html>");
    site.serve("/a.mp4", "video/mp4", std::string(1000, 'v'));
    site.serve("/fast.png", "image/png", "fast");
    site.serve("/b.png", "image/png", "b");
    LoopbackSite::Answer slow;
    slow.contentType = "image/png";
    slow.body = "slow";
    slow.delay = 1.5;
    site.serve("/slow.png", slow);

    // Calls the provider directly instead of load(), which would wait for the page to finish. The
    // video's item is enough to show that A has something to remove.
    provider->load(site.url("/a.html"));
    ASSERT_TRUE(runMainLoopUntil([&] { return processor->downloaderItems().size() == 1; }, 20));
    // The count of finishes alone could be met by page A, so it is the event for /b.png that shows
    // B has arrived.
    ASSERT_TRUE(load(site.url("/b.html"), 1, [&] { return sawEvent("add image /b.png"); }));
    // Past the slow image's answer.
    settle(1.5);
    auto commitB = std::find(window->events.begin(), window->events.end(), "commit /b.html");
    ASSERT_NE(commitB, window->events.end());
    std::vector<std::string> afterB(commitB + 1, window->events.end());
    // Finish events are dropped because this comparison is about items alone; the one image of B
    // must be all that is left.
    std::erase(afterB, "finish");
    EXPECT_EQ(afterB, std::vector<std::string>{"add image /b.png"});
    // A's items leave just before B is told of.
    EXPECT_TRUE(commitB[-1].starts_with("remove ")) << commitB[-1];
    EXPECT_TRUE(processor->downloaderItems().empty());
    ASSERT_EQ(processor->imageItems().size(), 1u);
    EXPECT_EQ(processor->imageItems()[0]->browserContext().pageURL, site.url("/b.html"));
}

// Nothing listens on the port, so no page is committed and the list holds "finish" alone. Code
// that waits for the end of a load, load() included, thus needs no separate path for failure.
TEST_F(ExtractionTest, AFailedLoadEndsLikeAFinishedOne) {
    RefusingPort refusing;
    auto url = *URL::fromString(fmt::format("http://127.0.0.1:{}/", refusing.port()));
    ASSERT_TRUE(load(url));
    EXPECT_EQ(window->events, std::vector<std::string>{"finish"});
}

// clip.json matches both patterns and other.json only the second, which makes 2 + 1 = 3 calls and
// as many hand-overs.
TEST_F(ExtractionTest, ResponsesGoToEveryMatchingExtensionInTheEnginesOrder) {
    auto calls = std::make_shared<frameworks::testing::ExtensionCalls>();
    frameworks::testing::registerExtensions(calls, R"(/media/.*\.json)", R"(\.json$)");
    window->runsExtensions = true;
    site.serve("/page.html", "text/html",
               "<html><head><link rel=\"preload\" href=\"/media/clip.json\"><link rel=\"preload\" "
               "href=\"/other.json\"></head><body></body></html>");
    site.serve("/media/clip.json", "application/json", "{}");
    site.serve("/other.json", "application/json", "{}");
    ASSERT_TRUE(load(site.url("/page.html")));
    // Hand-overs are queued to the main thread, so they may still be on their way when the load
    // has ended.
    ASSERT_TRUE(runMainLoopUntil([&] { return window->handedOver.size() == 3; }, 10));
    auto clip = site.url("/media/clip.json").absoluteString(),
         other = site.url("/other.json").absoluteString();
    auto lines = calls->lines();
    // Preloads are asked in the page's order, but may end in any.
    auto clipCalls = std::vector<std::string>{};
    // Picking out the lines of one address keeps their relative order, so the order of the
    // extensions can be checked even when the two responses mix.
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(clipCalls),
                 [&](const std::string& line) { return line.ends_with(clip); });
    EXPECT_EQ(clipCalls, (std::vector<std::string>{"downloader " + clip, "extractor " + clip}));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "extractor " + other), 1);
    // Two calls for clip.json and one for other.json make three, so neither the page itself nor a
    // repeat was passed to an extension.
    EXPECT_EQ(lines.size(), 3u);
}

// A window of the application for a pop-up web view, as the engine is handed one.
class PopUpWindow final : public UGECore::AuxilliaryWebViewController {
public:
    PopUpWindow(std::shared_ptr<NSView> view, std::function<void(const std::shared_ptr<NSView>&)> closeAction)
        : _view(std::move(view)), _closeAction(std::move(closeAction)) {}
    std::shared_ptr<NSView> webView() const override { return _view; }
    void show() override { shown = true; }
    // The action is taken out of the member before it runs, so a second close, or one made from
    // inside the action, doesn't run it again. The view is dropped afterwards because the action
    // still needs it; from then on webView() returns null.
    void close() override {
        if (auto action = std::exchange(_closeAction, nullptr))
            action(_view);
        _view.reset();
    }
    std::shared_ptr<NSWindow> window() const override { return nullptr; }
    bool shown = false;

private:
    std::shared_ptr<NSView> _view;
    std::function<void(const std::shared_ptr<NSView>&)> _closeAction;
};

TEST_F(ExtractionTest, ALinkToANewWindowOpensAPopUpOnlyWhileTheSettingAllowsIt) {
    std::vector<std::shared_ptr<PopUpWindow>> made;
    UGECore::Providers providers;
    // Stands in for the application: the engine passes a view, an action that starts loading and
    // one to call on closing, and gets back the window it will keep. Each window made is recorded,
    // so the test can count them.
    providers.auxilliaryWebViewControllerType = [&](const std::shared_ptr<NSView>& view,
                                                    const auto& loadAction, auto closeAction) {
        auto window = std::make_shared<PopUpWindow>(view, std::move(closeAction));
        loadAction(view);
        made.push_back(window);
        return window;
    };
    UGECore::shared()->setProviders(providers);
    site.serve("/page.html", "text/html",
               "<html><body><a href=\"/popup.html\" target=\"_blank\">x</a></body></html>");
    site.serve("/popup.html", "text/html", "<html><body>pop-up</body></html>");
    ASSERT_TRUE(load(site.url("/page.html")));
    auto webView = std::static_pointer_cast<WKWebView>(provider->webView());
    ASSERT_EQ(webView->links().size(), 1u);

    // The setting is read when a link is followed, so it can change with the page already loaded.
    // settle() gives a wrongly opened pop-up time to appear before the list is checked.
    QXPreferencesTavroCore::setArePopupWindowsEnabledInUserGuidedExtraction(false);
    webView->followLink(webView->links()[0]);
    settle();
    EXPECT_TRUE(made.empty());

    QXPreferencesTavroCore::setArePopupWindowsEnabledInUserGuidedExtraction(true);
    webView->followLink(webView->links()[0]);
    // Waits for the request at the site, which shows that the pop-up really loads its page and
    // wasn't merely created.
    ASSERT_TRUE(runMainLoopUntil([&] { return !site.requests("/popup.html").empty(); }, 10));
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(made[0]->shown);
    // The pop-up's view has to send the same agent as the view that opened it.
    EXPECT_EQ(site.requests("/popup.html")[0].header("User-Agent"), agent);
    ASSERT_EQ(provider->auxilliaryWebViewControllers().size(), 1u);
    // Closing through the provider must both empty its list and reach each window's close(), which
    // the null view below shows.
    provider->closeAllAuxilliaryWebViewWindows();
    EXPECT_TRUE(provider->auxilliaryWebViewControllers().empty());
    EXPECT_EQ(made[0]->webView(), nullptr);
}

// A site with its own registered class isn't exempt from the warning, while a direct file is. An
// ordinary page gets no class from its address; the page downloader is asked for separately and is
// exempt.
TEST(UGEDownloaderClasses, SitesOfTheEngineWarnWhileFilesAndPagesAreExempt) {
    frameworks::testing::registerSiteDownloaderClass("TestSiteDownloader", "videos.example");
    struct Case {
        const char* link;
        std::optional<std::string> className;
        bool exempt;
    };
    for (auto c : {Case{"https://videos.example/watch?v=1", "TestSiteDownloader", false},
                   Case{"https://cdn.example/file.mp4", "HTTPDirectDownloader", true},
                   Case{"https://cdn.example/page", std::nullopt, false}}) {
        SCOPED_TRACE(c.link);
        auto found = QXDownloader::downloaderClass(*URL::fromString(c.link));
        // Must stop the test on a mismatch, because the value of className is read below whenever
        // a class was found.
        ASSERT_EQ(found.has_value(), c.className.has_value());
        if (found) {
            EXPECT_EQ(found->name, *c.className);
            EXPECT_EQ(found->isExemptFromSupportedSiteWarning, c.exempt);
        }
    }
    EXPECT_TRUE(QXDownloader::pageDownloaderClass().isExemptFromSupportedSiteWarning);
}

// Four visits leave two items. The second visit to a.example replaces the first, taking the new
// title and the front place, and about:blank isn't kept. The exact count relies on a history that
// is empty at the start.
TEST(UGEHistory, VisitsAreKeptNewestFirstAndSurviveASave) {
    auto& history = UGECore::shared()->historyController();
    history.recordVisit(*URL::fromString("https://a.example/"), "Alpha Page");
    history.recordVisit(*URL::fromString("https://b.example/clip"), "Beta");
    history.recordVisit(*URL::fromString("https://a.example/"), "Alpha Again");
    history.recordVisit(*URL::fromString("about:blank"), std::nullopt);
    history.save();
    // A new controller reads what was saved, so the checks below don't see the shared one's
    // memory.
    UGECore::HistoryController reread;
    ASSERT_EQ(reread.items().size(), 2u);
    EXPECT_EQ(reread.items()[0].pageTitle, "Alpha Again");
    // The search ignores case, and "ALPHA" finds one item because the older title "Alpha Page" is
    // gone.
    auto found = reread.search("ALPHA", 10);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].urlString, "https://a.example/");
    // Both addresses contain "example" though neither title does, so this shows that addresses are
    // searched and that the limit cuts two matches to one.
    EXPECT_EQ(reread.search("example", 1).size(), 1u);
}

} // namespace
