// Requests other than URLs on the hand-off socket: framing, kinds, errors and waiting.
#include <AppKit/LaunchServices.h>
#include <Foundation/JSON.h>
#include <Foundation/MainThread.h>
#include <Foundation/NSError.h>
#include <testing/MainLoopWait.h>

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using platform::LaunchServices;
using platform::LaunchServicesListener;
using platform::LaunchServicesRequest;

namespace {

// Both the listener and the senders use this name to find each other.
const std::string identifier = "com.example.requests-test";

std::string framed(const std::string& payload) {
    // The length goes first in four bytes, the highest first, and does not count itself. A payload
    // of 300 bytes starts with 0, 0, 1, 44.
    auto n = static_cast<std::uint32_t>(payload.size());
    return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                       static_cast<char>(n)} +
           payload;
}

// Sends one framed payload and returns the JSON of the framed answer (null when none came).
JSON rawExchange(const std::string& path, const std::string& payload) {
    // The socket is used directly here so that payloads can be sent which the ordinary sender
    // would never build.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    auto frame = framed(payload);
    EXPECT_EQ(::write(fd, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    std::string answer;
    char buffer[256];
    ssize_t n;
    // The loop reads until the other side closes the connection, so it relies on the listener
    // closing it after the answer.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        answer.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    // Fewer than four bytes can't even hold the length, so there was no answer.
    if (answer.size() < 4)
        return nullptr;
    return JSON::parse(answer.substr(4), nullptr, false);
}

struct LaunchServicesRequestTest : ::testing::Test {
    void SetUp() override {
        // The claim has to come before listening, and a test without a listener would only wait,
        // so both are asserted.
        ASSERT_EQ(LaunchServices::claimInstance(identifier), LaunchServices::Claim::primary);
        listener =
            LaunchServicesListener::listen(identifier, [this](const std::vector<URL>& u) { urls = u; });
        ASSERT_TRUE(listener);
        // Answers with its body and whether it ran on the main thread.
        LaunchServices::setRequestHandler(
            "echo", [](const PropertyListValue::Dictionary& body, LaunchServices::Reply reply) {
                reply({{"body", PropertyListValue(body)}, {"onMain", platform::isMainThread()}});
            });
    }

    // Sends from another thread while the main loop runs.
    LaunchServices::Answer send(const LaunchServicesRequest& request, double answerTimeout = 10) {
        // Sending blocks its thread until the answer comes, while the handler needs the main
        // thread. Sent from the test's own thread, the request would wait for a handler that could
        // not run.
        auto answer = std::async(std::launch::async, [&] {
            return LaunchServices::sendRequest(request, identifier, answerTimeout, 1);
        });
        // The limit of 20 seconds is longer than the usual answer timeout of 10, so a request that
        // gets no answer fails by its own error first.
        EXPECT_TRUE(platform::testing::runMainLoopUntil(
            [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20));
        // An error thrown on the sending thread is thrown again here, which is how the tests see a
        // request fail.
        return answer.get();
    }

    std::unique_ptr<LaunchServicesListener> listener;
    std::vector<URL> urls;
};

} // namespace

TEST(LaunchServicesRequestCoding, RequestsRoundTripAndAnythingElseIsRefused) {
    LaunchServicesRequest request{"echo",
                                  {{"text", "grüße \"quoted\"\n"},
                                   {"number", -7},
                                   {"list", PropertyListValue::Array{1, "two", PropertyListValue::Array{}}},
                                   {"flag", true}}};
    auto payload = LaunchServices::encodeRequest(request);
    EXPECT_TRUE(LaunchServices::isRequest(payload));
    EXPECT_EQ(LaunchServices::decodeRequest(payload), request);

    // A request starts with a zero byte, which sets it apart from the text of a link. The byte is
    // added as a string of its own because a literal would end at it. The arrays are nested one
    // level deeper than allowed.
    std::string deep = std::string(1, '\0') + R"({"kind":"echo","body":{"a":)" +
                       std::string(LaunchServices::maximumRequestDepth + 1, '[') +
                       std::string(LaunchServices::maximumRequestDepth + 1, ']') + "}}";
    // In order: a link, nothing at all, broken JSON, JSON that is no object, a missing, an empty
    // and a non-text kind, a body that is no object, and the nesting that is too deep.
    for (const std::string& bad :
         {std::string("https://example.com/\n"), std::string(""), std::string(1, '\0') + "{not json",
          std::string(1, '\0') + "[1]", std::string(1, '\0') + R"({"body":{}})",
          std::string(1, '\0') + R"({"kind":""})", std::string(1, '\0') + R"({"kind":7})",
          std::string(1, '\0') + R"({"kind":"echo","body":[1]})", deep}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(LaunchServices::decodeRequest(bad), NSError);
    }
}

TEST_F(LaunchServicesRequestTest, ARequestIsAnsweredByTheHandlerOfItsKindOnTheMainThread) {
    auto answer = send({"echo", {{"list", PropertyListValue::Array{1, "x"}}}});
    EXPECT_EQ(answer.at("onMain"), PropertyListValue(true));
    EXPECT_EQ(answer.at("body"),
              PropertyListValue(PropertyListValue::Dictionary{{"list", PropertyListValue::Array{1, "x"}}}));
}

TEST_F(LaunchServicesRequestTest, BadRequestsGetErrorAnswersAndTheListenerGoesOn) {
    for (const std::string& payload :
         {std::string(1, '\0') + "{not json", std::string(1, '\0') + R"({"kind":"echo","body":"x"})",
          std::string(1, '\0') + R"({"kind":"unknown","body":{}})"}) {
        SCOPED_TRACE(payload);
        // This blocks the main thread without running its loop, so the listener has to answer such
        // requests from another thread.
        auto answer = rawExchange(listener->path(), payload);
        ASSERT_TRUE(answer.is_object()) << answer;
        EXPECT_TRUE(answer.contains("error")) << answer;
    }
    // The body may be left out: the answer complains about the kind, not about the form.
    auto unknown = rawExchange(listener->path(), std::string(1, '\0') + R"({"kind":"unknown"})");
    EXPECT_EQ(unknown["error"], "Requests of the kind “unknown” are not served here.");
    // An ordinary request afterwards shows that the bad ones did not stop the listener.
    EXPECT_EQ(send({"echo", {}}).at("onMain"), PropertyListValue(true));
    EXPECT_TRUE(urls.empty()); // nothing was taken as a link
}

TEST_F(LaunchServicesRequestTest, ARequestThatWaitsForItsAnswerHoldsUpNoOtherConnection) {
    LaunchServices::Reply held;
    // The handler keeps the reply and returns without calling it, so the request stays open until
    // the test answers.
    LaunchServices::setRequestHandler("wait", [&](const PropertyListValue::Dictionary&,
                                                  LaunchServices::Reply reply) { held = std::move(reply); });
    auto waiting = std::async(std::launch::async, [&] {
        return LaunchServices::sendRequest({"wait", {}}, identifier, 20, 1);
    });
    // The handler runs only while the main loop does. Once the reply is held, the request is known
    // to have arrived and to be waiting.
    ASSERT_TRUE(platform::testing::runMainLoopUntil([&] { return held != nullptr; }));

    // Meanwhile links and other requests are served.
    auto sent = std::async(std::launch::async, [&] {
        return LaunchServices::sendURLs({*URL::fromString("https://example.com/a")}, identifier);
    });
    ASSERT_TRUE(platform::testing::runMainLoopUntil([&] { return urls.size() == 1; }));
    EXPECT_TRUE(sent.get());
    EXPECT_EQ(send({"echo", {}}).at("onMain"), PropertyListValue(true));
    // The first request must still be open here, or the exchanges above would prove nothing.
    EXPECT_EQ(waiting.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    // A reply may be given long after its handler has returned.
    held({{"done", 1}});
    // The main loop is not running during this wait, so the answer must reach the sender without
    // it.
    EXPECT_EQ(waiting.get().at("done"), PropertyListValue(1));
}

TEST_F(LaunchServicesRequestTest, AnUnansweredRequestTimesOut) {
    LaunchServices::Reply held;
    LaunchServices::setRequestHandler("wait", [&](const PropertyListValue::Dictionary&,
                                                  LaunchServices::Reply reply) { held = std::move(reply); });
    // The reply stays held throughout, so the 0.3 seconds run out and the sender's error comes
    // back through its future.
    EXPECT_THROW(send({"wait", {}}, 0.3), NSError);
}

TEST(LaunchServicesRequestLaunch, WithNoInstanceTheApplicationIsStartedFirst) {
    // A program that ends at once never listens: the request gives up after the launch time.
    ::setenv("TAVRO_APPLICATION_PATH", "/bin/true", 1);
    // This test does not use the fixture, so nothing listens under the identifier. The program
    // does start, and only the launch time of 0.3 seconds ends the wait.
    try {
        LaunchServices::sendRequest({"echo", {}}, identifier, 1, 0.3);
        ADD_FAILURE() << "no instance answered, yet the request did not fail";
    } catch (const NSError& error) {
        EXPECT_EQ(error.localizedDescription(), "The application was started but did not listen in time.");
    }
    ::setenv("TAVRO_APPLICATION_PATH", "/nonexistent/Tavro", 1);
    // Here the start itself fails, and the different message tells the caller so.
    try {
        LaunchServices::sendRequest({"echo", {}}, identifier, 1, 0.3);
        ADD_FAILURE() << "the application could not be started, yet the request did not fail";
    } catch (const NSError& error) {
        EXPECT_EQ(error.localizedDescription(), "The application is not running and could not be started.");
    }
}

TEST(LaunchServicesRequestLaunch, TheStartedApplicationKeepsNoneOfTheCallersFilesOpen) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0); // inherited by every child, as a caller's own caller may leave it
    // The program sleeps for 3 seconds, longer than the wait of 2 below, so the pipe can't be
    // closed merely because the program has ended.
    ASSERT_TRUE(platform::spawnDetached({"/bin/sleep", "3"}));
    ::close(ends[1]);
    // The test has closed its own writing end, so the reading end reports a hang-up as soon as no
    // other process holds one. If the program had kept its copy, the poll would run out and return
    // 0.
    pollfd fd{ends[0], POLLIN, 0};
    ASSERT_EQ(::poll(&fd, 1, 2000), 1) << "the started program still holds the pipe";
    char byte;
    // A read of 0 bytes is the end of the file, which confirms that the poll woke for the closed
    // end and not for data.
    EXPECT_EQ(::read(ends[0], &byte, 1), 0);
    ::close(ends[0]);
}
