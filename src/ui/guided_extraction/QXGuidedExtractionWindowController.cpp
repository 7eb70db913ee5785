/*
 * Runs a browser window that loads pages through a web view provider and gathers the media links
 * found on them in a list. Loading goes through loadURL; the provider reports progress in the
 * webView callbacks, while the resource processor and the extensions deliver items to one array
 * controller that feeds the sidebar and the popover. The shared controller is made on demand,
 * builds its views in loadWindow, connects them to the engine in windowDidLoad and disconnects
 * them in windowWillClose. The page URL and the browsing options live in UGECore.
 */
#include "ui/guided_extraction/QXGuidedExtractionWindowController.h"
#include "ui/guided_extraction/QXSystemNotificationCenter+UGECore.h"
#include "ui/guided_extraction/UGEGradientView.h"

#include <AppKit/NSAlert.h>
#include <AppKit/NSAnimationContext.h>
#include <AppKit/NSApplication.h>
#include <AppKit/NSBeep.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSMenuItem.h>
#include <AppKit/NSViewController.h>
#include <Foundation/Bundle.h>
#include <Foundation/DispatchQueue.h>
#include <Foundation/MainThread.h>
#include <Foundation/UserDefaults.h>
#include <QXCore/HelpBookManager.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCore/QXLog.h>
#include <QXCore/QXPreferences.h>
#include <QXCore/URLRequest+UserAgent.h>
#include <QXCoreUI/NSAlert+QXCoreUI.h>
#include <QXCoreUI/NSView+QXCoreUI.h>
#include <QXCoreUI/QXViewCrawlerGenerator.h>
#include <TavroCore/QXDownloader.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <TavroCore/QXUGEExtension.h>
#include <TavroCore/String+URLs.h>
#include <TavroCore/UGECore.h>
#include <TavroCore/URL+Escaping.h>
#include <TavroCore/WKWebViewProvider.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace {

using ExtractedItem = UGEResourceProcessor::ExtractedItem;
using DownloaderItem = UGEResourceProcessor::DownloaderItem;

// Marks in the user defaults that the welcome alert has been shown. With another string here,
// users who have seen the alert would get it once more.
const char* const firstRunKey = "QXGuidedExtractionFirstRun_D3_b2";

// Narrows the view from both ends and copies only what is left; a text of blanks gives an empty
// string. The casts are needed because std::isspace is undefined for negative values, which bytes
// beyond ASCII are where char is signed.
std::string trimmed(std::string_view text) {
    auto isBlank = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && isBlank(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return std::string(text);
}

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again: with "%" and "%25", "a%b" becomes "a%25b" and the loop ends. `what` must not
// be empty, as an empty string is found at every position.
std::string replacingAll(std::string text, std::string_view what, std::string_view with) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// Compares byte by byte, so characters of several bytes are not folded. An empty `part` is found
// in a text that is not empty, but not in an empty one, where begin and end coincide; search
// handles an empty query before it gets here.
bool containsIgnoringCase(std::string_view text, std::string_view part) {
    return std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           }) != text.end();
}

// Percent escapes that decode: every "%" followed by two hexadecimal digits.
bool hasValidPercentEncoding(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '%') {
            // The length is tested first, so the two digits are read only where they exist: "%4"
            // has size 2, 0 + 2 is not below it, and the text is refused. "%41" has size 3 and
            // passes.
            if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
                return false;
            // Skips the two digits; the loop's own step then moves past the last of them.
            i += 2;
        }
    return true;
}

// The kit's animator that applies the change at once when not animated.
template <class T, class F> void conditionalAnimator(T& object, bool animated, F change) {
    // `change` gets the object behind the animator here and the object itself otherwise, so one
    // lambda serves both cases. It should set its value and keep no reference.
    if (animated)
        change(*object.animator().operator->());
    else
        change(object);
}

// Hides a bar from assistive technologies or shows it again, view by view: the bar itself is
// marked first, then each view the crawler yields. A collapsed bar would otherwise still offer its
// text and buttons.
void setAccessible(const std::shared_ptr<NSView>& bar, bool accessible) {
    auto mark = [accessible](NSView& view) {
        view.setAccessibilityHidden(!accessible);
        view.setAccessibilityEnabled(accessible);
    };
    mark(*bar);
    QXViewCrawlerGenerator crawler(bar);
    while (auto view = crawler.next())
        mark(*view);
}

// Ties one attribute to a constant, without a second view. Callers that resize the view later keep
// the returned constraint and change its constant.
std::shared_ptr<NSLayoutConstraint> sizeConstraint(const std::shared_ptr<NSView>& view,
                                                   NSLayoutConstraint::Attribute attribute,
                                                   CGFloat constant) {
    return NSLayoutConstraint::constraint(view, attribute, NSLayoutConstraint::Relation::equal, nullptr,
                                          NSLayoutConstraint::Attribute::notAnAttribute, 1, constant);
}

// A row of the user agent menu. The agent is held by reference, so the string must outlive the
// row; the menu item gets a copy of its own.
struct Preset {
    const char* title;
    const std::string& agent;
};

} // namespace

// MARK: - Life cycle

const std::shared_ptr<QXGuidedExtractionWindowController>& QXGuidedExtractionWindowController::shared() {
    // Runs on first use and again after a close, because windowWillClose resets `_shared`. The
    // method returns a reference to that static pointer, which becomes null when the window
    // closes; copy the pointer to keep the controller alive.
    if (!_shared)
        _shared = std::make_shared<QXGuidedExtractionWindowController>();
    return _shared;
}

void QXGuidedExtractionWindowController::show() {
    shared()->showWindow(nullptr);
}

void QXGuidedExtractionWindowController::openURLInUserGuidedExtraction(const URL& url) {
    // Links from outside (other applications, web pages through the URL scheme) may only
    // open pages: a script address would run in whatever site the window shows.
    auto scheme = url.scheme();
    if (scheme != "http" && scheme != "https") {
        NSBeep();
        QXLog("Not opening a link of scheme \"" + scheme + "\" in the User-Guided Extraction.");
        return;
    }
    auto& controller = shared();
    controller->loadURL(url);
    controller->window()->makeKeyAndOrderFront(nullptr);
}

