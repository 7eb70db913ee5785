/*
 * Builds the popover's interface in code, registers it under the controller's nib name, and runs
 * the result. buildInterface makes the views, the menu and the row manager and fills the
 * controller's outlets; viewDidLoad then completes the menu and subscribes to link-processing and
 * queue events. Queue additions and removals lead to _updateContentSize, which turns the row count
 * into a height, and to _updateNoDownloadsView, which shows or hides the empty view. Both read the
 * state kept by _queueManager, not the event's argument. The menu commands are thin calls to the
 * download engine, the application delegate and shared controllers.
 */
#include "ui/status_bar/QXStatusBarItemPopoverContentViewController.h"

#include "QXAppDelegate.h"
#include "ui/QXCollectionView.h"
#include "ui/guided_extraction/QXGuidedExtractionWindowController.h"
#include "ui/history/QXHistoryWindowController.h"
#include "ui/status_bar/QXLinkAcceptingView.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSCollectionView.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSImageView.h>
#include <AppKit/NSLayoutConstraint.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSMenuItem.h>
#include <AppKit/NSNib.h>
#include <AppKit/NSPopover.h>
#include <AppKit/NSProgressIndicator.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSWindow.h>
#include <Foundation/Bundle.h>
#include <Foundation/MainThread.h>
#include <Foundation/ProcessInfo.h>
#include <QXCore/HelpBookManager.h>
#include <QXCore/QXDebugLog.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCore/QXPreferences.h>
#include <QXCoreUI/NSColor+QXCoreUI.h>
#include <QXCoreUI/NSView+QXCoreUI.h>
#include <QXCoreUI/QXPreferencePanesWindowController.h>
#include <QXCoreUI/QXViewAnimation.h>
#include <Renovo/ZRUpdateProvider.h>
#include <SornelUI/SRSupportDialogWindowController.h>
#include <TavroCore/QXDownloadsController.h>

#include <algorithm>

