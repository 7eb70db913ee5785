// Intents as the system hands them over: checked against the definition, delivered on
// main to the delegate's handler, and taken from other processes.
#include <Intents/INCustomIntent.h>
#include <Intents/INFile.h>
#include <Intents/INIntent.h>
#include <Intents/INIntentResponse.h>
#include <Intents/IntentDelivery.h>
#include <Intents/NSApplicationIntentsDelegate.h>

#include <AppKit/LaunchServices.h>
#include <AppKit/NSApplication.h>
#include <testing/MainLoopWait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>

using platform::IntentDelivery;
using platform::LaunchServices;

namespace {

enum class PingCode : int { unspecified = 0, ready = 1, success = 4, failure = 5 };
class PingResponse : public INCustomIntentResponse<PingResponse, PingCode> {
public:
    using INCustomIntentResponse::INCustomIntentResponse;
};

// Declared ahead because the handling protocol names the intent, while the intent takes the
// protocol as a template argument.
class PingIntent;
struct PingHandling : INCustomIntentHandling<PingIntent, PingResponse> {};

// An intent class as the generated code makes one: a count, a mode 1…3, links and a file.
class PingIntent : public INCustomIntent<PingIntent, PingHandling> {
public:
    static constexpr const char* intentClassName = "PingIntent";
    using INCustomIntent::INCustomIntent;
};

void registerPing() {
    using Type = INIntentParameter::Type;
    // Each parameter gives its key, its type, whether it is a list, and an optional range. The
    // range includes both ends: mode 3 is accepted, while 0 and 4 are refused. The function at the
    // end makes the intent object from its coded values, so an intent can be created from its
    // class name alone.
    INIntent::registerIntentClass(
        {"PingIntent",
         {{"count", Type::integer, false, std::nullopt},
          {"mode", Type::integer, false, std::pair<std::int64_t, std::int64_t>{1, 3}},
          {"links", Type::url, true, std::nullopt},
          {"note", Type::string, false, std::nullopt},
          {"folder", Type::file, false, std::nullopt}},
         [](const NSCoder& coder) { return PingIntent::make(coder); }});
}

// Answers with the intent's count as its code; confirms with `confirmation` when set.
struct PingHandler : NSObject, PingHandling {
    std::optional<PingCode> confirmation;
    int handled = 0;
    // A missing count answers 0, which is `unspecified`. The cast keeps numbers that have no
    // enumerator, so a count of 9 gives code 9, which a later test relies on.
    void handle(const std::shared_ptr<PingIntent>& intent, Completion completion) override {
        ++handled;
        auto count = intent->valueForKey("count");
        completion(
            PingResponse::make(static_cast<PingCode>(count ? *count->integerValue() : 0), std::nullopt));
    }
    void confirm(const std::shared_ptr<PingIntent>& intent, Completion completion) override {
        // With nothing set, the protocol's own confirmation answers and the delivery goes on to
        // `handle`. A set value replaces that answer, and anything but `ready` ends the delivery
        // there.
        if (!confirmation)
            return PingHandling::confirm(intent, std::move(completion));
        completion(PingResponse::make(*confirmation, std::nullopt));
    }
};

struct Delegate : NSApplicationDelegate, NSApplicationIntentsDelegate {
    std::shared_ptr<NSObject> handler;
    std::vector<std::string> asked;
    // Notes the class name before answering, so a test can see that it was asked even when it has
    // no handler to give. `handler` is null until a test sets it, and the delivery then ends with
    // an error.
    std::shared_ptr<NSObject> applicationHandlerFor(NSApplication&,
                                                    const std::shared_ptr<INIntent>& intent) override {
        asked.push_back(intent->className());
        return handler;
    }
};

struct IntentsTest : ::testing::Test {
    // Runs before each test, so the same class name is registered repeatedly in one process. The
    // shared application outlives the tests too, and the fresh delegate keeps a handler set by one
    // test from reaching the next.
    void SetUp() override {
        registerPing();
        delegate = std::make_shared<Delegate>();
        NSApplication::shared()->setDelegate(delegate);
    }
    // Delivers an intent and returns its result directly. The callback writes to a local variable,
    // so it has to run before `deliver` returns; a later call would find that variable gone. With
    // no answer the test is marked as failed and an empty result is returned, so the caller can
    // continue.
    IntentDelivery::Result deliver(const PropertyListValue::Dictionary& parameters) {
        std::optional<IntentDelivery::Result> result;
        IntentDelivery::deliver(INIntent::intentWithParameters("PingIntent", parameters),
                                [&](IntentDelivery::Result r) { result = std::move(r); });
        EXPECT_TRUE(result) << "no answer";
        return result.value_or(IntentDelivery::Result{});
    }
    // Kept as the concrete type so that tests can set `handler` and read `asked`.
    std::shared_ptr<Delegate> delegate;
};

} // namespace