std::shared_ptr<QXGuidedExtractionWindowController> QXGuidedExtractionWindowController::self() {
    return sharedAs<QXGuidedExtractionWindowController>();
}

const std::shared_ptr<WebViewProvider>& QXGuidedExtractionWindowController::_webViewProvider() {
    // Created on first use with the resource processor as its argument. Code that must not create
    // a provider, such as windowWillClose, reads `_provider` directly.
    if (!_provider)
        _provider = std::make_shared<WKWebViewProvider>(_resourceProcessor);
    return _provider;
}

// Makes the views and wires their actions, without filling in settings or connecting the engine;
// that is left to windowDidLoad. Members used by later methods are set here, so those methods need
// a loaded window.
void QXGuidedExtractionWindowController::loadWindow() {
    auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 1100, 700));
    window->setTitle(Localized("User-Guided Extraction"));
    auto content = std::make_shared<NSView>();
    content->setFrame(NSMakeRect(0, 0, 1100, 700));
    window->setContentView(content);
    auto target = self();

    // The address, navigation and user agent views are not added to the content. They wait here
    // until the toolbar asks for them in toolbarItemForItemIdentifier.
    _addressBarView = std::make_shared<NSView>();
    _addressTextField = std::make_shared<NSTextField>();
    _addressTextField->setTarget(target, &QXGuidedExtractionWindowController::go, "go:");
    _addressBarView->addSubview(_addressTextField);

    _navigationView = std::make_shared<NSView>();
    _navigationSegmentedControl = std::make_shared<NSSegmentedControl>();
    _navigationSegmentedControl->setSegmentCount(2);
    // Momentary tracking makes the two segments act as buttons: segment 0 goes back and segment 1
    // forward, and neither stays selected.
    _navigationSegmentedControl->setTrackingMode(NSSegmentedControl::SwitchTracking::momentary);
    _navigationSegmentedControl->setImage(
        NSImage::imageWithSystemSymbolName("chevron.left", Localized("Back")), 0);
    _navigationSegmentedControl->setImage(
        NSImage::imageWithSystemSymbolName("chevron.right", Localized("Forward")), 1);
    _navigationSegmentedControl->setTarget(target, &QXGuidedExtractionWindowController::goBackOrForward,
                                           "goBackOrForward:");
    _navigationView->addSubview(_navigationSegmentedControl);

    _userAgentView = std::make_shared<NSView>();
    _userAgentSegmentedControl = std::make_shared<NSSegmentedControl>();
    _userAgentSegmentedControl->setSegmentCount(3);
    // The segment order matters: windowDidLoad selects 1 for a mobile agent and 2 for a custom
    // one, and leaves 0 for desktop.
    _userAgentSegmentedControl->setLabel(Localized("Desktop"), 0);
    _userAgentSegmentedControl->setLabel(Localized("Mobile"), 1);
    _userAgentSegmentedControl->setLabel(Localized("Custom"), 2);
    _userAgentSegmentedControl->setSelectedSegment(0);
    _userAgentView->addSubview(_userAgentSegmentedControl);

    auto makeBadged = [&](const std::string& title, const std::string& symbol) {
        auto button = std::make_shared<QXBadgedButton>();
        button->setFrame(NSMakeRect(0, 0, 38, 28));
        // The title comes before the symbol name, which uses it as the image description. No
        // interface file is loaded for these buttons, so awakeFromNib is called by hand to set up
        // the badge view, the tracking area and the tint.
        button->setTitle(title);
        button->setSymbolName(symbol);
        button->awakeFromNib();
        content->addSubview(button);
        return button;
    };
    _extractedLinksToolbarButton = makeBadged("Show Extracted Links", "link");
    _extractedImageItemsToolbarButton = makeBadged("Images", "photo");
    _extractedSubtitleItemsToolbarButton = makeBadged("Subtitles", "captions.bubble");
    _muteButton = makeBadged("Mute", "speaker.wave.3");
    // Both constraints are kept as members because _updateExtractedLinksButtonVisibility sets them
    // to 0 and back to 12 and 38 when the sidebar is switched.
    _extractedLinksToolbarButtonRightPaddingConstraint =
        sizeConstraint(_extractedLinksToolbarButton, NSLayoutConstraint::Attribute::trailing, 12);
    _extractedLinksToolbarButtonWidthConstraint =
        sizeConstraint(_extractedLinksToolbarButton, NSLayoutConstraint::Attribute::width, 38);

    auto makeButton = [&](const std::string& title, NSButton::ButtonType type) {
        auto button = std::make_shared<NSButton>(title);
        button->setButtonType(type);
        content->addSubview(button);
        return button;
    };
    _helpButton = makeButton("Help", NSButton::ButtonType::momentaryPushIn);
    _optionsButton = makeButton("Options", NSButton::ButtonType::momentaryPushIn);
    _toggleSidebarButton = makeButton("Toggle Sidebar", NSButton::ButtonType::onOff);

    _supportedSiteWarningView = std::make_shared<QXAutocollapsingView>();
    _supportedSiteWarningView->setFrame(NSMakeRect(0, 640, 1100, 32));
    auto warningBackground = std::make_shared<UGEGradientView>();
    // The background is sized by the four pinning constraints, and constraints made from the
    // autoresizing mask would conflict with them.
    warningBackground->setTranslatesAutoresizingMaskIntoConstraints(false);
    _supportedSiteWarningView->addSubview(warningBackground);
    addConstraintsPinningViewOnAllSides(*_supportedSiteWarningView, warningBackground, 0, 0, 0, 0);
    _supportedSiteWarningView->addSubview(std::make_shared<NSTextField>());
    content->addSubview(_supportedSiteWarningView);

    _progressBar = std::make_shared<NSProgressIndicator>();
    _progressBar->setStyle(NSProgressIndicator::Style::bar);
    _progressBar->setHidden(true);
    content->addSubview(_progressBar);
    _spinningProgressIndicator = std::make_shared<NSProgressIndicator>();
    _spinningProgressIndicator->setStyle(NSProgressIndicator::Style::spinning);
    content->addSubview(_spinningProgressIndicator);

    _webViewEnclosingView = std::make_shared<NSView>();
    _webViewEnclosingView->setFrame(NSMakeRect(0, 0, 780, 640));
    content->addSubview(_webViewEnclosingView);

    // One array controller is bound to both the sidebar table and the popover table, so items,
    // filter and order are the same in each.
    _linksController = std::make_shared<NSArrayController>();
    auto sidebar = std::make_shared<NSView>();
    content->addSubview(sidebar);
    _searchField = std::make_shared<NSSearchField>();
    _searchField->setTarget(target, &QXGuidedExtractionWindowController::search, "search:");
    sidebar->addSubview(_searchField);
    _extractedLinksTableView = std::make_shared<NSTableView>();
    _extractedLinksTableView->setDelegate(target);
    sidebar->addSubview(_extractedLinksTableView);
    _linksController->bind(_extractedLinksTableView);
    _sidebarSeparator = std::make_shared<NSView>();
    content->addSubview(_sidebarSeparator);
    _sidebarContentWidthLayoutConstraint = sizeConstraint(sidebar, NSLayoutConstraint::Attribute::width, 320);
    _sidebarWidthLayoutConstraint = sizeConstraint(sidebar, NSLayoutConstraint::Attribute::width, 320);

    _extractedLinksPopover = std::make_shared<NSPopover>();
    auto popoverContent = std::make_shared<NSViewController>();
    auto popoverView = std::make_shared<NSView>();
    _extractedLinksPopoverSearchField = std::make_shared<NSSearchField>();
    // The same action as the sidebar's field; search tells the two apart by the sender and keeps
    // their texts equal.
    _extractedLinksPopoverSearchField->setTarget(target, &QXGuidedExtractionWindowController::search,
                                                 "search:");
    popoverView->addSubview(_extractedLinksPopoverSearchField);
    _extractedLinksPopoverTableView = std::make_shared<NSTableView>();
    _extractedLinksPopoverTableView->setDelegate(target);
    popoverView->addSubview(_extractedLinksPopoverTableView);
    _linksController->bind(_extractedLinksPopoverTableView);
    popoverContent->setView(popoverView);
    _extractedLinksPopover->setContentViewController(popoverContent);

    _optionsPopover = std::make_shared<NSPopover>();
    auto optionsContent = std::make_shared<NSViewController>();
    auto optionsView = std::make_shared<NSView>();
    _customUserAgentsPopUpButton = std::make_shared<NSPopUpButton>();
    _customUserAgentsPopUpButton->addItem(Localized("Choose a Preset"));
    optionsView->addSubview(_customUserAgentsPopUpButton);
    auto customAgentRow = std::make_shared<NSView>();
    // Hidden until a custom agent is in use. The row has no member of its own; windowDidLoad finds
    // it as the superview of the text field, so the field must stay a direct child of it.
    customAgentRow->setHidden(true);
    _customUserAgentTextField = std::make_shared<NSTextField>();
    customAgentRow->addSubview(_customUserAgentTextField);
    optionsView->addSubview(customAgentRow);
    _includeCompatibilityLayerButton = std::make_shared<NSButton>("Include Compatibility Layer");
    _includeCompatibilityLayerButton->setButtonType(NSButton::ButtonType::switchButton);
    optionsView->addSubview(_includeCompatibilityLayerButton);
    _enablePopupWindowsCheckBox = std::make_shared<NSButton>("Enable Pop-up Windows");
    _enablePopupWindowsCheckBox->setButtonType(NSButton::ButtonType::switchButton);
    optionsView->addSubview(_enablePopupWindowsCheckBox);
    optionsContent->setView(optionsView);
    _optionsPopover->setContentViewController(optionsContent);

    setWindow(window);
    // The toolbar comes last: once it has a delegate and a window it may ask for its items, and
    // the views for them must exist by then.
    auto toolbar = std::make_shared<NSToolbar>("QXGuidedExtractionToolbar");
    toolbar->setDelegate(std::static_pointer_cast<NSToolbarDelegate>(target));
    window->setToolbar(toolbar);
}