namespace {

using Controller = QXStatusBarItemPopoverContentViewController;
using Mask = NSView::AutoresizingMask;

constexpr CGFloat width = 340;
// An empty queue's height is the status strip plus the empty view: 27 + 180 = 207.
// _updateContentSize reaches the same sum from its own 27 and emptyListHeight, so these numbers
// must change together.
constexpr CGFloat emptyHeight = 207;
constexpr CGFloat statusHeight = 27;
constexpr CGFloat footerHeight = 32;
constexpr CGFloat emptyListHeight = 180;

bool hasGlassLook() {
    return ProcessInfo::processInfo()->isOperatingSystemAtLeast({26, 0, 0});
}

// What the interface file keeps besides the view: the menu and the menu button's presenter.
struct InterfaceObjects final : NSObject {
    // The strong reference to the menu: the controller's _menu and the presenter hold it weakly,
    // so the menu lives as long as the loader of the interface keeps this object.
    std::shared_ptr<NSMenu> menu;
    std::shared_ptr<NSObject> menuPresenter;
};

// Shows the menu under the button that was clicked.
struct MenuPresenter final : NSObject {
    std::weak_ptr<NSMenu> menu;
    std::weak_ptr<NSButton> button;
    void show(const std::shared_ptr<void>&) {
        auto shown = menu.lock();
        auto anchor = button.lock();
        if (shown && anchor)
            shown->popUp(nullptr, NSPoint{0, -4}, anchor);
    }
};

// Appends one item that calls action on target, so the order of the calls in buildMenu is the
// order of the menu. Nothing here checks that name and action belong together.
std::shared_ptr<NSMenuItem> command(NSMenu& menu, const std::string& title,
                                    const std::shared_ptr<Controller>& target,
                                    void (Controller::*action)(const std::shared_ptr<void>&),
                                    const std::string& name) {
    auto item = std::make_shared<NSMenuItem>(Localized(title), Selector(name, action), "");
    item->setTarget(target);
    menu.addItem(item);
    return item;
}

// Makes 20 items, separators included, with About, a separator and Quit as the last three.
// viewDidLoad places the Debug submenu by counting back from the end, so a longer or shorter tail
// here moves that submenu.
std::shared_ptr<NSMenu> buildMenu(const std::shared_ptr<Controller>& owner) {
    auto menu = std::make_shared<NSMenu>();
    command(*menu, "Start Downloads", owner, &Controller::start, "start:");
    command(*menu, "Pause All Downloads", owner, &Controller::pauseAllDownloaders, "pauseAllDownloaders:");
    command(*menu, "Delayed Start...", owner, &Controller::delayedStart, "delayedStart:");
    menu->addItem(NSMenuItem::separator());
    command(*menu, "Clear Finished Downloads", owner, &Controller::clearFinishedDownloader,
            "clearFinishedDownloader:");
    command(*menu, "Clear Inactive Downloads...", owner, &Controller::clearInactiveDownloads,
            "clearInactiveDownloads:");
    menu->addItem(NSMenuItem::separator());
    command(*menu, "Import from File...", owner, &Controller::importFromFile, "importFromFile:");
    command(*menu, "User-Guided Extraction", owner, &Controller::showUserGuidedExtraction,
            "showUserGuidedExtraction:");
    command(*menu, "History", owner, &Controller::showHistory, "showHistory:");
    command(*menu, "Log In to a Site...", owner, &Controller::showLoginBrowser, "showLoginBrowser:");
    menu->addItem(NSMenuItem::separator());
    command(*menu, "Settings...", owner, &Controller::preferences, "preferences:");
    owner->_checkForUpdatesMenuItem =
        command(*menu, "Check for Updates...", owner, &Controller::checkForUpdates, "checkForUpdates:");
    command(*menu, "Release Notes", owner, &Controller::showReleaseNotes, "showReleaseNotes:");
    command(*menu, "Tavro Help", owner, &Controller::showHelp, "showHelp:");
    command(*menu, "Contact Support...", owner, &Controller::showSupport, "showSupport:");
    // The last three items stay at the end, after the Debug submenu.
    command(*menu, "About Tavro", owner, &Controller::aboutTavro, "aboutTavro:");
    menu->addItem(NSMenuItem::separator());
    command(*menu, "Quit Tavro", owner, &Controller::quit, "quit:");
    return menu;
}

// The popover's interface file: the status area with the link-processing notice and the
// menu button on top, the list, the empty-queue view over it and the statistics below.
std::vector<std::shared_ptr<NSObject>> buildInterface(const std::shared_ptr<NSObject>& owner) {
    auto controller = std::dynamic_pointer_cast<Controller>(owner);
    if (!controller)
        return {};
    auto root = std::make_shared<QXLinkAcceptingView>(NSMakeRect(0, 0, width, emptyHeight));
    root->setAutoresizesSubviews(true);
    // y grows upwards: the status strip covers 180 to 207, the footer 0 to 32 and the list the 148
    // points between. The resizing masks keep the strip at the top edge and the footer at the
    // bottom, while the list takes up a change in height.
    CGFloat listTop = emptyHeight - statusHeight;

    auto status = std::make_shared<NSView>(NSMakeRect(0, listTop, width, statusHeight));
    status->setAutoresizingMask({Mask::width | Mask::minYMargin});
    auto indicator = std::make_shared<NSView>(NSMakeRect(8, 0, width - 52, statusHeight));
    indicator->setAutoresizingMask({Mask::width});
    indicator->setHidden(true);
    auto spinner = std::make_shared<NSProgressIndicator>(NSMakeRect(0, 6, 16, 16));
    spinner->setStyle(NSProgressIndicator::Style::spinning);
    spinner->setDisplayedWhenStopped(false);
    auto notice = NSTextField::labelWithString(Localized("Processing Links..."));
    notice->setFrame(NSMakeRect(22, 5, width - 82, 17));
    indicator->addSubview(spinner);
    indicator->addSubview(notice);
    status->addSubview(indicator);
    auto menuButton = std::make_shared<NSButton>();
    menuButton->setFrame(NSMakeRect(width - 36, 2, 28, 23));
    menuButton->setTitle("…");
    // The title is just an ellipsis, so a screen reader needs this name.
    menuButton->setAccessibilityLabel("Menu");
    menuButton->setAutoresizingMask({Mask::minXMargin});
    status->addSubview(menuButton);
    auto trailing =
        constraintWithEqualAttribute(NSLayoutConstraint::Attribute::trailing, menuButton, status, -8);
    status->addConstraint(trailing);
    root->addSubview(status);

    auto scrollView =
        std::make_shared<NSScrollView>(NSMakeRect(0, footerHeight, width, listTop - footerHeight));
    scrollView->setAutoresizingMask({Mask::width | Mask::height});
    auto list = std::make_shared<QXCollectionView>(scrollView->bounds());
    list->setAutoresizingMask({Mask::width});
    auto layout = std::make_shared<QXQueueManagerBase::Layout>();
    list->setCollectionViewLayout(layout);
    list->setSelectable(true);
    list->setAllowsMultipleSelection(true);
    scrollView->setDocumentView(list);
    root->addSubview(scrollView);

    // Has the list's frame and is added after it, so it covers the list whenever it is not hidden.
    auto empty = std::make_shared<NSView>(scrollView->frame());
    empty->setAutoresizingMask({Mask::width | Mask::height});
    auto emptyImage = std::make_shared<NSImageView>(NSMakeRect(width / 2 - 32, 70, 64, 64));
    emptyImage->setAutoresizingMask({Mask::minXMargin | Mask::maxXMargin});
    emptyImage->setImage(NSImage::imageNamed("TavroIconOutline"));
    emptyImage->registerForDraggedTypes({NSPasteboard::PasteboardType::string});
    auto emptyLabel = NSTextField::labelWithString(Localized("No Downloads"));
    emptyLabel->setFrame(NSMakeRect(20, 40, width - 40, 17));
    emptyLabel->setAutoresizingMask({Mask::width});
    empty->addSubview(emptyImage);
    empty->addSubview(emptyLabel);
    root->addSubview(empty);

    auto footer = std::make_shared<NSView>(NSMakeRect(0, 0, width, footerHeight));
    footer->setAutoresizingMask({Mask::width});
    auto statistics = NSTextField::labelWithString("");
    statistics->setFrame(NSMakeRect(10, 8, width - 20, 17));
    statistics->setAutoresizingMask({Mask::width});
    footer->addSubview(statistics);
    root->addSubview(footer);

    // Serves the list as data source and delegate. AppKit holds both without owning them, so the
    // controller's _queueManager is what keeps the manager alive.
    auto manager = QXQueueManagerBase::make<QXSimpleRowQueueManager>();
    list->setDataSource(manager);
    list->setDelegate(manager);
    manager->collectionView = list;
    manager->statisticsLabel = statistics;

    auto objects = std::make_shared<InterfaceObjects>();
    objects->menu = buildMenu(controller);
    auto presenter = std::make_shared<MenuPresenter>();
    presenter->menu = objects->menu;
    presenter->button = menuButton;
    objects->menuPresenter = presenter;
    menuButton->setTarget(presenter, &MenuPresenter::show, "showMenu:");

    // The outlets must be set before viewDidLoad runs, since it reads them at once. Apart from
    // _queueManager they are weak: the views live through root, the menu through the returned
    // objects.
    controller->setView(root);
    controller->_collectionView = list;
    controller->_linkProcessingIndicatorView = indicator;
    controller->_linkProcessingLabel = notice;
    controller->_linkProcessingProgressView = spinner;
    controller->_menu = objects->menu;
    controller->_menuButton = menuButton;
    controller->_noDownloadsImageView = emptyImage;
    controller->_noDownloadsView = empty;
    controller->_queueManager = manager;
    controller->_trailingActionButtonConstraint = trailing;
    controller->_statusView = status;

    manager->awakeFromNib();
    layout->awakeFromNib();
    // A compact list: rows follow each other without gaps, under no bars.
    layout->setMinimumInteritemSpacing(0);
    // Both spacings are set after the layout's awakeFromNib, so nothing it sets there can replace
    // these zeros.
    layout->setMinimumLineSpacing(0);
    scrollView->setContentInsets({});
    // The list starts from the engine's whole queue; later additions come as events.
    for (const auto& downloader : QXDownloadsController::shared()->downloaders())
        manager->queueDidAddDownloader(downloader);
    return {root, objects};
}

// Runs during static initialization, so the builder is in place before the first make(). nibName
// is an inline variable defined earlier, in the header, and so is initialized by then; the comma
// expression just gives the registration a value to store.
const bool interfaceRegistered = (NSNib::registerBuilder(Controller::nibName, &buildInterface), true);

} // namespace

