/*
 * Exercises a collection view inside a scroll view: which items it makes and reuses, how selection
 * follows changes, and how clicks, drags and scrolling reach it. Rows acts as data source and
 * delegate, and logs what it binds and what is selected. The fixture shows 10,000 rows of 100
 * points in a window 250 points high, so positions in the tests translate directly into row
 * numbers. Changes go to the titles first and are then announced to the view, which asks the data
 * source again. The layout tests at the end build their own views and check frames by arithmetic.
 */
#include <AppKit/NSCollectionView.h>
#include <AppKit/NSCollectionViewFlowLayout.h>
#include <AppKit/NSCollectionViewGridLayout.h>
#include <AppKit/NSNib.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSWindow.h>
#include <testing/RecordingDrags.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Type = NSEvent::EventType;

// A row item as an interface file builds it: the item, its view and a label outlet.
struct RowItem : NSCollectionViewItem {
    // Together these counters tell a recycled item from a new one: reuse and reappearance raise
    // them on the same object.
    int reuses = 0;
    int appearances = 0;
    void prepareForReuse() override { ++reuses; }
    void viewDidAppear() override { ++appearances; }
};

// Counts runs of the interface builder, not bindings. It lives outside the fixture because the
// registered builder outlives a single test, and SetUp sets it back to zero.
int itemsBuilt = 0;

// One object plays both roles so that a test can change titles or refusals and read the log in one
// place. The view asks for counts and items when it needs them, so titles must already be in their
// new state when a change is announced.
struct Rows : NSObject, NSCollectionViewDataSource, NSCollectionViewDelegate {
    std::vector<std::string> titles;
    std::vector<std::string> bound; // the titles bound, in order
    IndexPathSet refused;           // places the person may not select
    // The section is ignored: whichever one is asked about reports all the titles.
    long collectionViewNumberOfItemsInSection(NSCollectionView&, long) override {
        return static_cast<long>(titles.size());
    }
    std::shared_ptr<NSCollectionViewItem>
    collectionViewItemForRepresentedObjectAt(NSCollectionView& view, const IndexPath& path) override {
        // The item may be a recycled one that still carries another row's title, so everything it
        // shows has to be set again below.
        auto item = view.makeItem("Row", path);
        auto& title = titles.at(static_cast<std::size_t>(path.item));
        // The title is copied into its own object. titleOf then tells what the item was bound to,
        // even after titles has changed, which is how a stale item is caught.
        item->setRepresentedObject(std::make_shared<std::string>(title));
        item->textField()->setStringValue(title);
        bound.push_back(title);
        return item;
    }
    IndexPathSet collectionViewShouldSelectItemsAt(NSCollectionView&, const IndexPathSet& paths) override {
        // Filters the proposal instead of refusing it whole: the allowed places go through even
        // when others in the same set are refused.
        IndexPathSet allowed;
        for (const auto& path : paths)
            if (!refused.contains(path))
                allowed.insert(path);
        return allowed;
    }
    std::vector<std::string> selections;
    void collectionViewDidSelectItemsAt(NSCollectionView&, const IndexPathSet& paths) override {
        // Only the first place of the set is logged, which is enough for clicks that change one
        // item at a time. The set must not be empty.
        selections.push_back("select " + std::to_string(paths.begin()->item));
    }
    void collectionViewDidDeselectItemsAt(NSCollectionView&, const IndexPathSet& paths) override {
        selections.push_back("deselect " + std::to_string(paths.begin()->item));
    }
    bool collectionViewCanDragItemsAt(NSCollectionView&, const IndexPathSet& paths, const NSEvent&) override {
        // A set that contains the first row is refused as a whole, even if its other rows could be
        // dragged.
        return !paths.contains({0, 0});
    }
    std::optional<NSPasteboardWriting>
    collectionViewPasteboardWriterForItemAt(NSCollectionView&, const IndexPath& path) override {
        return URL::fileURL("/tmp/" + titles.at(static_cast<std::size_t>(path.item)));
    }
};

// A row item made in code.
std::shared_ptr<NSCollectionViewItem> plainRowItem() {
    // The view has to hold the label and the item has to point to it, because the data source
    // writes to textField() without checking it.
    auto item = std::make_shared<NSCollectionViewItem>();
    auto label = NSTextField::labelWithString("");
    item->setView(std::make_shared<NSView>());
    item->view()->addSubview(label);
    item->setTextField(label);
    return item;
}

