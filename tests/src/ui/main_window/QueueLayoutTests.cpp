/*
 * Checks the sizes that the queue's two collection view layouts give their items. Each test puts a
 * layout into a small list of plain items, wakes it and compares the item size with a number
 * worked out by hand. The grid follows the list's width, the item count, the system version and
 * two settings, and has to follow later changes of them. The flow has fixed limits and must ignore
 * the settings. The last test covers the runtime class names and the spoken count.
 */
#include "ui/main_window/QXQueueManagerBase.h"
#include "ui/preferences/QXPreferences+UI.h"

#include <AppKit/NSCollectionView.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSClass.h>
#include <QXCore/QXPreferences.h>
#include <testing/SystemVersion.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A data source whose count the test changes in place. The view doesn't notice by itself and has
// to be told with a reload or a deletion.
struct Items : NSObject, NSCollectionViewDataSource {
    long count = 0;
    long collectionViewNumberOfItemsInSection(NSCollectionView&, long) override { return count; }
    std::shared_ptr<NSCollectionViewItem>
    collectionViewItemForRepresentedObjectAt(NSCollectionView& view, const IndexPath& path) override {
        return view.makeItem("Item", path);
    }
};

// A list as an interface file builds it: a collection view in a scroll view in a window,
// its layout woken once the collection view is set.
struct List {
    List(CGFloat width, long items, std::shared_ptr<NSCollectionViewLayout> layout)
        : layout(std::move(layout)) {
        // The count is set before the view can ask for it. The item class must be registered
        // before reloadData(), since the source makes its items by that identifier.
        source->count = items;
        window->setContentView(scroll);
        scroll->setFrame(NSMakeRect(0, 0, width, 800));
        scroll->setDocumentView(view);
        view->registerClass(
            [] {
                auto item = std::make_shared<NSCollectionViewItem>();
                item->setView(std::make_shared<NSView>());
                return item;
            },
            "Item");
        view->setDataSource(source);
        // The parameter of the same name has been moved from by now, so the member is named
        // explicitly.
        view->setCollectionViewLayout(this->layout);
        view->reloadData();
    }
    // Takes the first item as the measure, so the list must hold at least one.
    NSSize itemSize() const { return view->frameForItem({0, 0}).size; }

    std::shared_ptr<NSWindow> window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 2000, 800));
    std::shared_ptr<NSScrollView> scroll = std::make_shared<NSScrollView>();
    std::shared_ptr<NSCollectionView> view = std::make_shared<NSCollectionView>();
    std::shared_ptr<Items> source = std::make_shared<Items>();
    std::shared_ptr<NSCollectionViewLayout> layout;
};

// The defaults describe the main queue, and each case names only what differs. Designated
// initializers must keep the order of these fields.
struct GridCase {
    const char* name;
    CGFloat width;
    long items;
    OperatingSystemVersion system = {15, 0, 0}; // spacing 5; 12 from 26 on
    bool disableGrid = false;
    bool disableThumbnails = false;
    long columnLimit = 10;
    CGFloat preferredColumnWidth = 450;
    CGFloat maximumColumnWidth = 900;
    NSSize expected;
};

void PrintTo(const GridCase& c, std::ostream* os) {
    *os << c.name;
}

class GridSize : public ::testing::TestWithParam<GridCase> {};

TEST_P(GridSize, FollowsTheWidthTheCountAndTheSettings) {
    const auto& c = GetParam();
    platform::testing::SystemVersion::install(c.system);
    auto store = QXPreferences::shared();
    // Both settings are written in every case, also when false, so no case inherits a value from
    // the one before.
    store->setBoolean(c.disableGrid, "QXDisableGrid");
    store->setBoolean(c.disableThumbnails, "QXDisableThumbnails");
    auto grid = std::make_shared<QXQueueManagerBase::Layout>();
    grid->setMaximumNumberOfColumns(c.columnLimit);
    grid->preferredColumnWidth = c.preferredColumnWidth;
    grid->maximumColumnWidth = c.maximumColumnWidth;
    List list(c.width, c.items, grid);
    // Waking comes after the list is built, because the layout needs its collection view by then.
    grid->awakeFromNib();
    list.view->layoutSubtreeIfNeeded();

    // The smallest and largest size are equal, which leaves the grid no room to stretch an item.
    // The empty queue is checked by these two alone, as it has no item to measure.
    EXPECT_EQ(grid->minimumItemSize(), c.expected);
    EXPECT_EQ(grid->maximumItemSize(), c.expected);
    if (c.items > 0) {
        EXPECT_EQ(list.itemSize(), c.expected);
    }
}

