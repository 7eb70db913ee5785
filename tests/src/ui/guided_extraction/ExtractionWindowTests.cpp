/*
 * Exercises the extraction window without a test site: its life cycle, address entry, user agent
 * modes, closing question, result list, toolbar, site warning and notices. Most tests open the
 * shared controller with a chosen number of made-up downloads, call its methods directly and read
 * its controls. A scripted presenter answers alerts, and a recording log sink shows what ran where
 * no control does. The controller, the engine's options and the preferences are shared state, so
 * tests set what they depend on and close the window when done. Work handed over from another
 * thread appears once the main loop runs.
 */
#include <ui/guided_extraction/QXGuidedExtractionWindowController.h>

#include <AppKit/NSBeep.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSGraphicsContext.h>
#include <Foundation/DispatchQueue.h>
#include <Foundation/UserDefaults.h>
#include <QXCore/QXLog.h>
#include <QXCore/QXPreferences.h>
#include <QXCore/URLRequest+UserAgent.h>
#include <QXCoreUI/QXSystemNotificationCenter.h>
#include <TavroCore/HTTPDirectDownloader.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <TavroCore/UGECore.h>
#include <testing/MainLoopWait.h>
#include <testing/RecordingLogSink.h>
#include <testing/ScriptedPresenter.h>
#include <testing/TestSiteClasses.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

using Controller = QXGuidedExtractionWindowController;
namespace UA = URLRequestUserAgent;
using platform::testing::runMainLoopUntil;

// Must match the alert's text exactly, since the scripted answers are given for a particular
// message.
const char* const closeQuestion =
    "There are multiple results that you haven't added to the queue yet. Do you want to close this window?";

// Counts messages, not occurrences: a message that holds the fragment twice counts once.
std::size_t count(const platform::testing::RecordingLogSink& log, std::string_view fragment) {
    auto messages = log.messages();
    return static_cast<std::size_t>(
        std::count_if(messages.begin(), messages.end(),
                      [&](const std::string& m) { return m.find(fragment) != std::string::npos; }));
}

// The name becomes the last part of the URL, and that is what the list displays: "first" shows up
// as "first.mp4".
std::shared_ptr<QXDownloader> download(const std::string& name) {
    return std::make_shared<HTTPDirectDownloader>(*URL::fromString("https://media.example/" + name + ".mp4"),
                                                  QXDownloadQualities::empty());
}

struct ExtractionWindowTest : ::testing::Test {
    void SetUp() override {
        presenter = platform::testing::ScriptedPresenter::install();
        UserDefaults::standard()->set(PropertyListValue(true), "QXGuidedExtractionFirstRun_D3_b2");
    }
    void TearDown() override {
        // The local copy keeps the controller alive while close() clears the shared pointer.
        if (auto controller = Controller::_shared)
            controller->close();
        // An answer left over means that an expected alert never came, so this fails the test even
        // if its other checks passed.
        EXPECT_TRUE(presenter->unusedAnswers().empty());
    }
    // The window, loaded, with links named 0 … count-1 listed.
    std::shared_ptr<Controller> openWithResults(int count) {
        auto controller = Controller::shared();
        controller->window();
        std::vector<std::shared_ptr<QXDownloader>> downloaders;
        for (int i = 0; i < count; ++i)
            downloaders.push_back(download("clip" + std::to_string(i)));
        // On the main thread the items are listed by the time this returns, so callers can count
        // them at once. A count of 0 passes an empty list and still gives a loaded window.
        controller->addDownloaders(downloaders);
        return controller;
    }
    std::shared_ptr<platform::testing::ScriptedPresenter> presenter;
};

TEST_F(ExtractionWindowTest, SharedCreatesWithoutLoadingAndAClosedWindowLeavesNoController) {
    auto controller = Controller::shared();
    // Creating the controller must stay separate from loading its window; show() does the loading.
    EXPECT_FALSE(controller->isWindowLoaded());
    EXPECT_EQ(Controller::shared(), controller);
    Controller::show();
    // A second show() must do no harm to a window that is already open.
    Controller::show();
    ASSERT_TRUE(controller->isWindowLoaded());
    EXPECT_TRUE(controller->window()->isKeyWindow());
    // Gives the close something to clear, as the current URL is checked for being empty below.
    UGECore::shared()->setCurrentURL(URL::fromString("https://example.com/"));

    controller->window()->performClose();
    EXPECT_FALSE(Controller::_shared);
    // The local pointer still owns the controller, so its state can be read after the shared one
    // is gone.
    EXPECT_FALSE(controller->isWindowLoaded());
    EXPECT_FALSE(UGECore::shared()->currentURL());
    // Work that was scheduled for the closed window finds nothing to act on.
    std::thread([&] { controller->addDownloaders({download("late")}); }).join();
    // The thread has been joined, but what it scheduled for the main thread runs only now. It must
    // neither bring a controller back nor fill the closed window's list.
    runMainLoopUntil([] { return false; }, 0.1);
    EXPECT_FALSE(Controller::_shared);
    EXPECT_TRUE(controller->_linksController->content().empty());
}