std::string titleOf(const NSCollectionViewItem& item) {
    // Works only on items bound by Rows: the represented object is cast without a check and then
    // dereferenced.
    return *std::static_pointer_cast<std::string>(item.representedObject());
}

class CollectionViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        itemsBuilt = 0;
        // The item, its view and the label are wired here by hand, as loading an interface file
        // would do it. Each run counts as one item built.
        NSNib::registerBuilder("RowItem", [](const std::shared_ptr<NSObject>&) {
            ++itemsBuilt;
            auto item = std::make_shared<RowItem>();
            auto view = std::make_shared<NSView>(NSMakeRect(0, 0, 300, 100));
            auto label = NSTextField::labelWithString("");
            view->addSubview(label);
            item->setView(view);
            item->setTextField(label);
            return std::vector<std::shared_ptr<NSObject>>{item, view};
        });
        for (int i = 0; i < 10'000; ++i)
            rows->titles.push_back("row " + std::to_string(i));
        // The view hierarchy, the item source and the layout are in place before reloadData, which
        // then has a visible rect to fill.
        window->setContentView(scroll);
        scroll->setDocumentView(list);
        list->registerNib(NSNib::nibNamed("RowItem"), "Row");
        layout->setItemSize({300, 100});
        // Without gaps row n starts at exactly n * 100, and the scroll positions in the tests
        // depend on that.
        layout->setMinimumLineSpacing(0);
        list->setCollectionViewLayout(layout);
        list->setDataSource(rows);
        list->setDelegate(rows);
        list->setSelectable(true);
        list->reloadData();
    }

    std::vector<std::string> visibleTitles() const {
        // Reads what the items were bound to, not the titles of their places, in the order the
        // view returns them.
        std::vector<std::string> titles;
        for (auto& item : list->visibleItems())
            titles.push_back(titleOf(*item));
        return titles;
    }
    void scrollTo(CGFloat y) { scroll->contentView()->scroll({0, y}); }

    std::shared_ptr<NSWindow> window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 300, 250));
    std::shared_ptr<NSScrollView> scroll = std::make_shared<NSScrollView>(NSMakeRect(0, 0, 300, 250));
    std::shared_ptr<NSCollectionView> list = std::make_shared<NSCollectionView>();
    std::shared_ptr<NSCollectionViewFlowLayout> layout = std::make_shared<NSCollectionViewFlowLayout>();
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
};

TEST_F(CollectionViewTest, OnlyItemsWhoseFramesMeetTheVisibleRectAreMadeAndTheRestAreReused) {
    // 10,000 rows of 100 points. The height covers all of them although only three have items.
    EXPECT_EQ(list->frame().size, (NSSize{300, 1'000'000}));
    EXPECT_EQ(visibleTitles(), (std::vector<std::string>{"row 0", "row 1", "row 2"}));
    // The window is 250 points high, so it meets rows 0 and 1 in full and half of row 2.
    EXPECT_EQ(itemsBuilt, 3);
    EXPECT_EQ(list->item({0, 1})->view()->frame(), NSMakeRect(0, 100, 300, 100));
    EXPECT_EQ(list->item({0, 1})->view()->superview(), list);

    auto first = std::static_pointer_cast<RowItem>(list->item({0, 0}));
    EXPECT_EQ(first->appearances, 1);

    scrollTo(100); // row 0 leaves, row 3 comes and takes its item
    EXPECT_EQ(visibleTitles(), (std::vector<std::string>{"row 1", "row 2", "row 3"}));
    EXPECT_EQ(itemsBuilt, 3);
    EXPECT_EQ(list->item({0, 3}), first);
    EXPECT_EQ(first->appearances, 2); // placed again, it appears again
    // Row 1 stayed in sight, so it was neither placed again nor told that it appeared again.
    EXPECT_EQ(std::static_pointer_cast<RowItem>(list->item({0, 1}))->appearances, 1);
    scrollTo(75); // rows 0 and 3 both in part: one item more
    // From 75 to 325 the rect cuts row 0 (0 to 100) and row 3 (300 to 400) as well as holding rows
    // 1 and 2, one more than at rest.
    EXPECT_EQ(list->indexPathsForVisibleItems().size(), 4u);
    EXPECT_EQ(itemsBuilt, 4);
    // The offset is held at 1,000,000 - 250 = 999,750, which shows the second half of row 9997 and
    // the two after it.
    scrollTo(5'000'000); // as far as the list goes; the items are reused, none built
    EXPECT_EQ(visibleTitles(), (std::vector<std::string>{"row 9997", "row 9998", "row 9999"}));
    EXPECT_EQ(itemsBuilt, 4);
    // Four items exist and three are in use.
    EXPECT_EQ(list->reuseQueueCount(), 1u);
    EXPECT_GT(std::static_pointer_cast<RowItem>(list->visibleItems()[0])->reuses, 0);

    // An item waiting for reuse keeps what it showed until it is bound again.
    scrollTo(0);
    // At 0 rows 0 to 2 show. Moving to 100 keeps rows 1 and 2 as they are and brings in only row
    // 3, so exactly one binding is added. Row 0 has no item afterwards.
    auto bound = rows->bound.size();
    scrollTo(100);
    EXPECT_EQ(rows->bound.size(), bound + 1);
    EXPECT_EQ(list->item({0, 0}), nullptr);
}

