/*
 * Drives a table of 1000 rows in a window 100 points high and checks which cell views exist, where
 * rows lie, and how selection follows edits and clicks. One object serves as data source, delegate
 * and action target and records what the table tells it. The table asks it for views, which come
 * from a registered builder or from cells no longer in sight. Tests change the names first and
 * then tell the table, as the table reads them back through the data source.
 */
#include <AppKit/NSNib.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSTableView.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSWindow.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Type = NSEvent::EventType;

// Counts runs of the builder, which tells new cells from reused ones. It outlives a test, so SetUp
// sets it back to 0.
int cellsBuilt = 0;

struct NameCell : NSTableCellView {
    void setObjectValue(NSObjectValue value) override {
        // Taken before the value is moved away in the next line.
        auto name = value.as<std::string>();
        NSTableCellView::setObjectValue(std::move(value));
        // A value that is not a string clears the label, so a reused cell does not keep its former
        // name.
        textField()->setStringValue(name ? *name : "");
    }
};

struct Results : NSObject, NSTableViewDataSource, NSTableViewDelegate {
    std::vector<std::string> names;
    std::vector<const NSObject*> owners; // the owner each new cell was built with
    // The selected row at each notification, one entry per change.
    std::vector<long> selectionChanges;
    std::vector<long> tallRows;
    bool refuse = false;
    std::vector<long> doubleClicked;

    long numberOfRows(NSTableView&) override { return static_cast<long>(names.size()); }
    NSObjectValue tableViewObjectValueFor(NSTableView&, const std::shared_ptr<NSTableColumn>&,
                                          long row) override {
        // at() throws for a row beyond the names, so a table that asks for too many rows does not
        // go unnoticed.
        return std::make_shared<std::string>(names.at(static_cast<std::size_t>(row)));
    }
    std::shared_ptr<NSView> tableViewViewFor(NSTableView& table, const std::shared_ptr<NSTableColumn>& column,
                                             long) override {
        // Views are looked up by column identifier. No interface file is registered for
        // "Thumbnail", so that column gets no cell.
        return table.makeView(column->identifier(), std::static_pointer_cast<NSObject>(shared()));
    }
    // An empty result leaves the row at the table's own height. The 58 excludes the spacing of 2,
    // so a tall row takes 60 points.
    std::optional<CGFloat> tableViewHeightOfRow(NSTableView&, long row) override {
        if (std::find(tallRows.begin(), tallRows.end(), row) != tallRows.end())
            return 58;
        return std::nullopt;
    }
    bool tableViewShouldSelectRow(NSTableView&, long) override { return !refuse; }
    void tableViewSelectionDidChange(const NSNotification& notification) override {
        selectionChanges.push_back(std::static_pointer_cast<NSTableView>(notification.object)->selectedRow());
    }
    void open(const std::shared_ptr<void>& sender) {
        doubleClicked.push_back(std::static_pointer_cast<NSTableView>(sender)->clickedRow());
    }
    // Must be set before the table asks for a view; calling it empty would throw.
    std::function<std::shared_ptr<Results>()> shared;
};

class TableViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        cellsBuilt = 0;
        // Holds the object weakly, since a strong pointer stored in the object itself would keep
        // it alive for good.
        results->shared = [weak = std::weak_ptr<Results>(results)] { return weak.lock(); };
        // Registered anew for each test, because the builder captures the current fixture.
        NSNib::registerBuilder("NameCell", [this](const std::shared_ptr<NSObject>& owner) {
            ++cellsBuilt;
            results->owners.push_back(owner.get());
            auto cell = std::make_shared<NameCell>();
            auto label = NSTextField::labelWithString("");
            cell->addSubview(label);
            // The label is both a subview, so it has a place in the view tree, and the text field
            // that NameCell fills.
            cell->setTextField(label);
            return std::vector<std::shared_ptr<NSObject>>{cell};
        });
        for (int i = 0; i < 1000; ++i)
            results->names.push_back("result " + std::to_string(i));
        window->setContentView(scroll);
        scroll->setDocumentView(table);
        table->setRowHeight(22);
        table->setIntercellSpacing({3, 2}); // rows of 24 points
        table->addTableColumn(std::make_shared<NSTableColumn>("Thumbnail"));
        table->addTableColumn(std::make_shared<NSTableColumn>("Name"));
        table->tableColumns()[0]->setWidth(40);
        table->registerNib(NSNib::nibNamed("NameCell"), "Name");
        table->setDataSource(results);
        table->setDelegate(results);
        // Comes last, when the table has its scroll view, columns, interface file, data source and
        // delegate, all needed to fill the rows in sight.
        table->reloadData();
    }

    std::string nameInRow(long row) {
        // The false argument asks only for a cell that exists already, so a row out of sight gives
        // "(none)" and the lookup builds nothing.
        auto cell = std::static_pointer_cast<NSTableCellView>(table->view(1, row, false));
        return cell ? cell->textField()->stringValue() : "(none)";
    }
    void scrollTo(CGFloat y) { scroll->contentView()->scroll({0, y}); }

    std::shared_ptr<Results> results = std::make_shared<Results>();
    std::shared_ptr<NSWindow> window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 300, 100));
    std::shared_ptr<NSScrollView> scroll = std::make_shared<NSScrollView>(NSMakeRect(0, 0, 300, 100));
    std::shared_ptr<NSTableView> table = std::make_shared<NSTableView>();
};

