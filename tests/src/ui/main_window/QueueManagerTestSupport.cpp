/*
 * Builds the queue list for the tests and gives them short ways to fill, sort and check it.
 * SetUp() joins views, engine and controller but leaves the controller asleep, so a test can still
 * set outlets before it calls wake(). add() takes a download through the engine, so the controller
 * learns of it by the same report as in use. The checks then compare the controller's own list
 * with the rows on screen.
 */
#include "QueueManagerTestSupport.h"

#include "ui/main_window/table_view/QXDownloadCollectionViewItem.h"

#include "ui/preferences/QXPreferences+UI.h"

#include <Foundation/RunLoop.h>
#include <QXCore/QXPreferences.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <testing/ScriptedPresenter.h>

void QueueManagerTest::SetUp() {
    // The manual clock goes in before the controller exists, so time moves only when a test
    // advances it.
    clock = platform::testing::ManualClock::install();
    platform::testing::ScriptedPresenter::install();
    QXPreferencesTavroCore::setAutomaticallyStartsDownloads(false);
    engine = QXDownloadsController::shared();
    manager = QXQueueManagerBase::make<CountingQueueManager>();
    window->setContentView(content);
    content->addSubview(scroll);
    content->addSubview(statistics);
    scroll->setDocumentView(list);
    list->setCollectionViewLayout(layout);
    list->setDataSource(manager);
    list->setDelegate(manager);
}

// The outlets must be set before awakeFromNib(), which sets up what they point to. The layout
// wakes after the controller, and the reload comes last, once both are ready.
void QueueManagerTest::wake() {
    manager->collectionView = list;
    manager->statisticsLabel = statistics;
    manager->awakeFromNib();
    layout->awakeFromNib();
    list->reloadData();
}

std::shared_ptr<TestDownloader> QueueManagerTest::add(const std::string& title, QXDownloader::State state,
                                                      double fraction, bool failed) {
    auto d = TestDownloader::make();
    if (!title.empty())
        d->setCustomTitle(title);
    // A finished state is reached only by finishing, which also records the error or its absence.
    // For other states the failed flag has no effect.
    if (state == QXDownloader::State::finished) {
        if (failed)
            d->fail(QXError::ErrorType(1));
        else
            d->succeed();
    } else {
        d->setState(state);
    }
    // The fraction becomes whole thousandths, so 0.7 is 700 of 1000. Zero or less leaves the
    // progress unreported.
    if (fraction > 0)
        d->setProgress(static_cast<std::int64_t>(fraction * 1000), 1000);
    engine->addDownloaders({d});
    // The engine's report waits on the main run loop; without this the controller wouldn't have
    // the row yet.
    NSRunLoop::main().runPending();
    return d;
}

std::vector<std::string> QueueManagerTest::titles() const {
    std::vector<std::string> names;
    for (const auto& d : manager->_downloaders())
        names.push_back(d->metadata().title.value_or(""));
    return names;
}

void QueueManagerTest::expectRowsShowTheMirror() const {
    list->layoutSubtreeIfNeeded();
    // Layout comes first so that the rows exist. The equal counts asserted here also keep the
    // index into the mirror within range below.
    ASSERT_EQ(list->numberOfItems(0), static_cast<long>(manager->_downloaders().size()));
    for (const auto& path : list->indexPathsForVisibleItems()) {
        auto row = std::dynamic_pointer_cast<QXDownloadCollectionViewItem>(list->item(path));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->downloader(), manager->_downloaders()[static_cast<std::size_t>(path.item)])
            << "row " << path.item;
    }
}

void QueueManagerTest::setSorting(std::int64_t sorting, std::int64_t direction, bool post) {
    // Both values are stored before the one notification, so no sort sees a new key with an old
    // direction. Without the post the existing rows stay put, and the values first count at the
    // next addition.
    QXPreferences::shared()->setInteger(sorting, "QXQueueSorting");
    QXPreferences::shared()->setInteger(direction, "QXQueueSortingDirection");
    if (post)
        NotificationCenter::defaultCenter().post(QXNotificationName::QueueOrderingDidChange);
}
