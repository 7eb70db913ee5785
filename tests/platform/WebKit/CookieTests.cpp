/*
 * Checks that cookies set by pages, by the cookie store's interface and by a saved file all meet
 * in one store. A loopback site records the Cookie header of each request, which shows what was
 * sent, while the cookie file and its mode bits show what was kept. Store calls finish through
 * callbacks, so the helpers run the main loop until they do. Expected values depend on the order
 * of steps, since each change builds on the cookies left by the one before.
 */
#include "WebViewTestSupport.h"

#include <Foundation/FileManager.h>
#include <Foundation/Paths.h>
#include <WebKit/WebNetworkSession.h>
#include <testing/RecordingLogSink.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sys/stat.h>

using platform::testing::LoopbackSite;
using platform::testing::runMainLoopUntil;

namespace {

std::string cookieFile() {
    return platform::Paths::dataRoot() + "/WebKit/Cookies.txt";
}

// A missing file reads as empty text, so a test can poll for content before the file has been
// created.
std::string fileText(const std::string& path) {
    auto contents = FileManager::defaultManager()->contents(path);
    return contents ? stringFromData(*contents) : "";
}

std::vector<HTTPCookie> allCookies() {
    // Empty until the callback runs, which tells a store without cookies from an answer still to
    // come.
    std::optional<std::vector<HTTPCookie>> cookies;
    WKWebsiteDataStore::defaultDataStore()->httpCookieStore()->getAllCookies(
        [&](auto all) { cookies = all; });
    runMainLoopUntil([&] { return cookies.has_value(); });
    return cookies.value_or(std::vector<HTTPCookie>{});
}

// The cookies of a Cookie header, sorted: their order is the cookie engine's.
std::vector<std::string> sorted(const std::optional<std::string>& header) {
    std::vector<std::string> cookies;
    // This local copy must outlive the loop, because rest is only a view into it.
    auto text = header.value_or("");
    std::string_view rest = text;
    while (!rest.empty()) {
        // With "b=2; a=1" the separator is found at 3, so "b=2" is taken and rest restarts at 5;
        // the next search finds none, takes "a=1" and ends the loop.
        auto end = rest.find("; ");
        cookies.emplace_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    }
    std::sort(cookies.begin(), cookies.end());
    return cookies;
}

// Hands the change a completion to call and returns once it has been called, so that the caller
// can write an asynchronous step as one line.
void wait(std::function<void(std::function<void()>)> change) {
    bool done = false;
    change([&] { done = true; });
    runMainLoopUntil([&] { return done; });
}

TEST(WKHTTPCookieStore, CookiesOfPagesAreSharedAndKeptInAPrivateFileWrittenAtomically) {
    // Installed before anything loads, so the check at the end covers the messages of the whole
    // test.
    auto log = platform::testing::RecordingLogSink::install();
    LoopbackSite site;
    LoopbackSite::Answer setting;
    setting.body = R"(<img src="/img.png">)";
    // Max-Age gives "keep" an end date; "visit" has none and so lives only as long as the session.
    setting.headers = {{"Set-Cookie", "keep=secret-value-1; Max-Age=3600; Path=/"},
                       {"Set-Cookie", "visit=session-value-2; Path=/"}};
    site.serve("/set", setting);
    site.serve("/other", "text/html", R"(<img src="/img.png?again">)");
    site.serve("/img.png", "image/png", "i");
    site.serve("/img.png?again", "image/png", "i");

    auto recorder = std::make_shared<Recorder>();
    auto view = makeWebView(recorder);
    view->load(URLRequest(site.url("/set")));
    ASSERT_TRUE(recorder->waitForEnd(1));
    // The image is a second request, made by the page, so its header shows that the cookies of the
    // page's answer were already in use.
    EXPECT_EQ(sorted(site.requests("/img.png").at(0).header("Cookie")),
              (std::vector<std::string>{"keep=secret-value-1", "visit=session-value-2"}));

    // Only the cookie that outlives the session reaches the file, which only its owner reads.
    ASSERT_TRUE(runMainLoopUntil([&] { return fileText(cookieFile()).find("keep") != std::string::npos; }));
    auto text = fileText(cookieFile());
    // The expiry time comes next in the line and depends on the clock, so the text is checked in
    // two pieces around it.
    EXPECT_NE(text.find("127.0.0.1\tFALSE\t/\tFALSE\t"), std::string::npos);
    EXPECT_NE(text.find("\tkeep\tsecret-value-1"), std::string::npos);
    EXPECT_EQ(text.find("visit"), std::string::npos);
    struct stat first {};
    ASSERT_EQ(::stat(cookieFile().c_str(), &first), 0);
    // The mask leaves the permission bits and drops the file type that st_mode also holds.
    EXPECT_EQ(first.st_mode & 0777, 0600u);
    struct stat folder {};
    ::stat((platform::Paths::dataRoot() + "/WebKit").c_str(), &folder);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);

