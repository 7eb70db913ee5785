/*
 * Checks how the notification center treats permission, replacement, presentation and responses,
 * with a scripted presenter in place of the desktop. Each test asks for permission, then adds
 * requests; the delegate's options decide whether the presenter shows one, and responses travel
 * back from the presenter to the delegate. The center answers through callbacks, so the fixture's
 * helpers run the main loop until an answer is there.
 */
#include <AppKit/NSApplication.h>
#include <Foundation/DispatchQueue.h>
#include <Foundation/MainThread.h>
#include <UserNotifications/UNUserNotificationCenter.h>
#include <testing/MainLoopWait.h>
#include <testing/ScriptedPresenter.h>

#include <gtest/gtest.h>

#include <atomic>

using platform::testing::runMainLoopUntil;

namespace {

// Answers every notification with fixed options and records the responses it hears.
struct RecordingDelegate final : UNUserNotificationCenterDelegate {
    UNNotificationPresentationOptions options = UNNotificationPresentationOptionBanner;
    // Guards the record, since responses come in off the main thread while the test reads them on
    // it.
    std::mutex mutex;
    std::vector<std::string> responses;
    // Each response overwrites this, so it tells only about the last one.
    bool responseOffMainThread = false;

    void userNotificationCenterDidReceive(UNUserNotificationCenter&, const UNNotificationResponse& response,
                                          std::function<void()> completion) override {
        std::lock_guard lock(mutex);
        responses.push_back(response.notification.request.identifier + " " + response.actionIdentifier);
        responseOffMainThread = !platform::isMainThread();
        completion();
    }
    // Answers at once with the options held at that moment, so a test must change them before it
    // adds its request.
    void userNotificationCenterWillPresent(
        UNUserNotificationCenter&, const UNNotification&,
        std::function<void(UNNotificationPresentationOptions)> completion) override {
        completion(options);
    }
};

UNNotificationCategory category(std::string identifier, std::vector<UNNotificationAction> actions) {
    UNNotificationCategory c;
    c.identifier = std::move(identifier);
    c.actions = std::move(actions);
    return c;
}

// Runs the main queue up to a block enqueued now.
void drainMainQueue() {
    // The block shares ownership of the flag, so it can still write to it if it runs after the
    // wait has given up.
    auto reached = std::make_shared<std::atomic<bool>>(false);
    DispatchQueue::main().async([reached] { *reached = true; });
    EXPECT_TRUE(runMainLoopUntil([&] { return reached->load(); }));
}

// The default category is the "c" that the tests register, which is how a request gets its
// actions.
UNNotificationRequest request(std::string identifier, std::string title, std::string category = "c") {
    UNMutableNotificationContent content;
    content.title = std::move(title);
    content.subtitle = "sub";
    content.categoryIdentifier = std::move(category);
    return UNNotificationRequest{std::move(identifier), content};
}

struct CenterTest : ::testing::Test {
    void SetUp() override {
        // The members are initialised before SetUp runs, so the center is obtained first and a new
        // presenter is installed for each test afterwards.
        presenter = platform::testing::ScriptedPresenter::install();
        center->setDelegate(delegate);
    }
    // Asks for permission and waits for the answer.
    bool authorize() {
        // -1 means no answer yet; the callback's bool turns it into 0 or 1, so a refusal also ends
        // the wait.
        std::atomic<int> answer = -1;
        center->requestAuthorization(UNAuthorizationOptionAlert,
                                     [&](bool granted, std::optional<NSError>) { answer = granted; });
        EXPECT_TRUE(runMainLoopUntil([&] { return answer >= 0; }));
        return answer == 1;
    }
    std::optional<NSError> add(const UNNotificationRequest& r) {
        std::atomic<bool> done = false;
        std::optional<NSError> error;
        center->add(r, [&](std::optional<NSError> e) {
            // The error is stored before the flag, so whoever sees done set also sees the error.
            error = e;
            done = true;
        });
        EXPECT_TRUE(runMainLoopUntil([&] { return done.load(); }));
        // Delivery and presentation each take one turn of the main queue.
        drainMainQueue();
        // This block is enqueued only after the first has run, so it lands behind the work which
        // that first turn put on the queue.
        drainMainQueue();
        return error;
    }

