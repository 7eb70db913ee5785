// The browser extension driven by a scripted browser, its links reaching a running
// application. Each test is a process of its own, whose settings file is read once.
#include "../ExtensionTestSupport.h"
#include "SafariExtensionHandler.h"
#include "ui/preferences/SafariPreferences.h"

#include <Foundation/Bundle.h>
#include <Foundation/FileManager.h>
#include <Foundation/Paths.h>
#include <Foundation/UUID.h>
#include <SafariServices/NativeMessagingHost.h>
#include <testing/RecordingLogSink.h>
#include <testing/ScriptedBrowser.h>

#include <gtest/gtest.h>

#include <future>
#include <sys/socket.h>

using extension_tests::RecordingApplication;
using platform::testing::ScriptedBrowser;
using Keys = SafariPreferences::Keys;

namespace {

const std::string sender = "https://Example.com/watch?v=1&t=2";
// How long to wait for a link that must not come: the ones that come take milliseconds.
constexpr double nothingMore = 0.5;

// Joins a scripted browser to a native messaging host by a socket pair. The host runs on a thread
// of its own, so links, dispatches and log lines arrive some time after the call that caused them,
// and tests have to wait for them. A test that needs settings writes them before start(), because
// the file is read only once in a process.
class BrowserExtensionTest : public ::testing::Test {
protected:
    void SetUp() override {
        extension_tests::useOwnDesktop();
        ::setenv("TAVRO_APPLICATION_PATH",
                 extension_tests::fakeApplication(extension_tests::home() + "/bin/Tavro").c_str(), 1);
        log = platform::testing::RecordingLogSink::install();
    }
    void TearDown() override {
        // The input is closed before the wait because served becomes ready only after host->run()
        // returns. Both checks are needed for a test that never calls start(): it has no browser,
        // and waiting on an invalid future is undefined.
        if (browser)
            browser->closeInput();
        if (served.valid())
            served.wait();
    }

    // The settings the extension will read, as the application writes them.
    static void settings(const PropertyListValue::Dictionary& values) {
        // Replaces the whole file, so a key left out of values is absent and the extension falls
        // back to its default for it.
        platform::writeFileAtomically(
            platform::Paths::groupContainerDirectory(SafariPreferences::applicationGroupIdentifier) + "/" +
                SafariPreferences::fileName,
            PropertyListSerialization::data(PropertyListValue(values)));
    }

    void start(std::vector<ScriptedBrowser::Window> windows) {
        int fds[2];
        // One socket carries both directions, which is why each side passes the same descriptor
        // twice below. SOCK_CLOEXEC keeps a program started from this process from inheriting an
        // end and holding the connection open.
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        browser = std::make_unique<ScriptedBrowser>(fds[0], fds[0]);
        // The windows are in place before the host starts, so its first question about them
        // already has an answer.
        browser->setWindows(std::move(windows));
        host = platform::NativeMessagingHost::make(fds[1], fds[1],
                                                   [] { return std::make_shared<SafariExtensionHandler>(); });
        // The descriptor is captured by value because fds is gone once start() returns. Capturing
        // this is allowed because TearDown waits for the thread while the fixture still exists.
        served = std::async(std::launch::async, [this, end = fds[1]] {
            // When the host stops serving, shutting down its end lets the browser's side read an
            // end of file instead of waiting for more.
            int status = host->run();
            ::shutdown(end, SHUT_RDWR);
            return status;
        });
    }

