/*
 * Shows a SwiftUI view graph inside an AppKit view. After an update the graph calls didUpdate,
 * which places the platform views, brings sheets and alerts in line with the graph's
 * presentations, and hands the tree's text to the presenter. Open sheets and alerts are recognised
 * by identity, so a rebuild does not open them a second time. Each sheet holds a hosting view with
 * a graph of its own, whose Dismiss action writes false to the sheet's binding.
 */
#include <SwiftUI/NSHostingView.h>

#include <AppKit/NSAlert.h>
#include <AppKit/NSApplication.h>
#include <AppKit/Presenter.h>
#include <Foundation/DispatchQueue.h>
#include <Foundation/NotificationCenter.h>

#include <algorithm>
#include <functional>

namespace {

using SwiftUI::Identity;
using Kind = SwiftUI::detail::PresentationDescription::Kind;

// A button's title: its own, else the first text of its label.
std::string titleOf(const SwiftUI::detail::ViewDescription& button) {
    if (!button.text.empty())
        return button.text;
    // The search goes depth first, and a button without text at any level gets an empty title.
    for (const auto& child : button.children)
        if (auto title = titleOf(child.description()); !title.empty())
            return title;
    return {};
}

} // namespace

NSHostingView::NSHostingView(SwiftUI::AnyView rootView, SwiftUI::EnvironmentValues environment)
    : _graph(SwiftUI::ViewGraph::make(std::move(rootView), std::move(environment))) {
    // The graph belongs to this view and dies with it, so it may call back on `this`.
    _graph->setDidUpdate([this] { didUpdate(); });
    // The null object subscribes to this notification from every window, so the handler compares
    // the sender with the window this view is in at that moment.
    _visibilityObservation = NotificationCenter::defaultCenter().addObserver(
        NSWindow::didChangeOcclusionStateNotification, nullptr, nullptr,
        [this](const NSNotification& notification) {
            auto shown = window();
            if (!shown || notification.object.get() != static_cast<void*>(shown.get()) || !shown->isVisible())
                return;
            // An update already shows the content through didUpdate, so it is shown here only when
            // nothing had to be rebuilt.
            if (!updateIfNeeded())
                showContent();
        });
}

NSHostingView::~NSHostingView() {
    // The callback holds a bare `this`, while the closure made in showContent shares ownership of
    // the graph and can keep it alive longer than this view.
    _graph->setDidUpdate(nullptr);
    for (const auto& sheet : _sheets)
        if (auto parent = sheet.window->sheetParent())
            parent->endSheet(sheet.window, NSModalResponseCancel);
}

std::shared_ptr<const SwiftUI::ViewNode> NSHostingView::tree() {
    updateIfNeeded();
    return _graph->rootNode();
}

std::string NSHostingView::treeDescription() {
    updateIfNeeded();
    return _graph->treeDescription();
}

void NSHostingView::didUpdate() {
    placePlatformViews();
    presentSheets();
    presentAlerts();
    showContent();
}

void NSHostingView::placePlatformViews() {
    // Until a shared_ptr owns this view, as during its constructor, nothing is placed; a later
    // update does it.
    if (weak_from_this().expired())
        return;
    const auto& shown = _graph->platformViews();
    for (const auto& weak : _platformViews) {
        auto view = weak.lock();
        // A view that has meanwhile moved to another superview is left there.
        if (view && view->superview().get() == this &&
            std::find(shown.begin(), shown.end(), view) == shown.end())
            view->removeFromSuperview();
    }
    _platformViews.clear();
    for (const auto& view : shown) {
        // Only a newly added view is stretched to the bounds; one already in place keeps its
        // frame.
        if (view->superview().get() != this) {
            view->setFrame(bounds());
            view->setAutoresizingMask({NSView::AutoresizingMask::width | NSView::AutoresizingMask::height});
            addSubview(view);
        }
        _platformViews.push_back(view);
    }
}

