// The two download intents, delivered to the application delegate's handler and run on
// the real engine over a history in which some links were downloaded before.
#include "../../ui/util/links/LinkTestSupport.h"

#include "QXAppDelegate.h"
#include "intents/QXDownloadURLsInTextIntent.h"
#include "intents/QXDownloadURLsIntent.h"

#include <Intents/IntentDelivery.h>
#include <TavroCore/HTTPDirectDownloader.h>
#include <TavroCore/QXCompletedDownloadsController.h>

using platform::IntentDelivery;
using Option = QXDownloader::PostProcessingOption;

namespace {

const char* const knownLink = "http://127.0.0.1:9/known.mp4";
const char* const secondKnownLink = "http://127.0.0.1:9/second.mp4";
const char* const downloadedLink = "http://127.0.0.1:9/downloaded.mp4";
const char* const otherDownloadedLink = "http://127.0.0.1:9/downloaded-too.mp4";
const char* const pageLink = "http://127.0.0.1:9/watch?v=1";
// A hand-off link: no downloader class takes it, link processing finds the file inside.
const char* const handOffLink = "tavro://QXOpenLink?url=http%3A%2F%2F127.0.0.1%3A9%2Finner.mp4";
const char* const innerLink = "http://127.0.0.1:9/inner.mp4";

URL url(const char* text) {
    return *URL::fromString(text);
}

// Some other intent of some other definition.
class OtherIntent : public INIntent {
public:
    std::string className() const override { return "OtherIntent"; }
    bool performHandling(const std::shared_ptr<NSObject>&,
                         std::function<void(std::shared_ptr<INIntentResponse>)>) override {
        return false;
    }
};

struct ShortcutsTest : LinkTest {
    void SetUp() override {
        LinkTest::SetUp();
        delegate = QXAppDelegate::make();
        delegate->awakeFromNib();
        NSApplication::shared()->setDelegate(delegate);
        QXDownloadsController::shared()->setDelegate(recorder);
        for (auto link : {downloadedLink, otherDownloadedLink})
            QXCompletedDownloadsController::shared()->addCompletedDownload(
                std::make_shared<HTTPDirectDownloader>(url(link), QXDownloadQualities::empty()));
        QXPreferencesTavroCore::setSkipDuplicateDownloads(true);
        destination = URL::fileURL(home() + "/chosen", true);
        std::filesystem::create_directories(destination.path());
    }

    // The response code the intent was answered with.
    std::optional<std::int64_t> deliver(const std::shared_ptr<INIntent>& intent) {
        std::optional<std::int64_t> code;
        IntentDelivery::deliver(intent, [&](IntentDelivery::Result result) {
            EXPECT_FALSE(result.error) << result.error->localizedDescription();
            if (result.response)
                code = result.response->codeRawValue();
        });
        return code;
    }
    std::shared_ptr<QXDownloadURLsIntent>
    listIntent(std::optional<std::vector<URL>> urls,
               QXPostprocessing postprocessing = QXPostprocessing::none) {
        auto intent = QXDownloadURLsIntent::make();
        intent->setUrls(urls);
        intent->setPostprocessing(postprocessing);
        intent->setDestination(INFile::fileWithFileURL(destination));
        return intent;
    }
    std::shared_ptr<QXDownloadURLsInTextIntent> textIntent(std::optional<std::string> text) {
        auto intent = QXDownloadURLsInTextIntent::make();
        intent->setText(text);
        intent->setPostprocessing(QXPostprocessing::audio);
        intent->setDestination(INFile::fileWithFileURL(destination));
        return intent;
    }

    // The queued download of a link, or nothing.
    std::shared_ptr<QXDownloader> queued(const char* link) {
        for (const auto& d : QXDownloadsController::shared()->downloaders())
            if (d->url() == url(link))
                return d;
        return nullptr;
    }
    void expectQueuedWith(const char* link, Option option, const std::optional<URL>& folder) {
        SCOPED_TRACE(link);
        auto downloader = queued(link);
        ASSERT_TRUE(downloader);
        EXPECT_EQ(downloader->postprocessingOption(), option);
        EXPECT_EQ(downloader->customDestinationFolderURL(), folder);
    }

    std::shared_ptr<QXAppDelegate> delegate;
    URL destination = URL::fileURL("/");
};

} // namespace

TEST_F(ShortcutsTest, LinksAllDownloadedBeforeAreSkippedAndTheAnswerIsSuccess) {
    EXPECT_EQ(deliver(listIntent(std::vector{url(downloadedLink), url(otherDownloadedLink)})), 4);
    settle();
    EXPECT_TRUE(QXDownloadsController::shared()->downloaders().empty());
    EXPECT_EQ(recorder->processingStarted, 0);
}

TEST_F(ShortcutsTest, AKnownLinkIsQueuedHereAndAnUnknownOneProcessedWithTheSameChoices) {
    EXPECT_EQ(deliver(listIntent(std::vector{url(knownLink), url(handOffLink), url(secondKnownLink)})), 3);
    ASSERT_TRUE(waitForProcessing());
    expectQueuedWith(knownLink, Option::none, destination);
    expectQueuedWith(secondKnownLink, Option::none, destination);
    expectQueuedWith(innerLink, Option::none, destination); // found by link processing
    // The built ones first, in link order; link processing got only the hand-off link.
    EXPECT_EQ(recorder->added, (std::vector<std::string>{knownLink, secondKnownLink, innerLink}));
    EXPECT_EQ(recorder->processingStarted, 1);
}

