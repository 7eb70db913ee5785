/*
 * Checks the notifications posted when downloads end: how they are registered, what they carry,
 * what a response to them does and when they stay hidden. The fixture wakes a delegate, lets it
 * set up notifications and waits for the permission before a test begins. A test then posts a
 * download, finds the delivered notification by the download's uuid and responds through the
 * scripted presenter. All of this passes through the main queue, so post and respond let it settle
 * before they return. One test runs real downloads against a test server; the others that post
 * downloads use fakes.
 */
#include "EngineTestSupport.h"
#include "ReportsTestSupport.h"


#include <Renovo/ZRUpdateProvider.h>
#include <AppKit/NSApplication.h>
#include <Foundation/DispatchQueue.h>
#include <TavroCore/HTTPDirectDownloader.h>
#include <UserNotifications/UNUserNotificationCenter.h>
#include <testing/MainLoopWait.h>
#include <testing/RecordingWorkspace.h>

#include <filesystem>

using platform::testing::runMainLoopUntil;

namespace {

// Keys of a notification's user info. The link and the uuid are in both kinds, the path only in a
// success and the failure mark only in a failure.
const std::string pathKey = "com.quarnby.Tavro.path";
const std::string uuidKey = "com.quarnby.Tavro.uuid";
const std::string urlKey = "com.quarnby.Tavro.url";
const std::string failedKey = "com.quarnby.Tavro.failed";

// The main window's queue controller: posts a notification for every download that ends.
struct PostingQueueDelegate final : QXDownloadsControllerDelegate {
    int finished = 0;
    void downloadsControllerDownloaderDidFinish(QXDownloadsController&,
                                                const std::shared_ptr<QXDownloader>& downloader) override {
        // Counts failed downloads as well as successful ones, so a test can wait for a known
        // number of ends.
        ++finished;
        QXAppDelegate::sharedDelegate()->scheduleNotification(downloader);
    }
    // The remaining callbacks have no part in posting and do nothing.
    void downloadsControllerDownloaderDidBegin(QXDownloadsController&,
                                               const std::shared_ptr<QXDownloader>&) override {}
    void downloadsControllerDownloaderDidUpdateMetadata(QXDownloadsController&,
                                                        const std::shared_ptr<QXDownloader>&,
                                                        const QXDownloader::Metadata&) override {}
    void downloadsControllerDownloaderDidUpdateProgress(QXDownloadsController&,
                                                        const std::shared_ptr<QXDownloader>&,
                                                        const QXDownloader::Progress&) override {}
    void downloadsControllerDownloaderDidUpdateState(QXDownloadsController&,
                                                     const std::shared_ptr<QXDownloader>&,
                                                     QXDownloader::State) override {}
    void downloadsControllerDidAddDownloader(QXDownloadsController&,
                                             const std::shared_ptr<QXDownloader>&) override {}
    void downloadsControllerDidRemoveDownloader(QXDownloadsController&,
                                                const std::shared_ptr<QXDownloader>&) override {}
    void downloadsControllerWillStartProcessingLinks(QXDownloadsController&) override {}
    void downloadsControllerDidEndProcessingLinks(QXDownloadsController&,
                                                  const std::vector<QXProcessedURL>&) override {}
};

// The keys come in the dictionary's own order. The expectations list them alphabetically, such as
// path, url, uuid, and so count on the dictionary being sorted.
std::vector<std::string> keys(const PropertyListValue::Dictionary& userInfo) {
    std::vector<std::string> result;
    for (const auto& [key, value] : userInfo)
        result.push_back(key);
    return result;
}

struct NotificationTest : ::testing::Test {
    void SetUp() override {
        presenter = platform::testing::ScriptedPresenter::install();
        workspace = platform::testing::RecordingWorkspace::install();
        // Keeps queued downloads from starting by themselves; the test that needs real transfers
        // turns this on again.
        QXPreferencesTavroCore::setAutomaticallyStartsDownloads(false);
        // Download notifications are not presented while the application is active, so each test
        // starts in the background.
        NSApp()->deactivate();
        delegate = wokenDelegate();
        delegate->setupUserNotifications();
        // The permission is granted through the main loop. Without this wait a test could post
        // before it is there.
        EXPECT_TRUE(runMainLoopUntil([] {
            return UNUserNotificationCenter::current()->authorizationStatus() ==
                   UNAuthorizationStatus::authorized;
        }));
    }