    // A change replaces the file whole: a new file renamed over the old, nothing left beside it.
    auto store = WKWebsiteDataStore::defaultDataStore()->httpCookieStore();
    HTTPCookie added{"added", "v3", "127.0.0.1", "/", Date::now() + 3600, false, false};
    // The file is read right after this wait, so the completion must come after the write. The
    // page's own cookies had no such signal and were polled for.
    wait([&](auto done) { store->setCookie(added, done); });
    struct stat second {};
    ::stat(cookieFile().c_str(), &second);
    // Old and new file exist together until the rename, so their inodes differ; writing in place
    // would have kept the number.
    EXPECT_NE(second.st_ino, first.st_ino);
    EXPECT_EQ(second.st_mode & 0777, 0600u);
    EXPECT_NE(fileText(cookieFile()).find("\tadded\tv3"), std::string::npos);
    EXPECT_EQ(FileManager::defaultManager()->contentsOfDirectory(platform::Paths::dataRoot() + "/WebKit"),
              std::vector<std::string>{"Cookies.txt"});

    std::vector<std::string> names;
    for (auto& cookie : allCookies()) {
        names.push_back(cookie.name);
        EXPECT_EQ(cookie.isSessionOnly(), cookie.name == "visit") << cookie.name;
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"added", "keep", "visit"}));

    wait([&](auto done) {
        // The stored cookie has a value and an expiry and this one has neither, so deletion must
        // not compare them.
        store->deleteCookie(HTTPCookie{"keep", "", "127.0.0.1", "/", {}, false, false}, done);
    });
    EXPECT_EQ(fileText(cookieFile()).find("keep"), std::string::npos);
    view->load(URLRequest(site.url("/other")));
    ASSERT_TRUE(recorder->waitForEnd(2));
    // The query makes this a separate address, so its first request is the one sent after the
    // deletion.
    EXPECT_EQ(sorted(site.requests("/img.png?again").at(0).header("Cookie")),
              (std::vector<std::string>{"added=v3", "visit=session-value-2"}));

    // A cookie that would end its line is not stored; no cookie value is ever logged.
    wait([&](auto done) {
        store->setCookie(HTTPCookie{"bad", "a\nb", "127.0.0.1", "/", {}, false, false}, done);
    });
    // "added" and "visit" are left; the refused cookie still calls its completion, or the wait
    // would run to its limit.
    EXPECT_EQ(allCookies().size(), 2u);
    for (auto& message : log->messages())
        for (auto secret : {"secret-value-1", "session-value-2", "v3"})
            EXPECT_EQ(message.find(secret), std::string::npos) << message;
}

TEST(WKHTTPCookieStore, SavedCookiesComeBackAtTheNextStart) {
    // Expiry is written as whole seconds since 1970, here an hour ahead, so the two cookies that
    // use it are still valid.
    auto future = static_cast<long long>(Date::now().timeIntervalSince1970()) + 3600;
    FileManager::defaultManager()->createDirectory(platform::Paths::dataRoot() + "/WebKit");
    // The file has to be there before the view loads. It mixes two valid cookies with a line that
    // has no fields and one that expired 1000 seconds after 1970; those two must be skipped
    // without losing the line that follows.
    platform::writeFileAtomically(
        cookieFile(),
        dataFromString(fmt::format("# Netscape HTTP Cookie File\n"
                                   "127.0.0.1\tFALSE\t/\tFALSE\t{0}\tsaved\tyes\n"
                                   "not a cookie line\n"
                                   "127.0.0.1\tFALSE\t/\tFALSE\t1000\told\tgone\n"
                                   "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t{0}\thidden\th\n",
                                   future)),
        0600);
    LoopbackSite site;
    site.serve("/page", "text/html", "<title>P</title>");
    auto recorder = std::make_shared<Recorder>();
    auto view = makeWebView(recorder);
    view->load(URLRequest(site.url("/page")));
    ASSERT_TRUE(recorder->waitForEnd(1));
    // The #HttpOnly_ prefix marks a cookie and not a comment. Such a cookie is hidden from scripts
    // but still sent to the site.
    EXPECT_EQ(sorted(site.requests("/page").at(0).header("Cookie")),
              (std::vector<std::string>{"hidden=h", "saved=yes"}));
    auto cookies = allCookies();
    auto hidden = std::find_if(cookies.begin(), cookies.end(), [](auto& c) { return c.name == "hidden"; });
    ASSERT_NE(hidden, cookies.end());
    EXPECT_TRUE(hidden->isHTTPOnly);
}

TEST(WKHTTPCookieStore, CookieLinesRoundTrip) {
    // The second cookie has what the first lacks: a leading dot, no expiry, both flags and an
    // equals sign in its value. It must still give a line, so leaving session cookies out of the
    // file is not cookieLine's work.
    std::vector<HTTPCookie> cookies = {
        {"a", "1", "example.com", "/", Date::fromTimeIntervalSince1970(2000000000), false, false},
        {"b", "x=y", ".example.com", "/path", std::nullopt, true, true},
    };
    for (auto& cookie : cookies) {
        auto line = platform::WebNetworkSession::cookieLine(cookie);
        EXPECT_EQ(platform::WebNetworkSession::cookieFromLine(line), cookie) << line;
    }
    // A tab separates the fields, so a value that holds one cannot be written; the empty string
    // says so, as it does for a cookie without a name.
    EXPECT_EQ(platform::WebNetworkSession::cookieLine({"n", "v\tw", "example.com", "/", {}, false, false}),
              "");
    EXPECT_EQ(platform::WebNetworkSession::cookieLine({"", "v", "example.com", "/", {}, false, false}), "");
    EXPECT_FALSE(platform::WebNetworkSession::cookieFromLine("example.com\tFALSE\t/"));
}

} // namespace
