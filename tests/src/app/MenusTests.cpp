// The main menu, the Dock menu and the quick settings menu, used as a person uses them.
#include "MainInterfaceTestSupport.h"

#include "ui/preferences/QXGeneralPreferencesViewController.h"

#include "ui/guided_extraction/QXGuidedExtractionWindowController.h"
#include "ui/import/ImportFromFileViewController.h"

#include <AppKit/NSPasteboard.h>
#include <AppKit/NSTextView.h>
#include <Foundation/DispatchQueue.h>
#include <Foundation/Locale.h>
#include <QXCore/QXAppSetup.h>
#include <QXCore/QXDebugLog.h>
#include <QXCore/QXLocalizationCenter.h>
#include <TavroCore/QXEngineNotifications.h>
#include <TavroCore/QXOstrelIntegration.h>
#include <testing/RecordingOstrelConverter.h>
#include <testing/ScriptedFileChooser.h>

#include <algorithm>

using Quality = QXQualitySelectionPreference;
using Postprocessing = QXPostprocessingPreference;
using P = QXPreferencesTavroCore;

namespace {

// The tests address the menu's items by tag. Tags 101 to 105 are the postprocessing choices and
// the others are qualities, so a normal state has two marks, one from each group, such as {1080,
// 101}.
struct QuickSettingsTest : MainInterfaceTest {
    void SetUp() override {
        // The base class has to run first, since the menu is taken from its delegate. If the menu
        // is missing, the fatal check in SetUp() keeps the test body from running.
        MainInterfaceTest::SetUp();
        settings = delegate->_settingsMenu;
        ASSERT_TRUE(settings);
    }
    // The tags come in menu order, not sorted by number, and the expected lists must be written
    // the same way: {1080, 720, 105}, or {-2, 102}.
    std::vector<long> checkedTags() const {
        std::vector<long> tags;
        for (const auto& item : settings->items())
            if (!item->isSeparatorItem() && item->state() == NSMenuItem::StateValue::on)
                tags.push_back(item->tag());
        return tags;
    }
    // Performs the item's own action, so a test goes through the same target and handler as a
    // click would.
    void choose(long tag) { ASSERT_TRUE(settings->itemWithTag(tag)->performAction()); }

    std::shared_ptr<NSMenu> settings;
};

} // namespace

TEST_F(QuickSettingsTest, HoldsAnItemPerQualityInTheEnginesOrderAndFivePostprocessingItems) {
    std::vector<long> tags;
    for (const auto& item : settings->items())
        if (!item->isSeparatorItem())
            tags.push_back(item->tag());
    EXPECT_EQ(tags,
              (std::vector<long>{0, 4000, 1080, 720, 480, 360, 240, 144, -1, -2, 101, 102, 103, 104, 105}));
    // The delegate's separate pointer must refer to the very item in the menu, or enabling it
    // through that pointer would change nothing on screen.
    EXPECT_EQ(delegate->_sendToOstrelPostprocessingMenuItem, settings->itemWithTag(104));
}

