/*
 * Checks that an array controller keeps its whole content apart from the filtered arrangement and
 * that a bound table follows the arrangement. Objects are added, filtered and removed, and after
 * each step the names or the row count are compared. A separate short test passes a row number
 * through a table row action to its handler.
 */
#include <AppKit/NSArrayController.h>
#include <AppKit/NSTableView.h>

#include <gtest/gtest.h>

namespace {

struct Named : NSObject {
    explicit Named(std::string name) : name(std::move(name)) {}
    std::string name;
};

// The cast is unchecked, so the lists passed in may hold nothing but Named objects.
std::vector<std::string> names(const std::vector<NSArrayController::Object>& objects) {
    std::vector<std::string> result;
    for (const auto& object : objects)
        result.push_back(std::static_pointer_cast<Named>(object)->name);
    return result;
}

TEST(ArrayControllerTest, ArrangesWhatPassesTheFilterAndFeedsItsTables) {
    auto controller = std::make_shared<NSArrayController>();
    auto table = std::make_shared<NSTableView>();
    controller->bind(table);
    for (auto name : {"apple", "banana", "avocado", "cherry"})
        controller->addObject(std::make_shared<Named>(name));
    EXPECT_EQ(table->numberOfRows(), 4);

    controller->setFilterPredicate(
        [](const auto& object) { return std::static_pointer_cast<Named>(object)->name.starts_with("a"); });
    EXPECT_EQ(names(controller->arrangedObjects()), (std::vector<std::string>{"apple", "avocado"}));
    EXPECT_EQ(table->numberOfRows(), 2);

    // An index counts among the arranged objects, not the whole content.
    controller->removeObjectAtArrangedObjectIndex(1);
    // Index 1 above meant "avocado", not "banana", which is second in the content. Index 5 lies
    // past the remaining arranged objects and removes nothing.
    controller->removeObjectAtArrangedObjectIndex(5);
    EXPECT_EQ(names(controller->content()), (std::vector<std::string>{"apple", "banana", "cherry"}));
    controller->setFilterPredicate(nullptr);
    EXPECT_EQ(table->numberOfRows(), 3);

    // An object that is not in the content is ignored, and the others in the list are still
    // removed.
    controller->removeObjects({controller->content()[0], std::make_shared<Named>("stranger")});
    EXPECT_EQ(names(controller->arrangedObjects()), (std::vector<std::string>{"banana", "cherry"}));
}

TEST(TableRowActionTest, HandsTheRowToItsHandler) {
    long tapped = -1;
    NSTableViewRowAction action(NSTableViewRowAction::Style::destructive, "Remove",
                                [&](NSTableViewRowAction&, long row) { tapped = row; });
    action.perform(3);
    EXPECT_EQ(tapped, 3);
}

} // namespace