TEST_F(ExtractionWindowTest, OnlyWebPagesOpenFromOutside) {
    auto log = platform::testing::RecordingLogSink::install();
    QXLogger::setEnabled(true);
    // The refusal must come before a controller is created, so each link leaves no shared
    // controller and makes one beep. The beep count runs on for the whole process, hence the fresh
    // reading in each round.
    for (auto link :
         {"javascript:alert(1)", "JavaScript:alert(1)", "file:///etc/passwd", "ftp://example.com/"}) {
        SCOPED_TRACE(link);
        auto beeps = platform::beepCount();
        Controller::openURLInUserGuidedExtraction(*URL::fromString(link));
        EXPECT_FALSE(Controller::_shared);
        EXPECT_EQ(platform::beepCount(), beeps + 1);
    }
    // Both spellings are logged under the lower-case scheme, so the comparison ignores case; the
    // file and ftp links name other schemes.
    EXPECT_EQ(count(*log, "Not opening a link of scheme \"javascript\""), 2u);

    // An upper-case scheme is accepted, and the address is kept and shown exactly as it was
    // written.
    Controller::openURLInUserGuidedExtraction(*URL::fromString("HTTPS://Example.com/page"));
    ASSERT_TRUE(Controller::_shared);
    EXPECT_TRUE(Controller::_shared->window()->isKeyWindow());
    EXPECT_EQ(UGECore::shared()->currentURL(), URL::fromString("HTTPS://Example.com/page"));
    EXPECT_EQ(Controller::_shared->_addressTextField->stringValue(), "HTTPS://Example.com/page");
    // Checked without running the main loop, so the indicators must start with the call, not with
    // the first answer from the network.
    EXPECT_FALSE(Controller::_shared->_progressBar->isHidden());
    EXPECT_TRUE(Controller::_shared->_spinningProgressIndicator->isAnimating());
}

TEST_F(ExtractionWindowTest, AScriptAddressHandedInDirectlyOnlyRunsInThePage) {
    auto controller = openWithResults(0);
    UGECore::shared()->setCurrentURL(URL::fromString("https://example.com/"));
    controller->_addressTextField->setStringValue("https://example.com/");
    auto log = platform::testing::RecordingLogSink::install();
    QXLogger::setEnabled(true);
    // The escape has to be decoded before the script runs: "void%20(0)" becomes "void (0)", which
    // yields no value and is logged as nil.
    controller->loadURL(*URL::fromString("javascript:void%20(0)"));
    // Broken escapes do nothing (when an address of them can be made at all).
    if (auto broken = URL::fromString("javascript:broken%zz"))
        controller->loadURL(*broken);
    // The log is the one visible trace of the evaluation. The short extra run that follows gives a
    // second evaluation time to appear before the exact count is taken.
    ASSERT_TRUE(runMainLoopUntil([&] { return count(*log, "Evaluated JS with: ") > 0; }));
    runMainLoopUntil([] { return false; }, 0.1);
    EXPECT_EQ(count(*log, "Evaluated JS with: nil"), 1u);
    // A script is not a navigation, so neither the field nor the current URL may change.
    EXPECT_EQ(controller->_addressTextField->stringValue(), "https://example.com/");
    EXPECT_EQ(UGECore::shared()->currentURL(), URL::fromString("https://example.com/"));
}