TEST_F(CollectionViewTest, AnItemClassLoadsTheInterfaceFileNamedLikeIt) {
    // Here the owner handed to the builder is the item itself. The builder fills in its view and
    // label instead of creating an item, so it returns only the view.
    NSNib::registerBuilder("Badge", [](const std::shared_ptr<NSObject>& owner) {
        auto item = std::static_pointer_cast<NSCollectionViewItem>(owner);
        auto view = std::make_shared<NSView>(NSMakeRect(0, 0, 10, 10));
        view->setIdentifier("badge view");
        auto label = NSTextField::labelWithString("");
        view->addSubview(label);
        item->setView(view);
        item->setTextField(label);
        return std::vector<std::shared_ptr<NSObject>>{view};
    });
    // The first "Badge" is the interface name the item loads its view from, the second the
    // identifier that makeItem looks up.
    list->registerClass([] { return std::make_shared<NSCollectionViewItem>("Badge"); }, "Badge");
    auto badge = list->makeItem("Badge", {0, 0});
    EXPECT_EQ(badge->view()->identifier(), "badge view");
    EXPECT_TRUE(badge->textField());
    EXPECT_EQ(badge->collectionView(), list);
    EXPECT_EQ(badge->identifier(), "Badge");
    EXPECT_FALSE(NSNib::nibNamed("Missing"));
    // An identifier nobody registered ends the process with a message that names it. The death
    // test runs the call in a child process, so this one goes on.
    EXPECT_DEATH(list->makeItem("Unknown", {0, 0}), "Unknown");
}