TEST_F(ShortcutsTest, ASkippedLinkGoesToLinkProcessingAlongWithAnUnknownOne) {
    EXPECT_EQ(deliver(listIntent(std::vector{url(downloadedLink), url(pageLink)}, QXPostprocessing::mp4)), 3);
    ASSERT_TRUE(waitForProcessing());
    // Link processing does not consult the history: the skipped link is queued after all.
    expectQueuedWith(downloadedLink, Option::mp4, destination);
    EXPECT_EQ(recorder->failed, std::vector<std::string>{pageLink});
}

TEST_F(ShortcutsTest, NoChoiceAndNoFolderGiveDownloadsLikeThoseOfTheLinkFunnel) {
    auto intent = QXDownloadURLsIntent::make();
    intent->setUrls(std::vector{url(knownLink)});
    EXPECT_EQ(intent->postprocessing(), QXPostprocessing::unknown);
    EXPECT_EQ(deliver(intent), 4);
    expectQueuedWith(knownLink, Option::followPreference, std::nullopt);
}

TEST_F(ShortcutsTest, WithoutLinksOrTextTheAnswerIsFailureAndNothingReachesTheEngine) {
    struct Case {
        const char* name;
        std::shared_ptr<INIntent> intent;
        std::int64_t code;
    };
    for (const auto& c : std::vector<Case>{{"no list", listIntent(std::nullopt), 5},
                                           {"an empty list", listIntent(std::vector<URL>{}), 5},
                                           {"no text", textIntent(std::nullopt), 5},
                                           {"a text without links", textIntent("nothing to see here"), 4},
                                           {"an empty text", textIntent(""), 4}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(deliver(c.intent), c.code);
    }
    settle();
    EXPECT_TRUE(QXDownloadsController::shared()->downloaders().empty());
    EXPECT_EQ(recorder->processingStarted, 0);
}

TEST_F(ShortcutsTest, TheLinksOfATextAreHandledLikeAList) {
    EXPECT_EQ(deliver(textIntent(std::string("first ") + knownLink + " then " + handOffLink)), 3);
    ASSERT_TRUE(waitForProcessing());
    expectQueuedWith(knownLink, Option::audio, destination);
    expectQueuedWith(innerLink, Option::audio, destination);
}

TEST_F(ShortcutsTest, OnlyTheDownloadIntentsGetAHandlerAndEachItsOwn) {
    auto first = delegate->applicationHandlerFor(*NSApp(), listIntent(std::nullopt));
    auto second = delegate->applicationHandlerFor(*NSApp(), textIntent(std::nullopt));
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(delegate->applicationHandlerFor(*NSApp(), std::make_shared<OtherIntent>()), nullptr);
    std::optional<IntentDelivery::Result> result;
    IntentDelivery::deliver(std::make_shared<OtherIntent>(), [&](IntentDelivery::Result r) { result = r; });
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->error);
}

TEST_F(ShortcutsTest, TheLogNamesEachIntentWithoutItsCookies) {
    auto list = listIntent(std::vector{url("tavro://QXOpenLink?url=x&cookies=session%3Dsecret1")});
    deliver(list);
    deliver(textIntent("see tavro://QXOpenLink?url=y&cookies=session%3Dsecret2 now"));
    EXPECT_TRUE(
        log->contains({"Received intent: <QXDownloadURLsIntent: " + list->identifier() + ">",
                       "urls = [tavro://QXOpenLink?url=x&cookies=<redacted>]", "postprocessing = 1"}));
    EXPECT_TRUE(log->contains({"Received intent: <QXDownloadURLsInTextIntent: ", "cookies=<redacted>"}));
    for (const auto& message : log->messages())
        EXPECT_EQ(message.find("secret"), std::string::npos) << message;
}

TEST(QXPostprocessing, RawValuesAndResolutionResults) {
    for (std::int64_t raw = 0; raw <= 5; ++raw) {
        SCOPED_TRACE(raw);
        auto value = QXPostprocessingFromRawValue(raw);
        ASSERT_TRUE(value);
        auto success = QXPostprocessingResolutionResult::success(*value);
        EXPECT_EQ(success->kind(), INEnumResolutionResult::Kind::success);
        EXPECT_EQ(success->value(), raw);
        auto confirmation = QXPostprocessingResolutionResult::confirmationRequired(*value);
        EXPECT_EQ(confirmation->kind(), INEnumResolutionResult::Kind::confirmationRequired);
        EXPECT_EQ(confirmation->value(), raw);
        // The engine's option of the same raw value.
        EXPECT_EQ(static_cast<int>(static_cast<Option>(*value)), raw);
    }
    EXPECT_EQ(QXPostprocessingFromRawValue(6), std::nullopt);
    EXPECT_EQ(QXPostprocessingFromRawValue(-1), std::nullopt);
    EXPECT_EQ(INCustomIntentResponseCode<QXDownloadURLsIntentResponseCode>(6),
              QXDownloadURLsIntentResponseCode::failureRequiringAppLaunch);
    EXPECT_EQ(INCustomIntentResponseCode<QXDownloadURLsIntentResponseCode>(7), std::nullopt);
    EXPECT_EQ(INCustomIntentResponseCode<QXDownloadURLsInTextIntentResponseCode>(7), std::nullopt);
}
