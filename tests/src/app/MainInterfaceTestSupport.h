#pragma once

#include "AppTestSupport.h"

#include "MainInterface.h"
#include "QXAppDelegate.h"
#include "ui/main_window/QXOpenURLsController.h"
#include "ui/util/QXTouchBarController.h"

#include <AppKit/NSMenu.h>
#include <AppKit/NSSegmentedControl.h>
#include <QXCoreUI/QXSystemNotificationCenter.h>
#include <testing/MainLoopWait.h>

#include <string>
#include <vector>

// A download whose state and error the test sets; it begins and pauses as it is told.
class ScriptedDownloader final : public QXDownloader {
public:
    explicit ScriptedDownloader(State state, std::string name = "stub")
        : QXDownloader(*URL::fromString("https://example.com/" + name + ".mp4"), {}) {
        didUpdateState(state);
    }
    void setState(State state) { didUpdateState(state); }
    // Ends with an error; cancelled, which asks nobody anything.
    void fail() { didFinish(QXError{QXError::ErrorType::cancelled, "stopped"}); }

protected:
    std::string typeName() const override { return "ScriptedDownloader"; }
    void beginTransfer() override {}
    void interruptTransfer(Interruption) override { didPause(); }
};

// The application's main interface, built and connected as at launch, over manual time
// and a scripted person.
struct MainInterfaceTest : AppTest {
    void SetUp() override {
        AppTest::SetUp();
        objects = MainInterface::build(*NSApp());
        delegate = QXAppDelegate::sharedDelegate();
        ASSERT_TRUE(delegate);
    }

    std::shared_ptr<ScriptedDownloader> queue(QXDownloader::State state, const std::string& name = "stub") {
        auto downloader = std::make_shared<ScriptedDownloader>(state, name);
        QXDownloadsController::shared()->addDownloaders({downloader});
        settle();
        return downloader;
    }
    // Lets every block already queued for the main thread run.
    static void settle() {
        platform::testing::runMainLoopUntil([] { return false; }, 0.05);
    }

    // The item reached through the titles, from the main menu down.
    static std::shared_ptr<NSMenuItem> menuItem(const std::vector<std::string>& path) {
        auto menu = NSApp()->mainMenu();
        std::shared_ptr<NSMenuItem> found;
        for (const auto& title : path) {
            found = nullptr;
            for (const auto& item : menu ? menu->items() : std::vector<std::shared_ptr<NSMenuItem>>{})
                if (item->title() == title)
                    found = item;
            if (!found)
                return nullptr;
            menu = found->submenu();
        }
        return found;
    }
    static std::vector<std::string> topLevelTitles() {
        std::vector<std::string> titles;
        for (const auto& item : NSApp()->mainMenu()->items())
            titles.push_back(item->title());
        return titles;
    }
    static std::shared_ptr<NSSegmentedControl> touchBarControl(const NSTouchBarItem::Identifier& identifier) {
        auto item = QXTouchBarController::shared()->touchBar()->itemForIdentifier(identifier);
        return item ? std::dynamic_pointer_cast<NSSegmentedControl>(item->view()) : nullptr;
    }
    static std::vector<QXSystemNotification> notices() {
        return QXSystemNotificationCenter::shared()->shownNotifications();
    }
    static std::vector<std::string> noticeIdentifiers() {
        std::vector<std::string> identifiers;
        for (const auto& notice : notices())
            identifiers.push_back(notice.identifier);
        return identifiers;
    }

    std::vector<std::shared_ptr<void>> objects;
    std::shared_ptr<QXAppDelegate> delegate;
};
