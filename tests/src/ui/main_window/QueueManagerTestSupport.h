#pragma once

#include "ProgressTestSupport.h"
#include "ui/main_window/QXQueueManagerBase.h"

#include <AppKit/NSScrollView.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSWindow.h>
#include <testing/ManualClock.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// A queue controller that counts its whole sorts and the rows it binds.
class CountingQueueManager : public QXQueueManagerBase {
public:
    void _sortDownloaders(bool applyTableAnimation) override {
        ++sorts;
        QXQueueManagerBase::_sortDownloaders(applyTableAnimation);
    }
    std::shared_ptr<NSCollectionViewItem>
    collectionViewItemForRepresentedObjectAt(NSCollectionView& view, const IndexPath& path) override {
        boundItems.push_back(path.item);
        return QXQueueManagerBase::collectionViewItemForRepresentedObjectAt(view, path);
    }
    int sorts = 0;
    std::vector<long> boundItems;
};

// The queue list as the main interface builds it: a controller over a collection view with
// the queue's grid in a scroll view, a statistics line, and the engine holding the downloads.
class QueueManagerTest : public ::testing::Test {
protected:
    void SetUp() override;
    // Connects the outlets and runs the controller's set-up.
    void wake();

    // A download in the engine's queue, reported to the controller.
    std::shared_ptr<TestDownloader> add(const std::string& title,
                                        QXDownloader::State state = QXDownloader::State::prepared,
                                        double fraction = 0, bool failed = false);
    std::vector<std::string> titles() const;
    // Whether every row in sight shows the mirror's download at its place.
    void expectRowsShowTheMirror() const;
    void setSorting(std::int64_t sorting, std::int64_t direction, bool post = true);

    std::shared_ptr<platform::testing::ManualClock> clock;
    std::shared_ptr<QXDownloadsController> engine;
    std::shared_ptr<CountingQueueManager> manager;
    std::shared_ptr<NSWindow> window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 600, 700));
    std::shared_ptr<NSView> content = std::make_shared<NSView>(NSMakeRect(0, 0, 600, 700));
    std::shared_ptr<NSScrollView> scroll = std::make_shared<NSScrollView>(NSMakeRect(0, 40, 600, 660));
    std::shared_ptr<NSCollectionView> list = std::make_shared<NSCollectionView>();
    std::shared_ptr<QXQueueManagerBase::Layout> layout = std::make_shared<QXQueueManagerBase::Layout>();
    std::shared_ptr<NSTextField> statistics = NSTextField::labelWithString("");
};