    RecordingApplication application{Bundle::applicationIdentifier};
    std::shared_ptr<platform::testing::RecordingLogSink> log;
    std::unique_ptr<ScriptedBrowser> browser;
    std::shared_ptr<platform::NativeMessagingHost> host;
    // Declared last and so destroyed first: the future of std::async waits in its destructor, at
    // which point host and browser still exist.
    std::future<int> served;
};

// A function that returns a value cannot use ASSERT, so a message without links is reported as a
// failure and gives an empty list instead of an out-of-range read.
std::vector<URLQueryItem> itemsOf(const RecordingApplication::Message& message) {
    EXPECT_EQ(message.urls.size(), 1u);
    return message.urls.empty() ? std::vector<URLQueryItem>{} : message.urls[0].queryItems();
}

TEST_F(BrowserExtensionTest, WithTheDefaultSettingsPagesGoWithoutCookiesAndStayBehind) {
    ASSERT_TRUE(Bundle::main()->bundleIdentifier()->find("Tavro-Extension") != std::string::npos);
    // A window is its identifier, its tabs and the index of the active tab; a tab starts with its
    // identifier, address and title.
    start({{1, {{10, sender, "Clip"}}, 0}});
    browser->messageReceived("QXOpenCurrentSite", 10, JSON{{"cookies", "session=secret"}});
    browser->messageReceived("QXOpenCurrentSite", 10);
    // Message names are compared with their case, so this one is ignored and only two of the three
    // messages send a link.
    browser->messageReceived("qxopencurrentsite", 10);
    // Asks for one more link than expected, so that a stray third has the full half second to show
    // up.
    auto messages = application.messages(3, nothingMore);
    ASSERT_EQ(messages.size(), 2u);
    for (const auto& message : messages) {
        // Both links look alike although the first message brought cookies: without the setting
        // they are left out, and the order of arrival does not matter.
        EXPECT_EQ(itemsOf(message), (std::vector<URLQueryItem>{{"url", sender}, {"version", "1.2"}}));
        EXPECT_FALSE(message.activates);
    }
    // The running application took the links, so the fake one at TAVRO_APPLICATION_PATH was not
    // launched.
    EXPECT_FALSE(std::filesystem::exists(extension_tests::home() + "/bin/Tavro.started"));
}

TEST_F(BrowserExtensionTest, WithCookiePassingOnThePagesCookiesGoAlongAndTheApplicationComesForward) {
    settings({{"QXSafariPassCookiesToTavro", true}, {"QXSafariSendLinksWithoutActivation", false}});
    start({{1, {{10, sender, "Clip"}}, 0}});
    browser->messageReceived("QXOpenCurrentSite", 10, JSON{{"cookies", "session=secret"}});
    // Cookies that are not a text are dropped, but the page itself is still sent.
    browser->messageReceived("QXOpenCurrentSite", 10, JSON{{"cookies", 42}});
    auto messages = application.messages(2);
    ASSERT_EQ(messages.size(), 2u);
    // The links may arrive in either order, so they are told apart by size: url and version make
    // two items, and the cookies make a third.
    std::multiset<std::size_t> itemCounts;
    for (const auto& message : messages) {
        auto items = itemsOf(message);
        itemCounts.insert(items.size());
        if (items.size() == 3) {
            EXPECT_EQ(items[2], (URLQueryItem{"cookies", "session=secret"}));
        }
        EXPECT_TRUE(message.activates);
    }
    EXPECT_EQ(itemCounts, (std::multiset<std::size_t>{2, 3}));
    // Neither the cookies nor a hand-off link in the log.
    for (const auto& line : log->messages()) {
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        EXPECT_EQ(line.find("tavro:"), std::string::npos) << line;
    }
}

// With cookie passing on, a click does not send the page directly. The extension dispatches
// "resubmit" with a fresh identifier to the page, and the page answers with that identifier and
// its cookies. An identifier is good for one answer, so the second of the two identical answers
// must send nothing.
TEST_F(BrowserExtensionTest, AToolbarClickWithCookiePassingSendsOncePerIssuedIdentifier) {
    settings({{"QXSafariPassCookiesToTavro", true}});
    start({{1, {{10, sender, "Clip"}}, 0}});
    // The page answers the handshake twice at once, as a page script reloaded mid-way could.
    browser->setDispatchHandler([&](const JSON& dispatch) {
        if (dispatch.value("name", "") != "resubmit")
            return;
        auto uuid = dispatch["userInfo"].value("uuid", "");
        for (int i = 0; i < 2; ++i)
            browser->messageReceived("QXOpenCurrentSite", 10, JSON{{"uuid", uuid}, {"cookies", "s=1"}});
    });
    browser->toolbarItemClicked(1);
    ASSERT_TRUE(browser->waitFor([&] { return browser->dispatches().size() == 1; }));
    auto uuid = browser->dispatches()[0]["userInfo"].value("uuid", "");
    // The round trip holds only for an identifier in the spelling that uuidString() gives. If the
    // text could not be parsed, the fallback would not equal it.
    EXPECT_EQ(UUID::fromString(uuid).value_or(UUID()).uuidString(), uuid);
    // Answers to identifiers never issued send nothing; a mistyped one is no identifier.
    browser->messageReceived("QXOpenCurrentSite", 10, JSON{{"uuid", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}});
    // The number 7 is treated as if no uuid were given, so this is an ordinary request and is sent
    // with its cookies.
    browser->messageReceived("QXOpenCurrentSite", 10, JSON{{"uuid", 7}, {"cookies", "s=2"}});
    auto messages = application.messages(3, nothingMore);
    ASSERT_EQ(messages.size(), 2u);
    std::multiset<std::string> cookies;
    // The cookies are the last item of a link, after url and version.
    for (const auto& message : messages)
        cookies.insert(itemsOf(message).back().value.value_or(""));
    EXPECT_EQ(cookies, (std::multiset<std::string>{"s=1", "s=2"}));
    // The second answer was dropped before it asked the browser anything.
    auto requests = browser->requests();
    // One properties request belongs to the first answer and one to the message with the mistyped
    // identifier. The repeated answer and the unknown identifier add none.
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const JSON& r) { return r.value("request", "") == "properties"; }),
              2);
}