std::shared_ptr<Controller> Controller::make() {
    (void)interfaceRegistered;
    // Has to live in a shared_ptr: buildInterface receives it as one for the menu's targets, and
    // viewDidLoad hands one to QXProgressManager.
    return std::make_shared<Controller>();
}

Controller::QXStatusBarItemPopoverContentViewController() : NSViewController(nibName) {}

void Controller::viewDidLoad() {
    NSViewController::viewDidLoad();
    auto& root = view();
    localize(*root, *Bundle::main());

    if (auto menu = _menu.lock()) {
        auto debug = std::make_shared<NSMenuItem>(Localized("Debug"));
        debug->setSubmenu(QXDebugLog::createDebugMenu());
        auto insert = [&](const std::shared_ptr<NSMenuItem>& item) {
            // Inserts before About, the separator and Quit. With 20 items the first goes to index
            // 17; each insertion makes the count one larger, so the next two land at 18 and 19, in
            // the order of the calls. The max keeps a menu of fewer than three items from giving a
            // negative index.
            menu->insertItem(item, static_cast<std::size_t>(std::max(0L, menu->numberOfItems() - 3)));
        };
        insert(NSMenuItem::separator());
        insert(debug);
        insert(NSMenuItem::separator());
    }
    if (auto button = _menuButton.lock())
        button->setContentTintColor(darkerColor(NSColor::named("controlAccentColor"), 0.25));
    // AppKit offers a drag to the deepest registered view, so an image left registered could take
    // text dropped on it before the link-accepting view around it.
    if (auto image = _noDownloadsImageView.lock())
        image->unregisterDraggedTypes();
    _updateNoDownloadsView();

    auto self = sharedAs<Controller>();
    auto& manager = QXProgressManager::shared();
    manager->addLinkProcessingProgressObserver(self);
    manager->addQueueStateObserver(self);

    // _updateContentSize relies on the single column: it counts each item as a row of its own.
    if (_queueManager && _queueManager->collectionView)
        if (auto layout = std::dynamic_pointer_cast<QXQueueManagerBase::Layout>(
                _queueManager->collectionView->collectionViewLayout()))
            layout->setMaximumNumberOfColumns(1);

    if (hasGlassLook())
        if (auto button = _menuButton.lock())
            if (auto superview = button->superview())
                superview->addConstraint(constraintWithEqualAttribute(NSLayoutConstraint::Attribute::trailing,
                                                                      button, superview, -8.0));
    _updateContentSize();
}

