// The main interface: the objects the application's main interface file holds, built and
// connected when the application starts.
#include "MainInterface.h"

#include "QXAppDelegate.h"
#include "ui/QXCollectionView.h"
#include "ui/main_window/QXDropZoneView.h"
#include "ui/main_window/QXMainWindow.h"
#include "ui/main_window/QXMainWindowQueueManager.h"
#include "ui/main_window/QXOpenURLsController.h"
#include "ui/main_window/QXProgressManager.h"
#include "ui/main_window/QXShadowedClipView.h"
#include "ui/main_window/WindowDraggingVisualEffectView.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSLayoutConstraint.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSProgressIndicator.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSTextView.h>
#include <AppKit/NSWindow.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCoreUI/NSMenu+QXCoreUI.h>
#include <QXCoreUI/QXView.h>
#include <SornelUI/SRTooltipButton.h>

namespace {

constexpr CGFloat windowWidth = 800;
constexpr CGFloat windowHeight = 600;
// Height of the bottom bar and of the button row inside it. The 22-point add button at y 3 leaves
// 3 points above and below: 3 + 22 + 3 = 28.
constexpr CGFloat accessoryHeight = 28;
// Gives the title-bar backdrop both its frame and its height constraint, so the two agree.
constexpr CGFloat titleBarHeight = 22;

using Attribute = NSLayoutConstraint::Attribute;
using Mask = NSView::AutoresizingMask;

// Ties one attribute of a to the same attribute of b, as a = 1.0 * b + constant. The constraint is
// only created here and has no effect until the caller adds it to a view that contains both.
std::shared_ptr<NSLayoutConstraint> equal(const std::shared_ptr<NSView>& a, Attribute attribute,
                                          const std::shared_ptr<NSView>& b, CGFloat constant = 0) {
    return NSLayoutConstraint::constraint(a, attribute, NSLayoutConstraint::Relation::equal, b, attribute,
                                          1.0, constant);
}

} // namespace