TEST_F(CollectionViewTest, InsertionsDeletionsAndReloadsKeepTheSelectionOnItsItems) {
    struct Case {
        const char* name;
        std::function<void(Rows&, NSCollectionView&)> change;
        IndexPathSet selection;
    };
    std::vector<Case> cases = {
        {"insert before",
         [](Rows& r, NSCollectionView& v) {
             // Each case edits the titles first and then tells the view. Both selected rows lie
             // behind the new one, so 1 and 5 become 2 and 6.
             r.titles.insert(r.titles.begin(), "new");
             v.insertItems({{0, 0}});
         },
         {{0, 2}, {0, 6}}},
        {"insert after",
         [](Rows& r, NSCollectionView& v) {
             // The new row lands between the two selected ones: 1 stays and 5 becomes 6.
             r.titles.insert(r.titles.begin() + 3, "new");
             v.insertItems({{0, 3}});
         },
         {{0, 1}, {0, 6}}},
        {"delete a selected one",
         [](Rows& r, NSCollectionView& v) {
             // The deleted row leaves the selection without a substitute, and 5 moves up to 4.
             r.titles.erase(r.titles.begin() + 1);
             v.deleteItems({{0, 1}});
         },
         {{0, 4}}},
        {"delete before and insert in one batch",
         [](Rows& r, NSCollectionView& v) {
             // In a batch, deletions count in the old order and insertions in the new one.
             // Removing row 0 turns 1 and 5 into 0 and 4; the new row goes in at 5, behind both,
             // and shifts neither.
             r.titles.erase(r.titles.begin());
             r.titles.insert(r.titles.begin() + 5, "new");
             v.performBatchUpdates([&] {
                 v.deleteItems({{0, 0}});
                 v.insertItems({{0, 5}});
             });
         },
         {{0, 0}, {0, 4}}},
        {"reload",
         [](Rows&, NSCollectionView& v) {
             v.reloadItems({{0, 1}});
         },
         {{0, 1}, {0, 5}}},
        {"move",
         [](Rows& r, NSCollectionView& v) {
             // Swapping neighbours gives the same order as moving row 1 to place 2, so the titles
             // match the announced move. The selected row goes along, and 5 is not affected.
             std::swap(r.titles[1], r.titles[2]);
             v.moveItem({0, 1}, {0, 2});
         },
         {{0, 2}, {0, 5}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier cases left the titles altered, so each case rebuilds the same ten rows and
        // reloads before it sets the starting selection of 1 and 5.
        rows->titles.resize(10);
        for (int i = 0; i < 10; ++i)
            rows->titles[i] = "row " + std::to_string(i);
        list->reloadData();
        list->setAllowsMultipleSelection(true);
        list->setSelectionIndexPaths({{0, 1}, {0, 5}});
        c.change(*rows, *list);
        EXPECT_EQ(list->selectionIndexPaths(), c.selection);
        // Every item in sight shows its place's title and its selection.
        for (auto& [path, title] : std::vector<std::pair<IndexPath, std::string>>{
                 {{0, 0}, rows->titles[0]}, {{0, 1}, rows->titles[1]}, {{0, 2}, rows->titles[2]}}) {
            auto item = list->item(path);
            // Stops here when a visible place has no item, since the next lines dereference it.
            ASSERT_TRUE(item);
            EXPECT_EQ(titleOf(*item), title);
            EXPECT_EQ(item->isSelected(), c.selection.contains(path));
        }
    }
}

TEST_F(CollectionViewTest, AClickSelectsWhatTheDelegateAllowsAndTheSelectedItemsAreAccessibilityChildren) {
    // The y of an event counts up from the bottom of the 250-point window, while rows count down
    // from the top. So 220 is 30 points down in row 0, 120 is 130 down in row 1, and 20 is 230
    // down in row 2.
    auto click = [&](CGFloat y, NSEvent::ModifierFlags flags = {}) {
        window->sendEvent(NSEvent::mouseEvent(Type::leftMouseDown, {10, y}, flags, window));
        window->sendEvent(NSEvent::mouseEvent(Type::leftMouseUp, {10, y}, flags, window));
    };
    click(220); // the first row, at the top of the window
    EXPECT_EQ(list->selectionIndexPaths(), (IndexPathSet{{0, 0}}));
    EXPECT_TRUE(list->item({0, 0})->isSelected());
    rows->refused = {{0, 1}};
    click(120);
    // A refused click does not clear the selection either, and nothing is logged for it.
    EXPECT_EQ(list->selectionIndexPaths(), (IndexPathSet{{0, 0}}));
    click(20); // the third row
    // Without multiple selection the old item is given up before the new one is reported.
    EXPECT_EQ(rows->selections, (std::vector<std::string>{"select 0", "deselect 0", "select 2"}));
    auto children = list->accessibilitySelectedChildren();
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0], list->item({0, 2}));

    list->setAllowsMultipleSelection(true);
    // With the command key held, the click adds to the selection instead of replacing it.
    click(220, NSEvent::ModifierFlags::command());
    EXPECT_EQ(list->selectionIndexPaths(), (IndexPathSet{{0, 0}, {0, 2}}));
    scrollTo(1000); // selected items out of sight are no accessibility children
    EXPECT_TRUE(list->accessibilitySelectedChildren().empty());
}