// Recomputes the height before each showing, because the thumbnail preference can change while the
// popover is closed and no event here reports it.
void Controller::viewWillAppear() {
    NSViewController::viewWillAppear();
    if (auto image = _noDownloadsImageView.lock())
        image->unregisterDraggedTypes();
    _updateContentSize();
}

// Goes by the manager's downloaders, where _updateContentSize goes by the list's rows. Both set
// the same hidden flag, so the one called last decides: this one after queue events, the other
// after loading.
void Controller::_updateNoDownloadsView() {
    // The list mirrors the engine's queue, and knows its size without copying it.
    bool queued = _queueManager ? !_queueManager->_downloaders().empty()
                                : !QXDownloadsController::shared()->downloaders().empty();
    if (auto empty = _noDownloadsView.lock())
        empty->setHidden(queued);
}

// Adds the strips to the rows, up to 700 points. Without the glass look, six rows of 96 give 27 +
// 576 + 32 = 635; seven give 731, which is cut to 700, and the list scrolls.
void Controller::_updateContentSize() {
    CGFloat base = 27.0, extra = 32.0;
    if (hasGlassLook()) {
        // With the footer's height read from its view, the strips come to 29 + 14 + 32 = 75
        // points, against 59 otherwise. One row with a thumbnail then needs 171 points instead of
        // 155.
        base = 29.0;
        extra = 14.0;
        if (_queueManager && _queueManager->statisticsLabel)
            if (auto bar = _queueManager->statisticsLabel->superview())
                extra += bar->frame().height();
    }
    auto list = _queueManager ? _queueManager->collectionView : nullptr;
    long count = 0;
    CGFloat spacing = 0;
    if (list) {
        auto layout = std::dynamic_pointer_cast<QXQueueManagerBase::Layout>(list->collectionViewLayout());
        if (layout && layout->maximumItemSize().height == 0)
            layout->invalidateLayout();
        if (layout)
            spacing = layout->minimumInteritemSpacing();
        count = list->numberOfItems(0);
    }
    // These heights are assumed, not measured, so they must match what a row really takes with and
    // without its thumbnail.
    CGFloat rowHeight = QXPreferences::shared()->boolean("QXDisableThumbnails", false) ? 68.0 : 96.0;
    // A missing list counts as no rows. The product is zero just when there are none, which is
    // what the test below relies on.
    CGFloat listHeight = (spacing + rowHeight) * static_cast<CGFloat>(count);
    CGFloat height;
    auto empty = _noDownloadsView.lock();
    if (listHeight != 0) {
        height = base + listHeight + extra;
        if (empty)
            empty->setHidden(true);
    } else {
        // The footer is not added here: the 180 points stand for the whole area below the status
        // strip.
        height = base + emptyListHeight;
        if (empty)
            empty->setHidden(false);
    }
    height = std::min(height, maximumContentHeight);
    auto& root = view();
    // Outside a window the view must carry the height itself, as when it is loaded before the
    // popover takes it; once in a window, its size is left to the popover.
    if (!root->window()) {
        auto frame = root->frame();
        frame.size.height = height;
        root->setFrame(frame);
    }
    if (auto popover = enclosingPopover.lock()) {
        popover->setAnimates(true);
        popover->setContentSize({popover->contentSize().width, height});
    }
}

