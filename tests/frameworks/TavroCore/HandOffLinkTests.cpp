// The links the extensions hand over: the link unwrapped whole from either form, the
// postprocessing it names, and the cookies, which go to the link's own host only.
#include "EngineTestSupport.h"

#include <TavroCore/QXCookies.h>
#include <TavroCore/QXDownloadsController.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <TavroCore/QXQueueStore.h>
#include <testing/MainLoopWait.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>

using platform::testing::runMainLoopUntil;
using Option = QXDownloader::PostProcessingOption;

namespace {

// Hands links to the shared controller one at a time and gives back the downloader that came of
// it. Automatic start is off, so a test can look at a prepared downloader before it calls start
// itself.
class HandOffTest : public ::testing::Test {
protected:
    void SetUp() override {
        QXPreferencesTavroCore::setAutomaticallyStartsDownloads(false);
        controller = QXDownloadsController::shared();
        controller->setDelegate(delegate);
    }
    // Link processing ends later, on the main loop. The counter holds how many links this test has
    // handed over, and the wait lasts until the delegate has seen as many ends. The result is the
    // last downloader in the list, so null means that the list is empty: a failed link shows up as
    // null only while no earlier link has succeeded.
    std::shared_ptr<QXDownloader> processOne(const std::string& link) {
        controller->processLinks({*URL::fromString(link)}, std::nullopt, Option::followPreference);
        auto expected = ++ended;
        EXPECT_TRUE(runMainLoopUntil([&] { return delegate->count("links end") == expected; }));
        auto all = controller->downloaders();
        return all.empty() ? nullptr : all.back();
    }
    std::shared_ptr<QXDownloadsController> controller;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::size_t ended = 0;
};

TEST_F(HandOffTest, EitherFormGivesBackTheLinkCharacterForCharacter) {
    struct Case {
        const char* handOff;
        const char* link;
        Option option;
    };
    // The first row keeps &y=2, which an ordinary query parser would split off as a parameter of
    // its own. The doubly encoded rows show the single decoding: %2520 gives %20 and %2523 gives
    // %23. A second pass would put a bare # into the link and turn the rest into a fragment.
    std::vector<Case> cases = {
        // The share form: everything after the first "url=", decoded once.
        {"tavro://QXOpenURL?url=http://127.0.0.1:9/a.mp4?x=1&y=2", "http://127.0.0.1:9/a.mp4?x=1&y=2",
         Option::followPreference},
        {"tavro://QXOpenURL?url=http://127.0.0.1:9/my%2520clip.mp4%23t", "http://127.0.0.1:9/my%20clip.mp4#t",
         Option::followPreference},
        // The browser form: its own query, with what it names beside the link.
        {"tavro://QXOpenLink?url=http%3A%2F%2F127.0.0.1%3A9%2Fb.mp4%3Fa%3D1%26b%3D%2523&version=1.2",
         "http://127.0.0.1:9/b.mp4?a=1&b=%23", Option::followPreference},
        {"tavro://QXOpenLink?url=http%3A%2F%2F127.0.0.1%3A9%2Fc.mp4&version=1.2&postprocessing=mp4",
         "http://127.0.0.1:9/c.mp4", Option::mp4},
        {"tavro://QXOpenLink?url=http%3A%2F%2F127.0.0.1%3A9%2Fd.mp4&version=1.2&postprocessing=audio",
         "http://127.0.0.1:9/d.mp4", Option::audio},
        {"tavro://QXOpenLink?url=http%3A%2F%2F127.0.0.1%3A9%2Fe.mp4&version=1.2&postprocessing=ostrel",
         "http://127.0.0.1:9/e.mp4", Option::ostrel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handOff);
        auto d = processOne(c.handOff);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->url().absoluteString(), c.link);
        EXPECT_EQ(d->postprocessingOption(), c.option);
    }
}