void QXGuidedExtractionWindowController::windowDidLoad() {
    NSWindowController::windowDidLoad();
    auto me = self();
    auto& core = *UGECore::shared();

    // Written by every window that loads; a pop-up window type set elsewhere is kept.
    auto providers = core.providers();
    providers.systemNotificationProvider = QXSystemNotificationCenterProvider::shared();
    core.setProviders(std::move(providers));

    // From here on items found by the processor arrive in the resourceProcessor callbacks, which
    // use the views made in loadWindow.
    _resourceProcessor->setDelegate(std::static_pointer_cast<UGEResourceProcessorDelegate>(me));

    auto& window = *this->window();
    window.setDelegate(std::static_pointer_cast<NSWindowDelegate>(me));
    if (auto content = window.contentView())
        localize(*content, *Bundle::main());
    localize(*_addressBarView, *Bundle::main());

    // The bar starts collapsed and out of reach of assistive technologies;
    // setSupportedSiteWarningShown later changes both together.
    _supportedSiteWarningView->collapse(false);
    setAccessible(_supportedSiteWarningView, false);

    for (const auto& popover : {_extractedLinksPopover, _optionsPopover})
        if (auto content = popover->contentViewController(); content && content->view())
            localize(*content->view(), *Bundle::main());

    _extractedLinksToolbarButton->setAccessibilityTitle(Localized("Show Extracted Links"));
    _optionsButton->setAccessibilityTitle(Localized("Options"));
    _toggleSidebarButton->setAccessibilityTitle(Localized("Toggle Sidebar"));
    _muteButton->setAccessibilityTitle(Localized("Toggle Mute"));
    _helpButton->setAccessibilityTitle(Localized("Help"));
    _extractedLinksTableView->setAccessibilityTitle(Localized("Results Table View"));
    _extractedLinksPopoverTableView->setAccessibilityTitle(Localized("Results Table View"));

    auto& provider = _webViewProvider();
    // The delegate is set before the web view enters the window, so the first load is already
    // reported to this controller.
    provider->setDelegate(me);

    auto webView = provider->webView();
    // Needed for the pinning constraints below, which let the page fill the enclosing view as it
    // is resized.
    webView->setTranslatesAutoresizingMaskIntoConstraints(false);
    _webViewEnclosingView->addSubview(webView);
    addConstraintsPinningViewOnAllSides(*_webViewEnclosingView, webView, 0, 0, 0, 0);

    // A copy taken at this point. The branches below compare against it, and a changed copy must
    // be written back with setOptions to take effect.
    auto options = core.options();
    provider->setUserAgent(options.userAgent);

    namespace UA = URLRequestUserAgent;
    const std::array desktop{UA::safari10macOS, UA::safari12macOS, UA::safari14macOS, UA::safari16macOS,
                             UA::safari26macOS};
    const std::array mobile{UA::safari8iOS, UA::safari11iOS, UA::safari14iOS, UA::safari16iOS,
                            UA::safari26iOS};
    auto isOneOf = [&](const auto& list) {
        return std::find(list.begin(), list.end(), options.userAgent) != list.end();
    };
    auto customAgentRow = _customUserAgentTextField->superview();
    // Sorts the stored agent into one of the three segments. A listed desktop Safari agent is
    // replaced in the options by the default agent, and a listed mobile one by the default mobile
    // agent, so that a choice stored as safari12macOS is kept as "Desktop" and not as that one
    // version. Desktop needs no selection, because loadWindow has already chosen segment 0.
    if (options.userAgent == UA::defaultAgent || isOneOf(desktop)) {
        if (options.userAgent != UA::defaultAgent) {
            auto normalised = options;
            normalised.userAgent = UA::defaultAgent;
            core.setOptions(normalised);
        }
    } else if (options.userAgent == UA::defaultMobile || isOneOf(mobile)) {
        if (options.userAgent != UA::defaultMobile) {
            auto normalised = options;
            normalised.userAgent = UA::defaultMobile;
            core.setOptions(normalised);
        }
        _userAgentSegmentedControl->setSelectedSegment(1);
        if (customAgentRow)
            customAgentRow->setHidden(true);
    } else {
        // An agent that is neither a default nor in the two lists is a custom one. The field shows
        // what the provider reports, and its row becomes visible.
        _customUserAgentTextField->setStringValue(provider->userAgent());
        _userAgentSegmentedControl->setSelectedSegment(2);
        if (customAgentRow)
            customAgentRow->setHidden(false);
    }

    auto state = [](bool on) { return on ? NSButton::StateValue::on : NSButton::StateValue::off; };
    _includeCompatibilityLayerButton->setState(state(options.includeCompatibilityLayer));
    _enablePopupWindowsCheckBox->setState(
        state(QXPreferencesTavroCore::arePopupWindowsEnabledInUserGuidedExtraction()));

    // Typing goes to the address field as soon as the window opens.
    window.makeFirstResponder(_addressTextField);

    _muteButton->setSymbolName(core.options().isMuted ? "speaker.slash" : "speaker.wave.3");

    // The button's state decides what the two update methods below do, so it must be set first.
    // Both run without animation, as the window is only being set up.
    _toggleSidebarButton->setState(state(core.options().showsSidebar));
    _updateExtractedLinksButtonVisibility(false);
    _updateSidebarVisibility(false);

    const std::array<Preset, 20> presets{{
        {"Chrome 56", UA::chrome56macOS},         {"Chrome 69", UA::chrome69macOS},
        {"Chrome 79", UA::chrome79macOS},         {"Chrome 89", UA::chrome89macOS},
        {"Chrome 113", UA::chrome113macOS},       {"Chrome 140", UA::chrome140macOS},
        {"Firefox 54", UA::firefox54macOS},       {"Firefox 62", UA::firefox62macOS},
        {"Firefox 109", UA::firefox109macOS},     {"Firefox 143", UA::firefox143macOS},
        {"Safari 10 (macOS)", UA::safari10macOS}, {"Safari 12 (macOS)", UA::safari12macOS},
        {"Safari 14 (macOS)", UA::safari14macOS}, {"Safari 16 (macOS)", UA::safari16macOS},
        {"Safari 26 (macOS)", UA::safari26macOS}, {"Safari 8 (iOS)", UA::safari8iOS},
        {"Safari 11 (iOS)", UA::safari11iOS},     {"Safari 14 (iOS)", UA::safari14iOS},
        {"Safari 16 (iOS)", UA::safari16iOS},     {"Safari 26 (iOS)", UA::safari26iOS},
    }};
    for (const auto& preset : presets) {
        auto item = std::make_shared<NSMenuItem>(preset.title);
        // The visible title is only a label; the agent string travels with the menu item as its
        // represented object.
        item->setRepresentedObject(std::make_shared<std::string>(preset.agent));
        _customUserAgentsPopUpButton->menu()->addItem(item);
    }

    auto defaults = UserDefaults::standard();
    // The flag is stored before the alert is shown, so the alert appears once even if the process
    // ends while it is open.
    if (!defaults->boolForKey(firstRunKey)) {
        defaults->set(PropertyListValue(true), firstRunKey);
        _showQuickHelp();
    }
}