TEST_F(IntentsTest, ParametersAreCheckedAgainstTheDefinition) {
    auto folder = std::string(std::getenv("TAVRO_HOME"));
    // Lets INFile write the value, so the missing folder is refused for its path and not for the
    // form of the parameter.
    auto file = [](const std::string& path) {
        return INFile::fileWithFileURL(URL::fileURL(path, true))->propertyListRepresentation();
    };
    struct Case {
        const char* name;
        PropertyListValue::Dictionary parameters;
        bool accepted;
    };
    // Each refused case has a single fault, so a check that stops working shows up under its own
    // name. The empty dictionary is accepted, which shows that no parameter here is required.
    for (const auto& c : std::vector<Case>{
             {"everything",
              {{"count", 4},
               {"mode", 3},
               {"links", PropertyListValue::Array{"https://a.example/x"}},
               {"note", "hi"},
               {"folder", file(folder)}},
              true},
             {"nothing", {}, true},
             {"an unknown parameter", {{"colour", 1}}, false},
             {"text for a number", {{"count", "4"}}, false},
             {"a Boolean for a number", {{"count", true}}, false},
             {"a raw value below the enumeration", {{"mode", 0}}, false},
             {"a raw value above it", {{"mode", 4}}, false},
             {"one link alone, not in a list", {{"links", "https://a.example/x"}}, false},
             {"a list item that is no URL",
              {{"links", PropertyListValue::Array{"https://a.example/", "nope"}}},
              false},
             {"a folder that is not there", {{"folder", file(folder + "/missing")}}, false},
             {"a file that is no file", {{"folder", "file:///tmp"}}, false},
         }) {
        SCOPED_TRACE(c.name);
        if (c.accepted) {
            auto intent = INIntent::intentWithParameters("PingIntent", c.parameters);
            // Accepted values must come back equal to what was given, with no conversion on the
            // way.
            for (const auto& [key, value] : c.parameters)
                EXPECT_EQ(intent->valueForKey(key), value);
        } else {
            EXPECT_THROW(INIntent::intentWithParameters("PingIntent", c.parameters), NSError);
        }
    }
    // A class name that was never registered is refused even with no parameters to check.
    EXPECT_THROW(INIntent::intentWithParameters("PongIntent", {}), NSError);
}

TEST_F(IntentsTest, TheDelegatesHandlerHandlesTheIntentAfterConfirmingIt) {
    auto handler = std::make_shared<PingHandler>();
    delegate->handler = handler;
    auto result = deliver({{"count", 4}});
    // Stops here on an error, because the next line reads through `response`.
    ASSERT_FALSE(result.error) << result.error->localizedDescription();
    EXPECT_EQ(result.response->codeRawValue(), 4);
    EXPECT_EQ(delegate->asked, std::vector<std::string>{"PingIntent"});

    // A confirmation other than "ready" is the answer; the intent is not handled.
    handler->confirmation = PingCode::failure;
    result = deliver({{"count", 4}});
    EXPECT_EQ(result.response->codeRawValue(), 5);
    // Still 1 from the first delivery, so the second one ended at the confirmation.
    EXPECT_EQ(handler->handled, 1);
}