TEST_F(HandOffTest, CookiesStayInMemoryAndReachOnlyTheLinksOwnHost) {
    // A file on 127.0.0.1 that first redirects to the same server under another host name.
    httplib::Server server;
    // The handler runs on the server's threads and may be entered by more than one at a time, so
    // the list is guarded while it grows.
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> seen; // host, Cookie header
    // Bound before the handler is registered and the server listens, because the redirect needs
    // the port that the system picked.
    int port = server.bind_to_any_port("127.0.0.1");
    server.Get(R"(/.*)", [&](const httplib::Request& q, httplib::Response& r) {
        {
            std::lock_guard lock(mutex);
            seen.emplace_back(q.get_header_value("Host"), q.get_header_value("Cookie"));
        }
        // The name localhost leads to the same machine but is another host as far as cookies go,
        // so one server can play both sides.
        if (q.path == "/start.mp4")
            r.set_redirect(fmt::format("http://localhost:{}/elsewhere.mp4", port));
        else
            r.set_content("video bytes", "video/mp4");
    });
    std::thread thread([&] { server.listen_after_bind(); });
    // Requests are made, and stop is called, only once the server reports that it is running.
    while (!server.is_running())
        std::this_thread::yield();

    auto link = fmt::format("http://127.0.0.1:{}/start.mp4", port);
    auto d = processOne("tavro://QXOpenLink?url=" + URL::percentEncode(link, "") +
                        "&version=1.2&cookies=session%3Dsecret%3B%20theme%3Ddark");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->cookies(), "session=secret; theme=dark");
    // Preparing must be over before start, as automatic start is off and nothing else moves the
    // downloader on.
    ASSERT_TRUE(runMainLoopUntil([&] { return d->state() == QXDownloader::State::prepared; }));
    d->start();
    ASSERT_TRUE(runMainLoopUntil([&] { return d->state() == QXDownloader::State::finished; }, 20));
    // After the join no handler can run any more, so the list is read below without the lock.
    server.stop();
    thread.join();

    // Asked for the file's name and then for the file, each time through the redirect.
    std::size_t atLink = 0, elsewhere = 0;
    for (const auto& [host, cookie] : seen) {
        SCOPED_TRACE(host);
        if (host == fmt::format("127.0.0.1:{}", port)) {
            ++atLink;
            EXPECT_EQ(cookie, "session=secret; theme=dark");
        } else {
            ++elsewhere;
            EXPECT_EQ(host, fmt::format("localhost:{}", port));
            EXPECT_EQ(cookie, ""); // a redirect to another host carries none
        }
    }
    // At least one request for the name and one for the file. Each one answered at the link's host
    // sends the client on to the other host, so the two counts must agree.
    EXPECT_GE(atLink, 2u);
    EXPECT_EQ(atLink, elsewhere);
    // Never on disk: the queue's store has no trace of them.
    controller->saveUnfinishedDownloads();
    // The -wal file beside the store is read too, since recent writes can sit there before they
    // reach the main file.
    for (auto& path :
         {QXDownloadsController::queueFilePath(), QXDownloadsController::queueFilePath() + "-wal"})
        EXPECT_EQ(readFile(path).find("secret"), std::string::npos) << path;
}

TEST_F(HandOffTest, AHandOffWithoutAUsableLinkGoesOnWithoutItsCookies) {
    // One hand-off has an empty link, the other text that is not a link, with the cookies placed
    // before it. Removing them therefore cannot depend on where they stand in the query.
    for (const char* handOff :
         {"tavro://QXOpenLink?url=&version=1.2&cookies=session%3Dsecret",
          "tavro://QXOpenLink?cookies=session%3Dsecret&url=not%20a%20link&version=1.2"}) {
        SCOPED_TRACE(handOff);
        EXPECT_EQ(processOne(handOff), nullptr);
        // Still 1 on the second pass, so the list has to hold the failures of the latest
        // processing and not those of both.
        ASSERT_EQ(delegate->failedLinks.size(), 1u);
        // The failed link is reported in its hand-off form. It loses the cookies but keeps the
        // rest, such as the version.
        auto left = delegate->failedLinks[0].url.absoluteString();
        EXPECT_TRUE(left.starts_with("tavro://QXOpenLink?")) << left;
        EXPECT_EQ(left.find("secret"), std::string::npos) << left;
        EXPECT_NE(left.find("version=1.2"), std::string::npos) << left;
    }
    for (auto& path :
         {QXDownloadsController::queueFilePath(), QXDownloadsController::queueFilePath() + "-wal"})
        EXPECT_EQ(readFile(path).find("secret"), std::string::npos) << path;
}

TEST(CookieLines, AreHostOnlyAndSkipWhatWouldBreakTheirForm) {
    // Spaces around a pair are trimmed, while those inside a value stay. Skipped are broken, which
    // has no equals sign, =x, which has no name, and the value with a tab, which would add a field
    // to a tab-separated line. The pair d= stays with an empty value.
    auto lines = QXCookies::hostOnlyCookieLines(*URL::fromString("https://Example.org/page"),
                                                " a=1; b = two words ;broken; =x; c=t\tab;d=");
    // In the cookie file format the first FALSE keeps the cookie from subdomains, TRUE limits it
    // to secure connections and 0 makes it a session cookie. The host is expected in lower case.
    EXPECT_EQ(lines, (std::vector<std::string>{"example.org\tFALSE\t/\tTRUE\t0\ta\t1",
                                               "example.org\tFALSE\t/\tTRUE\t0\tb\ttwo words",
                                               "example.org\tFALSE\t/\tTRUE\t0\td\t"}));
}

} // namespace