// Asks before results are lost. The count is taken from the arranged objects, the rows that pass
// the current search: 9 rows close at once, 10 bring up the question unless the warning is
// switched off.
bool QXGuidedExtractionWindowController::windowShouldClose(NSWindow&) {
    auto visible = _linksController ? _linksController->arrangedObjects().size() : 0;
    if (visible < 10 || !QXPreferencesTavroCore::warnWhenClosingUGEWithResults())
        return true;
    auto alert = std::make_shared<NSAlert>();
    alert->setMessageText(
        Localized("There are multiple results that you haven't added to the queue yet. Do you "
                  "want to close this window?"));
    alert->setInformativeText(Localized("Closing this window will discard those results."));
    alert->setShowsSuppressionButton(true);
    // Cancel is added first and Close second, so NSAlertSecondButtonReturn below stands for Close.
    // Swapping the two lines would reverse the answer.
    addCancelButton(*alert);
    alert->addButton(Localized("Close"));
    auto response = alert->runModal();
    // The checkbox counts whichever button was pressed, so the warning can be switched off and the
    // window still kept open.
    if (alert->suppressionButton()->state() == NSButton::StateValue::on)
        QXPreferences::shared()->perform(
            [](QXPreferences&) { QXPreferencesTavroCore::setWarnWhenClosingUGEWithResults(false); });
    return response == NSAlertSecondButtonReturn;
}

