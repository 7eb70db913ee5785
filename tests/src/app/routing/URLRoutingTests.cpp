// Where opened URLs, files and Services pasteboards go.
#include "../../ui/util/links/LinkTestSupport.h"

#include "QXAppDelegate.h"
#include "ui/guided_extraction/QXGuidedExtractionWindowController.h"
#include <TavroCore/UGECore.h>
#include "ui/preferences/QXPreferences+UI.h"
#include "ui/preferences/custom_integrations/CustomIntegrationsPreferencesController.h"

#include <AppKit/NSPasteboard.h>
#include <QXCore/HelpBookManager.h>
#include <QXCoreUI/QXPreferencePanesWindowController.h>
#include <SornelUI/SRSupportDialogWindowController.h>
#include <TavroCore/CustomIntegrationRegistry.h>
#include <testing/ManualClock.h>

namespace {

// For text known to parse as a URL: the result is dereferenced without a check.
URL link(const std::string& text) {
    return *URL::fromString(text);
}

// Passes batches of URLs to a fresh application delegate and lets the tests see where they come
// out: help pages in helpPages, queued or rejected links in the recorder, and the extraction and
// preference windows through their shared instances. Much of the routing finishes later, so tests
// wait for the funnel's processing, or advance the manual clock and settle, before they look.
struct RoutingTest : LinkTest {
    void SetUp() override {
        LinkTest::SetUp();
        delegate = QXAppDelegate::make();
        delegate->awakeFromNib();
        // Collects full addresses, so the tests compare the end of a page's address rather than
        // the whole.
        HelpBookManager::shared()->setViewer([this](const URL& page) { helpPages.push_back(page.absoluteString()); });
    }
    void open(const std::vector<URL>& urls) { delegate->applicationOpenURLs(*NSApplication::shared(), urls); }
    std::shared_ptr<CustomIntegrationsPreferencesController> integrationsPane() const {
        auto settings = QXPreferencePanesWindowController::shared();
        // Null both when no preferences window was created and when another pane is selected, so
        // one assertion on the result covers both.
        return settings ? std::dynamic_pointer_cast<CustomIntegrationsPreferencesController>(settings->selectedPane())
                        : nullptr;
    }
    std::optional<std::string> extractionPage() const {
        // Both the window controller and a page in the engine are required. Resetting the shared
        // controller is therefore enough to get nothing here, even if the engine still holds the
        // page of an earlier case.
        auto extraction = QXGuidedExtractionWindowController::_shared;
        if (!extraction || !UGECore::shared()->currentURL())
            return std::nullopt;
        return UGECore::shared()->currentURL()->absoluteString();
    }

    std::shared_ptr<QXAppDelegate> delegate;
    std::vector<std::string> helpPages;
};

} // namespace

