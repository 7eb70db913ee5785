// The browser's side of an extension: frames, events, requests and their answers.
#include <Foundation/NSError.h>
#include <SafariServices/NativeMessagingHost.h>
#include <SafariServices/SFSafariTab.h>
#include <testing/ManualClock.h>
#include <testing/ScriptedBrowser.h>

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <sys/socket.h>
#include <thread>

using platform::NativeMessaging;
using platform::NativeMessagingHost;
using platform::testing::ScriptedBrowser;

namespace {

// What the handlers of one host were asked, in order.
struct Occasions {
    // The host works on another thread than the test, so adding and reading both take the lock.
    std::mutex mutex;
    std::vector<std::string> seen;
    void add(std::string text) {
        std::lock_guard lock(mutex);
        seen.push_back(std::move(text));
    }
    // Returns a copy, which the caller can search after the lock is released while handlers go on
    // adding.
    std::vector<std::string> all() {
        std::lock_guard lock(mutex);
        return seen;
    }
};

// Follows each page it is told about to its tab, window and properties.
class RecordingHandler final : public SFSafariExtensionHandler {
public:
    explicit RecordingHandler(std::shared_ptr<Occasions> occasions) : _occasions(std::move(occasions)) {}

    void messageReceivedWithName(const std::string& name, const std::shared_ptr<SFSafariPage>& page,
                                 const std::optional<PropertyListValue::Dictionary>& userInfo) override {
        // The callbacks hold the list and the page themselves and do not capture `this`, so they
        // can finish after the handler object is gone.
        auto occasions = _occasions;
        occasions->add("message " + name + (userInfo ? " with " + std::to_string(userInfo->size()) : ""));
        // The properties are asked for only once the tab has come. One message thus adds three
        // entries in a fixed order: the message, the tab and the properties. Entries of other
        // events can fall between them.
        page->getContainingTab([occasions, page](std::shared_ptr<SFSafariTab> tab) {
            occasions->add(tab ? "tab " + tab->description() : "no tab");
            page->getProperties([occasions](std::shared_ptr<SFSafariPageProperties> properties) {
                occasions->add(properties ? properties->description() : "no properties");
            });
        });
    }
    void toolbarItemClickedInWindow(const std::shared_ptr<SFSafariWindow>& window) override {
        _occasions->add("toolbar " + window->description());
    }
    void validateToolbarItemInWindow(const std::shared_ptr<SFSafariWindow>&,
                                     ValidationHandler handler) override {
        // Answers twice. Only the first answer, disabled with badge “3”, may reach the browser,
        // and the test looks for exactly those values.
        handler(false, "3");
        handler(true, "again");
    }

private:
    std::shared_ptr<Occasions> _occasions;
};

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A socket pair works in both directions, so each side uses its one descriptor for reading
        // and for writing.
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        browser = std::make_unique<ScriptedBrowser>(fds[0], fds[0]);
        // The numbers used in the tests come from here: window 7 holds tab 11, which shows a page,
        // and tab 12, which has no address and so no properties.
        browser->setWindows({{7, {{11, "https://example.com/a", "A"}, {12, std::nullopt, "", false}}, 0}});
        // Copies the shared pointer into the factory, so handlers made later share the list that
        // the test reads.
        host = NativeMessagingHost::make(fds[1], fds[1], [occasions = occasions] {
            return std::make_shared<RecordingHandler>(occasions);
        });
        // `run` serves until its input ends, so it needs a thread of its own while the test plays
        // the browser. The exit status comes back through the future.
        served = std::async(std::launch::async, [this, end = fds[1]] {
            int status = host->run();
            // As the program's output closes when it exits.
            ::shutdown(end, SHUT_RDWR);
            return status;
        });
    }
    // Closing the input ends `run`, and waiting for it keeps the members alive for as long as the
    // thread uses them through `this`. The future is no longer valid once a test has taken the
    // status, hence the check.
    void TearDown() override {
        browser->closeInput();
        if (served.valid())
            served.wait();
    }
    // Can be called once in a test, because `get` uses up the future.
    int finish() {
        browser->closeInput();
        return served.get();
    }

    std::shared_ptr<Occasions> occasions = std::make_shared<Occasions>();
    std::unique_ptr<ScriptedBrowser> browser;
    std::shared_ptr<NativeMessagingHost> host;
    std::future<int> served;
};

