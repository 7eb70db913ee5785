/*
 * Tests the store of finished downloads: what reaches its database, how duplicates are recognised
 * and when a background context's inserts become visible. The tests work on the one shared
 * controller, and the exact counts hold only if its store is empty when a test begins. Records are
 * made from real downloader objects, of which only the link, title and referer matter here.
 */
#include <TavroCore/HTTPDirectDownloader.h>
#include <TavroCore/QXCompletedDownloadsController.h>
#include <TavroCore/QXPreferences+TavroCore.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

std::shared_ptr<QXDownloader> downloader(const char* link, const char* title) {
    auto d = std::make_shared<HTTPDirectDownloader>(*URL::fromString(link), QXDownloadQualities::empty());
    d->setCustomTitle(title);
    return d;
}

TEST(QXCompletedDownloadsController, RecordsSurviveInTheDatabaseAndCanBeRemoved) {
    auto store = QXCompletedDownloadsController::shared();
    auto first = store->addCompletedDownload(downloader("http://h/a.mp4", "First"));
    // The quote and semicolon have to be stored as plain text. If the title were pasted into an
    // SQL statement, it would break the insert or run as a command.
    auto second = store->addCompletedDownload(downloader("http://h/b.mp4", "Second 'quoted'; DROP TABLE x"));
    EXPECT_NE(first.identifier, second.identifier);

    // A second controller on the same path has none of the first one's memory, so whatever it
    // returns was really written to the database.
    QXCompletedDownloadsController reopened(QXCompletedDownloadsController::databasePath());
    auto all = reopened.fetchAllCompletedDownloads();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].title, "Second 'quoted'; DROP TABLE x"); // newest first
    EXPECT_EQ(all[1].originalWebSiteURLString, "http://h/a.mp4");

    store->removeCompletedDownload(first);
    ASSERT_EQ(store->fetchAllCompletedDownloads().size(), 1u);
    store->clearAndSave();
    EXPECT_TRUE(store->fetchAllCompletedDownloads().empty());
}

TEST(QXCompletedDownloadsController, DuplicatesAreFoundByLinkAndSkippedOnlyWhenTheSettingSaysSo) {
    auto store = QXCompletedDownloadsController::shared();
    auto d = downloader("http://h/a.mp4", "A");
    d->setRefererURL(URL::fromString("http://h/page"));
    store->addCompletedDownload(d);
    auto a = *URL::fromString("http://h/a.mp4");
    EXPECT_TRUE(store->findDuplicity(a, 0));
    // The second argument picks the field to compare: 0 looks at the download's own link, 1 at the
    // page it came from. The page's address is therefore found only with 1.
    EXPECT_FALSE(store->findDuplicity(*URL::fromString("http://h/page"), 0));
    EXPECT_TRUE(store->findDuplicity(*URL::fromString("http://h/page"), 1));
    // The link is already known as a duplicate here, yet nothing is skipped until the preference
    // is switched on.
    EXPECT_FALSE(store->shouldSkipDownload(a));
    QXPreferencesTavroCore::setSkipDuplicateDownloads(true);
    EXPECT_TRUE(store->shouldSkipDownload(a));
    EXPECT_FALSE(store->shouldSkipDownload(*URL::fromString("http://h/other.mp4")));
}

TEST(QXCompletedDownloadsController, ABackgroundContextWritesOnlyWhenSaved) {
    auto store = QXCompletedDownloadsController::shared();
    // The context is created, filled and saved on the same thread. Joining at once keeps the
    // captured references valid and orders the save before the checks that follow.
    std::thread([&] {
        auto context = store->createBackgroundContext();
        QXCompletedDownload record;
        record.title = "Imported";
        record.originalWebSiteURLString = "http://h/i.mp4";
        context->insert(record);
        // The inserted record is still held by the context alone. The store must not show it
        // before save.
        EXPECT_TRUE(store->fetchAllCompletedDownloads().empty());
        context->save();
    }).join();
    ASSERT_EQ(store->fetchAllCompletedDownloads().size(), 1u);
    EXPECT_TRUE(store->findDuplicity(*URL::fromString("http://h/i.mp4"), 0));
}

} // namespace