// Usable width is the list's width less 10 on either side. Up to the maximum of 900 it is one
// column; above that, as many whole preferred widths as fit. For 1200: 1180 / 450 gives 2 columns.
// For 2001: 1981 / 450 gives 4, more than the 3 items, so the items share the width, less 2 gaps
// of 5. For 921: (901 - 5) / 2 = 448. For the history window: 780 / 300 gives 2, and (780 - 5) / 2
// rounds down to 387.
INSTANTIATE_TEST_SUITE_P(
    QueueLayout, GridSize,
    ::testing::Values(
        GridCase{.name = "FourItemsInTwoColumns",
                 .width = 1200,
                 .items = 4,
                 .expected = {587, 96}}, // (1180 - 5) / 2, rounded down
        GridCase{.name = "OneItemSpansTheUsableWidth", .width = 1200, .items = 1, .expected = {1180, 96}},
        GridCase{.name = "ThreeItemsWithTheWiderSpacing",
                 .width = 1200,
                 .items = 3,
                 .system = {26, 0, 0},
                 .expected = {584, 96}},
        // Fewer downloads than columns (c = 4): w / n less the whole spacing term, unrounded.
        GridCase{.name = "FewerItemsThanColumnsAreNotRounded",
                 .width = 2001,
                 .items = 3,
                 .expected = {1981.0 / 3 - 10, 96}},
        GridCase{.name = "AUsableWidthOfExactlyTheMaximumIsOneColumn",
                 .width = 920,
                 .items = 4,
                 .expected = {900, 96}},
        GridCase{
            .name = "JustWiderThanTheMaximumHasColumns", .width = 921, .items = 4, .expected = {448, 96}},
        GridCase{.name = "NoGrid", .width = 1200, .items = 4, .disableGrid = true, .expected = {1180, 96}},
        GridCase{.name = "NoThumbnails",
                 .width = 1200,
                 .items = 4,
                 .disableThumbnails = true,
                 .expected = {587, 68}},
        GridCase{
            .name = "AColumnLimitOfOne", .width = 1200, .items = 4, .columnLimit = 1, .expected = {1180, 96}},
        GridCase{.name = "NoColumnLimit", .width = 1200, .items = 4, .columnLimit = 0, .expected = {587, 96}},
        GridCase{.name = "AnEmptyQueueAsIfItHeldOne", .width = 1200, .items = 0, .expected = {1180, 96}},
        GridCase{.name = "TheHistoryWindowsGrid",
                 .width = 800,
                 .items = 10,
                 .preferredColumnWidth = 300,
                 .maximumColumnWidth = 600,
                 .expected = {387, 96}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QueueLayout, TheGridFollowsEitherSettingOnItsNotificationAndOnEveryBoundsChange) {
    platform::testing::SystemVersion::install({15, 0, 0});
    auto grid = std::make_shared<QXQueueManagerBase::Layout>();
    List list(1200, 4, grid);
    grid->awakeFromNib();
    EXPECT_EQ(grid->margins(), (NSEdgeInsets{5, 10, 0, 10}));
    EXPECT_EQ(list.itemSize(), (NSSize{587, 96}));
    // The second item starts after the left margin, the first item and one gap: 10 + 587 + 5 =
    // 602. It is still in the first row, 5 below the top.
    EXPECT_EQ(list.view->frameForItem({0, 1}).origin, (NSPoint{602, 5}));

    auto store = QXPreferences::shared();
    // Writing the setting isn't enough on its own; the notification makes the waiting layout
    // measure again. The height follows the thumbnails setting, 96 with them and 68 without.
    store->setBoolean(true, "QXDisableGrid");
    NotificationCenter::defaultCenter().post(QXNotificationName::gridDisabledDidChange);
    EXPECT_EQ(list.itemSize(), (NSSize{1180, 96}));
    store->setBoolean(true, "QXDisableThumbnails");
    NotificationCenter::defaultCenter().post(QXNotificationName::thumbnailsDisabledDidChange);
    EXPECT_EQ(list.itemSize(), (NSSize{1180, 68}));

    // Read anew without a notification too: here, when the list is resized.
    store->setBoolean(false, "QXDisableGrid");
    // Usable 1380 holds three preferred widths of 450, so (1380 - 10) / 3 = 456.67, rounded down.
    // The single column would have stayed at 1380 had the setting not been read again.
    list.scroll->setFrameSize({1400, 800});
    EXPECT_EQ(list.itemSize(), (NSSize{456, 68})); // three columns
    // A batch of updates re-sizes the items first: the one item left takes the whole width.
    list.source->count = 1;
    // The source already says one item: after a deletion its count must equal the old count less
    // the rows deleted, 4 - 3.
    list.view->deleteItems({{0, 1}, {0, 2}, {0, 3}});
    EXPECT_EQ(list.itemSize(), (NSSize{1380, 68}));
}

TEST(QueueLayout, TheFlowUsesFixedThresholdsAndReadsNoSetting) {
    auto flow = std::make_shared<QXQueueManagerBase::_Layout>();
    List list(1200, 4, flow);
    flow->awakeFromNib();
    EXPECT_EQ(flow->sectionInset(), (NSEdgeInsets{5, 5, 0, 5}));
    list.view->layoutSubtreeIfNeeded();
    EXPECT_EQ(list.itemSize(), (NSSize{592, 96})); // (1190 - 5) / 2, rounded down
    EXPECT_EQ(flow->estimatedItemSize(), (NSSize{592, 96}));

    // Both settings are turned on and the width changes by one point, which forces a new
    // measurement: (1191 - 5) / 2 = 593. A flow that read the settings would give one column, 68
    // high.
    QXPreferences::shared()->setBoolean(true, "QXDisableGrid");
    QXPreferences::shared()->setBoolean(true, "QXDisableThumbnails");
    list.scroll->setFrameSize({1201, 800});
    EXPECT_EQ(list.itemSize(), (NSSize{593, 96})); // still two columns, still 96 high
    list.scroll->setFrameSize({910, 800}); // usable 900: one column
    EXPECT_EQ(list.itemSize(), (NSSize{900, 96}));
}

TEST(QueueLayout, BothAreKnownByTheirRuntimeNamesAndDescribeTheCount) {
    // Interface files name classes by string, so each name must lead to a class that makes the
    // right C++ type.
    auto* grid = NSClassFromString("QXGroupCollectionViewControllerLayout");
    auto* flow = NSClassFromString("_QXGroupCollectionViewControllerLayout");
    ASSERT_TRUE(grid && flow);
    EXPECT_TRUE(std::dynamic_pointer_cast<QXQueueManagerBase::Layout>(grid->makeInstance()));
    EXPECT_TRUE(std::dynamic_pointer_cast<QXQueueManagerBase::_Layout>(flow->makeInstance()));

    auto layout = std::make_shared<QXQueueManagerBase::Layout>();
    // With no collection view there is no count to describe, so there is no text, rather than zero
    // downloads.
    EXPECT_EQ(layout->accessibilityValueDescription(), std::nullopt);
    // The first element is spelled out as a pair to fix the list's type; the braced ones take it
    // from there. One layout serves three lists in turn and must describe the one it is in now.
    for (auto [count, text] : {std::pair{0L, "0 Downloads"}, {1L, "1 Download"}, {2L, "2 Downloads"}}) {
        List list(800, count, layout);
        EXPECT_EQ(layout->accessibilityValueDescription(), text);
    }
}

} // namespace