void QXGuidedExtractionWindowController::windowWillClose(const NSNotification&) {
    // `_shared` may hold the last reference to this controller. Without this local one the reset
    // below could destroy the object while its own method is still running.
    auto keepAlive = self();
    auto& core = *UGECore::shared();
    core.historyController().save();
    _linksController->setContent({});
    // The member is tested instead of calling _webViewProvider(), which would create a provider
    // only to tear it down.
    if (_provider) {
        // The delegate is removed first, so that nothing the teardown sets off calls back into a
        // closing window.
        _provider->setDelegate(nullptr);
        _provider->tearDown();
        if (auto webView = _provider->webView())
            webView->removeFromSuperview();
        _provider->closeAllAuxilliaryWebViewWindows();
    }
    core.setCurrentURL(std::nullopt);
    // Only this controller's own entry is cleared. The next call of shared() then builds a new
    // controller and a new window, and results still queued by addDownloaders are dropped.
    if (_shared == keepAlive)
        _shared.reset();
    // Comes last, since the steps above still work on views of this window.
    setWindow(nullptr);
}

void QXGuidedExtractionWindowController::windowDidBecomeKey(const NSNotification&) {
    // The history may have changed while the window was in the background, so the arrows are
    // brought up to date.
    updateNavigationSegments();
}

NSRect QXGuidedExtractionWindowController::windowWillPositionSheet(NSWindow& window, NSWindow&, NSRect rect) {
    // The sheet is attached 38 points below the top edge of the frame: with a frame height of 700,
    // y becomes 662.
    rect.origin.y = window.frame().height() - 38;
    return rect;
}

// Takes the controller's whole content, so results hidden by a search are removed too. The items
// are collected in a separate list first, because removing them changes the content being walked.
void QXGuidedExtractionWindowController::clear(const std::shared_ptr<void>&) {
    const auto& content = _linksController->content();
    if (content.empty())
        return;
    std::vector<std::shared_ptr<ExtractedItem>> items;
    for (const auto& object : content)
        if (auto item = std::dynamic_pointer_cast<ExtractedItem>(object))
            items.push_back(item);
    _removeLinksFromTableView(items);
}

std::vector<std::shared_ptr<NSTableViewRowAction>>
QXGuidedExtractionWindowController::tableViewRowActionsForRow(NSTableView&, long, NSTableRowActionEdge edge) {
    // Only a swipe from the trailing edge offers an action.
    if (edge != NSTableRowActionEdge::trailing)
        return {};
    // The action is held by the table, so it refers to the controller weakly; a strong reference
    // could keep a closed window's controller alive.
    std::weak_ptr<QXGuidedExtractionWindowController> weak = self();
    return {std::make_shared<NSTableViewRowAction>(
        NSTableViewRowAction::Style::destructive, Localized("Remove"),
        [weak](NSTableViewRowAction&, long row) {
            if (auto me = weak.lock())
                me->_linksController->removeObjectAtArrangedObjectIndex(row);
        })};
}

// Rows cannot be selected; tableViewSelectionDidChange clears a selection that comes about some
// other way.
bool QXGuidedExtractionWindowController::tableViewShouldSelectRow(NSTableView&, long) {
    return false;
}

void QXGuidedExtractionWindowController::tableViewSelectionDidChange(const NSNotification&) {
    // Deselecting changes the selection again and may cause another notification. The test for an
    // empty selection ends that round trip.
    if (!_extractedLinksTableView->selectedRowIndexes().empty())
        _extractedLinksTableView->deselectAll(nullptr);
}

// MARK: - Loading and navigation

void QXGuidedExtractionWindowController::loadURL(const URL& url) {
    // Asking an AppKit window controller for its window loads it when needed. This has to come
    // before the address field is used, because openURLInUserGuidedExtraction can call this method
    // on a controller that has just been created.
    auto& window = this->window();
    const auto& text = url.absoluteString();
    static constexpr std::string_view javascriptPrefix = "javascript:";
    // A script address runs in the page that is already open. Address field, current URL and
    // progress display stay as they are, since no page is loaded.
    if (text.starts_with(javascriptPrefix)) {
        auto script = text.substr(javascriptPrefix.size());
        // The script is decoded below, so a stray percent sign must be caught first:
        // "javascript:a%20b" runs "a b", while a script ending in "5%" does nothing.
        if (!hasValidPercentEncoding(script))
            return;
        _webViewProvider()->evaluateJavaScript(
            URL::percentDecode(script),
            [](std::optional<std::string> result) { QXLog("Evaluated JS with: " + result.value_or("nil")); });
        return;
    }
    _addressTextField->setStringValue(text);
    // Moves the focus from the address field to the page, so that keys go to the page being
    // loaded.
    if (window)
        window->makeFirstResponder(_webViewProvider()->webView());
    // Set before the load starts, so that an extension's results arriving early are already filed
    // under the new page.
    UGECore::shared()->setCurrentURL(url);
    _progressBar->setHidden(false);
    _spinningProgressIndicator->startAnimation(nullptr);
    _webViewProvider()->load(url);
}