TEST_F(RoutingTest, EachURLTakesTheFirstRoadThatFitsIt) {
    // The odd capitals are deliberate input: a list is recognised whatever the case of its
    // extension. The .TCI file in the table goes to the funnel instead.
    auto csv = writeFile("links.CSV", threeRecordCSV());
    auto xml = writeFile("links.XmL", "<downloads><download><url>https://example.com/x.mp3</url><title>X</title>"
                                      "</download></downloads>");
    // The possible destinations; each has its own way of waiting and checking in the switch below.
    enum class Road { help, funnel, extraction, list };
    struct Case {
        std::string url;
        Road road;
        std::string expected; // the help page, the engine's link, the extraction's page or the first queued link
    };
    std::vector<Case> cases = {
        {"help:import.html#lists", Road::help, "import.html#lists"},
        {csv.absoluteString(), Road::list, "https://example.com/clip.mp4"},
        {xml.absoluteString(), Road::list, "https://example.com/x.mp3"},
        {"tavro://QXOpenLink?action=open_in_uge&url=https%3A%2F%2Fexample.com%2Fpage", Road::extraction,
         "https://example.com/page"},
        // Anything incomplete goes to the funnel whole.
        {"tavro://QXOpenLink?action=open_in_uge", Road::funnel, "tavro://QXOpenLink?action=open_in_uge"},
        {"tavro://QXOpenLink?ACTION=open_in_uge&url=https%3A%2F%2Fexample.com%2Fv.mp4", Road::funnel,
         "https://example.com/v.mp4"},
        {"tavro://QXOpenLink?action=open_in_uge&url=not%20a%20link", Road::funnel,
         "tavro://QXOpenLink?action=open_in_uge&url=not%20a%20link"},
        {"tavro://QXOpenLink?url=https%3A%2F%2Fexample.com%2Fv.mp4%3Fa%3D1%26b%3D2&version=3&postprocessing=0",
         Road::funnel, "https://example.com/v.mp4?a=1&b=2"},
        {"tavro://QXOpenURL?url=https%3A%2F%2Fexample.com%2Fshared.mp4", Road::funnel, "https://example.com/shared.mp4"},
        {"https://example.com/direct.mp4", Road::funnel, "https://example.com/direct.mp4"},
        {URL::fileURL(home() + "/files/integration.TCI").absoluteString(), Road::funnel,
         URL::fileURL(home() + "/files/integration.TCI").absoluteString()},
    };
    for (const auto& c : cases) {
        // One delegate and one recorder serve the whole table, so traces of the previous case are
        // removed before the next URL is opened.
        recorder->added.clear();
        recorder->failed.clear();
        helpPages.clear();
        QXGuidedExtractionWindowController::_shared.reset();
        // This counter is not reset, so the checks are relative to its value before the URL is
        // opened.
        int processed = recorder->processingEnded;
        open({link(c.url)});
        switch (c.road) {
        case Road::help:
            ASSERT_EQ(helpPages.size(), 1u) << c.url;
            EXPECT_TRUE(helpPages[0].ends_with("/Help/" + c.expected)) << helpPages[0];
            break;
        case Road::funnel: {
            // The funnel works asynchronously; its lists are complete once one more processing has
            // ended.
            ASSERT_TRUE(waitForProcessing(processed + 1)) << c.url;
            // A link that a downloader takes lands in added, one that none takes in failed. The
            // table gives the expected text for whichever applies.
            auto& reached = recorder->added.empty() ? recorder->failed : recorder->added;
            EXPECT_EQ(reached, std::vector<std::string>{c.expected}) << c.url;
            break;
        }
        case Road::extraction:
            EXPECT_EQ(extractionPage(), c.expected) << c.url;
            EXPECT_TRUE(QXGuidedExtractionWindowController::_shared->window()->isKeyWindow());
            break;
        case Road::list:
            // Settling without moving the clock shows that the list is held back by a timer and
            // not merely by pending work. Advancing 0.25 seconds fires it, and the second settle
            // lets the reading finish.
            settle();
            EXPECT_TRUE(recorder->added.empty()) << c.url << ": a list waits a quarter second";
            platform::testing::advance(0.25);
            settle();
            ASSERT_FALSE(recorder->added.empty()) << c.url;
            EXPECT_EQ(recorder->added.front(), c.expected) << c.url;
            break;
        }
        if (c.road != Road::funnel) {
            // An unchanged count shows that the URL took its own road and was not also sent
            // through the funnel.
            EXPECT_EQ(recorder->processingEnded, processed) << c.url << " reached the funnel";
        }
        if (c.road != Road::extraction) {
            EXPECT_EQ(extractionPage(), std::nullopt) << c.url;
        }
    }
}

