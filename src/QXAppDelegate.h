#pragma once

#include <AppKit/NSApplication.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSCoder.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSMenuItem.h>
#include <AppKit/NSPopover.h>
#include <AppKit/NSTableView.h>
#include <AppKit/NSTouchBar.h>
#include <AppKit/NSUserActivity.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <Foundation/PropertyList.h>
#include <Foundation/URL.h>
#include <Intents/NSApplicationIntentsDelegate.h>
#include <QXAboutWindow/QXAboutWindowController.h>
#include <QXCoreUI/QXURLHandler.h>
#include <SornelUI/SRAppDelegate.h>
#include <SornelUI/SRSettingsWarningProvider.h>
#include <TavroCore/QXLinkFilterWindowController.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <UserNotifications/UNUserNotificationCenterDelegate.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class NSPanel;
class NSPasteboard;

class QXMainWindowQueueManager;
class QXDropZoneView;
class QXOpenURLsController;
class QXDownloaderDebuggerWindowController;
class QXDownloader;

// The application's delegate: restores the queue while it is created, asks its questions
// before quitting and cleans up on termination. The one instance is reached through
// sharedDelegate() once the main interface has woken it.
class QXAppDelegate : public SRAppDelegate,
                      public NSWindowDelegate,
                      public QXURLHandler,
                      public UNUserNotificationCenterDelegate,
                      public SRSettingsWarningProvider,
                      public NSApplicationIntentsDelegate,
                      public QXAboutWindowControllerDelegate,
                      public QXLinkFilterWindowControllerUGEDelegate {
public:
    static std::shared_ptr<QXAppDelegate> sharedDelegate();

    // The plain initialiser.
    static std::shared_ptr<QXAppDelegate> make();
    // The decoding initialiser: nothing when the archive cannot be decoded.
    static std::shared_ptr<QXAppDelegate> make(const NSCoder& coder);

    void awakeFromNib() override;
    void applicationDidFinishLaunching(const NSNotification& notification) override;
    // Before launch finishes: a Dock application or one of the menu bar alone, never
    // without both its Dock icon and its menu-bar item.
    void applicationWillFinishLaunching(const NSNotification& notification) override;
    // Re-opening shows the main window in Dock mode and the menu-bar popover otherwise;
    // both answer true whatever windows are visible.
    bool applicationShouldHandleReopen(NSApplication& application, bool hasVisibleWindows) override;
    bool applicationOpenUntitledFile(NSApplication& application) override;
    NSApplication::TerminateReply applicationShouldTerminate(NSApplication& application) override;
    void applicationWillTerminate(const NSNotification& notification) override;
    NSRect windowWillPositionSheet(NSWindow& window, NSWindow& sheet, NSRect rect) override;

    // URLs and files opened with the application: a custom-integration file first in the
    // batch is imported (and the rest ignored); otherwise each URL is routed in order.
    void applicationOpenURLs(NSApplication& application, const std::vector<URL>& urls) override;
    // Routes one URL: help book, support dialog, link list, User-Guided Extraction, or
    // else, unchanged, the link funnel. Always true: every URL has a road.
    bool handlerShouldProcessURL(const URL& url) override;
    // The Services messages (also drops on the Dock icon): the pasteboard goes to the
    // link funnel. The error is never set.
    void dropStringOnDockIcon(const NSPasteboard& pasteboard, const std::string& userData,
                              std::string* error);
    void dropURLsOnDockIcon(const NSPasteboard& pasteboard, const std::string& userData, std::string* error);

    // Builds the settings window with its panes.
    void setupPreferences();
    // Gives the support dialog its panes, updater, vacation dates, settings warnings and
    // the report text of its generic pane.
    void setupSupport();
    // The settings that may be why downloads fail, read anew on every call.
    std::vector<SRSettingsWarning> potentiallyMisconfiguredSettings() const override;
    // A universal link to the maker's support pages (Info.plist's QXSupportWebHost, path
    // under "/support/tavro") opens the support dialog: true; every other activity is
    // declined. The restoration handler is never called.
    bool applicationContinue(
        NSApplication& application, const NSUserActivity& userActivity,
        const std::function<void(const std::vector<std::shared_ptr<NSResponder>>&)>& restorationHandler);
    void checkForUpdates(const std::shared_ptr<void>& sender);
    // Opens the search pane under the search button, or closes it when it is shown; the
    // pane is made on first use and kept, with its text and results.
    void search(const std::shared_ptr<void>& sender);
    // Imports the web links of the browser's reading list from the bookmarks file the
    // user picks, once the user confirms how many there are.
    void importLinksFromSafariReadingList(const std::shared_ptr<void>& sender);
    // The web links of the reading list in the top level of a bookmarks file, in order;
    // nothing when the file holds no well-formed reading list.
    static std::optional<std::vector<URL>> _readingListURLs(const PropertyListValue::Dictionary& bookmarks);

    // The application's actions, sent by the menus, the main window, the Dock menu, the
    // menu-bar popover and the Touch Bar.
    std::shared_ptr<NSTouchBar> makeTouchBar();
    // Asks for a site's address and opens the engine's login window on it.
    void showLoginDialogForURL(const std::shared_ptr<void>& sender);
    // The address typed into the login prompt as the page to sign in on: http and https
    // links as typed, "//host" and a bare host over https; none for any other scheme or
    // what makes no URL.
    static std::optional<URL> _loginURL(const std::string& entered);
    void showPreferences(const std::shared_ptr<void>& sender);
    void start(const std::shared_ptr<void>& sender);
    void pauseAllDownloaders(const std::shared_ptr<void>& sender);
    // The build's web pages (Info.plist's QXEULAURL, QXWebSiteURL, QXFacebookPageURL and
    // QXReleaseNotesURL) in the default browser.
    void openEULA(const std::shared_ptr<void>& sender);
    void openMUSite(const std::shared_ptr<void>& sender);
    void openFBSite(const std::shared_ptr<void>& sender);
    void showReleaseNotes(const std::shared_ptr<void>& sender);
    void showHistory(const std::shared_ptr<void>& sender);
    void showMainWindow(const std::shared_ptr<void>& sender);
    // Runs the introduction again, without its agreement pages; returns once it has closed.
    void showQuickStart(const std::shared_ptr<void>& sender);
    void showSupport(const std::shared_ptr<void>& sender);
    // The About window's support request: the same as the action.
    void showSupport() override;
    // Removes the downloads that finished without error; failed ones stay.
    void clearFinishedDownloads(const std::shared_ptr<void>& sender);
    // After asking, removes every download that is neither paused nor running.
    void clearInactiveDownloads(const std::shared_ptr<void>& sender);
    // Opens a new downloader debugger; the delegate holds the last one.
    void debugDownloader(const std::shared_ptr<void>& sender);

    // The main menu, the Dock menu and the quick settings menu with the commands they share.
    // Installs the debug menu, shows or hides the menu-bar item, localises the main menu and
    // keeps the internal item only in debug mode. Once, at launch.
    void updateMainMenuBar();
    // A new menu on every request: add from the pasteboard, the User-Guided Extraction and
    // the login browser.
    std::shared_ptr<NSMenu> applicationDockMenu(NSApplication& application) override;
    // Runs the link-list import window modally.
    void importFromFile(const std::shared_ptr<void>& sender);
    void retryAll(const std::shared_ptr<void>& sender);
    void showCustomIntegrationsConsole(const std::shared_ptr<void>& sender);
    // Marks the quick settings, enables the converter item once, and follows the two settings.
    void registerForSettingsMenuAndTouchBarUpdates();
    void _updateSettingsMenuAndTouchBar();
    // The postprocessing items' action; confirms on screen only what was stored.
    void setPostprocessingOption(const std::shared_ptr<void>& sender);
    // Stores the postprocessing setting and brings the menu and the Touch Bar up to date;
    // false, with a warning, for the converter without a preset.
    bool setPostprocessingOptionTo(QXPostprocessingPreference option);
    // The quality items' action.
    void setQualitySelectionPreference(const std::shared_ptr<void>& sender);
    // Lets the user schedule the queue's start; the queue starts nothing by itself meanwhile.
    void delayedStart(const std::shared_ptr<void>& sender);
    void showAboutWindow(const std::shared_ptr<void>& sender);
    void startUserGuidedExtraction(const std::shared_ptr<void>& sender);
    void linkFilterWindowControllerOpenLinkInUserGuidedExtraction(QXLinkFilterWindowController& controller,
                                                                  const URL& link) override;
    // Tags of the quick settings menu's postprocessing items: the setting's raw value + 101.
    static constexpr long firstPostprocessingTag = 101;
    static constexpr long lastPostprocessingTag = 105;

    // Outlets, connected by the main interface.
    std::shared_ptr<QXMainWindowQueueManager> queueManager;
    std::shared_ptr<NSButton> _historyButton;
    std::shared_ptr<NSMenuItem> _sendToOstrelPostprocessingMenuItem;
    std::shared_ptr<NSMenu> _settingsMenu;
    std::shared_ptr<NSMenuItem> _internalMenuItem;
    std::shared_ptr<NSButton> _searchButton;
    std::shared_ptr<NSView> _statusBarView;
    std::shared_ptr<NSButton> _supportButton;
    std::shared_ptr<QXDropZoneView> canvas;
    std::shared_ptr<NSTableView> tableView;
    std::shared_ptr<NSPopover> _searchPopover;
    std::shared_ptr<QXOpenURLsController> openURLsController;
    std::shared_ptr<QXDownloaderDebuggerWindowController> _debugController;

    // Thanks the user for the tenth completed download and offers the maker's social-media
    // page (the build's QXFacebookPageURL). Application-modal.
    void askForRatings();

    // Warnings about software that gets in the way of downloads, each shown once.
    void _detectAdLock();
    void _detectLittleSnitchOrHandsOff();

    // Explains a failed download the user can fix alone with an alert (a sheet on the
    // visible main window, else application-modal); every other failure opens the
    // support dialog's link report. Main thread.
    void reportDownloaderFailure(const std::shared_ptr<QXDownloader>& downloader);

    // Notifications of finished and failed downloads, and what their actions do.
    void setupUserNotifications();
    void scheduleNotification(const std::shared_ptr<QXDownloader>& downloader);
    void userNotificationCenterDidReceive(UNUserNotificationCenter& center,
                                          const UNNotificationResponse& response,
                                          std::function<void()> completionHandler) override;
    void userNotificationCenterWillPresent(
        UNUserNotificationCenter& center, const UNNotification& notification,
        std::function<void(UNNotificationPresentationOptions)> completionHandler) override;

    // The "While Away" panel over the engine's log of what automated mode left unasked:
    // shown half a second after launch when the log holds entries, and by the first entry
    // recorded in a run.
    void setupUIFeedbackProvider();
    // Shows the panel, creating it on first use.
    void showSuppressedActionsLog();
    // The one panel, kept once created, and whether an entry has opened it in this run.
    static inline std::shared_ptr<NSPanel> _suppressedActionsPanel;
    static inline bool _didShowSuppressedActionsLog = false;
    // The Shortcuts intents: a new handler for each download intent, nothing for any other.
    std::shared_ptr<NSObject> applicationHandlerFor(NSApplication& application,
                                                    const std::shared_ptr<INIntent>& intent) override;

protected:
    struct Token {};

public:
    explicit QXAppDelegate(Token);
    QXAppDelegate(Token, const NSCoder& coder);

private:
    class DownloadURLsHandler;

    void _innerInit();
    bool _confirmQuit();
    void _updateAppearance();
    void _performAction(const std::string& identifier, const PropertyListValue::Dictionary& userInfo);

    std::shared_ptr<void> _appearanceObservation;
    void _updateSettingsMenu();
    std::vector<std::shared_ptr<void>> _settingsMenuObservations;
};