TEST_F(QuickSettingsTest, MarksFollowBothSettingsAndTheTouchBarFollowsThePostprocessing) {
    delegate->registerForSettingsMenuAndTouchBarUpdates();
    // Without the converter its item is disabled, yet marked when the setting names it.
    EXPECT_FALSE(delegate->_sendToOstrelPostprocessingMenuItem->isEnabled());
    // One step of the walk through the settings: the two values to set, the marks expected in menu
    // order, and the selected segment, where -1 means none.
    struct Case {
        Quality quality;
        Postprocessing postprocessing;
        std::vector<long> checked;
        int segment;
    };
    // The quality switches between 1080 and custom from step to step, and the whole list of marks
    // is compared, so a mark left over from the step before is noticed. The last two steps expect
    // no segment: the converter is absent, and the custom script selects none.
    for (const auto& c : {Case{Quality::p1080, Postprocessing::none, {1080, 101}, 0},
                          Case{Quality::custom, Postprocessing::mp4, {-2, 102}, 1},
                          Case{Quality::p1080, Postprocessing::audio, {1080, 103}, 2},
                          Case{Quality::custom, Postprocessing::ostrel, {-2, 104}, -1},
                          Case{Quality::p1080, Postprocessing::customScript, {1080, 105}, -1}}) {
        SCOPED_TRACE(static_cast<int>(c.postprocessing));
        P::setQualitySelectionPreference(c.quality);
        // The test posts the change of quality itself. For the postprocessing setter below it
        // posts nothing, yet the marks and the segment are expected to follow.
        NotificationCenter::defaultCenter().post(qualitySelectionPreferenceDidChange);
        P::setPostprocessingPreference(c.postprocessing);
        EXPECT_EQ(checkedTags(), c.checked);
        EXPECT_EQ(touchBarControl(QXTouchBarController::postprocessing)->selectedSegment(), c.segment);
    }
    // A disabled quality item keeps its mark through updates.
    auto disabled = settings->itemWithTag(720);
    // The current quality is 1080, so 720 would normally lose its mark at the next update.
    // Disabled and marked by hand, it has to keep it, which gives two quality marks in the final
    // list.
    disabled->setEnabled(false);
    disabled->setState(NSMenuItem::StateValue::on);
    NotificationCenter::defaultCenter().post(qualitySelectionPreferenceDidChange);
    EXPECT_EQ(checkedTags(), (std::vector<long>{1080, 720, 105}));
}

TEST_F(QuickSettingsTest, WithTheConverterItsItemIsEnabledAndItsSegmentSelected) {
    // The converter is installed before the delegate registers, so that it is already there when
    // the item's state is worked out.
    frameworks::testing::RecordingOstrelConverter::install();
    P::setPostprocessingPreference(Postprocessing::ostrel);
    delegate->registerForSettingsMenuAndTouchBarUpdates();
    EXPECT_TRUE(delegate->_sendToOstrelPostprocessingMenuItem->isEnabled());
    // No quality was set here, so the mark on 0 is the default. With the converter present the
    // same postprocessing value selects segment 3, where without it the segment is -1.
    EXPECT_EQ(checkedTags(), (std::vector<long>{0, 104}));
    EXPECT_EQ(touchBarControl(QXTouchBarController::postprocessing)->selectedSegment(), 3);
}

TEST_F(QuickSettingsTest, ChoosingAQualityStoresItMarksItConfirmsAndTellsTheSettingsPane) {
    delegate->registerForSettingsMenuAndTouchBarUpdates();
    // Counts the notifications, so that one choice is seen to be announced exactly once.
    int told = 0;
    auto observation = NotificationCenter::defaultCenter().addObserver(
        qualitySelectionPreferenceDidChange, nullptr, nullptr, [&](const NSNotification&) { ++told; });
    choose(1080);
    EXPECT_EQ(P::qualitySelectionPreference(), Quality::p1080);
    EXPECT_EQ(checkedTags(), (std::vector<long>{1080, 101}));
    EXPECT_EQ(told, 1);
    ASSERT_FALSE(notices().empty());
    EXPECT_EQ(notices().back().message, "1080p");
    EXPECT_EQ(notices().back().identifier, "quality.selection.changed");
    EXPECT_EQ(notices().back().icon->symbolName(), QXSystemNotificationCenter::confirmationSymbolName);
    // A second choice replaces the notice on screen.
    choose(-1);
    // Tag -1 stands for the smallest size. The tags of these choices are not all heights in
    // pixels, so they cannot be used as numbers of lines.
    EXPECT_EQ(P::qualitySelectionPreference(), Quality::smallest);
    auto identifiers = noticeIdentifiers();
    EXPECT_EQ(std::count(identifiers.begin(), identifiers.end(), "quality.selection.changed"), 1);
    EXPECT_EQ(notices().back().message, "Smallest Size");
}