namespace {

// The smallest size the content asks for by its outermost frame: through wrappers such as
// a toolbar or an overlay down to the first view that has one.
NSSize minimumSizeOf(const SwiftUI::ViewNode& node) {
    for (const auto* at = &node; at;) {
        // Each dimension is chosen separately: minWidth 400 with width 500 gives 400, width 500
        // alone gives 500, and neither gives 0.
        if (const auto* frame = at->frameLimits())
            return {frame->minWidth.value_or(frame->width.value_or(0)),
                    frame->minHeight.value_or(frame->height.value_or(0))};
        at = at->children.empty() ? nullptr : at->children.front().get();
    }
    return {};
}

// The outermost setting wins, because a node's own attribute is looked at before its children's,
// and the children are searched in order.
std::optional<std::string> resizeBehaviorOf(const SwiftUI::ViewNode& node) {
    if (auto behavior = node.attribute("windowResizeBehavior"))
        return behavior;
    for (const auto& child : node.children)
        if (auto behavior = resizeBehaviorOf(*child))
            return behavior;
    return std::nullopt;
}

// A sheet's window follows its content: at least as large as it asks, resizable when it says.
void fitSheet(NSWindow& sheet, NSHostingView& host) {
    auto tree = host.tree();
    if (!tree)
        return;
    NSSize minimum;
    // The larger value is taken per dimension: children asking for 300 by 500 and 400 by 200 give
    // 400 by 500.
    for (const auto& child : tree->children) {
        auto size = minimumSizeOf(*child);
        minimum = {std::max(minimum.width, size.width), std::max(minimum.height, size.height)};
    }
    sheet.setContentMinSize(minimum);
    auto frame = sheet.frame();
    // The sheet only grows: at 480 by 320 with a minimum of 600 by 200 it becomes 600 by 320, and
    // a smaller minimum leaves it alone.
    if (frame.width() < minimum.width || frame.height() < minimum.height) {
        frame.size = {std::max(frame.width(), minimum.width), std::max(frame.height(), minimum.height)};
        sheet.setFrame(frame);
        host.setFrameSize(frame.size);
    }
    // Any other value, or none, leaves the style mask as it is.
    if (auto behavior = resizeBehaviorOf(*tree)) {
        if (*behavior == "enabled")
            sheet.setStyleMask(sheet.styleMask() | NSWindowStyleMaskResizable);
        else if (*behavior == "disabled")
            sheet.setStyleMask(sheet.styleMask() & ~NSWindowStyleMaskResizable);
    }
}

} // namespace

void NSHostingView::showContent() {
    auto shown = window();
    if (!shown || !shown->isVisible())
        return;
    // The closure captures the graph rather than `this`, so it stays valid if the presenter calls
    // it after the view is gone.
    auto graph = _graph;
    NSApplication::shared()->presenter()->presentWindowContent(*shown,
                                                               [graph] { return graph->treeDescription(); });
}

