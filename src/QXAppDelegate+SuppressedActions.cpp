// The "While Away" panel: what automated mode left unasked, to act on or to clear.
#include "QXAppDelegate.h"

#include "ui/guided_extraction/QXGuidedExtractionWindowController.h"

#include <AppKit/NSPanel.h>
#include <AppKit/NSScreen.h>
#include <Foundation/DispatchQueue.h>
#include <Foundation/MainThread.h>
#include <Foundation/ProcessInfo.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCoreUI/NSGeometry+QXCoreUI.h>
#include <SwiftUI/SwiftUI.h>
#include <TavroCore/QXDownloader.h>
#include <TavroCore/QXDownloadsController.h>
#include <TavroCore/QXLoginHelper.h>
#include <TavroCore/SuppressedActionsLogManager.h>

#include <algorithm>

namespace {

using namespace SwiftUI;
using ActionType = SuppressedAction::ActionType;

// Turns the logged type into the bold first line of a row. The switch has no default branch, so a
// new ActionType needs its own case here, in symbolOf and in perform; until then its title and
// symbol would be empty strings.
std::string titleOf(ActionType type) {
    switch (type) {
    case ActionType::duplicateDownloadPrompt:
        return Localized("Duplicate download prompt");
    case ActionType::loginPrompt:
        return Localized("Login prompt ignored");
    case ActionType::unsupportedLink:
        return Localized("Unsupported link ignored");
    }
    return {};
}

// These are system symbol names, not texts for the user, so they are not localized. row passes
// them to Image::systemName for the button that carries out the action.
std::string symbolOf(ActionType type) {
    switch (type) {
    case ActionType::duplicateDownloadPrompt:
        return "link";
    case ActionType::loginPrompt:
        return "key";
    case ActionType::unsupportedLink:
        return "network";
    }
    return {};
}

// Does what the question would have led to. The entry stays in the log.
void perform(const SuppressedAction& action) {
    const auto& link = action.link;
    switch (action.type) {
    case ActionType::duplicateDownloadPrompt:
        // The downloader class is looked up again when the button is pressed. If none is found for
        // the link, the button does nothing.
        if (auto downloaderClass = QXDownloader::downloaderClass(link))
            QXDownloadsController::shared()->addDownloaders(
                {downloaderClass->make(link, QXDownloadQualities::empty())});
        break;
    case ActionType::loginPrompt:
        // The prompt waits for the person; the main thread must not.
        DispatchQueue::global().async([link] {
            QXLoginHelper(link, link, QXLoginHelper::Configuration::defaultConfiguration()).runModal(true);
        });
        break;
    case ActionType::unsupportedLink:
        QXGuidedExtractionWindowController::openURLInUserGuidedExtraction(link);
        break;
    }
}

// The log with what can be done about each entry.
class SuppressedActionsView final : public View {
public:
    explicit SuppressedActionsView(std::shared_ptr<SuppressedActionsLogManager> manager)
        : manager(std::move(manager)) {}

    // Observing the log lets SwiftUI evaluate body again when the log announces a change, so
    // removed and cleared entries disappear without any refresh call here.
    ObservedObject<SuppressedActionsLogManager> manager;

    AnyView body() const override {
        auto header =
            VStack(
                HorizontalAlignment::leading, 8,
                {Text(Localized("You are running Tavro in automated mode.")).bold().lineLimit(std::nullopt),
                 Text(Localized("Automated mode is meant for operating Tavro without user interaction. "
                                "The following actions were ignored as a result."))
                     .font(Font::subheadline())
                     .lineLimit(std::nullopt)})
                .padding();
        // The button closures below capture this shared pointer and not the view, which SwiftUI
        // may recreate at any time.
        auto log = manager.object();
        auto footer = HStack({Spacer(), Button(Localized("Clear"), "xmark.circle",
                                               [log] { withAnimation([&] { log->clear(); }); })
                                            .controlSize(ControlSize::small)})
                          .padding(Edge::vertical)
                          .padding(Edge::horizontal, 8)
                          .frame({.height = 32})
                          .background(Material::thin);
        // The footer lies over the bottom of the list, so the list's bottom safe-area padding of
        // 32 has to equal the footer's height of 32; otherwise the last row could not scroll clear
        // of it. The minimum row height of 48 likewise matches the fixed height set in row.
        auto list =
            List({ForEach(log->list(), [log](const SuppressedAction& action) { return row(action, log); })})
                .listStyle(ListStyle::sidebar(true))
                .environment<EnvironmentValues::DefaultMinListRowHeight>(48)
                .frame({.minHeight = 120})
                .safeAreaPadding(Edge::bottom, 32)
                .overlay(Alignment::bottom, std::move(footer));
        return VStack(HorizontalAlignment::leading, {std::move(header), std::move(list)})
            .frame({.minWidth = 260});
    }

private:
    static AnyView row(const SuppressedAction& action,
                       const std::shared_ptr<SuppressedActionsLogManager>& log) {
        // The closure remembers link and type instead of a position, because positions shift as
        // entries go. With entries A, B and C, removing A moves C from index 2 to 1, and C's
        // button then finds it at 1. If two entries share both link and type, the first of them is
        // removed.
        auto remove = [log, link = action.link, type = action.type] {
            const auto& entries = log->list();
            auto found = std::find_if(entries.begin(), entries.end(), [&](const SuppressedAction& entry) {
                return entry.link == link && entry.type == type;
            });
            // The entry may already be gone, for instance through the Clear button, and then there
            // is nothing to remove.
            if (found == entries.end())
                return;
            auto index = static_cast<std::size_t>(found - entries.begin());
            withAnimation([&] { log->remove(index); });
        };
        // The first button carries out the action and leaves the row in place; the second only
        // removes the row. Both closures own copies of what they need, since the action reference
        // is valid only while the row is being built.
        return HStack({VStack(HorizontalAlignment::leading,
                              {Text(titleOf(action.type)).bold(),
                               Text(action.link.absoluteString()).font(Font::subheadline())}),
                       Spacer(),
                       Button([action] { perform(action); }, Image::systemName(symbolOf(action.type)))
                           .buttonStyle(ButtonStyle::automatic),
                       Button(remove, Image::systemName("xmark.circle.fill"))
                           .buttonStyle(ButtonStyle::borderless)})
            .padding(Edge::horizontal, 4)
            .frame({.height = 48});
    }
};

} // namespace

