/*
 * Drives web views against a loopback site and checks what their navigation delegate hears, in
 * which order, and what state the view is left in. A Recorder turns the callbacks into short
 * strings and counts finished or failed loads, and the tests wait on that count before they
 * compare. The cases cover ordinary loads and history moves, loads cut short, addresses that may
 * not load, and the limit on redirects. A recurring rule is that a load which fails before its
 * commit leaves the current page as it was.
 */
#include "WebViewTestSupport.h"

#include <Foundation/URLError.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

using platform::testing::LoopbackSite;

namespace {

// What one step must leave behind: the events since the step began, and the view's state once it
// has settled.
struct Expected {
    std::vector<std::string> events;
    std::string url; // path, or the whole address off the site
    bool canGoBack, canGoForward;
    std::string title; // "" for none
};

void expectState(const Recorder& recorder, const WKWebView& view, const Expected& expected,
                 const std::string& name) {
    EXPECT_EQ(recorder.events, expected.events) << name;
    // A view that has no address compares as "", the same way as a missing title.
    EXPECT_EQ(view.url() ? pathOf(*view.url()) : "", expected.url) << name;
    EXPECT_EQ(view.canGoBack(), expected.canGoBack) << name;
    EXPECT_EQ(view.canGoForward(), expected.canGoForward) << name;
    EXPECT_EQ(view.title().value_or(""), expected.title) << name;
    // These two hold after failures as well: a load that has ended in any way counts as complete,
    // with progress at 1.0.
    EXPECT_FALSE(view.isLoading()) << name;
    EXPECT_EQ(view.estimatedProgress(), 1.0) << name;
}

TEST(WKWebView, NavigationsTellTheirDelegateInOrder) {
    LoopbackSite site;
    site.serve("/a", "text/html", R"(<title>A</title><a href="/b">to B</a><img src="/a.png">)");
    site.serve("/a.png", "image/png", "png");
    site.serve("/b", "text/html", "<title>B</title>");
    site.serve("/c", "text/html", "<title>C</title>");
    LoopbackSite::Answer redirect;
    redirect.status = 302;
    redirect.headers = {{"Location", "/c"}};
    site.serve("/redirect", redirect);
    // Provides a port that turns connections away, so the failure comes from the connection itself
    // and not from an answer of the site.
    platform::testing::RefusingPort refusing;
    auto refused = *URL::fromString(fmt::format("http://127.0.0.1:{}/gone", refusing.port()));

    auto recorder = std::make_shared<Recorder>();
    auto view = makeWebView(recorder);
    std::vector<double> progress;
    auto observation = view->observe(WKWebView::KeyPath::estimatedProgress,
                                     [&](WKWebView& v) { progress.push_back(v.estimatedProgress()); });

    const std::vector<std::string> ordinary = {"start", "response 200", "commit", "finish"};
    // Takes the list by value, so ordinary stays unchanged. For "/a" it gives action /a, start,
    // response 200, commit, finish.
    auto with = [&](std::string action, std::vector<std::string> rest) {
        rest.insert(rest.begin(), "action " + action);
        return rest;
    };
    // The type is compared with the last action the recorder was asked about.
    struct Step {
        const char* name;
        std::function<std::shared_ptr<WKNavigation>()> act;
        Expected expected;
        WKNavigationType type;
    };
    // The steps run in order on one view, each starting from the page and history the last one
    // left. The redirect asks about its action once, for /redirect, and ends at /c. The refused
    // connection fails before commit, so address, title and history still belong to C, and the
    // reload that follows fetches /c again.
    std::vector<Step> steps = {
        {"load A",
         [&] { return view->load(URLRequest(site.url("/a"))); },
         {with("/a", ordinary), "/a", false, false, "A"},
         WKNavigationType::other},
        {"link to B",
         [&] { return view->followLink(view->links().at(0)); },
         {with("/b", ordinary), "/b", true, false, "B"},
         WKNavigationType::linkActivated},
        {"back",
         [&] { return view->goBack(); },
         {with("/a", ordinary), "/a", false, true, "A"},
         WKNavigationType::backForward},
        {"forward",
         [&] { return view->goForward(); },
         {with("/b", ordinary), "/b", true, false, "B"},
         WKNavigationType::backForward},
        {"a redirect",
         [&] { return view->load(URLRequest(site.url("/redirect"))); },
         {with("/redirect", {"start", "redirect", "response 200", "commit", "finish"}), "/c", true, false,
          "C"},
         WKNavigationType::other},
        {"a refused connection",
         [&] { return view->load(URLRequest(refused)); },
         {with(pathOf(refused), {"start", fmt::format("fail provisional {}", URLError::cannotConnectToHost)}),
          "/c", true, false, "C"},
         WKNavigationType::other},
        {"reload",
         [&] { return view->reload(); },
         {with("/c", ordinary), "/c", true, false, "C"},
         WKNavigationType::reload},
    };
    // The recorder's count of ended loads is never reset between steps, unlike its events, so the
    // number to wait for grows by one each time.
    int ended = 0;
    for (auto& step : steps) {
        recorder->events.clear();
        progress.clear();
        // A null navigation means that no load began, for example for a back step without history;
        // waiting for its end would be pointless.
        ASSERT_TRUE(step.act()) << step.name;
        ASSERT_TRUE(recorder->waitForEnd(++ended)) << step.name;
        expectState(*recorder, *view, step.expected, step.name);
        EXPECT_EQ(recorder->actions.back().navigationType, step.type) << step.name;
        ASSERT_FALSE(progress.empty()) << step.name;
        // The first value reported for each load is 0.1, and later ones may repeat or rise but not
        // fall, even when the load fails.
        EXPECT_EQ(progress.front(), 0.1) << step.name;
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end())) << step.name;
    }

    // Back, forward and the redirect's item: A, B, C with B's forward list cut by the new load.
    auto& list = view->backForwardList();
    ASSERT_EQ(list.backList().size(), 2u);
    EXPECT_EQ(pathOf(list.backList()[0]->url()), "/a");
    EXPECT_EQ(pathOf(list.backList()[1]->url()), "/b");
    // The item remembers the address first asked for, although the view now shows /c, and the
    // reload did not change that.
    EXPECT_EQ(pathOf(list.currentItem()->initialURL()), "/redirect");
    EXPECT_EQ(list.currentItem()->title(), "C");
    EXPECT_TRUE(list.forwardList().empty());
    EXPECT_EQ(site.requests("/a.png").size(), 2u); // A was loaded twice: first and back
}

