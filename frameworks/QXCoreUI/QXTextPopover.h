#pragma once

#include <AppKit/NSButton.h>
#include <AppKit/NSPopover.h>
#include <AppKit/NSTextField.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class NSView;

// A popover that explains something in a line of text, with optional action buttons
// below it. A shown popover keeps itself alive until it closes.
class QXTextPopover : public std::enable_shared_from_this<QXTextPopover> {
public:
    struct Action {
        std::string title;
        std::function<void()> handler;
    };

    // `relativeTo` none: the view's bounds.
    static std::shared_ptr<QXTextPopover> make(std::string text, std::shared_ptr<NSView> from,
                                               std::optional<NSRect> relativeTo, NSRectEdge preferredEdge);
    QXTextPopover(std::string text, std::shared_ptr<NSView> from, std::optional<NSRect> relativeTo,
                  NSRectEdge preferredEdge);

    const std::string& text() const { return _text; }
    const std::vector<Action>& actions() const { return _actions; }
    void setActions(std::vector<Action> actions);

    // Main thread.
    void show();
    void close();
    bool isShown() const { return _popover.isShown(); }
    const NSPopover& popover() const { return _popover; }
    // The label and the action buttons, once shown.
    const std::shared_ptr<NSTextField>& textField() const { return _textField; }
    const std::vector<std::shared_ptr<NSButton>>& actionButtons() const { return _buttons; }

    // The popovers shown now, oldest first.
    static std::vector<std::shared_ptr<QXTextPopover>> shownPopovers();

    // Explains that the links of the previous queue are still loading, with help on
    // resetting the queue. The application defines it. Main thread.
    static void showQueueResettingPopover(const std::shared_ptr<NSView>& from);

private:
    void buildContent();
    void performAction(std::size_t index);

    std::string _text;
    std::weak_ptr<NSView> _from;
    std::optional<NSRect> _relativeTo;
    NSRectEdge _preferredEdge;
    std::vector<Action> _actions;
    NSPopover _popover;
    std::shared_ptr<NSTextField> _textField;
    std::vector<std::shared_ptr<NSButton>> _buttons;
    std::vector<std::shared_ptr<NSObject>> _buttonTargets;
};