TEST_F(BrowserExtensionTest, AToolbarClickWithoutCookiePassingSendsTheActivePageAtOnce) {
    // Window 1 has its second tab active, so sending the first tab would be noticed. Window 2 has
    // no tab at all, and the tab of window 3 has no page, which is what its last field says.
    start({{1, {{9, "https://example.com/other", ""}, {10, sender, "Clip"}}, 1},
           {2, {}, 0},
           {3, {{30, std::nullopt, "", false}}, 0}});
    browser->toolbarItemClicked(1);
    browser->toolbarItemClicked(2);
    browser->toolbarItemClicked(3);
    // The click in window 3 leaves no link to wait for, so its log line is the sign that it was
    // handled.
    ASSERT_TRUE(browser->waitFor([&] { return log->contains({"Failed to get active page"}); }));
    auto messages = application.messages(2, nothingMore);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(itemsOf(messages[0])[0], (URLQueryItem{"url", sender}));
    // Without cookie passing there is nothing to ask the page for, so no "resubmit" goes out.
    EXPECT_TRUE(browser->dispatches().empty());
    // One line for each step of the successful click, then the step at which windows 2 and 3 stop.
    // The properties line is left open at the end because only a part of the logged text is looked
    // for.
    const std::vector<std::string> lines = {"Toolbar item clicked <SFSafariWindow: 1>",
                                            "Got active tab <SFSafariTab: 10>",
                                            "Got active page <SFSafariPage: tab 10, frame 0>",
                                            "Got page properties <SFSafariPageProperties: url " + sender,
                                            "Failed to get active tab <SFSafariWindow: 2>",
                                            "Failed to get active page <SFSafariTab: 30>"};
    for (const auto& line : lines)
        EXPECT_TRUE(log->contains({line})) << line;
}

// Cookies belong to the page that sent them, so only tabs on the same host get them. Hosts are
// compared without case: Example.com matches EXAMPLE.COM, while other.example.org goes without
// cookies. Tab 11 has no page and is skipped, which leaves three links out of four tabs.
TEST_F(BrowserExtensionTest, AllSitesGoInTabOrderWithCookiesOnlyForTheSendersHost) {
    settings({{"QXSafariPassCookiesToTavro", true}});
    start({{1,
            {{10, sender, "Clip"},
             {11, std::nullopt, "", false},
             {12, "https://other.example.org/b", "Elsewhere"},
             {13, "https://EXAMPLE.COM/c", "Same host"}},
            0}});
    browser->messageReceived("QXOpenAllSites", 10, JSON{{"cookies", "session=secret"}});
    auto messages = application.messages(4, nothingMore);
    ASSERT_EQ(messages.size(), 3u);
    // The messages are checked by index, since here the order of the tabs must be kept.
    EXPECT_EQ(itemsOf(messages[0]), (std::vector<URLQueryItem>{
                                        {"url", sender}, {"version", "1.2"}, {"cookies", "session=secret"}}));
    EXPECT_EQ(itemsOf(messages[1]),
              (std::vector<URLQueryItem>{{"url", "https://other.example.org/b"}, {"version", "1.2"}}));
    EXPECT_EQ(itemsOf(messages[2]),
              (std::vector<URLQueryItem>{
                  {"url", "https://EXAMPLE.COM/c"}, {"version", "1.2"}, {"cookies", "session=secret"}}));
}

TEST_F(BrowserExtensionTest, MenuCommandsSendTheLinkOrThePageWithItsPostprocessing) {
    settings({{"QXSafariPassCookiesToTavro", true}});
    start({{1, {{10, sender, "Clip"}}, 0}});
    // An empty text still counts as a selected link and is sent as an empty url. A number or
    // missing userInfo sends nothing, and neither does the unknown command SendFlac below.
    browser->contextMenuItemSelected("SendSelectedLink", 10, JSON{{"selectedLink", ""}, {"cookies", "s=1"}});
    browser->contextMenuItemSelected("SendSelectedLink", 10, JSON{{"selectedLink", 3}});
    browser->contextMenuItemSelected("SendSelectedLink", 10, std::nullopt);
    browser->contextMenuItemSelected("SendAudio", 10, JSON{{"cookies", "s=2"}});
    browser->contextMenuItemSelected("SendFlac", 10, JSON{{"cookies", "s=3"}});
    auto messages = application.messages(3, nothingMore);
    ASSERT_EQ(messages.size(), 2u);
    // The two are sent independently, in either order.
    std::vector<std::vector<URLQueryItem>> sent{itemsOf(messages[0]), itemsOf(messages[1])};
    // The link has three items and the page four because of its postprocessing item, so ordering
    // by size puts the link first.
    if (sent[0].size() > sent[1].size())
        std::swap(sent[0], sent[1]);
    EXPECT_EQ(sent[0], (std::vector<URLQueryItem>{{"url", ""}, {"version", "1.2"}, {"cookies", "s=1"}}));
    EXPECT_EQ(sent[1],
              (std::vector<URLQueryItem>{
                  {"url", sender}, {"version", "1.2"}, {"postprocessing", "audio"}, {"cookies", "s=2"}}));
}