TEST_F(CollectionViewTest, DraggingFromAnItemCarriesWhatTheDelegateWrites) {
    auto drags = platform::testing::RecordingDrags::install();
    window->sendEvent(NSEvent::mouseEvent(Type::leftMouseDown, {10, 120}, {}, window)); // the second row
    // A press alone starts nothing; it takes a dragged event away from it, here 30 points to the
    // side.
    window->sendEvent(NSEvent::mouseEvent(Type::leftMouseDragged, {40, 120}, {}, window));
    ASSERT_EQ(drags->drags().size(), 1u);
    EXPECT_EQ(drags->drags()[0].allowedOutside, NSDragOperation{NSDragOperation::copy});
    // The pasteboard holds what the delegate wrote for row 1, so the drag carries the file URL and
    // not the item.
    EXPECT_EQ(NSURLFromPasteboard(*NSPasteboard::dragging()), URL::fileURL("/tmp/row 1"));

    window->sendEvent(NSEvent::mouseEvent(Type::leftMouseDown, {10, 220}, {}, window)); // the first refuses
    window->sendEvent(NSEvent::mouseEvent(Type::leftMouseDragged, {40, 220}, {}, window));
    // The first row's drag was refused, so the count stays where it was.
    EXPECT_EQ(drags->drags().size(), 1u);

    // Pressing one of several selected items drags them all; a press without a drag selects it alone.
    list->setAllowsMultipleSelection(true);
    list->setSelectionIndexPaths({{0, 1}, {0, 2}});
    window->sendEvent(NSEvent::mouseEvent(Type::leftMouseDown, {10, 20}, {}, window)); // the third row
    window->sendEvent(NSEvent::mouseEvent(Type::leftMouseDragged, {40, 20}, {}, window));
    ASSERT_EQ(drags->drags().size(), 2u);
    EXPECT_EQ(drags->drags()[1].session->items().size(), 2u);
    // Releasing after a drag leaves both items selected, unlike the release of a plain click
    // further down.
    window->sendEvent(NSEvent::mouseEvent(Type::leftMouseUp, {40, 20}, {}, window));
    EXPECT_EQ(list->selectionIndexPaths(), (IndexPathSet{{0, 1}, {0, 2}}));
    // The press has to keep both selected because it may still turn into a drag of both. Only a
    // release without a drag narrows the selection to the pressed row.
    window->sendEvent(NSEvent::mouseEvent(Type::leftMouseDown, {10, 20}, {}, window));
    EXPECT_EQ(list->selectionIndexPaths(), (IndexPathSet{{0, 1}, {0, 2}}));
    window->sendEvent(NSEvent::mouseEvent(Type::leftMouseUp, {10, 20}, {}, window));
    EXPECT_EQ(list->selectionIndexPaths(), (IndexPathSet{{0, 2}}));
    // Takes the recording drag destination out of its process-wide place again.
    platform::DragDestinations::setCurrent(nullptr);
}

TEST_F(CollectionViewTest, AClipViewSubclassTakesOverTheDocumentAndHearsEveryScroll) {
    struct NotingClipView : NSClipView {
        using NSClipView::NSClipView;
        // The base class scrolls first, so the visible rect noted afterwards is the new one. The
        // check covers calls made while the clip view is not yet inside a scroll view.
        void scroll(NSPoint point) override {
            NSClipView::scroll(point);
            if (auto scrollView = enclosingScrollView())
                seen.push_back(scrollView->documentVisibleRect().minY());
        }
        std::vector<CGFloat> seen;
    };
    auto clip = std::make_shared<NotingClipView>();
    // Replacing the clip view hands over the document view and the full bounds, so neither has to
    // be set again.
    scroll->setContentView(clip);
    EXPECT_EQ(scroll->contentView(), clip);
    EXPECT_EQ(clip->documentView(), list);
    EXPECT_EQ(list->superview(), clip);
    EXPECT_EQ(clip->frame(), scroll->bounds());

    // Counts only scrolling done by the user. The move caused by the insets passes through
    // scroll() as well but is not counted.
    int liveScrolls = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(
        NSScrollView::didLiveScrollNotification, scroll, nullptr,
        [&](const NSNotification&) { ++liveScrolls; });
    // Drops whatever was noted while the clip view was being put in place.
    clip->seen.clear();
    scroll->setContentInsets({22, 0, 28, 0}); // at rest at the top: it stays at the new top
    // From -22 the wheel moves 150 points down to 128, which lies within row 1 (100 to 200).
    window->sendEvent(NSEvent::scrollEvent({10, 10}, 0, -150, window));
    EXPECT_EQ(clip->seen, (std::vector<CGFloat>{-22, 128}));
    EXPECT_EQ(liveScrolls, 1);
    EXPECT_EQ(visibleTitles().front(), "row 1");
}