TEST_F(RoutingTest, TheSupportSchemeOpensTheDialogASecondLaterWhateverItCarries) {
    // With the Dock icon hidden, the activation step has a visible effect that can be checked
    // before any time passes.
    QXPreferencesUI::setShowIconInDock(false);
    open({link("tavro-support://report/anything?message=ignored")});
    // The activation step does not wait for the dialog.
    EXPECT_EQ(NSApplication::shared()->activationPolicy(), NSApplication::ActivationPolicy::accessory);
    // 0.9 seconds is still too early; the further 0.1 completes the second, and exactly one
    // request appears.
    platform::testing::advance(0.9);
    EXPECT_TRUE(SRSupportDialogWindowController::shared()->requests().empty());
    platform::testing::advance(0.1);
    ASSERT_EQ(SRSupportDialogWindowController::shared()->requests().size(), 1u);
    const auto& request = SRSupportDialogWindowController::shared()->requests().front();
    // The path and the message of the link leave no mark: the request has no pane and an empty
    // text.
    EXPECT_EQ(request.pane, nullptr);
    EXPECT_EQ(request.message, "");
    EXPECT_TRUE(request.allowsSendingUnmodifiedMessage);
    EXPECT_EQ(recorder->processingStarted, 0);
}

TEST_F(RoutingTest, ACustomIntegrationFirstInTheBatchIsImportedAndTheRestIgnored) {
    auto integration = writeFile("rule.tci", R"({"name": "Example rule", "hosts": ["example.com"]})");
    // The first URL decides for the whole batch: the link behind the integration is neither queued
    // nor processed.
    open({integration, link("https://example.com/ignored.mp4")});
    auto pane = integrationsPane();
    ASSERT_TRUE(pane);
    EXPECT_TRUE(QXPreferencePanesWindowController::shared()->window()->isVisible());
    ASSERT_EQ(pane->importedIntegrations().size(), 1u);
    EXPECT_EQ(pane->importedIntegrations()[0]->name, "Example rule");
    EXPECT_EQ(CustomIntegrationRegistry::shared()->integrations().size(), 1u);
    // Settling first matters, because a link sent to the funnel would show up only after pending
    // work has run.
    settle();
    EXPECT_EQ(recorder->processingStarted, 0);

    // The second import meets the pane that is already open; the broken file raises an alert and
    // leaves the earlier import as the single entry.
    presenter->answerNextAlert("Could not import integration.", "OK");
    open({writeFile("broken.tci", "{ not json")});
    EXPECT_EQ(presenter->shownAlerts().back().alert.informativeText, "Please verify that the file is in correct format.");
    EXPECT_EQ(pane->importedIntegrations().size(), 1u);
}

TEST_F(RoutingTest, ACustomIntegrationAfterALinkGoesToTheFunnelAsAFile) {
    auto integration = writeFile("rule.tci", R"({"name": "Example rule"})");
    open({link("https://example.com/a.mp4"), integration});
    // The two URLs are processed separately, so two endings are awaited.
    ASSERT_TRUE(waitForProcessing(2));
    EXPECT_EQ(recorder->added, std::vector<std::string>{"https://example.com/a.mp4"});
    EXPECT_EQ(recorder->failed, std::vector<std::string>{integration.absoluteString()});
    // No preferences window was even created, so the integration was not treated as one to import.
    EXPECT_EQ(QXPreferencePanesWindowController::shared(), nullptr);
}

TEST_F(RoutingTest, ActivationPolicyFollowsTheDockSettingEvenForAnEmptyBatch) {
    // With nothing to route, the activation step still applies the policy; the second call shows
    // that the setting is read anew each time.
    open({});
    EXPECT_EQ(NSApplication::shared()->activationPolicy(), NSApplication::ActivationPolicy::regular);
    QXPreferencesUI::setShowIconInDock(false);
    open({});
    EXPECT_EQ(NSApplication::shared()->activationPolicy(), NSApplication::ActivationPolicy::accessory);
    settle();
    EXPECT_EQ(recorder->processingStarted, 0);
}