void QXGuidedExtractionWindowController::go(const std::shared_ptr<void>&) {
    if (!isWindowLoaded() || !_addressTextField)
        return;
    // Trimmed before the escaping, or blanks at the ends would turn into "%20" and become part of
    // the address.
    auto text = trimmed(_addressTextField->stringValue());
    text = fixedUpURLStringByEscapingNonASCIICharacters(text);
    text = replacingAll(replacingAll(text, " ", "%20"), "|", "%7C");
    if (text.empty())
        return;
    // Everything that does not begin with "http" gets the prefix, so a script typed in the address
    // field becomes an ordinary page address and does not reach the script branch of loadURL.
    if (!text.starts_with("http"))
        text = "http://" + text;
    auto url = URL::fromString(text);
    if (!url) {
        auto alert = std::make_shared<NSAlert>();
        alert->setMessageText(Localized("%@ is not a valid URL address.", text));
        alert->beginSheetModal(window());
        return;
    }
    UGECore::shared()->setCurrentURL(*url);
    // What is still waiting from the former page is dropped before the new page loads, so that old
    // resources are not processed under the new URL.
    _resourceProcessor->clearProcessingQueue();
    loadURL(*url);
}

void QXGuidedExtractionWindowController::reload(const std::shared_ptr<void>& sender) {
    // Loads what stands in the address field at the moment, so an edited address is opened and not
    // the page shown before. The processing queue is cleared as well.
    go(sender);
}

// The control has two segments: 0 is back, and anything else counts as forward.
void QXGuidedExtractionWindowController::goBackOrForward(const std::shared_ptr<void>&) {
    if (_navigationSegmentedControl->selectedSegment() == 0)
        _webViewProvider()->goBack();
    else
        _webViewProvider()->goForward();
}

void QXGuidedExtractionWindowController::selectAddressBar(const std::shared_ptr<void>&) {
    if (auto& window = this->window())
        window->makeFirstResponder(_addressTextField);
}

void QXGuidedExtractionWindowController::performFindPanelAction(const std::shared_ptr<void>& sender) {
    _webViewProvider()->find(sender);
}

void QXGuidedExtractionWindowController::keyDown(const NSEvent& event) {
    // AppKit reports the arrow keys as these private-use characters in an event's characters.
    static const std::string leftArrow = "\uF702";
    static const std::string rightArrow = "\uF703";
    const auto& characters = event.characters();
    // Only the Command combinations handled here are consumed; other keys go on to the base class
    // and along the responder chain.
    if (event.eventModifierFlags().contains(NSEventModifierFlags::command()) && !characters.empty()) {
        if (characters == "[" || characters == leftArrow) {
            _webViewProvider()->goBack();
            return;
        }
        if (characters == "]" || characters == rightArrow) {
            _webViewProvider()->goForward();
            return;
        }
    }
    NSWindowController::keyDown(event);
}

// Called after each commit and finish, when the window becomes key, and when the toolbar fetches
// the navigation item. The control is tested because it exists only after loadWindow.
void QXGuidedExtractionWindowController::updateNavigationSegments() {
    if (!_navigationSegmentedControl)
        return;
    _navigationSegmentedControl->setEnabled(_webViewProvider()->canGoBack(), 0);
    _navigationSegmentedControl->setEnabled(_webViewProvider()->canGoForward(), 1);
}

std::vector<NSToolbarItem::Identifier>
QXGuidedExtractionWindowController::toolbarDefaultItemIdentifiers(NSToolbar&) {
    return {navigation, NSToolbarItem::flexibleSpace, addressBar, NSToolbarItem::flexibleSpace, userAgent};
}

std::vector<NSToolbarItem::Identifier>
QXGuidedExtractionWindowController::toolbarAllowedItemIdentifiers(NSToolbar&) {
    return {navigation, NSToolbarItem::flexibleSpace, addressBar, NSToolbarItem::flexibleSpace, userAgent};
}

// Hands out the views prepared in loadWindow. An identifier without such a view, flexible space
// included, gives null.
std::shared_ptr<NSToolbarItem> QXGuidedExtractionWindowController::toolbarItemForItemIdentifier(
    NSToolbar&, const NSToolbarItem::Identifier& identifier, bool) {
    auto item = std::make_shared<NSToolbarItem>(identifier);
    if (identifier == addressBar) {
        item->setView(_addressBarView);
    } else if (identifier == navigation) {
        item->setView(_navigationView);
        updateNavigationSegments();
    } else if (identifier == userAgent) {
        item->setView(_userAgentView);
    } else {
        return nullptr;
    }
    return item;
}

void QXGuidedExtractionWindowController::webViewDidCommitMainFrameLoad(const std::optional<URL>& url,
                                                                       const std::optional<URL>&) {
    _updateExtractedLinksButtonBadges();
    // A blank page leaves the address field empty instead of showing "about:blank", while the
    // current URL below still receives the address as reported.
    bool blank = !url || url->absoluteString() == "about:blank";
    _addressTextField->setStringValue(blank ? "" : url->absoluteString());
    _progressBar->setHidden(false);
    _spinningProgressIndicator->startAnimation(nullptr);
    UGECore::shared()->setCurrentURL(url);
    updateNavigationSegments();

    // Looks up whether a downloader handles the page without the browser. Without a URL there is
    // no class, so the code after the next test can use `url` without checking it again.
    std::optional<QXDownloaderClass> downloaderClass =
        url ? QXDownloader::downloaderClass(*url) : std::nullopt;
    if (!downloaderClass || downloaderClass->isExemptFromSupportedSiteWarning) {
        setSupportedSiteWarningShown(false);
        return;
    }
    // The user's preference is read at each commit, so a change applies from the next page on.
    if (QXPreferences::shared()->boolean("ZRDontShowUGEWarning", false)) {
        QXLog("Will not be showing a warning as it's suppressed by the user.");
        setSupportedSiteWarningShown(false);
        return;
    }
    QXLog("URL " + url->absoluteString() + " is supported by " + downloaderClass->name +
          ", will be showing a warning.");
    setSupportedSiteWarningShown(true);
}