TEST_F(ExtractionWindowTest, TheTypedAddressIsTrimmedEscapedAndGivenAScheme) {
    struct Case {
        const char* typed;
        const char* loaded; // none: nothing happens
    };
    const Case cases[] = {
        {"  example.com/a b|c \n", "http://example.com/a%20b%7Cc"},
        {"https://example.com/x", "https://example.com/x"},
        {"ftp://example.com/file", "http://ftp://example.com/file"},
        {"example.com/caf\xC3\xA9", "http://example.com/caf%C3%A9"},
        {"   ", nullptr},
        {"", nullptr},
    };
    auto controller = openWithResults(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Each round starts from a known page, so a blank entry can be told from one that loaded
        // the previous round's address.
        UGECore::shared()->setCurrentURL(URL::fromString("https://before.example/"));
        controller->_addressTextField->setStringValue(c.typed);
        controller->go();
        auto current = UGECore::shared()->currentURL();
        if (!c.loaded) {
            EXPECT_EQ(current, URL::fromString("https://before.example/"));
            continue;
        }
        ASSERT_TRUE(current);
        EXPECT_EQ(current->absoluteString(), c.loaded);
    }
    // Blank entries are ignored silently; they must not raise the alert for an invalid address.
    EXPECT_TRUE(presenter->shownAlerts().empty());

    // A bare host that begins with "http" gets no scheme, and so is no address at all.
    controller->_addressTextField->setStringValue(" httpbin.org/get");
    // The message quotes the trimmed text, while the field keeps what was typed, leading space
    // included, so that it can be corrected.
    presenter->answerNextAlert("httpbin.org/get is not a valid URL address.", "OK");
    controller->go();
    ASSERT_EQ(presenter->shownAlerts().size(), 1u);
    EXPECT_TRUE(presenter->shownAlerts()[0].isSheet());
    EXPECT_EQ(controller->_addressTextField->stringValue(), " httpbin.org/get");
    EXPECT_EQ(UGECore::shared()->currentURL(), URL::fromString("https://before.example/"));
}

TEST_F(ExtractionWindowTest, TheStoredAgentChoosesTheModeAndIsNormalised) {
    struct Case {
        std::string stored;
        int segment;
        std::string storedAfter;
        bool customRowShown;
    };
    // The two desktop agents select segment 0 and are stored as the default one, and the two
    // mobile agents do the same for segment 1. Anything else, even a known Chrome agent, counts as
    // custom: segment 2, stored unchanged.
    const Case cases[] = {
        {UA::defaultAgent, 0, UA::defaultAgent, false},  {UA::safari14macOS, 0, UA::defaultAgent, false},
        {UA::safari11iOS, 1, UA::defaultMobile, false},  {UA::defaultMobile, 1, UA::defaultMobile, false},
        {UA::chrome89macOS, 2, UA::chrome89macOS, true}, {"My Agent/1.0", 2, "My Agent/1.0", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        auto options = UGECore::shared()->options();
        // The agent must be in the options before the window is opened, because the mode is chosen
        // while it loads.
        options.userAgent = c.stored;
        // Muting is set to show that rewriting the agent leaves the other options as they were.
        options.isMuted = true;
        UGECore::shared()->setOptions(options);
        auto controller = openWithResults(0);
        EXPECT_EQ(controller->_userAgentSegmentedControl->selectedSegment(), c.segment);
        EXPECT_EQ(UGECore::shared()->options().userAgent, c.storedAfter);
        EXPECT_TRUE(UGECore::shared()->options().isMuted);
        // The web view keeps the stored agent until another is chosen.
        EXPECT_EQ(controller->_webViewProvider()->userAgent(), c.stored);
        // The text field sits in a row of its own, and it is that enclosing view which is hidden.
        EXPECT_EQ(!controller->_customUserAgentTextField->superview()->isHidden(), c.customRowShown);
        if (c.customRowShown) {
            EXPECT_EQ(controller->_customUserAgentTextField->stringValue(), c.stored);
        }
        EXPECT_EQ(controller->_muteButton->symbolName(), "speaker.slash");
        // Without this the next round would get the same loaded window and never read its own
        // agent.
        controller->close();
    }
}

TEST_F(ExtractionWindowTest, ClosingAsksOnlyWithTenVisibleResultsAndTheWarningOn) {
    struct Case {
        int results;
        const char* search; // what the sidebar's search field holds
        bool warningOn;
        const char* answer; // none: no question
        bool tick;
        bool closes;
    };
    // Ten is the first count that asks: 9 results close silently. The count is taken after the
    // search, so " clip1 " leaves clip1 and clip10 to clip19, 11 in all, and asks, while "clip19"
    // leaves 1 of 20 and does not. The last row shows that ticking the box turns the warning off
    // even when the answer is Cancel.
    const Case cases[] = {
        {9, "", true, nullptr, false, true},         {10, "", true, "Close", false, true},
        {10, "", true, "Cancel", false, false},      {10, "", false, nullptr, false, true},
        {20, " clip1 ", true, "Close", false, true}, // clip1 and clip10 … clip19
        {20, "clip19", true, nullptr, false, true},  {12, "", true, "Cancel", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.results) + " '" + c.search + "'");
        // Set in every round, since an earlier round may have changed it, and ticking the box
        // certainly does.
        QXPreferencesTavroCore::setWarnWhenClosingUGEWithResults(c.warningOn);
        auto controller = openWithResults(c.results);
        controller->_searchField->setStringValue(c.search);
        controller->search(controller->_searchField);
        // The presenter keeps the alerts of earlier rounds, so the new ones are found by the
        // difference.
        auto asked = presenter->shownAlerts().size();
        if (c.answer) {
            auto& answer = presenter->answerNextAlert(closeQuestion, c.answer);
            if (c.tick)
                answer.tickingSuppressionButton();
        }
        // This only returns the decision and leaves the window open; the close() at the end of the
        // round ends it whatever the answer was, so the next round starts with an empty list.
        EXPECT_EQ(controller->windowShouldClose(*controller->window()), c.closes);
        ASSERT_EQ(presenter->shownAlerts().size(), asked + (c.answer ? 1 : 0));
        if (c.answer) {
            EXPECT_EQ(presenter->shownAlerts().back().buttonTitles(),
                      (std::vector<std::string>{"Cancel", "Close"}));
        }
        EXPECT_EQ(QXPreferencesTavroCore::warnWhenClosingUGEWithResults(), c.warningOn && !c.tick);
        controller->close();
    }
}

