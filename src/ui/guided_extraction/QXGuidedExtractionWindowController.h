/*
 * Declares the controller that ties a browser window's toolbar, results list and popovers to a web
 * view and a resource processor. Page events arrive through the web-view delegate methods and
 * found items through the resource processor's, while the extraction interface lets engine
 * extensions add downloaders and run scripts in the page. The resource processor exists from
 * construction; the web view provider is made on demand. One instance is shared through _shared,
 * and _isAddingLinksToQueue carries the state of unfinished hand-overs across calls.
 */
#pragma once

#include "ui/guided_extraction/QXBadgedButton.h"

#include <AppKit/NSArrayController.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSLayoutConstraint.h>
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSPopover.h>
#include <AppKit/NSProgressIndicator.h>
#include <AppKit/NSSearchField.h>
#include <AppKit/NSSegmentedControl.h>
#include <AppKit/NSTableView.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSToolbar.h>
#include <AppKit/NSWindow.h>
#include <AppKit/NSWindowController.h>
#include <Foundation/URL.h>
#include <QXCoreUI/QXAutocollapsingView.h>
#include <TavroCore/QXUserGuidedExtractionInterface.h>
#include <TavroCore/UGEResourceProcessor.h>
#include <TavroCore/UGEResourceProcessorDelegate.h>
#include <TavroCore/WebViewProvider.h>
#include <TavroCore/WebViewProviderDelegate.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The one User-Guided Extraction window: the in-app browser that lists what a page loads.
class QXGuidedExtractionWindowController : public NSWindowController,
                                           public NSWindowDelegate,
                                           public NSToolbarDelegate,
                                           public NSTableViewDelegate,
                                           public WebViewProviderDelegate,
                                           public UGEResourceProcessorDelegate,
                                           public QXUserGuidedExtractionInterface {
public:
    // The hand-overs of results to the queue that have not completed; reads true while
    // any runs, so that overlapping hand-overs keep a quit waiting until the last one ends.
    class HandOverCount {
    public:
        // Being explicit, the conversion works in an if or with !, but the object cannot slip into
        // arithmetic as a number. After two begin() calls and one end() the count is 1 and this
        // still reads true.
        explicit operator bool() const { return _count > 0; }
        int count() const { return _count; }
        // Needs one matching end() on every way a hand-over can finish, failure included; a missed
        // one leaves the count above zero for as long as the controller lives.
        void begin() { ++_count; }
        // A surplus end() stops at zero. Without the test the count would drop to -1, and the next
        // begin() would bring it to 0, so a running hand-over would read as none.
        void end() {
            if (_count > 0)
                --_count;
        }

    private:
        int _count = 0;
    };

    // AppKit tells toolbar items apart by these strings, so they must stay distinct from one
    // another. The toolbar delegate methods below use the same type.
    static inline const NSToolbarItem::Identifier navigation{"QXNavigationToolbarItemIdentifier"};
    static inline const NSToolbarItem::Identifier addressBar{"QXAddressBarToolbarItemIdentifier"};
    static inline const NSToolbarItem::Identifier userAgent{"QXUserAgentToolbarItemIdentifier"};

    // The one controller while its window is open; emptied when the window closes. Never
    // destroyed, so that a window still open at exit outlives the engine's statics.
    static inline std::shared_ptr<QXGuidedExtractionWindowController>& _shared =
        *new std::shared_ptr<QXGuidedExtractionWindowController>();

    // Named like a flag but it is a counter: true or false cannot be assigned to it, so a
    // hand-over is marked with begin() and end().
    HandOverCount _isAddingLinksToQueue;
    // The control, view and constraint pointers from here to _webViewEnclosingView start out null,
    // because constructing the controller gives them no value. Code that can run before they are
    // assigned has to test them.
    std::shared_ptr<NSView> _addressBarView;
    std::shared_ptr<NSTextField> _addressTextField;
    std::shared_ptr<NSTextField> _customUserAgentTextField;
    std::shared_ptr<NSPopUpButton> _customUserAgentsPopUpButton;
    std::shared_ptr<NSButton> _enablePopupWindowsCheckBox;
    std::shared_ptr<NSPopover> _extractedLinksPopover;
    std::shared_ptr<NSSearchField> _extractedLinksPopoverSearchField;
    std::shared_ptr<NSTableView> _extractedLinksPopoverTableView;
    std::shared_ptr<QXBadgedButton> _extractedImageItemsToolbarButton;
    std::shared_ptr<QXBadgedButton> _extractedSubtitleItemsToolbarButton;
    std::shared_ptr<QXBadgedButton> _extractedLinksToolbarButton;
    std::shared_ptr<NSLayoutConstraint> _extractedLinksToolbarButtonRightPaddingConstraint;
    std::shared_ptr<NSLayoutConstraint> _extractedLinksToolbarButtonWidthConstraint;
    std::shared_ptr<NSTableView> _extractedLinksTableView;
    std::shared_ptr<NSButton> _helpButton;
    std::shared_ptr<NSArrayController> _linksController;
    std::shared_ptr<NSSegmentedControl> _navigationSegmentedControl;
    std::shared_ptr<NSView> _navigationView;
    std::shared_ptr<QXBadgedButton> _muteButton;
    std::shared_ptr<NSButton> _optionsButton;
    std::shared_ptr<NSPopover> _optionsPopover;
    std::shared_ptr<QXAutocollapsingView> _supportedSiteWarningView;
    std::shared_ptr<NSProgressIndicator> _progressBar;
    std::shared_ptr<NSSearchField> _searchField;
    std::shared_ptr<NSView> _sidebarSeparator;
    std::shared_ptr<NSLayoutConstraint> _sidebarContentWidthLayoutConstraint;
    std::shared_ptr<NSLayoutConstraint> _sidebarWidthLayoutConstraint;
    std::shared_ptr<NSProgressIndicator> _spinningProgressIndicator;
    std::shared_ptr<NSButton> _includeCompatibilityLayerButton;
    std::shared_ptr<NSButton> _toggleSidebarButton;
    std::shared_ptr<NSView> _userAgentView;
    std::shared_ptr<NSSegmentedControl> _userAgentSegmentedControl;
    std::shared_ptr<NSView> _webViewEnclosingView;
    // This popover and the next exist as soon as the controller does, unlike
    // _extractedLinksPopover and _optionsPopover, which start out null.
    std::shared_ptr<NSPopover> _bookmarksPopover = std::make_shared<NSPopover>();
    std::shared_ptr<NSPopover> _imagesPopover = std::make_shared<NSPopover>();
    // Made together with the controller, so it is there before any window or web view. Its
    // constructor is given no reference to the controller, so the delegate link has to be made
    // separately.
    std::shared_ptr<UGEResourceProcessor> _resourceProcessor = std::make_shared<UGEResourceProcessor>();

    // Creates the controller when there is none; its window is not loaded by this.
    static const std::shared_ptr<QXGuidedExtractionWindowController>& shared();
    static void show();
    // Loads an http or https page in the window and brings it to the front; any other
    // address beeps and opens nothing.
    static void openURLInUserGuidedExtraction(const URL& url);

    // The engine's web view, built on first use.
    const std::shared_ptr<WebViewProvider>& _webViewProvider();

    void loadURL(const URL& url);
    // The sender gives these commands the target-action form, and its null default lets code call
    // them without a control. An implementation that looks at the sender must therefore cope with
    // null.
    void go(const std::shared_ptr<void>& sender = nullptr);
    void reload(const std::shared_ptr<void>& sender = nullptr);
    // One action serves both directions and takes no direction argument, so the direction has to
    // come from the sender or from the state of the navigation control.
    void goBackOrForward(const std::shared_ptr<void>& sender = nullptr);
    void selectAddressBar(const std::shared_ptr<void>& sender = nullptr);
    void performFindPanelAction(const std::shared_ptr<void>& sender);
    void keyDown(const NSEvent& event) override;
    void updateNavigationSegments();
    void clear(const std::shared_ptr<void>& sender = nullptr);

    // Results list.
    void search(const std::shared_ptr<void>& sender);
    // Takes the same vector type that resourceProcessorDidRemoveItems() receives, so a batch can
    // be passed on without conversion.
    void
    _removeLinksFromTableView(const std::vector<std::shared_ptr<UGEResourceProcessor::ExtractedItem>>& items);
    void _updateExtractedLinksButtonBadges();
    void _updateExtractedLinksButtonVisibility(bool animated);
    void _updateSidebarVisibility(bool animated);
    void _showQuickHelp();

    // Window delegate.
    bool windowShouldClose(NSWindow& window) override;
    // In AppKit, calling close() on a window skips windowShouldClose() but still sends this
    // notice, so clean-up that must happen on every close belongs here.
    void windowWillClose(const NSNotification& notification) override;
    void windowDidBecomeKey(const NSNotification& notification) override;
    NSRect windowWillPositionSheet(NSWindow& window, NSWindow& sheet, NSRect rect) override;

    // Toolbar delegate.
    std::vector<NSToolbarItem::Identifier> toolbarDefaultItemIdentifiers(NSToolbar& toolbar) override;
    // An identifier returned as a default has to appear in this list too, or AppKit has no leave
    // to place the item.
    std::vector<NSToolbarItem::Identifier> toolbarAllowedItemIdentifiers(NSToolbar& toolbar) override;
    std::shared_ptr<NSToolbarItem> toolbarItemForItemIdentifier(NSToolbar& toolbar,
                                                                const NSToolbarItem::Identifier& identifier,
                                                                bool willBeInsertedIntoToolbar) override;

    // Table delegate.
    bool tableViewShouldSelectRow(NSTableView& tableView, long row) override;
    // The controller holds two table views, one in the window and one in a popover. Where both
    // report here, the notification's object tells which selection changed.
    void tableViewSelectionDidChange(const NSNotification& notification) override;
    std::vector<std::shared_ptr<NSTableViewRowAction>>
    tableViewRowActionsForRow(NSTableView& tableView, long row, NSTableRowActionEdge edge) override;

    // Web-view provider delegate.
    void webViewDidCommitMainFrameLoad(const std::optional<URL>& url,
                                       const std::optional<URL>& previousURL) override;
    // Carries no URL, unlike the commit callback, so anything about the page that is needed at
    // this point has to be kept from there.
    void webViewDidFinishMainFrameLoad() override;
    void updateLoadProgress(double progress) override;

    // Resource processor delegate.
    void
    resourceProcessorDidAddItem(UGEResourceProcessor& processor,
                                const std::shared_ptr<UGEResourceProcessor::ExtractedItem>& item) override;
    void resourceProcessorDidCollapseItem(
        UGEResourceProcessor& processor,
        const std::shared_ptr<UGEResourceProcessor::DownloaderItem>& item) override;
    void resourceProcessorDidRemoveItems(
        UGEResourceProcessor& processor,
        const std::vector<std::shared_ptr<UGEResourceProcessor::ExtractedItem>>& items) override;
    // Receives the same pair that runExtensions() takes. Both are borrowed references, so work
    // that outlasts the call needs its own copies.
    void resourceProcessorWillBeProcessing(UGEResourceProcessor& processor, const URLRequest& request,
                                           const HTTPURLResponse& response) override;

    // What the engine's extensions get of the window.
    void runExtensions(const URLRequest& request, const HTTPURLResponse& response);
    // The vector is borrowed for the length of the call; a hand-over that completes later must
    // copy the pointers to keep the downloaders alive.
    void addDownloaders(const std::vector<std::shared_ptr<QXDownloader>>& downloaders) override;
    // The completion is taken by value, so it can be stored until the script has ended. Its
    // optional keeps "no string" apart from an empty string.
    void evaluateJavaScript(const std::string& script,
                            std::function<void(std::optional<std::string>)> completion) override;

protected:
    // In AppKit the first request for the window runs this and then windowDidLoad(), so the latter
    // can count on what was built here.
    void loadWindow() override;
    void windowDidLoad() override;

private:
    // Returns an owning pointer: whoever holds it keeps the controller alive even if _shared is
    // emptied in the meantime.
    std::shared_ptr<QXGuidedExtractionWindowController> self();
    void setSupportedSiteWarningShown(bool shown);

    // Null until _webViewProvider() first builds it. Going through that accessor builds the
    // provider, while testing this member tells whether there is one without creating it.
    std::shared_ptr<WebViewProvider> _provider;
};