void QXAppDelegate::setupUIFeedbackProvider() {
    // On systems before macOS 14 neither the delayed opening nor the callback is installed, so the
    // panel does not open by itself there.
    if (!ProcessInfo::processInfo()->isOperatingSystemAtLeast({14, 0, 0}))
        return;
    const auto& manager = SuppressedActionsLogManager::shared();
    std::weak_ptr<QXAppDelegate> weak = sharedAs<QXAppDelegate>();
    // Covers entries that are already in the log at setup. This path leaves
    // _didShowSuppressedActionsLog alone, so the first entry recorded afterwards still goes
    // through the callback and reopens the panel if the user has closed it by then.
    if (!manager->list().empty())
        DispatchQueue::main().asyncAfter(DispatchTime::now() + 0.5, [weak] {
            if (auto delegate = weak.lock())
                delegate->showSuppressedActionsLog();
        });
    // The log calls back on the main thread, whichever thread recorded the entry.
    manager->setCallback([weak] {
        // Only the first callback of a run opens the panel. Once the user closes it after that,
        // later entries are added to the log without bringing it back.
        if (_didShowSuppressedActionsLog)
            return;
        _didShowSuppressedActionsLog = true;
        if (auto delegate = weak.lock())
            delegate->showSuppressedActionsLog();
    });
}

void QXAppDelegate::showSuppressedActionsLog() {
    platform::assertMainThread();
    // An existing panel is reused: it is brought forward if hidden and left alone if visible, so a
    // repeated call does not take the keyboard focus again. Its view observes the log and needs no
    // update here.
    if (_suppressedActionsPanel) {
        if (!_suppressedActionsPanel->isVisible())
            _suppressedActionsPanel->makeKeyAndOrderFront(nullptr);
        return;
    }
    auto hostingView =
        std::make_shared<NSHostingView>(SuppressedActionsView(SuppressedActionsLogManager::shared()));
    // Only the content's minimum size limits the window, which leaves the user free to enlarge the
    // panel.
    hostingView->setSizingOptions(NSHostingView::minSize);
    auto screen = NSScreen::main();
    // Without a screen the panel starts at the origin. The width of 260 equals the minimum width
    // set in the view's body.
    auto contentRect =
        screen ? centeringRectInSelf(screen->frame(), NSSize{260, 480}) : NSMakeRect(0, 0, 260, 480);
    auto panel = std::make_shared<NSPanel>(contentRect,
                                           NSWindowStyleMaskTitled | NSWindowStyleMaskClosable |
                                               NSWindowStyleMaskResizable | NSWindowStyleMaskUtilityWindow |
                                               NSWindowStyleMaskNonactivatingPanel,
                                           NSBackingStoreType::buffered, false);
    panel->setContentView(hostingView);
    // If a frame was saved under this name before, it replaces the centred one computed above, so
    // the centring matters only until the user's own placement has been stored.
    panel->setFrameAutosaveName("com.quarnby.tavro.suppressed.actions");
    panel->setFloatingPanel(true);
    // Panels are left out of the Windows menu by default; this lists the panel there so that it
    // can be found again behind other windows.
    panel->setExcludedFromWindowsMenu(false);
    panel->setTitle(Localized("While Away"));
    panel->makeKeyAndOrderFront(nullptr);
    _suppressedActionsPanel = panel;
}