TEST(CollectionViewLayout, TheGridFitsColumnsOfTheMinimumWidthBetweenItsMargins) {
    struct Case {
        CGFloat width;
        NSSize itemSize;
        CGFloat spacing;
        long maximumColumns;
        long items;
        std::vector<NSRect> frames; // of the first items
        CGFloat height;
    };
    // Side margins of 10 leave 1180 of the 1200 points. Two columns of 587 with a gap of 5 need
    // 1179 and fit, the second starting at 10 + 587 + 5 = 602; two rows give 5 + 96 + 5 + 96 + 5 =
    // 207. In the third case two columns would fit exactly (584 + 12 + 584 = 1180), but the limit
    // is one, so three rows give 5 + 3 * 96 + 2 * 12 + 5 = 322. Without items just the top and
    // bottom margins remain.
    std::vector<Case> cases = {
        {1200,
         {587, 96},
         5,
         10,
         4,
         {NSMakeRect(10, 5, 587, 96), NSMakeRect(602, 5, 587, 96), NSMakeRect(10, 106, 587, 96)},
         207},
        {1200, {1180, 96}, 5, 10, 1, {NSMakeRect(10, 5, 1180, 96)}, 106},
        {1200,
         {584, 96},
         12,
         1,
         3,
         {NSMakeRect(10, 5, 584, 96), NSMakeRect(10, 113, 584, 96)},
         322}, // one column at most
        {1200, {587, 96}, 5, 10, 0, {}, 10},
    };
    for (const auto& c : cases) {
        auto scroll = std::make_shared<NSScrollView>(NSMakeRect(0, 0, c.width, 500));
        auto view = std::make_shared<NSCollectionView>();
        auto rows = std::make_shared<Rows>();
        rows->titles.assign(static_cast<std::size_t>(c.items), "x");
        auto grid = std::make_shared<NSCollectionViewGridLayout>();
        // Equal minimum and maximum sizes keep the grid from stretching items into leftover width,
        // so the expected frames are exact.
        grid->setMinimumItemSize(c.itemSize);
        grid->setMaximumItemSize(c.itemSize);
        grid->setMinimumInteritemSpacing(c.spacing);
        grid->setMinimumLineSpacing(c.spacing);
        grid->setMargins({5, 10, 5, 10});
        grid->setMaximumNumberOfColumns(c.maximumColumns);
        scroll->setDocumentView(view);
        // The factory function is registered under the same "Row" identifier that Rows asks for.
        view->registerClass(plainRowItem, "Row");
        view->setCollectionViewLayout(grid);
        view->setDataSource(rows);
        view->reloadData();
        for (std::size_t i = 0; i < c.frames.size(); ++i)
            EXPECT_EQ(view->frameForItem({0, static_cast<long>(i)}), c.frames[i])
                << c.itemSize.width << " #" << i;
        EXPECT_EQ(grid->collectionViewContentSize().height, c.height);
    }
}

TEST(CollectionViewLayout, AFlowSpreadsFullRowsAcrossTheWidthAndFollowsANewWidth) {
    auto scroll = std::make_shared<NSScrollView>(NSMakeRect(0, 0, 330, 500));
    auto view = std::make_shared<NSCollectionView>();
    auto rows = std::make_shared<Rows>();
    rows->titles.assign(5, "x");
    auto flow = std::make_shared<NSCollectionViewFlowLayout>();
    flow->setItemSize({100, 50});
    flow->setSectionInset({5, 5, 5, 5});
    scroll->setDocumentView(view);
    view->registerClass(plainRowItem, "Row");
    view->setCollectionViewLayout(flow);
    view->setDataSource(rows);
    view->reloadData();
    // Three columns fit in 320 points; the 20 left over make the spacing 10.
    EXPECT_EQ(view->frameForItem({0, 2}), NSMakeRect(225, 5, 100, 50));
    // The fourth item wraps below the first row: 5 for the inset, 50 for the row and 10 between
    // lines.
    EXPECT_EQ(view->frameForItem({0, 3}), NSMakeRect(5, 65, 100, 50));
    // Nothing is reloaded here. The new width alone makes the layout run again: 220 usable points
    // hold two items, so the third moves to the second row.
    scroll->setFrameSize({230, 500}); // two columns now
    EXPECT_EQ(view->frameForItem({0, 2}), NSMakeRect(5, 65, 100, 50));
    EXPECT_EQ(view->frame().width(), 230);
}

} // namespace