    // Delivery, then presentation, each take a turn of the main queue.
    void settle() { settleMainQueue(2); }
    // Finds a delivered notification by its identifier, which for a download is its uuid. Gives a
    // copy, or nothing if none was delivered under that identifier.
    std::optional<UNNotification> delivered(const std::string& identifier) {
        for (const auto& n : UNUserNotificationCenter::current()->deliveredNotifications())
            if (n.request.identifier == identifier)
                return n;
        return std::nullopt;
    }
    void post(const std::shared_ptr<QXDownloader>& downloader) {
        // Goes straight to the delegate, so the download need not be in the queue.
        delegate->scheduleNotification(downloader);
        settle();
    }
    // Responds from another thread and waits for the main thread to act on it.
    void respond(const std::string& identifier, const std::string& action) {
        presenter->respondToNotification(identifier, action);
        settle();
    }

    std::shared_ptr<platform::testing::ScriptedPresenter> presenter;
    std::shared_ptr<platform::testing::RecordingWorkspace> workspace;
    std::shared_ptr<QXAppDelegate> delegate;
    // Links that reached the engine again through the routing.
    std::vector<URL> routedLinks(const std::vector<std::shared_ptr<QXDownloader>>& except) {
        std::vector<URL> links;
        // Compares the download objects and not their links: a link that comes back as a new
        // download counts even when it equals the link of an excluded one.
        for (const auto& d : QXDownloadsController::shared()->downloaders())
            if (std::find(except.begin(), except.end(), d) == except.end())
                links.push_back(d->url());
        return links;
    }
};

} // namespace

TEST_F(NotificationTest, BothCategoriesAreRegisteredWithTheirActionsBesideTheUpdatersAndAskedForOnce) {
    // SetUp has made this call already. The second one must neither register a category twice nor
    // ask for permission again.
    delegate->setupUserNotifications();
    auto categories = UNUserNotificationCenter::current()->notificationCategories();
    // Two categories for downloads and the updater's one.
    ASSERT_EQ(categories.size(), 3u);
    EXPECT_EQ(categories[0].identifier, "com.quarnby.Tavro.download.success");
    EXPECT_EQ(categories[0].actions, (std::vector<UNNotificationAction>{
                                         {"com.quarnby.Tavro.Open", "Open", 0},
                                         {"com.quarnby.Tavro.RevealInFinder", "Reveal in Finder", 0}}));
    EXPECT_EQ(categories[0].categorySummaryFormat, "Finished %li downloads");
    EXPECT_EQ(categories[1].identifier, "com.quarnby.Tavro.download.failure");
    EXPECT_EQ(categories[1].actions,
              (std::vector<UNNotificationAction>{{"com.quarnby.Tavro.Retry", "Retry", 0}}));
    EXPECT_EQ(categories[1].categorySummaryFormat, "Failed %li downloads");
    // The combined value is 0 only if neither category has an option set.
    EXPECT_EQ(categories[0].options | categories[1].options, 0u);
    // Registering categories replaces the whole set, so the updater's category has to be handed
    // over together with the two for downloads.
    EXPECT_EQ(categories[2].identifier, ZRUpdateProvider::notificationsCategory().identifier);
    EXPECT_EQ(UNUserNotificationCenter::current()->delegate(), delegate);
    EXPECT_EQ(presenter->notificationAuthorizationRequests(), 1u);
}