// The main window's view tree: the list in a scroll view with shadowed edges, the drop zone
// over it, the title-bar backdrop, the bar with the statistics line and the add button, and
// the link-processing indicator beside the support button.
MainInterface::MainWindow MainInterface::buildMainWindow() {
    MainWindow views;
    // The full-size content view style lets the content reach up under the title bar, which is why
    // the list can take the whole height and the title bar needs a backdrop of its own.
    auto window = std::make_shared<QXMainWindow>(
        NSMakeRect(0, 0, windowWidth, windowHeight),
        NSWindowStyleMaskTitled | NSWindowStyleMaskClosable | NSWindowStyleMaskMiniaturizable |
            NSWindowStyleMaskResizable | NSWindowStyleMaskFullSizeContentView,
        NSBackingStoreType::buffered, false);
    window->setTitle("Tavro");
    auto content = std::make_shared<NSView>(NSMakeRect(0, 0, windowWidth, windowHeight));
    content->setAutoresizingMask({Mask::width | Mask::height});
    window->setContentView(content);

    auto scrollView = std::make_shared<NSScrollView>(NSMakeRect(0, 0, windowWidth, windowHeight));
    scrollView->setAutoresizingMask({Mask::width | Mask::height});
    // The custom clip view has to be in place before setDocumentView below, because the scroll
    // view puts its document into the clip view it holds at that time.
    scrollView->setContentView(
        std::make_shared<QXShadowedClipView>(NSMakeRect(0, 0, windowWidth, windowHeight)));
    auto list = std::make_shared<QXCollectionView>(NSMakeRect(0, 0, windowWidth, windowHeight));
    // Only the width follows the enclosing view. The height is not tied to it, so the list can be
    // taller than the visible part and scroll.
    list->setAutoresizingMask({Mask::width});
    auto layout = std::make_shared<QXQueueManagerBase::Layout>();
    list->setCollectionViewLayout(layout);
    list->setSelectable(true);
    list->setAllowsMultipleSelection(true);
    scrollView->setDocumentView(list);
    content->addSubview(scrollView);
    // No interface file is loaded here, so nothing sends awakeFromNib by itself and the objects
    // are woken by hand. These two get it once the scroll view has its clip view, its document and
    // its place in the window.
    scrollView->awakeFromNib();
    scrollView->contentView()->awakeFromNib();
    // Held in variables because the queue manager receives both further down. With the constant
    // left at 0 the list spans the full height. They go on the content view, which is the common
    // ancestor a constraint between these two views needs.
    auto scrollTop = equal(scrollView, Attribute::top, content);
    auto scrollBottom = equal(scrollView, Attribute::bottom, content);
    content->addConstraints({scrollTop, scrollBottom});

    // The queue starts empty: the drop zone shows until the first download arrives.
    scrollView->setHidden(true);
    // Order of adding is order of stacking: a later sibling lies in front of an earlier one. The
    // drop zone therefore covers the list, and the views added after it stay visible over it.
    auto canvas = std::make_shared<QXDropZoneView>(NSMakeRect(0, 0, windowWidth, windowHeight));
    canvas->setAutoresizingMask({Mask::width | Mask::height});
    content->addSubview(canvas);

    // The y axis starts at the bottom, so a strip along the top edge begins at 600 - 22 = 578.
    auto titleBarBlur = std::make_shared<WindowDraggingVisualEffectView>(
        NSMakeRect(0, windowHeight - titleBarHeight, windowWidth, titleBarHeight));
    titleBarBlur->setMaterial(NSVisualEffectView::Material::titlebar);
    titleBarBlur->setHidden(true);
    // A fixed height has no second view, hence the null and notAnAttribute. The constant alone,
    // 22, then sets the height.
    titleBarBlur->addConstraint(
        NSLayoutConstraint::constraint(titleBarBlur, Attribute::height, NSLayoutConstraint::Relation::equal,
                                       nullptr, Attribute::notAnAttribute, 1.0, titleBarHeight));
    content->addSubview(titleBarBlur);

    // At y 0 this is the bottom edge of the window. Only the width is flexible, so the bar
    // stretches sideways and keeps its 28 points.
    auto accessory = std::make_shared<NSVisualEffectView>(NSMakeRect(0, 0, windowWidth, accessoryHeight));
    accessory->setAutoresizingMask({Mask::width});
    auto bar = std::make_shared<NSView>(NSMakeRect(0, 0, windowWidth, accessoryHeight));
    bar->setAutoresizingMask({Mask::width});
    auto addButton = std::make_shared<SRTooltipButton>();
    addButton->setFrame(NSMakeRect(6, 3, 22, 22));
    addButton->setTitle("+");
    auto statistics = NSTextField::labelWithString("");
    // The label starts 8 points after the button, which ends at 6 + 22 = 28, and keeps the same 36
    // points free at the right: 800 - 72 = 728 wide.
    statistics->setFrame(NSMakeRect(36, 5, windowWidth - 72, 18));
    statistics->setAutoresizingMask({Mask::width});
    bar->addSubview(addButton);
    bar->addSubview(statistics);
    accessory->addSubview(bar);
    content->addSubview(accessory);

    auto supportButton = std::make_shared<NSButton>();
    supportButton->setFrame(NSMakeRect(windowWidth - 34, windowHeight - 30, 26, 26));
    supportButton->setTitle("?");
    // Flexible left and bottom margins hold the button at its distance from the right and top
    // edges while the window is resized. At 800 by 600 it covers x 766 to 792 and y 570 to 596.
    supportButton->setAutoresizingMask({Mask::minXMargin | Mask::minYMargin});
    content->addSubview(supportButton);

    // Runs from x 540 to 760 and so ends 6 points before the support button at 766. It has the
    // same flexible margins, which keeps that gap when the window changes size.
    auto indicator = std::make_shared<QXView>(NSMakeRect(windowWidth - 260, windowHeight - 30, 220, 26));
    indicator->setAutoresizingMask({Mask::minXMargin | Mask::minYMargin});
    indicator->setHidden(true);
    auto spinner = std::make_shared<NSProgressIndicator>(NSMakeRect(4, 5, 16, 16));
    spinner->setStyle(NSProgressIndicator::Style::spinning);
    // A stopped spinner disappears by itself, but the label beside it does not. Hiding both takes
    // hiding the enclosing indicator view, which is why the manager gets that view as well.
    spinner->setDisplayedWhenStopped(false);
    auto indicatorLabel = NSTextField::labelWithString(Localized("Processing Links..."));
    indicatorLabel->setFrame(NSMakeRect(24, 4, 192, 18));
    indicator->addSubview(spinner);
    indicator->addSubview(indicatorLabel);
    content->addSubview(indicator);

    // The manager is created after the views it refers to and then gets them one by one as
    // outlets. Every assignment has to come before manager->awakeFromNib() below, the point from
    // which an object may count on its outlets. A new outlet belongs in this block.
    auto manager = QXQueueManagerBase::make<QXMainWindowQueueManager>();
    list->setDataSource(manager);
    list->setDelegate(manager);
    manager->window = window;
    manager->collectionView = list;
    manager->statisticsLabel = statistics;
    manager->_accessoryView = accessory;
    manager->_titleBarBlurView = titleBarBlur;
    manager->_scrollViewTopLayoutConstraint = scrollTop;
    manager->_scrollViewBottomLayoutConstraint = scrollBottom;
    manager->_loadFromPasteboardButton = addButton;
    manager->_supportButton = supportButton;
    manager->_loadingIndicatorLabel = indicatorLabel;
    manager->_loadingIndicatorView = spinner;
    manager->_windowLoadingIndicatorView = indicator;
    manager->_canvas = canvas;
    // The manager is passed as its base class because loadFromPasteboard is a member of
    // QXQueueManagerBase, so target and member pointer name the same class.
    addButton->setTarget(std::static_pointer_cast<QXQueueManagerBase>(manager),
                         &QXQueueManagerBase::loadFromPasteboard, "loadFromPasteboard:");
    window->canvas = canvas;

    // Waking comes last, when all outlets above are set, just as a nib sends awakeFromNib only
    // after making its connections. The window goes first, then the manager, then the list's
    // layout.
    window->awakeFromNib();
    manager->awakeFromNib();
    layout->awakeFromNib();

    // Only what build() hands to the delegate goes back to the caller. The other views live on in
    // the view tree.
    views.window = window;
    views.queueManager = manager;
    views.canvas = canvas;
    views.supportButton = supportButton;
    return views;
}