TEST_F(BrowserExtensionTest, WithTheDefaultSettingsThePostprocessingItemsAreHidden) {
    start({{1, {{10, sender, "Clip"}}, 0}});
    struct Case {
        std::string command;
        std::optional<JSON> userInfo;
        bool hidden;
    };
    // For SendSelectedLink the presence of selectedLink decides, not its type or content. The
    // other commands stay hidden because the setting that hides them is on by default.
    const std::vector<Case> cases = {
        {"SendSelectedLink", JSON{{"selectedLink", ""}}, false},
        {"SendSelectedLink", JSON{{"selectedLink", 5}}, false},
        {"SendSelectedLink", JSON::object(), true},
        {"SendSelectedLink", std::nullopt, true},
        {"SendMP4", JSON::object(), true},
        {"SendAudio", JSON::object(), true},
        {"SendOstrel", JSON::object(), true},
    };
    for (const auto& c : cases) {
        auto answer = browser->validateContextMenuItem(c.command, 10, c.userInfo);
        ASSERT_TRUE(answer) << c.command;
        // The fallback is the opposite of the expected value, so an answer without the field fails
        // too.
        EXPECT_EQ(answer->value("hidden", !c.hidden), c.hidden)
            << c.command << " " << c.userInfo.value_or(nullptr);
        EXPECT_TRUE(answer->at("text").is_null());
    }
}

TEST_F(BrowserExtensionTest, ThePostprocessingItemsAreShownOnWebPagesOnlyWhenTheSettingAllows) {
    settings({{"QXSafariHidePostprocessingContextualMenuOptions", false}});
    start({{1,
            {{10, "http://example.com/a", ""},
             {11, "file:///home/me/clip.mp4", ""},
             {12, "about:blank", ""},
             {13, std::nullopt, "", false}},
            0}});
    // The setting alone is not enough: the page needs a web address as well. A file, about:blank
    // and a tab without a page keep the items hidden.
    const std::vector<std::pair<std::int64_t, bool>> cases = {
        {10, false}, {11, true}, {12, true}, {13, true}};
    for (auto [tab, hidden] : cases)
        for (auto command : {"SendMP4", "SendAudio", "SendOstrel"}) {
            auto answer = browser->validateContextMenuItem(command, tab, JSON::object());
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->value("hidden", !hidden), hidden) << command << " in tab " << tab;
        }
}

TEST_F(BrowserExtensionTest, TheToolbarItemIsEnabledOnWebPagesOnlyAndNeverShowsABadge) {
    // Each window after the first lacks something else: a tab, a page, an address of the page, and
    // last a web address.
    start({{1, {{10, sender, ""}}, 0},
           {2, {}, 0},
           {3, {{30, std::nullopt, "", false}}, 0},
           {4, {{40, std::nullopt, "", true}}, 0},
           {5, {{50, "about:blank", ""}}, 0}});
    const std::vector<std::pair<std::int64_t, bool>> cases = {
        {1, true}, {2, false}, {3, false}, {4, false}, {5, false}};
    for (auto [window, enabled] : cases) {
        auto answer = browser->validateToolbarItem(window);
        ASSERT_TRUE(answer) << window;
        EXPECT_EQ(answer->value("enabled", !enabled), enabled) << "window " << window;
        // The fallback "?" makes a missing badge text fail, so the extension has to send an empty
        // one.
        EXPECT_EQ(answer->value("badgeText", "?"), "") << "window " << window;
    }
}

// Reads the preferences directly in this process, with no browser or host. The older group's file
// holds a value that would be seen if the extension took it over.
TEST_F(BrowserExtensionTest, TheExtensionNeverCopiesTheOlderGroupsFile) {
    auto older =
        platform::Paths::groupContainerDirectory(SafariPreferences::olderApplicationGroupIdentifier) + "/" +
        SafariPreferences::fileName;
    platform::writeFileAtomically(
        older, PropertyListSerialization::data(
                   PropertyListValue(PropertyListValue::Dictionary{{"QXSafariPassCookiesToTavro", true}})));
    EXPECT_FALSE(SafariPreferences::readValue(Keys::passCookies));
    // Checked after the read, so that a copy made while reading would be found.
    EXPECT_FALSE(FileManager::defaultManager()->fileExists(SafariPreferences::defaultsURL()->path()));
}

} // namespace
