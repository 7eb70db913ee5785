// The two hand-off links, each unwrapped again by the engine into the link it carries.
#include "HandOffURL.h"

#include "EngineTestSupport.h"

#include <TavroCore/QXDownloadsController.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <testing/MainLoopWait.h>

#include <gtest/gtest.h>

using Option = QXDownloader::PostProcessingOption;

namespace {

class HandOffURLTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The links point to a local port where no download is meant to succeed; the engine only
        // has to create the downloads, not run them.
        QXPreferencesTavroCore::setAutomaticallyStartsDownloads(false);
        controller->setDelegate(delegate);
    }
    // The download the engine makes of a hand-off link.
    std::shared_ptr<QXDownloader> unwrapped(const URL& handOff) {
        controller->processLinks({handOff}, std::nullopt, Option::followPreference);
        // The delegate's count of "links end" grows over the whole test, so it is compared with
        // the number of hand-offs so far.
        auto expected = ++ended;
        EXPECT_TRUE(
            platform::testing::runMainLoopUntil([&] { return delegate->count("links end") == expected; }));
        auto all = controller->downloaders();
        // Each hand-off must add exactly one download to a queue that was empty when the test
        // began. After the third, for example, three are expected and the last is the new one; any
        // other number yields null and fails the caller.
        return all.size() == expected ? all.back() : nullptr;
    }

    std::shared_ptr<QXDownloadsController> controller = QXDownloadsController::shared();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::size_t ended = 0;
};

TEST_F(HandOffURLTest, TheBrowserFormCarriesItsItemsInOrderAndTheEngineGetsThemBack) {
    struct Case {
        std::string link;
        std::string cookies;
        bool passCookies;
        std::optional<std::string> postprocessing;
        std::vector<URLQueryItem> items;
        Option option = Option::followPreference;
    };
    const std::string plain = "http://127.0.0.1:9/a.mp4";
    // Has an "&", an escaped "=" and a fragment of its own, each of which could be mistaken for a
    // part of the link around it.
    const std::string marks = "http://127.0.0.1:9/v.mp4?a=1&b=%3D#t";
    const std::string escaped = "http://127.0.0.1:9/my%20clip.mp4";
    const std::string accented = "http://127.0.0.1:9/clip-\xC3\xA9.mp4";
    // The first three cases show when cookies are left out: there are none, passing is off, or
    // passing is on with nothing to pass. Only the fourth has both and gets a cookies item, which
    // comes last.
    const std::vector<Case> cases = {
        {plain, "", false, std::nullopt, {{"url", plain}, {"version", "1.2"}}},
        {plain, "s=1", false, std::nullopt, {{"url", plain}, {"version", "1.2"}}},
        {plain, "", true, std::nullopt, {{"url", plain}, {"version", "1.2"}}},
        {marks,
         "s=1; t=a&b",
         true,
         "mp4",
         {{"url", marks}, {"version", "1.2"}, {"postprocessing", "mp4"}, {"cookies", "s=1; t=a&b"}},
         Option::mp4},
        {escaped,
         "",
         false,
         "audio",
         {{"url", escaped}, {"version", "1.2"}, {"postprocessing", "audio"}},
         Option::audio},
        {accented,
         "",
         false,
         "ostrel",
         {{"url", accented}, {"version", "1.2"}, {"postprocessing", "ostrel"}},
         Option::ostrel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link + " " + c.cookies);
        auto handOff = HandOffURL::browserURL(c.link, c.cookies, c.postprocessing, c.passCookies);
        ASSERT_TRUE(handOff);
        EXPECT_TRUE(handOff->absoluteString().starts_with("tavro://QXOpenLink?url="));
        // The query items come back decoded, so they are compared with the original texts and not
        // with their escaped forms.
        EXPECT_EQ(handOff->queryItems(), c.items);
        auto download = unwrapped(*handOff);
        ASSERT_TRUE(download);
        EXPECT_EQ(download->url(), *URL::fromString(c.link));
        EXPECT_EQ(download->postprocessingOption(), c.option);
        // The expectation follows from the items: without a cookies item the download must have no
        // cookies at all, which differs from an empty string.
        EXPECT_EQ(download->cookies(),
                  c.items.back().name == "cookies" ? std::optional(c.cookies) : std::nullopt);
    }
    // What no URL may hold raw is escaped, and an escape already there is kept as text.
    EXPECT_EQ(HandOffURL::browserURL(escaped, "", std::nullopt, false)->absoluteString(),
              "tavro://QXOpenLink?url=http://127.0.0.1:9/my%2520clip.mp4&version=1.2");
    // A raw "#" would begin the fragment and a raw "&" would end the url item, so they become %23
    // and %26, and each space %20.
    auto spaced = HandOffURL::browserURL("my clip #1 & more", "", std::nullopt, false);
    EXPECT_EQ(spaced->absoluteString(), "tavro://QXOpenLink?url=my%20clip%20%231%20%26%20more&version=1.2");
    EXPECT_NE(HandOffURL::browserURL(accented, "", std::nullopt, false)->query()->find("clip-%C3%A9.mp4"),
              std::string::npos);
}

TEST_F(HandOffURLTest, TheShareFormKeepsTheLinksQueryLiteralAndTheEngineTakesItWhole) {
    struct Case {
        std::string shared;
        std::string handOff;
    };
    // "?", "&" and "=" stay as they are, so "y=2" looks like an item of the outer link but belongs
    // to the shared one. A percent sign is escaped again, turning "%20" into "%2520", and "#"
    // becomes "%23".
    const std::vector<Case> cases = {
        {"http://127.0.0.1:9/a.mp4?x=1&y=2", "tavro://QXOpenURL?url=http://127.0.0.1:9/a.mp4?x=1&y=2"},
        {"http://127.0.0.1:9/my%20clip.mp4#t",
         "tavro://QXOpenURL?url=http://127.0.0.1:9/my%2520clip.mp4%23t"},
        {"http://127.0.0.1:9/clip-\xC3\xA9.mp4?q=a=b",
         "tavro://QXOpenURL?url=http://127.0.0.1:9/clip-%25C3%25A9.mp4?q=a=b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shared);
        auto shared = *URL::fromString(c.shared);
        auto handOff = HandOffURL::shareURL(shared);
        ASSERT_TRUE(handOff);
        EXPECT_EQ(handOff->absoluteString(), c.handOff);
        auto download = unwrapped(*handOff);
        ASSERT_TRUE(download);
        // Equality with the shared link shows that the engine took everything after "url=", the
        // second parameter included, and undid exactly one level of escaping.
        EXPECT_EQ(download->url(), shared);
        EXPECT_EQ(download->cookies(), std::nullopt);
    }
}

} // namespace
