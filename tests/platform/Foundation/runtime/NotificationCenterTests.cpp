/*
 * Checks who is told of a posted notification, when, and for how long. Observers are either
 * methods of a shared object, which the center does not keep alive, or blocks tied to a returned
 * token. Without a queue, post calls the observers before it returns; with one, it hands the
 * delivery to that queue, so the main run loop must turn before anything is heard. Most tests make
 * their own center, so registrations cannot leak between them; the queue test uses the shared
 * default center and drops its token at the end.
 */
#include <Foundation/DispatchQueue.h>
#include <Foundation/MainThread.h>
#include <Foundation/NotificationCenter.h>
#include <Foundation/RunLoop.h>
#include <testing/MainLoopWait.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using platform::testing::runMainLoopUntil;

namespace {

// Records the name first and then runs the optional hook, so a notification counts as heard even
// when the hook removes this very listener.
struct Listener {
    std::vector<std::string> heard;
    std::function<void(const NSNotification&)> onHeard;
    void hear(const NSNotification& n) {
        heard.push_back(n.name);
        if (onHeard)
            onHeard(n);
    }
};

TEST(NotificationCenterTest, ObserverThatIsGoneIsNeverCalled) {
    NotificationCenter center;
    auto listener = std::make_shared<Listener>();
    center.addObserver(listener, &Listener::hear, "Changed");
    center.post("Changed");
    EXPECT_EQ(listener->heard.size(), 1u);

    // Proves that the center held no owning reference: once the test lets go, the listener is
    // really gone.
    std::weak_ptr<Listener> watch = listener;
    listener.reset();
    ASSERT_TRUE(watch.expired());
    center.post("Changed"); // would use the freed listener (ASan) if it were called
    auto another = std::make_shared<Listener>();
    // A registration whose listener has died must not disturb later ones under the same name; the
    // new listener hears the post exactly once.
    center.addObserver(another, &Listener::hear, "Changed");
    center.post("Changed");
    EXPECT_EQ(another->heard.size(), 1u);
}

TEST(NotificationCenterTest, NamesAndSendersSelectTheObserversTold) {
    auto sender = std::make_shared<int>(1);
    auto otherSender = std::make_shared<int>(2);
    struct Case {
        const char* what;
        std::string observedName;
        std::shared_ptr<void> observedObject;
        std::string postedName;
        std::shared_ptr<void> postedObject;
        bool told;
    };
    // On the observing side an empty name and a null sender match everything. On the posting side
    // null is just a missing sender, so an observer bound to a certain sender is not told.
    std::vector<Case> cases{
        {"same name, any sender", "A", nullptr, "A", sender, true},
        {"same name, no sender", "A", nullptr, "A", nullptr, true},
        {"other name", "A", nullptr, "B", sender, false},
        {"empty name observes every name", "", nullptr, "B", nullptr, true},
        {"same sender", "A", sender, "A", sender, true},
        {"other sender", "A", sender, "A", otherSender, false},
        {"sender observed, none posted", "A", sender, "A", nullptr, false},
        {"every name from one sender", "", sender, "C", sender, true},
    };
    for (const auto& c : cases) {
        // A new center for each case keeps earlier listeners out of the count.
        NotificationCenter center;
        auto listener = std::make_shared<Listener>();
        center.addObserver(listener, &Listener::hear, c.observedName, c.observedObject);
        center.post(c.postedName, c.postedObject);
        EXPECT_EQ(listener->heard.size(), c.told ? 1u : 0u) << c.what;
    }
}

TEST(NotificationCenterTest, PostCarriesObjectAndUserInfo) {
    NotificationCenter center;
    auto sender = std::make_shared<int>(7);
    std::shared_ptr<void> receivedObject;
    int receivedCount = 0;
    // The token must be kept, as dropping it would end the registration. The two null arguments
    // mean any sender and no queue, so the block has run by the time post returns.
    auto token = center.addObserver("Progress", nullptr, nullptr, [&](const NSNotification& n) {
        receivedObject = n.object;
        // The value has to be read as the exact type that was stored; any_cast throws for another
        // type, even a related number type.
        receivedCount = std::any_cast<int>(n.userInfo.at("count"));
    });
    center.post("Progress", sender, {{"count", 3}});
    EXPECT_EQ(receivedObject, sender);
    EXPECT_EQ(receivedCount, 3);
}

TEST(NotificationCenterTest, ObserversMayChangeRegistrationsWhileBeingTold) {
    NotificationCenter center;
    auto first = std::make_shared<Listener>();
    auto second = std::make_shared<Listener>();
    auto late = std::make_shared<Listener>();
    // Runs in the middle of a post. It takes out the listener being told and one still waiting,
    // and adds a new one, so the center must cope with its list changing while it goes through it.
    first->onHeard = [&](const NSNotification&) {
        center.removeObserver(first);  // itself
        center.removeObserver(second); // one not told yet
        center.addObserver(late, &Listener::hear, "Ping");
    };
    // First is registered ahead of second, and the test relies on it being told first; otherwise
    // second would hear the post before its removal.
    center.addObserver(first, &Listener::hear, "Ping");
    center.addObserver(second, &Listener::hear, "Ping");

    center.post("Ping");
    EXPECT_EQ(first->heard.size(), 1u);
    EXPECT_TRUE(second->heard.empty());
    EXPECT_TRUE(late->heard.empty()); // added during this post: told from the next one

    // First is no longer registered, so its hook does not run again and late is not added a second
    // time. Late hears this post once.
    center.post("Ping");
    EXPECT_EQ(first->heard.size(), 1u);
    EXPECT_TRUE(second->heard.empty());
    EXPECT_EQ(late->heard.size(), 1u);
}

TEST(NotificationCenterTest, RemovingByNameKeepsTheOtherNames) {
    NotificationCenter center;
    auto listener = std::make_shared<Listener>();
    center.addObserver(listener, &Listener::hear, "A");
    center.addObserver(listener, &Listener::hear, "B");
    // Removal takes the plain address and one name; the registration of the same listener for B
    // stays.
    center.removeObserver(listener.get(), "A");
    center.post("A");
    center.post("B");
    EXPECT_EQ(listener->heard, std::vector<std::string>{"B"});
}

TEST(NotificationCenterTest, BlockRegistrationLivesAsLongAsItsToken) {
    NotificationCenter center;
    int told = 0;
    // A probe for the life of the block: the block copies the pointer, and after the reset below
    // that copy is the only owner.
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<int> watch = captured;
    auto token =
        center.addObserver("Tick", nullptr, nullptr, [&, captured](const NSNotification&) { ++told; });
    captured.reset();
    center.post("Tick");
    EXPECT_EQ(told, 1);

    token.reset();
    center.post("Tick");
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(watch.expired()); // the dropped registration let go of its block

    // Ends the registration through the center while the token is still held, which must work as
    // well as dropping the token.
    auto removed = center.addObserver("Tick", nullptr, nullptr, [&](const NSNotification&) { ++told; });
    center.removeObserver(removed.get());
    center.post("Tick");
    EXPECT_EQ(told, 1);
}

TEST(NotificationCenterTest, BlockWithAQueueIsToldThroughThatQueue) {
    auto& center = NotificationCenter::defaultCenter();
    std::atomic<int> told = 0;
    std::atomic<bool> toldOnMain = true;
    // Told is raised after the thread check, so when the count is reached the flag already
    // includes that delivery.
    auto token = center.addObserver("Finished", nullptr, &DispatchQueue::main(), [&](const NSNotification&) {
        toldOnMain = toldOnMain && platform::isMainThread();
        ++told;
    });

    center.post("Finished");
    EXPECT_EQ(told, 0); // not during post, even on the main thread
    NSRunLoop::main().runPending();
    EXPECT_EQ(told, 1);

    // Posting from another thread only queues the delivery, so join can return before the main
    // loop has run. The block then still runs on the main thread.
    std::thread poster([&] { center.post("Finished"); });
    poster.join();
    ASSERT_TRUE(runMainLoopUntil([&] { return told == 2; }));
    EXPECT_TRUE(toldOnMain);

    // A registration ended before its queue gets to the delivery is not told.
    center.post("Finished");
    // The delivery is already waiting in the main queue here, so the check for a live registration
    // has to happen when it runs and not only when it is posted.
    token.reset();
    NSRunLoop::main().runPending();
    EXPECT_EQ(told, 2);
}

} // namespace