TEST_F(QuickSettingsTest, ChoosingAPostprocessingItemStoresItsValueAndSelectsItsSegment) {
    delegate->registerForSettingsMenuAndTouchBarUpdates();
    choose(103);
    EXPECT_EQ(P::postprocessingPreference(), Postprocessing::audio);
    // The quality mark stays on 0: choosing from one group must leave the other group's mark
    // alone.
    EXPECT_EQ(checkedTags(), (std::vector<long>{0, 103}));
    EXPECT_EQ(touchBarControl(QXTouchBarController::postprocessing)->selectedSegment(), 2);
    EXPECT_EQ(notices().back().identifier, "postprocesssing.changed");
    EXPECT_EQ(notices().back().message, "Extract Audio");
}

TEST_F(QuickSettingsTest, TheConverterWithoutAPresetWarnsKeepsTheSettingAndConfirmsNothing) {
    frameworks::testing::RecordingOstrelConverter::install();
    delegate->registerForSettingsMenuAndTouchBarUpdates();
    // A choice that succeeds comes first, so there is a stored value to keep and one confirmation
    // on screen to count against.
    choose(102);
    // Counts the notices on screen that carry the confirmation's identifier. A confirmation that
    // replaces an earlier one leaves the count at 1.
    auto confirmations = [] {
        auto ids = noticeIdentifiers();
        return std::count(ids.begin(), ids.end(), "postprocesssing.changed");
    };
    ASSERT_EQ(confirmations(), 1);

    choose(104);
    // The refused choice leaves everything as 102 had set it, both the stored value and the mark.
    EXPECT_EQ(P::postprocessingPreference(), Postprocessing::mp4);
    EXPECT_EQ(checkedTags(), (std::vector<long>{0, 102}));
    EXPECT_EQ(notices().back().message, "No Ostrel preset set.");
    EXPECT_EQ(notices().back().icon->symbolName(), "exclamationmark.triangle");
    EXPECT_EQ(notices().back().identifier.size(), 36u);
    // The warning goes out under an identifier of its own, so it neither replaces the earlier
    // confirmation nor adds to the count.
    EXPECT_EQ(confirmations(), 1);
    // The direct call tells its caller of the refusal by returning false, and no preset has been
    // set by then.
    EXPECT_FALSE(delegate->setPostprocessingOptionTo(Postprocessing::ostrel));

    // The preset is the one thing that changes before the same item is chosen again, so it alone
    // accounts for the different outcome.
    P::setOstrelPreset(QXOstrelPreset{"p1", "Phone", QXOstrelPreset::videoKind});
    choose(104);
    EXPECT_EQ(P::postprocessingPreference(), Postprocessing::ostrel);
    EXPECT_EQ(touchBarControl(QXTouchBarController::postprocessing)->selectedSegment(), 3);
    EXPECT_EQ(notices().back().message, "Send to Ostrel");
    EXPECT_EQ(confirmations(), 1); // the one notice of its kind, replaced
}

TEST_F(MainInterfaceTest, TheInternalMenuAndTheDebugMenuStayOnlyInDebugMode) {
    for (bool debug : {true, false}) {
        SCOPED_TRACE(debug);
        // The override has to come before the menu is built. Each round then builds a new menu, so
        // nothing from the debug round can remain in the second one.
        QXAppSetup::overrideRunningInDebugMode(debug);
        NSApp()->setMainMenu(MainInterface::buildMainMenu(delegate));
        delegate->updateMainMenuBar();
        auto titles = topLevelTitles();
        auto has = [&](const std::string& title) {
            return std::find(titles.begin(), titles.end(), title) != titles.end();
        };
        EXPECT_EQ(has("Internal"), debug);
        EXPECT_EQ(has(QXDebugLog::debugMenuTitle), debug);
        EXPECT_TRUE(has("Quick Settings"));
        if (debug) {
            auto toggle = menuItem({QXDebugLog::debugMenuTitle, QXDebugLog::loggingItemTitle});
            ASSERT_TRUE(toggle);
            EXPECT_TRUE(toggle->performAction());
            EXPECT_TRUE(QXDebugLog::isLoggingEnabled());
            EXPECT_EQ(toggle->state(), NSMenuItem::StateValue::on);
            // The logging switch and the debug override outlive the menu, so both are put back for
            // the tests that follow.
            QXDebugLog::setIsLoggingEnabled(false);
        }
    }
    QXAppSetup::overrideRunningInDebugMode(std::nullopt);
}