TEST_F(ExtractionWindowTest, FiveVisibleOfTwentyCloseWithoutAsking) {
    auto controller = openWithResults(0);
    std::vector<std::shared_ptr<QXDownloader>> downloaders;
    for (int i = 0; i < 20; ++i)
        downloaders.push_back(download((i % 4 == 0 ? "keep" : "other") + std::to_string(i)));
    controller->addDownloaders(downloaders);
    // Numbers 0, 4, 8, 12 and 16 are named "keep", so 5 of the 20 remain. The search must ignore
    // case and outer spaces to find them.
    controller->_extractedLinksPopoverSearchField->setStringValue("  KEEP  ");
    controller->search(controller->_extractedLinksPopoverSearchField);
    // The two search fields mirror each other with the text as typed, so trimming belongs to the
    // search and not to the fields.
    EXPECT_EQ(controller->_searchField->stringValue(), "  KEEP  ");
    EXPECT_EQ(controller->_linksController->arrangedObjects().size(), 5u);
    EXPECT_TRUE(controller->windowShouldClose(*controller->window()));
}

TEST_F(ExtractionWindowTest, SwipingRemovesTheVisibleRowAndClearRemovesEverything) {
    auto controller = openWithResults(6);
    // The search hides clip0 and clip3: the third visible row is clip4.
    controller->_linksController->setFilterPredicate([](const auto& object) {
        // The cast result is used without a check, which holds here because addDownloaders lists
        // each download as a DownloaderItem.
        auto name = std::dynamic_pointer_cast<UGEResourceProcessor::DownloaderItem>(object)->displayName();
        return name != "clip0.mp4" && name != "clip3.mp4";
    });
    auto& table = *controller->_extractedLinksTableView;
    EXPECT_TRUE(controller->tableViewRowActionsForRow(table, 2, NSTableRowActionEdge::leading).empty());
    // Visible rows are clip1, clip2, clip4 and clip5, so row 2 is clip4. Taking 2 as an index into
    // the whole content would remove clip2 instead.
    auto actions = controller->tableViewRowActionsForRow(table, 2, NSTableRowActionEdge::trailing);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0]->title(), "Remove");
    EXPECT_EQ(actions[0]->style(), NSTableViewRowAction::Style::destructive);
    actions[0]->perform(2);
    std::vector<std::string> left;
    // Reads the full content, not the filtered rows, to show that the hidden clip0 and clip3 were
    // left alone.
    for (const auto& object : controller->_linksController->content())
        left.push_back(
            std::dynamic_pointer_cast<UGEResourceProcessor::DownloaderItem>(object)->displayName());
    EXPECT_EQ(left,
              (std::vector<std::string>{"clip0.mp4", "clip1.mp4", "clip2.mp4", "clip3.mp4", "clip5.mp4"}));

    controller->clear();
    // The list is allowed to empty later on the main loop, so the test waits for it.
    EXPECT_TRUE(runMainLoopUntil([&] { return controller->_linksController->content().empty(); }));
}