TEST(NativeMessaging, MessagesAreReadOrRefusedWithAReason) {
    struct Case {
        std::string frame;
        std::string refusal; // empty: read
        // The identifier that `decode` found before it refused the message, so that an error reply
        // can name the request. The click with id 5 and a bad window expects 5 here; an id that is
        // text leaves it empty.
        std::optional<std::int64_t> id = std::nullopt;
    };
    const std::vector<Case> cases = {
        {R"({"type":"event","event":"messageReceived","name":"QXOpenCurrentSite","page":{"tab":3},"userInfo":{"cookies":5}})",
         ""},
        {R"({"type":"event","event":"toolbarItemClicked","window":{"window":1}})", ""},
        {R"({"type":"event","event":"validateToolbarItem","id":4,"window":{"window":1}})", ""},
        {R"({"type":"reply","id":9,"tab":null})", ""},
        {"{not json", "no JSON text"},
        {"[1,2]", "no JSON object"},
        {std::string(100, '[') + std::string(100, ']'), "nests too deeply"},
        {R"({"event":"toolbarItemClicked"})", "“type” is no text"},
        {R"({"type":"push"})", "no message type"},
        {R"({"type":"event","event":"tabClosed"})", "no event “tabClosed”"},
        {R"({"type":"event","event":"messageReceived","name":7,"page":{"tab":3}})", "“name” is no text"},
        {R"({"type":"event","event":"messageReceived","name":"x","page":{"tab":"3"}})", "names no page"},
        {R"({"type":"event","event":"messageReceived","name":"x","page":{"tab":3},"userInfo":"a=b"})",
         "“userInfo” is no object"},
        {R"({"type":"event","event":"contextMenuItemSelected","command":"SendMP4"})", "names no page"},
        {R"({"type":"event","event":"validateToolbarItem","window":{"window":1}})", "“id” is no integer"},
        {R"({"type":"event","event":"toolbarItemClicked","id":5,"window":[]})", "names no window", 5},
        {R"({"type":"reply","id":"9"})", "“id” is no integer"},
    };
    for (const auto& c : cases) {
        // Declared inside the loop, so an identifier from one case cannot satisfy the next.
        std::optional<std::int64_t> id;
        try {
            auto incoming = NativeMessaging::decode(c.frame, &id);
            EXPECT_TRUE(c.refusal.empty()) << c.frame;
            if (auto* event = std::get_if<NativeMessaging::Event>(&incoming); event && event->userInfo) {
                EXPECT_EQ(event->userInfo->at("cookies"), PropertyListValue(5));
            }
        } catch (const NSError& error) {
            // Only part of the reason is compared. An empty text is found in any string, so a
            // message that should have been read would pass this check; the check after it catches
            // that.
            EXPECT_NE(error.localizedDescription().find(c.refusal), std::string::npos)
                << c.frame << ": " << error.localizedDescription();
            EXPECT_FALSE(c.refusal.empty()) << c.frame;
            EXPECT_EQ(id, c.id) << c.frame;
        }
    }
}

TEST(NativeMessaging, FramesAreReadUntilTheStreamEndsOrAFrameIsTooLong) {
    // Two good frames, the second with an empty body, and then only the four length bytes of a
    // frame one byte over the limit.
    auto stream = NativeMessaging::frame("{}") + NativeMessaging::frame("");
    std::uint32_t tooLong = NativeMessaging::maximumFrameSize + 1;
    stream.append(reinterpret_cast<const char*>(&tooLong), 4);
    auto cut = NativeMessaging::frame("{\"a\":1}");
    auto readFrom = [](const std::string& bytes) {
        // The position is shared so that it stays the same one wherever the reader keeps or copies
        // the function. `bytes` is captured by reference, so the string has to outlive the reader;
        // that is why the shortened frame gets a variable of its own.
        auto at = std::make_shared<std::size_t>(0);
        return NativeMessaging::FrameReader([&bytes, at](char* buffer, std::size_t count) {
            // Gives at most what is left, and 0 once everything is read, as a stream does at its
            // end.
            auto n = std::min(count, bytes.size() - *at);
            std::memcpy(buffer, bytes.data() + *at, n);
            *at += n;
            return n;
        });
    };
    using Status = NativeMessaging::FrameReader::Status;
    std::string frame;
    auto reader = readFrom(stream);
    EXPECT_EQ(reader.next(frame), Status::frame);
    EXPECT_EQ(frame, "{}");
    EXPECT_EQ(reader.next(frame), Status::frame);
    EXPECT_EQ(frame, "");
    // No body follows the length, so the frame is refused on its announced size alone.
    EXPECT_EQ(reader.next(frame), Status::tooLarge);
    EXPECT_EQ(reader.announcedSize(), tooLong);
    // The length announces the 7 bytes of {"a":1} but only 6 follow. A frame cut short counts as
    // the end of the stream and not as a frame.
    auto truncated = cut.substr(0, cut.size() - 1);
    auto shortReader = readFrom(truncated);
    EXPECT_EQ(shortReader.next(frame), Status::ended);
}