TEST_F(MainInterfaceTest, EveryCommandOfTheMainMenuReachesItsTarget) {
    std::vector<std::string> unconnected;
    // A std::function is used because the lambda calls itself by name, which a lambda held in an
    // auto variable cannot do.
    std::function<void(const NSMenu&)> walk = [&](const NSMenu& menu) {
        for (const auto& item : menu.items()) {
            if (item->submenu()) {
                walk(*item->submenu());
            } else if (!item->isSeparatorItem() &&
                       !(item->target() && item->action().respondsTo(*item->target())) &&
                       item->action().name() != "runOpenPanel:") {
                // An item lands here when it has no target or its target does not respond to the
                // action. The target is tested first, so a null one is never dereferenced. The
                // action "runOpenPanel:" is excepted by name, and items with a submenu are walked
                // through instead of checked.
                unconnected.push_back(item->title());
            }
        }
    };
    walk(*NSApp()->mainMenu());
    // Comparing the whole list makes a failure print the titles of all unconnected items at once.
    EXPECT_EQ(unconnected, std::vector<std::string>{});
    auto openURLs = menuItem({"File", "Open URLs..."});
    ASSERT_TRUE(openURLs);
    EXPECT_EQ(openURLs->target(), delegate->openURLsController);
}

TEST_F(MainInterfaceTest, TheDockMenuIsMadeAfreshWithItsThreeCommands) {
    auto menu = delegate->applicationDockMenu(*NSApp());
    ASSERT_TRUE(menu);
    std::vector<std::string> titles;
    for (const auto& item : menu->items())
        titles.push_back(item->title());
    EXPECT_EQ(titles, (std::vector<std::string>{"Add From Pasteboard...", "User-Guided Extraction...",
                                                "Show Login Browser..."}));
    // The first menu is still held in the variable, so the second cannot be the same object or
    // reuse its address.
    EXPECT_NE(delegate->applicationDockMenu(*NSApp()), menu);
}

TEST_F(MainInterfaceTest, AddFromPasteboardQueuesLinksWithoutTheSheetAndOpensTheEmptySheetOtherwise) {
    auto window = delegate->window();
    window->makeKeyAndOrderFront();
    auto sheet = delegate->openURLsController;
    // Text is left in the sheet on purpose, so that the empty string expected at the end proves it
    // was cleared on opening.
    sheet->_textView->setString("left over");
    auto addFromPasteboard = [&] {
        // A new Dock menu is asked for at each use, and item 0 is its first command, so the index
        // depends on the order of the menu.
        return delegate->applicationDockMenu(*NSApp())->item(0)->performAction();
    };

    NSPasteboard::general()->clearContents();
    NSPasteboard::general()->setString("https://example.com/a.mp4", NSPasteboard::PasteboardType::string);
    EXPECT_TRUE(addFromPasteboard());
    const auto& engine = QXDownloadsController::shared();
    // The link reaches the queue by way of the main loop, so the loop has to run before the count
    // can be checked.
    EXPECT_TRUE(platform::testing::runMainLoopUntil([&] { return engine->numberOfDownloaders() == 1; }));
    EXPECT_FALSE(sheet->_openWindow->sheetParent());

    NSPasteboard::general()->clearContents();
    EXPECT_TRUE(addFromPasteboard());
    EXPECT_EQ(sheet->_openWindow->sheetParent(), window);
    EXPECT_EQ(sheet->_textView->string(), "");
    // The count is still 1 from the first round: with an empty pasteboard the command opens the
    // sheet and queues nothing.
    EXPECT_EQ(engine->numberOfDownloaders(), 1u);
}