TEST_F(IntentsTest, WithoutADelegateHandlerOrConformingHandlerTheDeliveryFails) {
    EXPECT_TRUE(deliver({}).error); // the delegate offers no handler
    delegate->handler = std::make_shared<NSObject>();
    EXPECT_TRUE(deliver({}).error); // a handler of no handling protocol
    NSApplication::shared()->setDelegate(std::make_shared<NSApplicationDelegate>());
    EXPECT_TRUE(deliver({}).error); // a delegate that handles no intents
}

TEST_F(IntentsTest, IntentsFromOtherProcessesAreAnsweredWithTheCodeAndItsName) {
    const std::string identifier = "com.example.intents-test";
    // The test process talks to itself: it claims the identifier, listens under it, and then sends
    // its requests to that same identifier.
    ASSERT_EQ(LaunchServices::claimInstance(identifier), LaunchServices::Claim::primary);
    auto listener = platform::LaunchServicesListener::listen(identifier, [](const std::vector<URL>&) {});
    delegate->handler = std::make_shared<PingHandler>();
    auto send = [&](PropertyListValue::Dictionary body) {
        // `sendRequest` blocks until the answer comes, and the intent is handled on main. Sending
        // from main would therefore wait for itself, so another thread sends while main keeps its
        // loop running. Capturing `body` by reference is fine because `get` waits for that thread
        // before `send` returns.
        auto answer = std::async(std::launch::async, [&] {
            return LaunchServices::sendRequest({IntentDelivery::requestKind, body}, identifier, 10, 1);
        });
        EXPECT_TRUE(platform::testing::runMainLoopUntil(
            [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return answer.get();
    };
    // The count of 4 becomes the response's code, and 4 is `success` among the standard codes, so
    // the answer carries both the number and the name.
    EXPECT_EQ(send({{"intent", "PingIntent"}, {"parameters", PropertyListValue::Dictionary{{"count", 4}}}}),
              (LaunchServices::Answer{{"code", 4}, {"name", "success"}}));
    EXPECT_EQ(send({{"intent", "PingIntent"}, {"parameters", PropertyListValue::Dictionary{{"count", 9}}}}),
              (LaunchServices::Answer{{"code", 9}})); // no standard code has that value
    // An unregistered class, no class at all, parameters that are no dictionary, and a mode above
    // 3. Each has to produce an answer with the error key, so that the sender is not left waiting
    // until its time runs out.
    for (const auto& bad : std::vector<PropertyListValue::Dictionary>{
             {{"intent", "PongIntent"}},
             {},
             {{"intent", "PingIntent"}, {"parameters", "count=4"}},
             {{"intent", "PingIntent"}, {"parameters", PropertyListValue::Dictionary{{"mode", 7}}}}}) {
        auto answer = send(bad);
        EXPECT_TRUE(answer.contains(LaunchServices::errorKey));
    }
}

TEST(INIntentResponse, TheInitialisersSetTheCodeAndTheActivity) {
    EXPECT_EQ(PingResponse::make()->code(), PingCode::unspecified);
    auto response = PingResponse::make(PingCode::success, NSUserActivity("browse"));
    EXPECT_EQ(response->code(), PingCode::success);
    EXPECT_EQ(response->userActivity()->activityType(), "browse");
    // The coded form here holds an activity but no code, so the activity is restored and the code
    // stays at its default.
    auto decoded = PingResponse::make(
        NSCoder({{"userActivity", PropertyListValue::Dictionary{{"activityType", "browse"}}}}));
    EXPECT_EQ(decoded->code(), PingCode::unspecified);
    EXPECT_EQ(decoded->userActivity()->activityType(), "browse");
}
