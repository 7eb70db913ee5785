/*
 * Checks that the array holds its objects weakly, keeps them in the order they were added and
 * ignores a repeated add. allObjects returns a separate list of strong pointers, which is what
 * lets a caller change the array while walking that list.
 */
#include <QXCore/QXWeakArray.h>

#include <gtest/gtest.h>

namespace {
struct Observer {
    int calls = 0;
};
} // namespace

TEST(QXWeakArray, ReleasedObjectsDropOutAndOrderIsKept) {
    QXWeakArray<Observer> array;
    auto a = std::make_shared<Observer>();
    auto b = std::make_shared<Observer>();
    auto c = std::make_shared<Observer>();
    array.add(a);
    array.add(b);
    array.add(c);
    array.add(a); // once only
    // This drops the last owner of b, so the array has to leave it out without any call to remove.
    b.reset();
    auto live = array.allObjects();
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live[0], a);
    EXPECT_EQ(live[1], c);

    array.remove(a);
    EXPECT_FALSE(array.contains(a.get()));
    EXPECT_TRUE(array.contains(c.get()));
}

TEST(QXWeakArray, ObserversMayChangeTheListWhileBeingTold) {
    QXWeakArray<Observer> array;
    auto first = std::make_shared<Observer>();
    auto second = std::make_shared<Observer>();
    auto late = std::make_shared<Observer>();
    array.add(first);
    array.add(second);
    // The list is taken once, before the first pass. Both passes remove second and add late, and
    // the repeats change nothing, so the array ends with first and late.
    for (const auto& observer : array.allObjects()) {
        ++observer->calls;
        array.remove(second);
        array.add(late);
    }
    EXPECT_EQ(first->calls, 1);
    EXPECT_EQ(second->calls, 1); // the snapshot still held it
    EXPECT_EQ(late->calls, 0);
    EXPECT_EQ(array.count(), 2u);
}