// Collapsing and the accessibility marks belong together: if only one changed, assistive
// technologies would read a bar that is not visible or miss one that is.
void QXGuidedExtractionWindowController::setSupportedSiteWarningShown(bool shown) {
    if (shown)
        _supportedSiteWarningView->expand(false);
    else
        _supportedSiteWarningView->collapse(false);
    setAccessible(_supportedSiteWarningView, shown);
}

// Undoes the progress display that loadURL and the commit callback turned on. The arrows are
// refreshed here too, since the history can grow by the end of a load.
void QXGuidedExtractionWindowController::webViewDidFinishMainFrameLoad() {
    _progressBar->setHidden(true);
    _spinningProgressIndicator->stopAnimation(nullptr);
    updateNavigationSegments();
}

void QXGuidedExtractionWindowController::updateLoadProgress(double progress) {
    _progressBar->setDoubleValue(progress);
}

// MARK: - Engine callbacks

void QXGuidedExtractionWindowController::resourceProcessorDidAddItem(
    UGEResourceProcessor&, const std::shared_ptr<ExtractedItem>& item) {
    // Only downloader items go into the list. Others, such as images and subtitles, are counted in
    // the badges.
    if (std::dynamic_pointer_cast<DownloaderItem>(item)) {
        if (_linksController) {
            _linksController->addObject(item);
            // Passing the sidebar's field applies the current search text again with the new item
            // in the list. Both fields hold the same text, so either would do.
            if (_searchField)
                search(_searchField);
        }
    }
    _updateExtractedLinksButtonBadges();
}

void QXGuidedExtractionWindowController::resourceProcessorDidCollapseItem(
    UGEResourceProcessor&, const std::shared_ptr<DownloaderItem>& item) {
    if (_linksController)
        _linksController->removeObject(item);
}

void QXGuidedExtractionWindowController::resourceProcessorDidRemoveItems(
    UGEResourceProcessor&, const std::vector<std::shared_ptr<ExtractedItem>>& items) {
    // Images and subtitles were not added to the list by resourceProcessorDidAddItem, so they are
    // passed over here as well.
    for (const auto& item : items)
        if (std::dynamic_pointer_cast<DownloaderItem>(item) && _linksController)
            _linksController->removeObject(item);
}

void QXGuidedExtractionWindowController::resourceProcessorWillBeProcessing(UGEResourceProcessor&,
                                                                           const URLRequest& request,
                                                                           const HTTPURLResponse& response) {
    // Each response the processor is about to handle is first offered to the extensions, which can
    // return results through addDownloaders.
    runExtensions(request, response);
}

void QXGuidedExtractionWindowController::runExtensions(const URLRequest& request,
                                                       const HTTPURLResponse& response) {
    // The extension list is gathered once per process, safely from any thread.
    QXUGEExtension::runAll(std::static_pointer_cast<QXUserGuidedExtractionInterface>(self()), request,
                           response);
}

void QXGuidedExtractionWindowController::addDownloaders(
    const std::vector<std::shared_ptr<QXDownloader>>& downloaders) {
    // The list and its tables belong to the main thread, so a call from elsewhere is repeated
    // there with its own copy of the downloaders. The weak reference lets the window close while
    // the call is waiting.
    if (!platform::isMainThread()) {
        std::weak_ptr<QXGuidedExtractionWindowController> weak = self();
        DispatchQueue::main().async([weak, downloaders] {
            // A window closed in the meantime takes no more results.
            auto me = weak.lock();
            if (me && _shared == me)
                me->addDownloaders(downloaders);
        });
        return;
    }
    // Read once, so all items of this call get the same page. Without a current page each item is
    // filed under its downloader's own URL.
    auto pageURL = UGECore::shared()->currentURL();
    std::vector<NSArrayController::Object> items;
    for (const auto& downloader : downloaders)
        items.push_back(std::make_shared<DownloaderItem>(
            downloader,
            UGEResourceProcessor::BrowserContext{pageURL ? pageURL : std::optional<URL>(downloader->url()),
                                                 downloader->metadata().title},
            std::nullopt));
    _linksController->addObjects(items);
}

void QXGuidedExtractionWindowController::evaluateJavaScript(
    const std::string& script, std::function<void(std::optional<std::string>)> completion) {
    _webViewProvider()->evaluateJavaScript(script, std::move(completion));
}

// MARK: - Results list

void QXGuidedExtractionWindowController::search(const std::shared_ptr<void>& sender) {
    // The sender decides which field is the source. Any other sender, null included, changes
    // nothing.
    bool fromSidebar = sender && sender == std::static_pointer_cast<void>(_searchField);
    bool fromPopover = sender && sender == std::static_pointer_cast<void>(_extractedLinksPopoverSearchField);
    if (!fromSidebar && !fromPopover)
        return;
    // The text is copied to the other field, so that sidebar and popover show the same query for
    // the list they share.
    const auto& field = fromSidebar ? _searchField : _extractedLinksPopoverSearchField;
    auto text = field->stringValue();
    (fromSidebar ? _extractedLinksPopoverSearchField : _searchField)->setStringValue(text);
    auto searchText = trimmed(text);
    // Blanks alone count as no query and remove the filter.
    if (searchText.empty()) {
        _linksController->setFilterPredicate(nullptr);
        return;
    }
    // The query is captured by value because the controller keeps the predicate after this method
    // has returned. A row passes if one of four texts contains the query: the item's name, the
    // downloader's title, the downloader's name or the address. A missing downloader leaves the
    // first and the last.
    _linksController->setFilterPredicate([searchText](const NSArrayController::Object& object) {
        auto item = std::dynamic_pointer_cast<DownloaderItem>(object);
        if (!item)
            return false;
        const auto& downloader = item->downloader();
        return containsIgnoringCase(item->displayName(), searchText) ||
               containsIgnoringCase(downloader ? downloader->metadata().title.value_or("") : "",
                                    searchText) ||
               (downloader && containsIgnoringCase(downloader->displayName(), searchText)) ||
               containsIgnoringCase(item->url().absoluteString(), searchText);
    });
}