void NSHostingView::presentSheets() {
    auto parent = window();
    // Sheets that stay open are moved here from _sheets; what remains there at the end is closed.
    std::vector<PresentedSheet> kept;
    for (const auto& presentation : _graph->presentations()) {
        if (presentation.description.kind != Kind::sheet)
            continue;
        bool presented = presentation.description.isPresented->get();
        auto existing = std::find_if(_sheets.begin(), _sheets.end(), [&](const auto& sheet) {
            return *sheet.identity == *presentation.identity;
        });
        if (existing != _sheets.end()) {
            if (presented) {
                // The content is made anew on each update, while window and host stay the same.
                existing->host->setRootView(presentation.description.content());
                existing->owner = presentation.owner;
                fitSheet(*existing->window, *existing->host);
                kept.push_back(std::move(*existing));
            }
            // A sheet that is no longer presented ends below, with those no view asks for.
            continue;
        }
        // Without a window to attach to, the binding is left true, so a later update can still
        // open the sheet.
        if (!presented || !parent)
            continue;
        auto environment = presentation.environment;
        // The binding is captured by value, since the action can be called long after this
        // presentation's description has been replaced.
        environment.set<SwiftUI::EnvironmentValues::Dismiss>(SwiftUI::DismissAction{
            [isPresented = *presentation.description.isPresented] { isPresented.set(false); }});
        auto host =
            std::make_shared<NSHostingView>(presentation.description.content(), std::move(environment));
        auto sheetWindow = std::make_shared<NSWindow>(NSMakeRect(0, 0, 480, 320));
        host->setFrame(NSMakeRect(0, 0, 480, 320));
        sheetWindow->setContentView(host);
        fitSheet(*sheetWindow, *host);
        parent->beginSheet(sheetWindow);
        kept.push_back(PresentedSheet{presentation.identity, sheetWindow, host, presentation.owner});
    }
    for (auto& sheet : _sheets) {
        // Moving an entry into kept left its window null, which marks it as still open. The others
        // were switched off or are no longer in the graph.
        if (!sheet.window)
            continue;
        if (auto sheetParent = sheet.window->sheetParent())
            sheetParent->endSheet(sheet.window, NSModalResponseCancel);
    }
    _sheets = std::move(kept);
}

void NSHostingView::presentAlerts() {
    for (const auto& presentation : _graph->presentations()) {
        const auto& description = presentation.description;
        if (description.kind != Kind::alert || !description.isPresented->get() ||
            std::any_of(_alerts.begin(), _alerts.end(),
                        [&](const auto& identity) { return *identity == *presentation.identity; }))
            continue;
        // Recorded before the alert opens and erased once it is answered, so updates in between do
        // not ask again.
        _alerts.push_back(presentation.identity);

        auto alert = std::make_shared<NSAlert>();
        alert->setMessageText(description.title);
        alert->setInformativeText(description.message.value_or(""));
        std::vector<std::function<void()>> actions;
        // For example, buttons with the roles cancel, none and destructive get Escape, Return and
        // no key, in that order.
        bool hasDefault = false;
        for (const auto& view : description.actions) {
            const auto& action = view.description();
            auto button = alert->addButton(titleOf(action));
            bool cancels = action.role == SwiftUI::ButtonRole::cancel;
            // Return takes the first button that does not cancel; Escape the one that does.
            button->setKeyEquivalent(cancels ? "\033" : hasDefault ? "" : "\r");
            hasDefault = hasDefault || !cancels;
            button->setHasDestructiveAction(action.role == SwiftUI::ButtonRole::destructive);
            // A button without a press action still adds an empty entry, because the response is
            // used as an index into this list.
            if (auto controls = action.controls; controls && controls->isButton())
                actions.push_back([controls] { controls->press(); });
            else
                actions.push_back(nullptr);
        }
        std::weak_ptr<NSHostingView> weak = weakAs<NSHostingView>();
        auto answered = [weak, identity = presentation.identity, isPresented = *description.isPresented,
                         owner = presentation.owner, actions](NSModalResponse response) {
            // A response below NSAlertFirstButtonReturn wraps round to a huge index, fails the
            // bounds check and runs no action.
            auto index = static_cast<std::size_t>(response - NSAlertFirstButtonReturn);
            if (index < actions.size() && actions[index])
                actions[index]();
            // The button's action runs before the binding turns false, and both happen even if the
            // host is gone; only the entry in _alerts needs it.
            isPresented.set(false);
            if (auto host = weak.lock())
                std::erase_if(host->_alerts, [&](const auto& asked) { return *asked == *identity; });
        };
        // Without a window the modal alert is queued on the main queue, so it does not block the
        // update in progress.
        if (auto parent = window())
            alert->beginSheetModal(parent, answered);
        else
            DispatchQueue::main().async([alert, answered] { answered(alert->runModal()); });
    }
}