TEST_F(TableViewTest, RowsInSightGetCellViewsFromTheReuseQueueOrTheInterfaceFile) {
    // Four rows fill 96 of the 100 points and a fifth shows in part. The end of the range is
    // exclusive.
    EXPECT_EQ(table->rowsInRect(scroll->documentVisibleRect()), (Range<long>{0, 5})); // 100 points of 24
    EXPECT_EQ(cellsBuilt, 5);
    EXPECT_EQ(results->owners.front(), static_cast<const NSObject*>(results.get()));
    EXPECT_EQ(nameInRow(4), "result 4");
    EXPECT_EQ(table->view(0, 4, false), nullptr); // no cell view for the thumbnail column
    // The cell lies inside its row view: x is the first column's 40 plus the spacing of 3, and the
    // height is 22 without the spacing. The row view itself starts at 4 * 24 = 96.
    EXPECT_EQ(table->view(1, 4, false)->frame(), NSMakeRect(43, 0, 100, 22));
    EXPECT_EQ(table->rowView(4, false)->frame(), NSMakeRect(0, 96, 300, 24));

    scrollTo(24 * 500);
    EXPECT_EQ(nameInRow(500), "result 500");
    EXPECT_EQ(nameInRow(4), "(none)");
    // Rows 500 to 504 took over the five cells of the first rows, so the builder did not run
    // again.
    EXPECT_EQ(cellsBuilt, 5);
    // Starts from the label inside the cell, so the search has to climb to the row.
    EXPECT_EQ(table->rowForView(*table->view(1, 501, false)->subviews().at(0)), 501);
    // 30 points below the top of row 500 is 6 points into row 501. A point left of the table
    // belongs to no row, even at the same height.
    EXPECT_EQ(table->rowAtPoint({10, 24 * 500 + 30}), 501);
    EXPECT_EQ(table->rowAtPoint({-1, 24 * 500 + 30}), -1);
}

TEST_F(TableViewTest, RowsOfTheirOwnHeightMoveTheOnesBelow) {
    results->tallRows = {1};
    table->reloadData();
    EXPECT_EQ(table->rectOfRow(1), NSMakeRect(0, 24, 300, 60));
    EXPECT_EQ(table->rectOfRow(2), NSMakeRect(0, 84, 300, 24));
    // Row 1 ends at 84, so a strip from 83 to 85 touches rows 1 and 2.
    EXPECT_EQ(table->rowsInRect(NSMakeRect(0, 83, 10, 2)), (Range<long>{1, 3}));
    EXPECT_EQ(table->frame().height(), 999 * 24 + 60);
}

TEST_F(TableViewTest, InsertionsAndRemovalsKeepTheSelectionOnItsRows) {
    table->setAllowsMultipleSelection(true);
    table->selectRowIndexes({1, 3}, false);
    // Selecting two rows sends one notification, at which the selected row is 3.
    EXPECT_EQ(results->selectionChanges, std::vector<long>{3});

    // The insertion at the top pushes the selected rows 1 and 3 to 2 and 4.
    results->names.insert(results->names.begin(), "new");
    table->insertRows({0}, {NSTableView::AnimationOptions::slideDown});
    EXPECT_EQ(table->selectedRowIndexes(), (IndexSet{2, 4}));
    EXPECT_EQ(nameInRow(0), "new");
    EXPECT_TRUE(table->rowView(2, false)->isSelected());
    EXPECT_FALSE(table->rowView(1, false)->isSelected());

    // Row 2 is one of the selected rows. It leaves the selection, and the other moves up from 4 to
    // 3.
    results->names.erase(results->names.begin() + 2);
    table->removeRows({2}, {NSTableView::AnimationOptions::slideUp});
    EXPECT_EQ(table->selectedRowIndexes(), (IndexSet{3}));
    EXPECT_EQ(table->lastRowAnimation().rawValue, NSTableView::AnimationOptions::slideUp);
    EXPECT_EQ(results->selectionChanges.back(), 3); // a removed selected row changes the selection

    std::swap(results->names[3], results->names[0]);
    table->moveRow(3, 0);
    // The selection went along with the moved row from 3 to 0.
    EXPECT_EQ(table->selectedRowIndexes(), (IndexSet{0}));
    EXPECT_EQ(nameInRow(0), results->names[0]);
}

TEST_F(TableViewTest, ClicksSelectWhatTheDelegateAllowsAndADoubleClickSendsTheDoubleAction) {
    table->setTarget(results);
    table->setDoubleAction(Selector("select:", &Results::open));
    // Sends press and release at a height counted from the window's bottom. In a window of 100
    // points, y 90 is 10 below the top, in row 0, and y 60 is 40 below it, in row 1.
    auto click = [&](CGFloat y, long count) {
        window->sendEvent(NSEvent::mouseEvent(Type::leftMouseDown, {20, y}, {}, window, count));
        window->sendEvent(NSEvent::mouseEvent(Type::leftMouseUp, {20, y}, {}, window, count));
    };
    click(90, 1); // the first row lies at the top
    EXPECT_EQ(table->selectedRow(), 0);
    click(90, 2);
    EXPECT_EQ(results->doubleClicked, std::vector<long>{0});
    results->refuse = true;
    click(60, 1);
    EXPECT_EQ(table->selectedRow(), 0);
    // A refused click leaves the selection on row 0 but still counts as the clicked row.
    EXPECT_EQ(table->clickedRow(), 1);
    auto children = table->accessibilitySelectedChildren();
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0], table->rowView(0, false));
    table->sizeLastColumnToFit();
    // The last column gets what the first column's 40 and its spacing of 3 leave of 300, which is
    // 257.
    EXPECT_EQ(table->tableColumns()[1]->width(), 300 - 43);
}

} // namespace