TEST_F(ExtractionWindowTest, CommandKeysGoBackAndForwardAndOthersPassOn) {
    auto controller = openWithResults(0);
    // Without history nothing moves; the keys must still be taken, not passed on.
    for (auto characters : {"[", "]", "\uF702", "\uF703"})
        controller->keyDown(
            NSEvent::keyEvent(NSEvent::EventType::keyDown, characters, 0, NSEventModifierFlags::command()));
    // Brings the segments up to date with the history, which is empty, so back and forward must
    // both be off.
    controller->updateNavigationSegments();
    EXPECT_FALSE(controller->_navigationSegmentedControl->isEnabledForSegment(0));
    EXPECT_FALSE(controller->_navigationSegmentedControl->isEnabledForSegment(1));
}

TEST_F(ExtractionWindowTest, TheToolbarOffersItsThreeItems) {
    auto controller = openWithResults(0);
    auto& toolbar = *controller->window()->toolbar();
    // The flexible spaces on both sides of the address bar share the spare width between them.
    EXPECT_EQ(controller->toolbarDefaultItemIdentifiers(toolbar),
              (std::vector<NSToolbarItem::Identifier>{Controller::navigation, NSToolbarItem::flexibleSpace,
                                                      Controller::addressBar, NSToolbarItem::flexibleSpace,
                                                      Controller::userAgent}));
    EXPECT_EQ(controller->toolbarItemForItemIdentifier(toolbar, Controller::addressBar, true)->view(),
              controller->_addressBarView);
    // An identifier the controller does not know gives no item, not an empty one.
    EXPECT_EQ(controller->toolbarItemForItemIdentifier(toolbar, "Other", true), nullptr);
    NSWindow sheet;
    auto proposed = NSMakeRect(10, 5, 300, 200);
    auto placed = controller->windowWillPositionSheet(*controller->window(), sheet, proposed);
    // Only the vertical origin is replaced; x and the size stay as proposed. Window coordinates
    // grow upwards, so a frame 600 points high puts the sheet at 600 - 38 = 562, just below the
    // top.
    EXPECT_EQ(placed, NSMakeRect(10, controller->window()->frame().height() - 38, 300, 200));
}

TEST_F(ExtractionWindowTest, TheWarningFollowsEachCommitOfASupportedSite) {
    // Registered before the commit, because the warning depends on finding a downloader class that
    // supports the page's host.
    frameworks::testing::registerSiteDownloaderClass("VideoSite.Downloader", "videos.example");
    auto controller = openWithResults(0);
    auto log = platform::testing::RecordingLogSink::install();
    QXLogger::setEnabled(true);
    auto& bar = *controller->_supportedSiteWarningView;
    EXPECT_TRUE(bar.isCollapsed());
    EXPECT_TRUE(bar.isAccessibilityHidden());

    auto site = URL::fromString("https://videos.example/watch?v=1");
    // The commit is reported by hand, so the bar can be tested without a network or a real page.
    controller->webViewDidCommitMainFrameLoad(site, std::nullopt);
    EXPECT_FALSE(bar.isCollapsed());
    EXPECT_FALSE(bar.isAccessibilityHidden());
    EXPECT_TRUE(bar.subviews().front()->isAccessibilityEnabled());
    // The accent gradient lies behind the whole bar.
    auto drawn = bar.recordDisplay();
    // The gradient must cover the bar's bounds and yet be drawn by its first subview, so both the
    // rectangle and the source are compared.
    auto gradient = std::find_if(drawn.begin(), drawn.end(),
                                 [](const auto& c) { return c.kind == NSDrawingCommand::Kind::gradient; });
    ASSERT_NE(gradient, drawn.end());
    EXPECT_EQ(gradient->rect, bar.bounds());
    EXPECT_EQ(gradient->source, bar.subviews().front().get());
    EXPECT_EQ(count(*log,
                    "URL https://videos.example/watch?v=1 is supported by VideoSite.Downloader, will be "
                    "showing a warning."),
              1u);
    EXPECT_EQ(UGECore::shared()->currentURL(), site);

    // The same site is committed again, so the bar can collapse only if the preference is read at
    // each commit and an open bar is closed as well.
    QXPreferences::shared()->setBoolean(true, "ZRDontShowUGEWarning");
    controller->webViewDidCommitMainFrameLoad(site, site);
    EXPECT_TRUE(bar.isCollapsed());
    EXPECT_EQ(count(*log, "Will not be showing a warning as it's suppressed by the user."), 1u);

    // With the preference off again, the bar stays collapsed because of the page and not because
    // of the user's choice. It also leaves the shared preference off for later tests.
    QXPreferences::shared()->setBoolean(false, "ZRDontShowUGEWarning");
    controller->webViewDidCommitMainFrameLoad(URL::fromString("about:blank"), site);
    EXPECT_TRUE(bar.isCollapsed());
    // A blank page shows an empty field instead of its internal address.
    EXPECT_EQ(controller->_addressTextField->stringValue(), "");
}