TEST_F(RoutingTest, ListsAreReadOnceAndTheirPathsTakenOnlyWhenSafe) {
    // One row for each kind of path: absolute, relative, absolute with a "." component, and empty.
    // The last row is a page that no downloader takes, so five rows give four downloads.
    auto csv = writeFile("paths.csv", "url,title,path\n"
                                      "https://example.com/1.mp4,One,/tmp/x\n"
                                      "https://example.com/2.mp4,Two,relative/folder\n"
                                      "https://example.com/3.mp4,Three,/tmp/./x\n"
                                      "https://example.com/4.mp4,Four,\n"
                                      "https://example.com/page,Page,\n");
    open({csv});
    platform::testing::advance(0.25);
    settle();
    ASSERT_EQ(recorder->addedDownloaders.size(), 4u);
    std::vector<std::optional<std::string>> folders;
    for (const auto& d : recorder->addedDownloaders) {
        auto folder = d->customDestinationFolderURL();
        folders.push_back(folder ? std::optional(folder->path()) : std::nullopt);
        // A title given in the list counts as a custom one.
        EXPECT_TRUE(d->metadata().hasCustomTitle);
    }
    // Just "/tmp/x" is taken over. "/tmp/./x" is dropped although it is absolute, and a dropped
    // path does not stop the download itself.
    EXPECT_EQ(folders, (std::vector<std::optional<std::string>>{"/tmp/x", std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_TRUE(log->contains({"Ignoring the destination path", "relative/folder"}));
    EXPECT_EQ(recorder->processingStarted, 0);

    open({URL::fileURL(home() + "/files/missing.xml")});
    platform::testing::advance(0.25);
    // An unreadable list opened this way is only logged, whereas the import window shows an alert
    // for it.
    EXPECT_TRUE(log->contains({"Ignoring file://", "missing.xml due to error: "}));
    EXPECT_TRUE(presenter->shownAlerts().empty());
}

TEST_F(RoutingTest, CookiesAreRedactedInTheLogAndLeftOutOfAHandOffNoDownloaderTakes) {
    // There is no url parameter, so no downloader can take the link and it is reported as failed.
    // That report omits the cookies parameter entirely and keeps the others in order, while the
    // log keeps its name and hides the value.
    auto handOff = link("tavro://QXOpenLink?version=3&cookies=session%3Dsecret123&postprocessing=0");
    open({handOff});
    ASSERT_TRUE(waitForProcessing());
    EXPECT_EQ(recorder->failed, std::vector<std::string>{"tavro://QXOpenLink?version=3&postprocessing=0"});
    EXPECT_TRUE(log->contains({"Received URLs: [tavro://QXOpenLink?version=3&cookies=<redacted>&postprocessing=0]"}));
    EXPECT_TRUE(log->contains({"Processing URL tavro://QXOpenLink?version=3&cookies=<redacted>&postprocessing=0"}));
    // The searched part has no escaped characters, so it would be found in both the encoded and
    // the decoded form of the cookie.
    for (const auto& line : log->lines())
        EXPECT_EQ(line.message.find("secret123"), std::string::npos) << line.message;
}

TEST_F(RoutingTest, TheServicesMessagesHandTheirPasteboardToTheFunnel) {
    NSPasteboard text("service text");
    // The link sits inside a sentence, so the funnel has to pick it out of the text; the second
    // pasteboard below holds a URL object instead.
    text.setString("Look: https://example.com/service.mp4", NSPasteboard::PasteboardType::string);
    std::string error = "untouched";
    delegate->dropStringOnDockIcon(text, "", &error);
    ASSERT_TRUE(waitForProcessing(1));
    NSPasteboard urls("service urls");
    urls.writeObjects({link("https://example.com/dock.mp4")});
    delegate->dropURLsOnDockIcon(urls, "user data", &error);
    // The count runs on from the first message, so 2 means that the second one has been processed
    // too.
    ASSERT_TRUE(waitForProcessing(2));
    EXPECT_EQ(recorder->added, (std::vector<std::string>{"https://example.com/service.mp4", "https://example.com/dock.mp4"}));
    // The error text is an output of both messages and must stay as it was when they succeed.
    EXPECT_EQ(error, "untouched");
}