TEST_F(MainInterfaceTest, TheLoginBrowserFromTheDockMenuActivatesAndAsks) {
    // The application is made inactive first, otherwise the later check could pass without the
    // command having activated it.
    NSApp()->deactivate();
    // The answer is lined up before the command runs, because the alert is shown and answered
    // within performAction().
    presenter->answerNextAlert("Enter URL to load:", "Cancel");
    delegate->applicationDockMenu(*NSApp())->item(2)->performAction();
    EXPECT_TRUE(NSApp()->isActive());
    ASSERT_EQ(presenter->shownAlerts().size(), 1u);
    EXPECT_FALSE(presenter->shownAlerts()[0].isSheet());
}

TEST_F(MainInterfaceTest, TheImportWindowRunsModallyWithoutTitleBarControlsUntilItsControllerEndsIt) {
    auto chooser = platform::testing::ScriptedFileChooser::install();
    chooser->cancelNext();
    std::shared_ptr<NSWindow> shown;
    // Once the chooser has come and gone, the person cancels the window.
    DispatchQueue::main().async([&] {
        // The second hop puts the cancelling behind work already waiting on the main queue when
        // the outer block runs, which lets the file chooser finish first.
        DispatchQueue::main().async([&] {
            // The window is caught while it is modal and kept in a variable outside the block, so
            // it can still be examined after the modal run is over.
            shown = NSApp()->modalWindow();
            ASSERT_TRUE(shown);
            std::dynamic_pointer_cast<ImportFromFileViewController>(shown->contentViewController())
                ->cancel(nullptr);
        });
    });
    // The call does not return until the modal run ends, which is why the cancelling had to be
    // queued beforehand.
    delegate->importFromFile(nullptr);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->styleMask() &
                  (NSWindowStyleMaskClosable | NSWindowStyleMaskMiniaturizable | NSWindowStyleMaskResizable),
              0u);
    EXPECT_TRUE(shown->titlebarAppearsTransparent());
    EXPECT_EQ(shown->title(), "Import");
    EXPECT_FALSE(shown->isVisible());
    ASSERT_EQ(chooser->requests().size(), 1u);
    // The chooser was asked for as a sheet on the import window itself, not on the main window.
    EXPECT_EQ(chooser->requests()[0].sheetParent, shown);
}

TEST_F(MainInterfaceTest, TheLinkFilterWindowOpensItsLinksInTheUserGuidedExtractionThroughTheDelegate) {
    auto link = *URL::fromString("https://example.com/watch?v=7");
    auto filter = std::make_shared<QXLinkFilterWindowController>();
    EXPECT_FALSE(filter->openLinkInUserGuidedExtraction(link));
    // The delegate is set on the class, so the filter made before this line uses it too: the same
    // call that returned false now succeeds.
    QXLinkFilterWindowController::setUserGuidedExtractionDelegate(delegate);
    EXPECT_TRUE(filter->openLinkInUserGuidedExtraction(link));
    ASSERT_TRUE(QXGuidedExtractionWindowController::_shared);
    EXPECT_EQ(QXGuidedExtractionWindowController::_shared->loadedURL(), link);
}

TEST_F(MainInterfaceTest, TheMainMenuIsLocalisedAtLaunchSubmenusIncluded) {
    // The table is added under the current language and before the menu bar is updated, since that
    // update does the translating.
    QXLocalizationCenter::shared()->addTable(Locale::current().languageCode(),
                                             {{"Window", "Fenster"}, {"History", "Verlauf"}});
    delegate->updateMainMenuBar();
    auto history = menuItem({"Fenster", "Verlauf"});
    ASSERT_TRUE(history);
    // The entry found by its translated path is a plain command without a submenu, so translation
    // reaches single items inside a menu as well.
    EXPECT_EQ(history->submenu(), nullptr);
    // A menu bar entry has two titles, that of the item and that of its submenu, and both have to
    // be translated.
    EXPECT_EQ(menuItem({"Fenster"})->submenu()->title(), "Fenster");
}