// Follows one good and one failing download from the server through the queue to their
// notifications, then responds to the good one.
TEST_F(NotificationTest, RealDownloadsPostFinishedWithTheFilesPathAndFailedWithTheFailureMark) {
    TestServer server("a small file");
    auto queue = std::make_shared<PostingQueueDelegate>();
    // Set before the downloads are added, so that no end is missed.
    QXDownloadsController::shared()->setDelegate(queue);
    QXPreferencesTavroCore::setAutomaticallyStartsDownloads(true);
    auto good = std::make_shared<HTTPDirectDownloader>(*URL::fromString(server.url("/range/clip.mp4")),
                                                       QXDownloadQualities::empty());
    // The failing partner: its link leads to nothing the server can deliver.
    auto bad = std::make_shared<HTTPDirectDownloader>(*URL::fromString(server.url("/missing/gone.mp4")),
                                                      QXDownloadQualities::empty());
    QXDownloadsController::shared()->addDownloaders({good, bad});
    // The downloads may end in either order, so wait for the number of ends. Real transfers get a
    // longer limit of 30 seconds.
    ASSERT_TRUE(runMainLoopUntil([&] { return queue->finished == 2; }, 30));
    // The count rises before the notification has been delivered, which still takes turns of the
    // main queue.
    settle();

    auto success = delivered(good->uuid());
    ASSERT_TRUE(success);
    const auto& content = success->request.content;
    EXPECT_EQ(content.title, "Download finished.");
    EXPECT_EQ(content.categoryIdentifier, "com.quarnby.Tavro.download.success");
    EXPECT_EQ(keys(content.userInfo), (std::vector<std::string>{pathKey, urlKey, uuidKey}));
    ASSERT_TRUE(good->fileURL());
    EXPECT_EQ(*content.userInfo.at(pathKey).stringValue(), good->fileURL()->path());
    // The path has to lead to a file that is really there, since "Open" and "Reveal in Finder"
    // depend on it.
    EXPECT_TRUE(std::filesystem::exists(*content.userInfo.at(pathKey).stringValue()));
    EXPECT_EQ(*content.userInfo.at(urlKey).stringValue(), good->url().absoluteString());

    auto failure = delivered(bad->uuid());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->request.content.title, "Download failed.");
    EXPECT_EQ(failure->request.content.categoryIdentifier, "com.quarnby.Tavro.download.failure");
    EXPECT_EQ(keys(failure->request.content.userInfo),
              (std::vector<std::string>{failedKey, urlKey, uuidKey}));
    // The mark is a boolean and not a text, so the comparison includes its type.
    EXPECT_EQ(failure->request.content.userInfo.at(failedKey), PropertyListValue(true));

    // Clicking the notification reveals the file; only Open opens it; both on the main thread.
    respond(good->uuid(), UNNotificationDefaultActionIdentifier);
    EXPECT_EQ(workspace->revealedPaths(), std::vector<std::string>{good->fileURL()->path()});
    EXPECT_TRUE(workspace->openedURLs().empty());
    respond(good->uuid(), "com.quarnby.Tavro.Open");
    EXPECT_EQ(workspace->openedURLs(), std::vector<URL>{*good->fileURL()});
    // Still the one reveal from the click before: "Open" has not added another.
    EXPECT_EQ(workspace->revealedPaths().size(), 1u);
    EXPECT_TRUE(workspace->allOnMainThread());
    // The shared controller outlives this test, so the local delegate is taken off it.
    QXDownloadsController::shared()->setDelegate(nullptr);
}