TEST(WKWebView, NavigationsThatEndEarly) {
    LoopbackSite site;
    site.serve("/page", "text/html", "<title>Page</title>");
    LoopbackSite::Answer held;
    // A held request gets no answer, which keeps its load provisional for as long as the case
    // needs.
    held.held = true;
    site.serve("/held", held);

    struct Case {
        const char* name;
        // Receives the recorder too, because one case must refuse responses before its load
        // starts.
        std::function<void(WKWebView&, Recorder&)> act;
        std::vector<std::string> events;
    };
    // The two held cases wait until the site has the request; stopping sooner would give the last
    // case, where no event is heard because the policy is asked only after load has returned. In
    // the replacement, the new action is asked about before the old load fails, and only then does
    // the new load start. Stopping and replacing both report -999, a refused response 102.
    std::vector<Case> cases = {
        {"the response refused",
         [&](WKWebView& view, Recorder& recorder) {
             recorder.allowsResponses = false;
             view.load(URLRequest(site.url("/page")));
         },
         {"action /page", "start", "response 200", "fail provisional 102"}},
        {"stopped while provisional",
         [&](WKWebView& view, Recorder&) {
             view.load(URLRequest(site.url("/held")));
             platform::testing::runMainLoopUntil([&] { return !site.requests("/held").empty(); });
             view.stopLoading();
         },
         {"action /held", "start", "fail provisional -999"}},
        {"replaced while provisional",
         [&](WKWebView& view, Recorder&) {
             view.load(URLRequest(site.url("/held")));
             platform::testing::runMainLoopUntil([&] { return !site.requests("/held").empty(); });
             view.load(URLRequest(site.url("/page")));
         },
         {"action /held", "start", "action /page", "fail provisional -999", "start", "response 200", "commit",
          "finish"}},
        {"stopped before its policy was asked",
         [&](WKWebView& view, Recorder&) {
             view.load(URLRequest(site.url("/page")));
             view.stopLoading();
         },
         {}},
    };
    for (auto& c : cases) {
        auto recorder = std::make_shared<Recorder>();
        auto view = makeWebView(recorder);
        c.act(*view, *recorder);
        // Waits for as many events as expected, which for the last case is none, so there it
        // returns at once.
        platform::testing::runMainLoopUntil([&] { return recorder->events.size() >= c.events.size(); }, 10);
        // The condition is never true, so the loop runs for the whole 0.1 and gives surplus events
        // time to show up.
        platform::testing::runMainLoopUntil([] { return false; }, 0.1);
        EXPECT_EQ(recorder->events, c.events) << c.name;
        EXPECT_FALSE(view->isLoading()) << c.name;
        // Holds for the replaced load as well: /held never committed, so /page is the first entry
        // in the history.
        EXPECT_FALSE(view->canGoBack()) << c.name;
    }
}