namespace {

using Action = void (QXAppDelegate::*)(const std::shared_ptr<void>&);

// A submenu of the main menu, as an item that holds it.
std::shared_ptr<NSMenu> addSubmenu(NSMenu& mainMenu, const std::string& title) {
    auto submenu = std::make_shared<NSMenu>(title);
    // A menu cannot sit in another menu directly. The item carries it, and both get the title.
    auto holder = std::make_shared<NSMenuItem>(title);
    holder->setSubmenu(submenu);
    mainMenu.addItem(holder);
    return submenu;
}

// Adds an item that sends one of the delegate's actions, and returns it so that the caller can tag
// or keep it. The name and the member pointer have to mean the same action, as nothing here
// compares them. The key works with Command, the default modifier of menu items: "k" is Command-K.
std::shared_ptr<NSMenuItem> addCommand(NSMenu& menu, const std::string& title,
                                       const std::shared_ptr<QXAppDelegate>& delegate,
                                       const std::string& name, Action action,
                                       const std::string& keyEquivalent = {}) {
    auto item = addItem(menu, title, delegate, Selector(name, action));
    item->setKeyEquivalent(keyEquivalent);
    return item;
}

} // namespace

// Titles and keys as the interface file has them; the texts are localised at launch.
std::shared_ptr<NSMenu> MainInterface::buildMainMenu(const std::shared_ptr<QXAppDelegate>& d) {
    auto mainMenu = std::make_shared<NSMenu>("Main Menu");

    auto app = addSubmenu(*mainMenu, "Tavro");
    addCommand(*app, "About Tavro", d, "showAboutWindow:", &QXAppDelegate::showAboutWindow);
    addCommand(*app, "Check for Updates...", d, "checkForUpdates:", &QXAppDelegate::checkForUpdates);
    addCommand(*app, "Release Notes", d, "showReleaseNotes:", &QXAppDelegate::showReleaseNotes);
    app->addItem(NSMenuItem::separator());
    addCommand(*app, "Preferences...", d, "showPreferences:", &QXAppDelegate::showPreferences, ",");
    app->addItem(NSMenuItem::separator());
    // Quit goes to the application object and not to the delegate, so addCommand does not fit and
    // the key is set separately.
    auto quit = addItem(*app, "Quit Tavro", NSApplication::shared(),
                        Selector("terminate:", &NSApplication::terminate));
    quit->setKeyEquivalent("q");

    auto file = addSubmenu(*mainMenu, "File");
    // The open-links sheet's panel; the sheet's controller answers it.
    auto openURLs = addItem(*file, "Open URLs...", d->openURLsController, Selector("runOpenPanel:"));
    openURLs->setKeyEquivalent("o");
    // The queue manager is read once, while the menu is built. If the delegate has none by then,
    // the menu is left without this item, so build() sets it beforehand. An upper-case key implies
    // Shift, which makes this Shift-Command-V.
    if (d->queueManager)
        addItem(*file, "Add From Pasteboard", std::static_pointer_cast<QXQueueManagerBase>(d->queueManager),
                Selector("loadFromPasteboard:", &QXQueueManagerBase::loadFromPasteboard))
            ->setKeyEquivalent("V");
    addCommand(*file, "Import From File...", d, "importFromFile:", &QXAppDelegate::importFromFile);
    addCommand(*file, "Import Reading List...", d,
               "importLinksFromSafariReadingList:", &QXAppDelegate::importLinksFromSafariReadingList);
    file->addItem(NSMenuItem::separator());
    addCommand(*file, "User-Guided Extraction...", d,
               "startUserGuidedExtraction:", &QXAppDelegate::startUserGuidedExtraction, "u");
    addCommand(*file, "Show Login Browser...", d,
               "showLoginDialogForURL:", &QXAppDelegate::showLoginDialogForURL);
    addCommand(*file, "Search...", d, "search:", &QXAppDelegate::search, "f");

    auto queue = addSubmenu(*mainMenu, "Downloads");
    addCommand(*queue, "Start Downloads", d, "start:", &QXAppDelegate::start);
    addCommand(*queue, "Pause All Downloads", d, "pauseAllDownloaders:", &QXAppDelegate::pauseAllDownloaders);
    addCommand(*queue, "Delayed Start...", d, "delayedStart:", &QXAppDelegate::delayedStart);
    addCommand(*queue, "Retry All Failed Downloads", d, "retryAll:", &QXAppDelegate::retryAll);
    queue->addItem(NSMenuItem::separator());
    addCommand(*queue, "Clear Finished Downloads", d,
               "clearFinishedDownloads:", &QXAppDelegate::clearFinishedDownloads, "k");
    addCommand(*queue, "Clear Inactive Downloads...", d,
               "clearInactiveDownloads:", &QXAppDelegate::clearInactiveDownloads);

    // Quality items carry the preference's raw value as their tag, postprocessing items 101 + raw.
    auto settings = addSubmenu(*mainMenu, "Quick Settings");
    // Pairs a title with the tag its item gets. The items of a group share one action, and the tag
    // tells that action which of them was chosen.
    struct Entry {
        const char* title;
        long tag;
    };
    // For "720p" the tag is 720. The three choices that name no resolution take 0, -1 and -2,
    // which cannot collide with one. A changed tag changes the preference value the item stands
    // for.
    for (auto [title, tag] : {Entry{"Best Quality", 0}, Entry{"4K and Higher", 4000}, Entry{"1080p", 1080},
                              Entry{"720p", 720}, Entry{"480p", 480}, Entry{"360p", 360}, Entry{"240p", 240},
                              Entry{"144p", 144}, Entry{"Smallest Size", -1}, Entry{"Custom Size Limit", -2}})
        addCommand(*settings, title, d,
                   "setQualitySelectionPreference:", &QXAppDelegate::setQualitySelectionPreference)
            ->setTag(tag);
    settings->addItem(NSMenuItem::separator());
    // The raw value is the tag less 101, so "Extract Audio" is 103 - 101 = 2. The range 101 to 105
    // does not meet any quality tag above, so a tag identifies one item in the whole submenu.
    for (auto [title, tag] :
         {Entry{"No Postprocessing", 101}, Entry{"Convert to MP4", 102}, Entry{"Extract Audio", 103},
          Entry{"Send to Ostrel", 104}, Entry{"Run Custom Script", 105}}) {
        auto item = addCommand(*settings, title, d,
                               "setPostprocessingOption:", &QXAppDelegate::setPostprocessingOption);
        item->setTag(tag);
        // This item, raw value 3, is the one of the group that the delegate also holds directly.
        // The number has to change together with the entry above.
        if (tag == 104)
            d->_sendToOstrelPostprocessingMenuItem = item;
    }
    d->_settingsMenu = settings;

    auto window = addSubmenu(*mainMenu, "Window");
    addCommand(*window, "Main Window", d, "showMainWindow:", &QXAppDelegate::showMainWindow, "1");
    addCommand(*window, "History", d, "showHistory:", &QXAppDelegate::showHistory, "y");

    auto help = addSubmenu(*mainMenu, "Help");
    addCommand(*help, "Quick Start...", d, "showQuickStart:", &QXAppDelegate::showQuickStart);
    // showSupport has an overload with a sender and one without. The cast picks the one with a
    // sender, as the bare name would be ambiguous.
    addCommand(*help, "Support...", d, "showSupport:", static_cast<Action>(&QXAppDelegate::showSupport));
    addCommand(*help, "Custom Integrations Console", d,
               "showCustomIntegrationsConsole:", &QXAppDelegate::showCustomIntegrationsConsole);
    help->addItem(NSMenuItem::separator());
    addCommand(*help, "Tavro Website", d, "openMUSite:", &QXAppDelegate::openMUSite);
    addCommand(*help, "Tavro on Facebook", d, "openFBSite:", &QXAppDelegate::openFBSite);
    addCommand(*help, "License Agreement", d, "openEULA:", &QXAppDelegate::openEULA);

    // Developers' commands; the menu leaves at launch outside debug mode.
    auto internal = addSubmenu(*mainMenu, "Internal");
    addCommand(*internal, "Debug Downloader...", d, "debugDownloader:", &QXAppDelegate::debugDownloader);
    // addSubmenu returns the submenu and not the item that holds it, so the holder is taken from
    // the end of the main menu. This is right only while Internal is the submenu added last: with
    // another one added before this line, the delegate would get that one's item.
    d->_internalMenuItem = mainMenu->items().back();
    return mainMenu;
}