    std::shared_ptr<platform::testing::ScriptedPresenter> presenter;
    std::shared_ptr<UNUserNotificationCenter> center = UNUserNotificationCenter::current();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

} // namespace

TEST_F(CenterTest, PermissionIsAskedOnceAndARefusalStopsEveryRequest) {
    presenter->answerNotificationAuthorization(false);
    EXPECT_FALSE(authorize());
    // The second call gets its refusal from the stored status: the presenter counts one request,
    // not two.
    EXPECT_FALSE(authorize());
    EXPECT_EQ(presenter->notificationAuthorizationRequests(), 1u);
    EXPECT_EQ(center->authorizationStatus(), UNAuthorizationStatus::denied);

    auto error = add(request("a", "Title"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), UNUserNotificationCenter::errorDomain);
    EXPECT_EQ(error->code(), UNUserNotificationCenter::notificationsNotAllowed);
    EXPECT_TRUE(center->deliveredNotifications().empty());
    EXPECT_TRUE(presenter->shownNotifications().empty());
}

TEST_F(CenterTest, ARequestReplacesTheOneWithItsIdentifierAndShowsItsCategorysActions) {
    ASSERT_TRUE(authorize());
    // Two categories share the identifier "c" and one remains. It is the later one, as the two
    // actions checked at the end show.
    center->setNotificationCategories({category("c", {{"x.Old", "Old", 0}}),
                                       category("c", {{"x.Open", "Open", 0}, {"x.Reveal", "Reveal", 0}})});
    ASSERT_EQ(center->notificationCategories().size(), 1u);

    EXPECT_FALSE(add(request("one", "First")));
    EXPECT_FALSE(add(request("two", "Other")));
    // Reusing "one" drops its first notification and appends the new one, so the delivered order
    // is "two", then "one" with the title "Second".
    EXPECT_FALSE(add(request("one", "Second")));
    auto delivered = center->deliveredNotifications();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].request.identifier, "two");
    EXPECT_EQ(delivered[1].request.content.title, "Second");

    // The presenter keeps a record of each showing, replaced ones included: First, Other, Second.
    auto shown = presenter->shownNotifications();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2].title, "Second");
    EXPECT_EQ(shown[2].subtitle, "sub");
    ASSERT_EQ(shown[2].actions.size(), 2u);
    EXPECT_EQ(shown[2].actions[0].identifier, "x.Open");
    EXPECT_EQ(shown[2].actions[1].title, "Reveal");
}

TEST_F(CenterTest, WhatTheDelegateDoesNotPresentIsDeliveredUnseen) {
    ASSERT_TRUE(authorize());
    // Zero options ask for no presentation, yet the notification still joins the delivered list.
    delegate->options = 0;
    EXPECT_FALSE(add(request("quiet", "Quiet")));
    EXPECT_EQ(center->deliveredNotifications().size(), 1u);
    EXPECT_TRUE(presenter->shownNotifications().empty());
}

TEST_F(CenterTest, ResponsesReachTheDelegateWithTheirActionOnTheDesktopsThread) {
    ASSERT_TRUE(authorize());
    center->setNotificationCategories({category("c", {{"x.Open", "Open", 0}})});
    EXPECT_FALSE(add(request("one", "First")));
    presenter->respondToNotification("one", "x.Open");
    // Without a named action the response carries the default action's identifier.
    presenter->respondToNotification("one");
    // Nothing waits here, so the presenter must have called the delegate by the time
    // respondToNotification returns.
    std::lock_guard lock(delegate->mutex);
    EXPECT_EQ(delegate->responses,
              (std::vector<std::string>{"one x.Open", "one " + UNNotificationDefaultActionIdentifier}));
    EXPECT_TRUE(delegate->responseOffMainThread);
}
