/*
 * Shows the integrations' log feed in a console window. show() brings an open console forward or
 * builds a window, its toolbar and a new console; loading the console's view installs a handler on
 * the shared feed, and from then on each message goes through that handler to append(). The
 * handler holds its console weakly and carries its serial, by which the destructor later
 * recognises its own handler. show() and append() must run on the main thread.
 */
#include "ui/preferences/custom_integrations/QXCustomIntegrationsConsoleViewController.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSNib.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSTextView.h>
#include <AppKit/NSWindow.h>
#include <AppKit/NSWindowController.h>
#include <Foundation/DispatchQueue.h>
#include <Foundation/MainThread.h>
#include <Foundation/ProcessInfo.h>
#include <QXCore/QXLocalizationCenter.h>
#include <TavroCore/CustomIntegrationRegistry.h>

#include <fmt/format.h>

#include <atomic>

using Console = QXCustomIntegrationsConsoleViewController;

namespace {

// Serials count from 1, so a handler left at its default serial of 0 matches no console.
std::atomic<std::uint64_t> nextSerial{1};

// The console's interface file: a scrollable text view that the person cannot edit.
const bool interfaceRegistered = [] {
    // Runs during static initialisation, so the builder is in place before a console asks for the
    // interface by name.
    NSNib::registerBuilder(
        "QXCustomIntegrationsConsoleViewController",
        [](const std::shared_ptr<NSObject>& owner) -> std::vector<std::shared_ptr<NSObject>> {
            auto scrollView = NSTextView::scrollableTextView();
            scrollView->setFrameSize({480, 300});
            auto textView = std::dynamic_pointer_cast<NSTextView>(scrollView->documentView());
            textView->setEditable(false);
            // With an owner of another class the views are still built, but nothing is connected
            // to them.
            if (auto console = std::dynamic_pointer_cast<Console>(owner)) {
                console->setView(scrollView);
                // The console holds the text view weakly; the scroll view, which is the console's
                // view, keeps it alive.
                console->textView = textView;
            }
            return {scrollView};
        });
    return true;
}();

// The window of the console that show() made, kept when it closes.
std::shared_ptr<NSWindowController>& keptWindowController() {
    // Allocated once and never freed, so no window is torn down while statics are destroyed at
    // exit.
    static auto* kept = new std::shared_ptr<NSWindowController>;
    return *kept;
}

} // namespace

// The console's message handler, known by the serial of its console.
struct Console::LogHandler {
    std::weak_ptr<Console> console;
    std::uint64_t serial = 0;

    // The lock keeps the console alive while it appends; a message that arrives after the console
    // has gone is dropped.
    void operator()(const std::string& message) const {
        if (auto strong = console.lock())
            strong->append(message);
    }
};

Console::QXCustomIntegrationsConsoleViewController()
    : NSViewController("QXCustomIntegrationsConsoleViewController"), _initialDate(Date::now()),
      _serial(nextSerial++) {
    (void)interfaceRegistered;
}

// The last reference may go on a thread other than the main one, so the feed is touched only from
// the main queue. The block captures the serial by value because the console no longer exists when
// it runs.
Console::~QXCustomIntegrationsConsoleViewController() {
    // Only this console's handler goes: a console opened meanwhile keeps listening.
    DispatchQueue::main().async([serial = _serial] {
        const auto& feed = CustomIntegration::Log::shared();
        // target() gives null when the feed has no handler or one of another type, and then the
        // feed is left as it is.
        const auto* handler = feed->logHandler().target<LogHandler>();
        if (handler && handler->serial == serial)
            feed->setLogHandler({});
    });
}

void Console::viewDidLoad() {
    NSViewController::viewDidLoad();
    // Takes the place of an earlier console's handler. The weak reference keeps the feed from
    // holding the console alive.
    CustomIntegration::Log::shared()->setLogHandler(LogHandler{weakAs<Console>(), _serial});
    if (auto text = textView.lock())
        if (auto menlo = NSFont::fontWithName("Menlo", 11))
            text->setFont(*menlo);
}

void Console::append(const std::string& message) {
    platform::assertMainThread();
    // Counted from the creation of the console, not from its first message: a message 7.5 seconds
    // later starts with "7.50 - ".
    double elapsed = Date::now().timeIntervalSince(_initialDate);
    // Formatted without the locale: a decimal point whatever the person's region.
    auto line = fmt::format("{:03.2f} - ", elapsed) + message + "\n";
    if (auto text = textView.lock())
        text->setString(text->string() + line);
}

void Console::_clear() {
    if (auto text = textView.lock())
        text->setString("");
}

void Console::show() {
    platform::assertMainThread();
    // Looks for a console by the type of a window's content controller, so a second one is not
    // made while the first is listed.
    for (const auto& window : NSApp()->windows())
        if (std::dynamic_pointer_cast<Console>(window->contentViewController())) {
            window->makeKeyAndOrderFront();
            return;
        }
    auto console = std::make_shared<Console>();
    auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 480, 300),
                                             NSWindowStyleMaskTitled | NSWindowStyleMaskClosable |
                                                 NSWindowStyleMaskMiniaturizable | NSWindowStyleMaskResizable,
                                             NSBackingStoreType::buffered, false);
    window->setContentViewController(console);
    auto windowController = std::make_shared<NSWindowController>();
    windowController->setWindow(window);
    window->setIdentifier(identifier);
    window->setFrameAutosaveName(identifier);
    window->setTitle(Localized("Console"));

    auto toolbar = std::make_shared<NSToolbar>(identifier);
    toolbar->setAllowsUserCustomization(false);
    toolbar->setDisplayMode(NSToolbar::DisplayMode::iconOnly);
    // The setting exists only from macOS 15 on.
    if (ProcessInfo::processInfo()->isOperatingSystemAtLeast({15, 0, 0}))
        toolbar->setAllowsDisplayModeCustomization(false);
    // The delegate is set before the window takes the toolbar, because the toolbar asks it for its
    // items.
    toolbar->setDelegate(console);
    window->setToolbar(toolbar);

    // Without this reference the window controller would go at the end of the function; storing it
    // also releases the one kept before.
    keptWindowController() = windowController;
    windowController->showWindow();
}

std::vector<NSToolbarItem::Identifier> Console::toolbarDefaultItemIdentifiers(NSToolbar&) {
    return {NSToolbarItem::flexibleSpace, deleteButton};
}

std::vector<NSToolbarItem::Identifier> Console::toolbarAllowedItemIdentifiers(NSToolbar&) {
    return {NSToolbarItem::flexibleSpace, deleteButton};
}

std::shared_ptr<NSToolbarItem>
Console::toolbarItemForItemIdentifier(NSToolbar&, const NSToolbarItem::Identifier& identifier, bool) {
    // The flexible space is a standard item that the toolbar makes itself, so only the Clear
    // button is built here.
    if (identifier != deleteButton)
        return nullptr;
    auto item = std::make_shared<NSToolbarItem>(identifier);
    item->setLabel(Localized("Clear"));
    auto button = std::make_shared<NSButton>();
    button->setImage(NSImage::imageWithSystemSymbolName("trash", Localized("Clear")));
    item->setView(button);
    item->setTarget(sharedAs<Console>());
    item->setAction(Selector("_clear", &Console::_clear));
    return item;
}
