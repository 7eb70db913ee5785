// The workflow step that opens links with the application: which application, and
// what it reports.
#include "../ExtensionTestSupport.h"
#include "Open_URL.h"

#include <AppKit/NSWorkspace.h>
#include <Automator/OSAScript.h>

#include <gtest/gtest.h>

using extension_tests::RecordingApplication;

namespace {

// Seconds to wait for a message that should not come. Passed to messages() with a count one too
// high, it makes the call return whatever arrived in that time.
constexpr double nothingMore = 0.5;

// The desktop's list of running applications, with where each one's executable is.
class ListedApplications final : public platform::RunningApplicationsSource {
public:
    std::vector<std::shared_ptr<NSRunningApplication>> runningApplications() const override { return list; }
    void add(const std::string& identifier, const std::string& executable) {
        // The process identifiers are made up from the list's length, 1000 for the first entry and
        // 1001 for the second.
        list.push_back(std::make_shared<NSRunningApplication>(
            identifier, "App", 1000 + static_cast<int>(list.size()), URL::fileURL(executable)));
    }
    std::vector<std::shared_ptr<NSRunningApplication>> list;
};

class OpenURLTest : public ::testing::Test {
protected:
    // The workspace is shared by the whole process, so each test installs its own list in place of
    // the one before.
    void SetUp() override {
        extension_tests::useOwnDesktop();
        NSWorkspace::shared()->setRunningApplicationsSource(running);
    }
    // Runs the action; the error dictionary it wrote.
    PropertyListValue::Dictionary run(const std::optional<AMObject>& input) {
        PropertyListValue::Dictionary error;
        // The action returns no value whether it succeeds or fails, so the tests tell the two
        // apart by the error dictionary, which stays empty on success.
        EXPECT_FALSE(action.runWithInput(input, nullptr, &error));
        return error;
    }
    static PropertyListValue::Dictionary error(const std::string& message) {
        return {{OSAScriptErrorNumberKey, -1731}, {OSAScriptErrorMessageKey, message}};
    }

    std::shared_ptr<ListedApplications> running = std::make_shared<ListedApplications>();
    Open_URL action;
};

URL link(const std::string& text) {
    return *URL::fromString(text);
}

TEST_F(OpenURLTest, AListOfLinksReachesTheApplicationInOneRequestInOrder) {
    RecordingApplication application(Open_URL::regularEditionIdentifier);
    running->add("org.example.Editor", "/usr/bin/editor");
    running->add(Open_URL::regularEditionIdentifier, extension_tests::home() + "/Tavro.app/Tavro");
    std::vector<URL> links = {link("https://example.com/1"), link("https://example.com/2?a=1&b=2"),
                              link("tavro://QXOpenLink?url=x")};
    // Three links in one list arrive as a single message, while the single link of the next run
    // makes a second one.
    EXPECT_TRUE(run(AMObject::List{links[0], links[1], links[2]}).empty());
    EXPECT_TRUE(run(links[0]).empty());
    auto messages = application.messages(2);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].urls, links);
    EXPECT_TRUE(messages[0].activates);
    EXPECT_EQ(messages[1].urls, std::vector<URL>{links[0]});
}

TEST_F(OpenURLTest, WhatIsNoLinkIsLeftOutOrRefused) {
    RecordingApplication application(Open_URL::regularEditionIdentifier);
    running->add(Open_URL::regularEditionIdentifier, extension_tests::home() + "/Tavro");
    // The message contains the refused list in its printed form: one item a line, indented by four
    // spaces, strings in quotes.
    EXPECT_EQ(run(AMObject::List{}), error("No URL provided. (\n)"));
    EXPECT_EQ(run(AMObject::List{std::string("words")}), error("No URL provided. (\n    \"words\"\n)"));
    // A bare string is refused even when it reads like a link; inside a list, strings are dropped
    // and the links beside them kept.
    EXPECT_EQ(run(std::string("https://example.com/")), error("Invalid input."));
    EXPECT_EQ(run(std::nullopt), error("Invalid input."));
    EXPECT_TRUE(run(AMObject::List{std::string("words"), link("https://example.com/kept")}).empty());
    // Asks for two messages so that the wait runs its full time and a request from one of the
    // refused inputs would show up.
    auto messages = application.messages(2, nothingMore);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].urls, std::vector<URL>{link("https://example.com/kept")});
}

TEST_F(OpenURLTest, TheFirstRunningEditionWinsOverTheOtherAndOverTheSchemesHandler) {
    RecordingApplication store(Open_URL::storeEditionIdentifier);
    RecordingApplication regular(Open_URL::regularEditionIdentifier);
    // Registered as the handler while both editions run, so that the first half proves it is
    // passed over.
    auto handler =
        extension_tests::fakeApplication(extension_tests::home() + "/handler/Tavro", "com.example.handler");
    ::setenv("TAVRO_APPLICATION_PATH", handler.c_str(), 1);
    running->add(Open_URL::storeEditionIdentifier, extension_tests::home() + "/store/Tavro");
    running->add(Open_URL::regularEditionIdentifier, extension_tests::home() + "/regular/Tavro");
    EXPECT_EQ(action._urlForApplication(), URL::fileURL(extension_tests::home() + "/store/Tavro"));
    EXPECT_TRUE(run(link("https://example.com/")).empty());
    EXPECT_EQ(store.messages(1).size(), 1u);
    EXPECT_TRUE(regular.messages(1, nothingMore).empty());

    // With no edition in the list, the handler is the only application left to find.
    running->list.clear();
    EXPECT_EQ(action._urlForApplication(), URL::fileURL(handler));
    // Claims the identifier from the handler's Info.plist before the link is opened, so the link
    // goes to this recorder and the fake executable is not started.
    RecordingApplication handling("com.example.handler");
    EXPECT_TRUE(run(link("https://example.com/h")).empty());
    auto messages = handling.messages(1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].urls, std::vector<URL>{link("https://example.com/h")});
}

TEST_F(OpenURLTest, WithoutAnyApplicationTheActionSaysSo) {
    // The list is empty, and SetUp removed the variable that could name an application.
    EXPECT_EQ(action._urlForApplication(), std::nullopt);
    EXPECT_EQ(run(link("https://example.com/")), error("Tavro could not be found."));
}

} // namespace