void QXGuidedExtractionWindowController::_removeLinksFromTableView(
    const std::vector<std::shared_ptr<ExtractedItem>>& items) {
    // Rows are counted in the arranged list, the order the tables show, and not in the full
    // content. An item hidden by the search has no row and goes only into `removed`.
    IndexSet rows;
    const auto& arranged = _linksController->arrangedObjects();
    std::vector<NSArrayController::Object> removed;
    for (const auto& item : items) {
        NSArrayController::Object object = item;
        removed.push_back(object);
        auto at = std::find(arranged.begin(), arranged.end(), object);
        if (at != arranged.end())
            rows.insert(static_cast<long>(at - arranged.begin()));
    }
    // Hidden items have nothing to animate and leave the controller at once. Visible ones stay for
    // now, which keeps the row numbers collected above valid for the tables.
    for (const auto& object : removed)
        if (std::find(arranged.begin(), arranged.end(), object) == arranged.end())
            _linksController->removeObject(object);

    std::weak_ptr<QXGuidedExtractionWindowController> weak = self();
    if (!rows.empty())
        NSAnimationContext::runAnimationGroup(
            [&](NSAnimationContext&) {
                // Both tables show the same list, so the same rows slide out of each.
                _extractedLinksTableView->removeRows(rows, {NSTableViewAnimationOptions::slideUp});
                _extractedLinksPopoverTableView->removeRows(rows, {NSTableViewAnimationOptions::slideUp});
            },
            [weak, removed] {
                // The window may have closed during the animation; the controller is then gone or
                // no longer needs the update.
                auto me = weak.lock();
                if (!me || !me->_linksController)
                    return;
                // The visible items leave the controller only now. Removing them earlier would
                // make the tables drop the rows before the animation could show it.
                me->_linksController->removeObjects(removed);
                me->_updateExtractedLinksButtonBadges();
            });

    std::vector<std::shared_ptr<DownloaderItem>> downloaderItems;
    for (const auto& item : items)
        if (auto downloaderItem = std::dynamic_pointer_cast<DownloaderItem>(item))
            downloaderItems.push_back(downloaderItem);
    // The engine forgets the items as well; otherwise they would stay in its count, from which the
    // badge is taken.
    _resourceProcessor->removeFileItems(downloaderItems);
    // Without rows there was no animation and so no completion to refresh the badges.
    if (rows.empty())
        _updateExtractedLinksButtonBadges();
}

// The numbers come from the resource processor and not from the list, so a search does not change
// them. The buttons are tested because the processor's callbacks also end up here.
void QXGuidedExtractionWindowController::_updateExtractedLinksButtonBadges() {
    if (_extractedImageItemsToolbarButton)
        _extractedImageItemsToolbarButton->setBadge(
            static_cast<long>(_resourceProcessor->imageItems().size()));
    if (_extractedSubtitleItemsToolbarButton)
        _extractedSubtitleItemsToolbarButton->setBadge(
            static_cast<long>(_resourceProcessor->subtitleItems().size()));
    if (_extractedLinksToolbarButton)
        _extractedLinksToolbarButton->setBadge(
            static_cast<long>(_resourceProcessor->downloaderItems().size()));
}

// The toolbar button is needed only while the sidebar is hidden. With the sidebar open, padding,
// width and opacity all go to 0, and an opacity of 0 also silences the button's tooltip.
void QXGuidedExtractionWindowController::_updateExtractedLinksButtonVisibility(bool animated) {
    bool sidebarShown = _toggleSidebarButton->state() == NSButton::StateValue::on;
    conditionalAnimator(*_extractedLinksToolbarButtonRightPaddingConstraint, animated,
                        [&](NSLayoutConstraint& c) { c.setConstant(sidebarShown ? 0 : 12); });
    conditionalAnimator(*_extractedLinksToolbarButtonWidthConstraint, animated,
                        [&](NSLayoutConstraint& c) { c.setConstant(sidebarShown ? 0 : 38); });
    // The cast makes the template work with NSView, the type the lambda expects; the button's own
    // type would not fit what the lambda takes from the animator.
    conditionalAnimator(static_cast<NSView&>(*_extractedLinksToolbarButton), animated,
                        [&](NSView& v) { v.setAlphaValue(sidebarShown ? 0 : 1); });
}

void QXGuidedExtractionWindowController::_updateSidebarVisibility(bool animated) {
    bool sidebarShown = _toggleSidebarButton->state() == NSButton::StateValue::on;
    // The content keeps its 320 points in both states; only the other width constraint changes
    // between 320 and 0, so the rows need not be laid out for a narrower list.
    _sidebarContentWidthLayoutConstraint->setConstant(320);
    conditionalAnimator(*_sidebarWidthLayoutConstraint, animated,
                        [&](NSLayoutConstraint& c) { c.setConstant(sidebarShown ? 320 : 0); });
    // Made visible before its opacity rises, since a hidden view would not show the fade.
    if (sidebarShown)
        _sidebarSeparator->setHidden(false);
    conditionalAnimator(*_sidebarSeparator, animated,
                        [&](NSView& v) { v.setAlphaValue(sidebarShown ? 1 : 0); });
    if (!sidebarShown)
        _sidebarSeparator->setHidden(true);
}

void QXGuidedExtractionWindowController::_showQuickHelp() {
    auto alert = std::make_shared<NSAlert>();
    alert->setMessageText(Localized(
        "Welcome to the User-Guided Extraction! The User-Guided Extraction is a powerful feature that "
        "can extract videos that Tavro is unable to extract on its own."));
    alert->setInformativeText(Localized("Please see the help for description of all features of the "
                                        "User-Guided Extraction and for tips on how to use it."));
    // OK is the first button and Show Help the second, which is why the handler below compares
    // with NSAlertSecondButtonReturn. Any other answer just closes the sheet.
    addOKButton(*alert);
    alert->addButton(Localized("Show Help"));
    alert->beginSheetModal(window(), [](NSModalResponse response) {
        if (response == NSAlertSecondButtonReturn)
            HelpBookManager::shared()->openPage("uge", "html");
    });
}