// MARK: Observers

void Controller::linkProcessingDidBegin() {
    if (auto indicator = _linkProcessingIndicatorView.lock())
        animation(*indicator).showWithFadeIn();
    if (auto label = _linkProcessingLabel.lock())
        animation(*label).startPulsating();
    if (auto spinner = _linkProcessingProgressView.lock())
        spinner->startAnimation();
    if (auto image = _noDownloadsImageView.lock())
        animation(*image).startPulsating();
}

void Controller::linkProcessingDidEnd(const std::vector<QXDownloadsController::ProcessedURL>&) {
    if (auto indicator = _linkProcessingIndicatorView.lock())
        animation(*indicator).hideWithFadeOut();
    if (auto label = _linkProcessingLabel.lock())
        animation(*label).stopPulsating();
    if (auto spinner = _linkProcessingProgressView.lock())
        spinner->stopAnimation();
    if (auto image = _noDownloadsImageView.lock())
        animation(*image).stopPulsating();
}

// The size comes from counting the list's rows, so the list must already include the new
// downloader when this runs; otherwise the popover stays one row short until the next update.
void Controller::queueDidAddDownloader(const std::shared_ptr<QXDownloader>&) {
    _updateContentSize();
    _updateNoDownloadsView();
}

void Controller::queueDidRemoveDownloader(const std::shared_ptr<QXDownloader>&) {
    _updateContentSize();
    _updateNoDownloadsView();
}

