/*
 * Checks the two ways a menu item gets its action: a target with a selector, and a closure that
 * receives the item. Both kinds sit in one menu and are performed directly. The closure captures
 * its row weakly, so the item still performs after the row is gone.
 */
#include <QXCoreUI/NSMenu+QXCoreUI.h>
#include <QXCoreUI/QXMenuItem.h>

#include <gtest/gtest.h>

namespace {

struct Row : NSObject {
    int priority = 2;
    int opened = 0;
    void open(const std::shared_ptr<void>&) { ++opened; }
};

TEST(QXMenuItem, ItsHandlerRunsWithTheItemAndHoldsTheRowWeakly) {
    auto row = std::make_shared<Row>();
    NSMenu menu;
    auto open = addItem(menu, "Open", row, Selector("open:", &Row::open), "arrow.up.forward.app");
    std::weak_ptr<Row> weak = row;
    auto high = QXMenuItem::make("High", "", [weak](QXMenuItem& item) {
        // The value comes from the item's tag, read when the handler runs, so setting the tag
        // after make still counts. Priority starts at 2, and the 3 expected below shows that the
        // handler ran.
        if (auto strong = weak.lock())
            strong->priority = static_cast<int>(item.tag());
    });
    high->setTag(3);
    addItems(menu, {high});

    EXPECT_EQ(open->symbolName(), "arrow.up.forward.app");
    EXPECT_EQ(menu.numberOfItems(), 2);
    EXPECT_TRUE(open->performAction());
    EXPECT_TRUE(high->performAction());
    EXPECT_EQ(row->opened, 1);
    EXPECT_EQ(row->priority, 3);
    row.reset();
    EXPECT_TRUE(high->performAction()); // the item outlives the row harmlessly
    EXPECT_TRUE(high->symbolName().empty());
}

} // namespace