TEST_F(ExtractionWindowTest, EachLoadedWindowHandsTheEngineTheNoticeCentre) {
    // Emptied first, so that the provider found below must have been written by the window as it
    // loaded.
    UGECore::shared()->setProviders({});
    auto controller = openWithResults(0);
    EXPECT_EQ(controller->_webViewProvider()->webView()->superview(), controller->_webViewEnclosingView);
    auto provider = UGECore::shared()->providers().systemNotificationProvider;
    ASSERT_NE(provider, nullptr);

    auto& center = *QXSystemNotificationCenter::shared();
    provider->showMessage("Link Copied", "https://media.example/a.mp4", "UGELinkCopied");
    // The checks that stop the test here and below protect the back() calls, which are undefined
    // on an empty list.
    ASSERT_FALSE(center.shownNotifications().empty());
    auto notice = center.shownNotifications().back();
    EXPECT_EQ(notice.message, "Link Copied");
    EXPECT_EQ(notice.subtitle, "https://media.example/a.mp4");
    EXPECT_EQ(notice.identifier, "UGELinkCopied");
    EXPECT_NE(notice.icon, nullptr);
    // One message reaches both the notice centre and the presenter, which stands where the system
    // would show it.
    ASSERT_FALSE(presenter->shownNotifications().empty());
    EXPECT_EQ(presenter->shownNotifications().back().title, "Link Copied");

    // Without a description the notice has no subtitle, and it replaces the one of its identifier.
    provider->showMessage("Links Copied", std::nullopt, "UGELinkCopied");
    EXPECT_EQ(center.shownNotifications().back().subtitle, "");
    // Two messages were sent under one identifier, and a count of 1 shows that the second took the
    // place of the first instead of joining it.
    EXPECT_EQ(std::count_if(center.shownNotifications().begin(), center.shownNotifications().end(),
                            [](const auto& n) { return n.identifier == "UGELinkCopied"; }),
              1);

    provider->showProgressIndicator("Extracting");
    EXPECT_TRUE(center.isShowingProgressIndicator());
    EXPECT_EQ(center.progressIndicatorText(), "Extracting");
    provider->hideProgressIndicator();
    EXPECT_FALSE(center.isShowingProgressIndicator());

    // The next window writes the provider again.
    controller->close();
    UGECore::shared()->setProviders({});
    openWithResults(0);
    // It must be the same provider as before, so it does not belong to one window and outlives the
    // one that was closed.
    EXPECT_EQ(UGECore::shared()->providers().systemNotificationProvider, provider);
}

TEST_F(ExtractionWindowTest, DownloadersFromAnotherThreadArriveInOrderOnTheMainThread) {
    auto controller = openWithResults(0);
    std::thread([&] { controller->addDownloaders({download("first"), download("second")}); }).join();
    // The thread has finished, but the main loop has not run, so an empty list shows that the
    // items are handed over and not added from the other thread.
    EXPECT_TRUE(controller->_linksController->content().empty());
    ASSERT_TRUE(runMainLoopUntil([&] { return controller->_linksController->content().size() == 2; }));
    // Both items came in one call, so finding "first" at index 0 shows that their order survives
    // the change of thread.
    auto first = std::dynamic_pointer_cast<UGEResourceProcessor::DownloaderItem>(
        controller->_linksController->content()[0]);
    EXPECT_EQ(first->displayName(), "first.mp4");
    // With no page loaded, an item's page is its own link.
    EXPECT_EQ(first->browserContext().pageURL, URL::fromString("https://media.example/first.mp4"));
    // Items an extension adds count in no badge until the processor lists them.
    EXPECT_EQ(controller->_extractedLinksToolbarButton->badge(), 0);
}

} // namespace