// Finishing alone calls for no resize; a removal arrives as queueDidRemoveDownloader.
void Controller::queueDidFinishDownload(const std::shared_ptr<QXDownloader>&) {}

// MARK: Commands

void Controller::start(const std::shared_ptr<void>&) {
    QXDownloadsController::shared()->startDownloads();
}

void Controller::pauseAllDownloaders(const std::shared_ptr<void>&) {
    auto engine = QXDownloadsController::shared();
    if (engine->numberOfDownloadersInProgress() != 0)
        engine->pauseAllDownloaders();
}

void Controller::delayedStart(const std::shared_ptr<void>& sender) {
    // The menu can be used while another application is in front, and windows opened then could
    // stay behind it, so activation comes first.
    NSApp()->activate(true);
    QXAppDelegate::sharedDelegate()->delayedStart(sender);
}

void Controller::clearFinishedDownloader(const std::shared_ptr<void>&) {
    auto engine = QXDownloadsController::shared();
    // Collected first, because removing inside the loop could change the queue while it is being
    // walked. Of a finished download, one that finished with an error and one still running, just
    // the first is removed.
    std::vector<std::shared_ptr<QXDownloader>> finished;
    for (const auto& downloader : engine->downloaders())
        if (downloader->state() == QXDownloader::State::finished && !downloader->error())
            finished.push_back(downloader);
    if (!finished.empty())
        engine->removeDownloaders(finished);
}

void Controller::clearInactiveDownloads(const std::shared_ptr<void>& sender) {
    QXAppDelegate::sharedDelegate()->clearInactiveDownloads(sender);
}

void Controller::importFromFile(const std::shared_ptr<void>& sender) {
    QXAppDelegate::sharedDelegate()->importFromFile(sender);
}

void Controller::showUserGuidedExtraction(const std::shared_ptr<void>&) {
    // Closed first, so that the popover does not lie over the window about to open.
    if (auto popover = enclosingPopover.lock())
        popover->close();
    NSApp()->activate(true);
    QXGuidedExtractionWindowController::show();
}

void Controller::showHistory(const std::shared_ptr<void>&) {
    QXHistoryWindowController::shared()->showWindow(nullptr);
}

void Controller::showLoginBrowser(const std::shared_ptr<void>&) {
    NSApp()->activate(true);
    QXAppDelegate::sharedDelegate()->showLoginDialogForURL(nullptr);
}

void Controller::preferences(const std::shared_ptr<void>& sender) {
    NSApp()->activate(true);
    if (auto settings = QXPreferencePanesWindowController::shared())
        settings->showWindow(sender);
}

void Controller::checkForUpdates(const std::shared_ptr<void>& sender) {
    ZRUpdateProvider::shared()->checkForUpdates(sender);
}

void Controller::showReleaseNotes(const std::shared_ptr<void>& sender) {
    QXAppDelegate::sharedDelegate()->showReleaseNotes(sender);
}

void Controller::showHelp(const std::shared_ptr<void>&) {
    HelpBookManager::shared()->openPage("index", "html");
}

void Controller::showSupport(const std::shared_ptr<void>&) {
    if (auto popover = enclosingPopover.lock())
        popover->close();
    NSApp()->activate(true);
    auto& support = SRSupportDialogWindowController::shared();
    support->showWindow(nullptr);
    if (auto window = support->window())
        window->makeKeyAndOrderFront();
}

void Controller::aboutTavro(const std::shared_ptr<void>&) {
    NSApp()->activate(true);
    QXAppDelegate::sharedDelegate()->showAboutWindow(nullptr);
}

void Controller::quit(const std::shared_ptr<void>& sender) {
    // Takes AppKit's ordinary route, in which the application delegate can delay or refuse the
    // exit.
    NSApp()->terminate(sender);
}