TEST(WKWebView, OnlyHTTPHTTPSAndAboutBlankLoad) {
    struct Case {
        const char* address;
        const char* message; // "" for a load that succeeds
    };
    std::vector<Case> cases = {
        {"about:blank", ""},
        {"ftp://127.0.0.1/file", "The URL scheme “ftp” is not supported."},
        {"file:///etc/passwd", "The URL scheme “file” is not supported."},
        {"javascript:alert(1)", "The URL scheme “javascript” is not supported."},
        {"data:text/html,<b>x</b>", "The URL scheme “data” is not supported."},
        {"about:config", "The address “about:config” is not supported."},
    };
    for (auto& c : cases) {
        auto recorder = std::make_shared<Recorder>();
        auto view = makeWebView(recorder);
        std::optional<NSError> failure;
        // Takes the recorder's place as navigation delegate to keep the whole error, not just its
        // code. It refers to the recorder's own counter, so waitForEnd still works.
        struct Failure final : WKNavigationDelegate {
            std::optional<NSError>& failure;
            int& ended;
            Failure(std::optional<NSError>& f, int& e) : failure(f), ended(e) {}
            void webViewDidFailProvisionalNavigation(WKWebView&, const std::shared_ptr<WKNavigation>&,
                                                     const NSError& error) override {
                failure = error;
                ++ended;
            }
            void webViewDidFinish(WKWebView&, const std::shared_ptr<WKNavigation>&) override { ++ended; }
        };
        // The view and this test share the error and the counter by reference; both are declared
        // before the delegate and live until the end of the iteration.
        auto delegate = std::make_shared<Failure>(failure, recorder->ended);
        view->setNavigationDelegate(delegate);
        auto url = URL::fromString(c.address);
        // The address must parse as a URL, so that the refusal tested below comes from the load
        // and not from the parser.
        ASSERT_TRUE(url) << c.address;
        view->load(URLRequest(*url));
        ASSERT_TRUE(recorder->waitForEnd(1)) << c.address;
        // Looks at the first character of the message: the terminator of "" is zero and means that
        // the load should succeed.
        if (*c.message) {
            ASSERT_TRUE(failure) << c.address;
            EXPECT_EQ(failure->code(), URLError::unsupportedURL) << c.address;
            EXPECT_EQ(failure->localizedDescription(), c.message);
            // A refused first load never becomes the view's address.
            EXPECT_FALSE(view->url()) << c.address;
            EXPECT_TRUE(recorder->loads.empty()) << c.address;
        } else {
            EXPECT_FALSE(failure);
            EXPECT_EQ(view->url()->absoluteString(), "about:blank");
            EXPECT_FALSE(view->title());
        }
    }
}

TEST(WKWebView, RedirectsEndAtTenAndOnlyToTheWeb) {
    LoopbackSite site;
    // Even hops answer 307 and odd ones 301, so both kinds count towards one limit.
    for (int i = 0; i < 11; ++i) {
        LoopbackSite::Answer hop;
        hop.status = i % 2 ? 301 : 307;
        hop.headers = {{"Location", fmt::format("/hop{}", i + 1)}};
        site.serve(fmt::format("/hop{}", i), hop);
    }
    // Replaces the loop's last hop with a page, which leaves ten redirects, /hop0 to /hop9.
    site.serve("/hop10", "text/html", "<title>Ten</title>");
    LoopbackSite::Answer away;
    away.status = 302;
    away.headers = {{"Location", "ftp://127.0.0.1/x"}};
    site.serve("/away", away);

    auto recorder = std::make_shared<Recorder>();
    auto view = makeWebView(recorder);
    view->load(URLRequest(site.url("/hop0")));
    ASSERT_TRUE(recorder->waitForEnd(1));
    EXPECT_EQ(recorder->events.back(), "finish");
    EXPECT_EQ(std::count(recorder->events.begin(), recorder->events.end(), "redirect"), 10);
    EXPECT_EQ(view->title(), "Ten");

    // Eleven hops: /hop10 now answers with one more.
    LoopbackSite::Answer more;
    more.status = 302;
    more.headers = {{"Location", "/page"}};
    site.serve("/hop10", more);
    recorder->events.clear();
    view->load(URLRequest(site.url("/hop0")));
    ASSERT_TRUE(recorder->waitForEnd(2));
    // The eleventh redirect is the one that fails, so /page is never fetched and need not be
    // served.
    EXPECT_EQ(recorder->events.back(), fmt::format("fail provisional {}", URLError::httpTooManyRedirects));

    recorder->events.clear();
    view->load(URLRequest(site.url("/away")));
    ASSERT_TRUE(recorder->waitForEnd(3));
    // A redirect target meets the same scheme rule as an address loaded directly.
    EXPECT_EQ(recorder->events.back(), fmt::format("fail provisional {}", URLError::unsupportedURL));
    // Both failures came before a commit, so the view still has the address of the first load.
    EXPECT_EQ(pathOf(*view->url()), "/hop10");
}

} // namespace