// The order of the steps matters. The window comes before the menu, because buildMainMenu reads
// the delegate's queue manager and open-links controller. The delegate is woken last, when its
// outlets are set and the application has its delegate and menu.
std::vector<std::shared_ptr<void>> MainInterface::build(NSApplication& application) {
    auto delegate = QXAppDelegate::make();
    // The engine's events reach the interface through the progress manager, which the
    // main window's queue list creates; it is the engine's delegate from here on.
    auto mainWindow = buildMainWindow();

    delegate->setWindow(mainWindow.window);
    delegate->queueManager = mainWindow.queueManager;
    delegate->canvas = mainWindow.canvas;
    // This button, the search button and the status bar view are not placed in any view here. They
    // give the delegate's outlets an object to refer to.
    delegate->_historyButton = std::make_shared<NSButton>();
    delegate->_supportButton = mainWindow.supportButton;
    delegate->_searchButton = std::make_shared<NSButton>();
    delegate->_searchButton->setTarget(delegate, &QXAppDelegate::search, "search:");
    delegate->_statusBarView = std::make_shared<NSView>();

    auto openURLs = std::make_shared<QXOpenURLsController>();
    openURLs->_mainWindow = mainWindow.window;
    openURLs->_openWindow = std::make_shared<NSWindow>(NSMakeRect(0, 0, 480, 260));
    auto textView = std::make_shared<NSTextView>(NSMakeRect(20, 60, 440, 180));
    // The content view has to be set before the text view can be added to it. The text view leaves
    // 20 points at the sides and the top, and 60 at the bottom: 60 + 180 + 20 = 260.
    openURLs->_openWindow->setContentView(std::make_shared<NSView>(NSMakeRect(0, 0, 480, 260)));
    openURLs->_openWindow->contentView()->addSubview(textView);
    openURLs->_textView = textView;
    delegate->openURLsController = openURLs;
    auto mainMenu = buildMainMenu(delegate);

    application.setDelegate(delegate);
    application.setMainMenu(mainMenu);
    delegate->awakeFromNib();
    // The returned pointers share ownership, so the objects outlive this function even where
    // others refer to them weakly, as AppKit does with delegates and action targets.
    return {delegate, mainWindow.window, mainWindow.queueManager, mainMenu, openURLs};
}

namespace {

// Registers the builder while static objects are initialised; build itself runs when the
// application calls it. The comma expression drops the result of the call and yields true, so that
// there is a value to initialise the constant with.
const bool registered = (NSApplication::registerMainInterface(MainInterface::build), true);

} // namespace