// A response to a failure has two ways to go. A download still in the queue is restarted in place,
// while for one that is gone the link is sent through the routing as if it were new.
TEST_F(NotificationTest, RetryRestartsAFailedDownloadInTheQueueElseRoutesItsLinkAgain) {
    auto inQueue = FakeDownloader::failed(QXError::ErrorType::httpError);
    QXDownloadsController::shared()->addDownloaders({inQueue});
    ASSERT_TRUE(runMainLoopUntil([&] { return inQueue->state() == QXDownloader::State::finished; }));
    post(inQueue);
    respond(inQueue->uuid(), "com.quarnby.Tavro.Retry");
    // The same object has lost its error and left the finished state, so it was restarted and not
    // replaced.
    EXPECT_FALSE(inQueue->error());
    EXPECT_NE(inQueue->state(), QXDownloader::State::finished);
    // Restarted already: a second click does nothing, not even routing.
    respond(inQueue->uuid(), UNNotificationDefaultActionIdentifier);
    // Gives a link routed by mistake more turns to show up before the check that there is none.
    settleMainQueue();
    EXPECT_TRUE(routedLinks({inQueue}).empty());

    // A link of a server that is not there: the engine queues it without reaching out.
    auto removed = std::make_shared<FakeDownloader>("http://127.0.0.1:9/removed.mp4");
    // Never added to the queue, so its uuid is not found there and only its link can be used.
    removed->finish(QXError{QXError::ErrorType::network, "failed"});
    post(removed);
    // A plain click on a failure does the same as its "Retry" button.
    respond(removed->uuid(), UNNotificationDefaultActionIdentifier);
    EXPECT_TRUE(runMainLoopUntil([&] { return !routedLinks({inQueue}).empty(); }));
    EXPECT_EQ(routedLinks({inQueue}), std::vector<URL>{removed->url()});
    // The routed link became a new download; the old object is left as it was, with its error.
    EXPECT_TRUE(removed->error());
    // Responding to a failure never hands anything to the browser or the Finder.
    EXPECT_TRUE(workspace->openedURLs().empty());
    EXPECT_TRUE(workspace->revealedPaths().empty());
}

TEST_F(NotificationTest, ContentFollowsTheSettingTheTitleAndTheUUID) {
    // With the setting off, the same call that posts further down delivers nothing.
    QXPreferencesTavroCore::setPostsNotificationWhenDone(false);
    auto downloader = FakeDownloader::failed(QXError::ErrorType::network);
    post(downloader);
    EXPECT_TRUE(UNUserNotificationCenter::current()->deliveredNotifications().empty());

    QXPreferencesTavroCore::setPostsNotificationWhenDone(true);
    post(downloader);
    ASSERT_TRUE(delivered(downloader->uuid()));
    // A download without a title leaves the subtitle empty.
    EXPECT_EQ(delivered(downloader->uuid())->request.content.subtitle, "");

    auto metadata = downloader->metadata();
    metadata.title = "Concert";
    downloader->setMetadata(metadata);
    post(downloader);
    // Both posts carry the download's uuid as identifier, so the newer notification replaces the
    // older one and the count stays at 1.
    EXPECT_EQ(UNUserNotificationCenter::current()->deliveredNotifications().size(), 1u);
    // The replacement shows the title that was set between the two posts.
    EXPECT_EQ(delivered(downloader->uuid())->request.content.subtitle, "Concert");
}

TEST_F(NotificationTest, DownloadNotificationsStayQuietWhileTheApplicationIsActive) {
    NSApp()->activate(true);
    // Makes sure that the silence checked next comes from the application being active.
    ASSERT_TRUE(NSApp()->isActive());
    post(FakeDownloader::failed(QXError::ErrorType::network));
    EXPECT_TRUE(presenter->shownNotifications().empty());

    // A notification that is not about a download, standing for the updater's: it has to be shown
    // even while the application is active.
    UNMutableNotificationContent update;
    update.title = "An update is available";
    UNUserNotificationCenter::current()->add(UNNotificationRequest{"update", update});
    settle();
    ASSERT_EQ(presenter->shownNotifications().size(), 1u);
    EXPECT_EQ(presenter->shownNotifications()[0].title, "An update is available");

    NSApp()->deactivate();
    post(FakeDownloader::failed(QXError::ErrorType::network));
    // The update and this failure make 2. The failure posted while the application was active has
    // not been shown late.
    EXPECT_EQ(presenter->shownNotifications().size(), 2u);
}