TEST_F(HostTest, EventsReachHandlersAndTheirGettersAreAnswered) {
    browser->messageReceived("QXOpenCurrentSite", 11, JSON{{"cookies", "a=1"}});
    browser->toolbarItemClicked(7);
    // Three entries from the message and one from the toolbar click.
    ASSERT_TRUE(browser->waitFor([&] { return occasions->all().size() == 4; }));
    auto validation = browser->validateToolbarItem(7);
    ASSERT_TRUE(validation);
    // Answered once, with the event's identifier.
    EXPECT_EQ(validation->value("enabled", true), false);
    EXPECT_EQ(validation->value("badgeText", ""), "3");
    EXPECT_EQ(finish(), 0);

    auto seen = occasions->all();
    // Searches instead of comparing positions, because the click may be noted before or after the
    // answers of the getters.
    auto has = [&](const std::string& text) {
        return std::find(seen.begin(), seen.end(), text) != seen.end();
    };
    EXPECT_TRUE(has("message QXOpenCurrentSite with 1"));
    EXPECT_TRUE(has("tab <SFSafariTab: 11>"));
    EXPECT_TRUE(has("<SFSafariPageProperties: url https://example.com/a, title “A”>"));
    EXPECT_TRUE(has("toolbar <SFSafariWindow: 7>"));
    EXPECT_TRUE(browser->errors().empty());
}

TEST_F(HostTest, ABadMessageGetsOneErrorReplyAndTheHostServesOn) {
    // Three bad messages: broken JSON, from which no identifier can be read, an unknown event with
    // id 3, and a page given as text. The good message after them shows that the host is still
    // serving.
    browser->sendFrame(NativeMessaging::frame("{\"type\":"));
    browser->send({{"type", "event"}, {"event", "pageLoaded"}, {"id", 3}});
    browser->send(
        {{"type", "event"}, {"event", "messageReceived"}, {"name", "QXOpenCurrentSite"}, {"page", "11"}});
    browser->messageReceived("Later", 12);
    ASSERT_TRUE(browser->waitFor([&] { return occasions->all().size() >= 3; }));
    EXPECT_EQ(finish(), 0);
    auto errors = browser->errors();
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_FALSE(errors[0].contains("id"));
    EXPECT_EQ(errors[1].value("id", 0), 3);
    for (const auto& error : errors)
        EXPECT_EQ(error.value("type", ""), "error");
    auto seen = occasions->all();
    // The good message is the first entry, so none of the refused ones reached a handler.
    EXPECT_EQ(seen.front(), "message Later");
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "no properties"), 1); // tab 12 shows no page
}

TEST_F(HostTest, AFrameTooLongEndsTheHostAfterAnErrorReply) {
    std::uint32_t length = NativeMessaging::maximumFrameSize + 1;
    std::string bytes(reinterpret_cast<const char*>(&length), 4);
    // Only 64 bytes of the announced body are sent, so the host has to decide from the length and
    // cannot wait for the rest.
    browser->sendFrame(bytes + std::string(64, '{'));
    browser->messageReceived("NeverRead", 11);
    // Nothing has closed the input here: the host ends by itself, with status 1 where an orderly
    // end gives 0.
    EXPECT_EQ(served.get(), 1);
    ASSERT_TRUE(browser->waitFor([&] { return !browser->errors().empty(); }));
    EXPECT_NE(browser->errors()[0].value("error", "").find("longer than"), std::string::npos);
    EXPECT_TRUE(occasions->all().empty());
}

TEST_F(HostTest, GettersTheBrowserNeverAnswersCountAsNoneOnceItsInputEnds) {
    browser->setUnanswered({"properties"});
    browser->messageReceived("QXOpenAllSites", 11);
    // Waits until the request has gone out, so that the input closes while the getter is really
    // waiting for its answer.
    ASSERT_TRUE(browser->waitFor([&] {
        auto requests = browser->requests();
        return std::any_of(requests.begin(), requests.end(),
                           [](const JSON& r) { return r.value("request", "") == "properties"; });
    }));
    // The host ends only after the waiting getter has completed with nothing.
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(occasions->all().back(), "no properties");
}

TEST_F(HostTest, AGetterUnansweredInTimeCountsAsNone) {
    // Installed before the message is sent, so the deadline of the getter runs on this clock and
    // the test need not wait in real time.
    platform::testing::ManualClock::install();
    browser->setUnanswered({"containingTab"});
    browser->messageReceived("QXOpenCurrentSite", 11);
    // Time runs to each deadline at once, so the answered getter that follows may come too late too.
    ASSERT_TRUE(browser->waitFor([&] { return occasions->all().size() == 3; }));
    EXPECT_EQ(occasions->all()[1], "no tab");
    // A getter that runs out of time leaves the host running.
    EXPECT_FALSE(browser->outputEnded());
}

TEST_F(HostTest, MessagesForThePageScriptGoToItsTabAndFrame) {
    // The page is made directly from tab 11 and frame 2, without an event before it, and uses the
    // host to send.
    SFSafariPage page({11, 2}, host);
    page.dispatchMessageToScript("resubmit", {{"uuid", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}});
    ASSERT_TRUE(browser->waitFor([&] { return browser->dispatches().size() == 1; }));
    // Compares the whole message, so an additional field would fail as well as a missing one.
    EXPECT_EQ(browser->dispatches()[0],
              (JSON{{"type", "dispatch"},
                    {"page", {{"tab", 11}, {"frame", 2}}},
                    {"name", "resubmit"},
                    {"userInfo", {{"uuid", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}}}}));
}

} // namespace
