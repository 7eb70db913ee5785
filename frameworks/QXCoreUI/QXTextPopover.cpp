/*
 * Shows a text with optional buttons in a popover and keeps a strong reference to each shown one
 * in a static list. show() rebuilds the content from the current text and actions, then adds the
 * popover to the list; close() takes it out again. A button press travels through its target to
 * performAction(), which closes the popover before running the handler.
 */
#include <QXCoreUI/QXTextPopover.h>

#include <AppKit/NSView.h>
#include <Foundation/MainThread.h>
#include <QXCore/QXLog.h>

#include <algorithm>
#include <mutex>

namespace {

// These references are what keep a popover alive when its creator drops its own.
std::vector<std::shared_ptr<QXTextPopover>>& shown() {
    static std::vector<std::shared_ptr<QXTextPopover>> popovers;
    return popovers;
}

// What an action button calls: the action of its index on the popover.
class ActionTarget final : public NSObject {
public:
    ActionTarget(std::function<void()> perform) : _perform(std::move(perform)) {}
    void performAction(const std::shared_ptr<void>&) { _perform(); }

private:
    std::function<void()> _perform;
};

constexpr CGFloat width = 280;
constexpr CGFloat padding = 12;
constexpr CGFloat buttonHeight = 28;

} // namespace

std::shared_ptr<QXTextPopover> QXTextPopover::make(std::string text, std::shared_ptr<NSView> from,
                                                   std::optional<NSRect> relativeTo,
                                                   NSRectEdge preferredEdge) {
    return std::make_shared<QXTextPopover>(std::move(text), std::move(from), relativeTo, preferredEdge);
}

QXTextPopover::QXTextPopover(std::string text, std::shared_ptr<NSView> from, std::optional<NSRect> relativeTo,
                             NSRectEdge preferredEdge)
    : _text(std::move(text)), _from(from), _relativeTo(relativeTo), _preferredEdge(preferredEdge) {}

void QXTextPopover::setActions(std::vector<Action> actions) {
    _actions = std::move(actions);
}

void QXTextPopover::buildContent() {
    auto controller = std::make_shared<NSViewController>();
    _textField = NSTextField::labelWithString(_text);
    _buttons.clear();
    _buttonTargets.clear();
    // The popover owns the button targets, so a strong capture in them would form a cycle and it
    // would never be freed.
    std::weak_ptr<QXTextPopover> weak = weak_from_this();
    // Without actions the content is 40 + 24 = 64 high; a button row adds 28 + 12, giving 104.
    CGFloat buttonsHeight = _actions.empty() ? 0 : buttonHeight + padding;
    CGFloat textHeight = 40;
    auto content =
        std::make_shared<NSView>(NSMakeRect(0, 0, width, textHeight + buttonsHeight + 2 * padding));
    _textField->setFrame(NSMakeRect(padding, padding + buttonsHeight, width - 2 * padding, textHeight));
    content->addSubview(_textField);
    for (std::size_t i = 0; i < _actions.size(); ++i) {
        auto button = std::make_shared<NSButton>(_actions[i].title);
        // Buttons fill from the right in steps of 120: with two actions the first starts at 280 -
        // 12 - 240 = 28 and the second at 148.
        button->setFrame(NSMakeRect(width - padding - static_cast<CGFloat>(_actions.size() - i) * 120,
                                    padding, 110, buttonHeight));
        auto target = std::make_shared<ActionTarget>([weak, i] {
            if (auto self = weak.lock())
                self->performAction(i);
        });
        button->setTarget(target, &ActionTarget::performAction, "performAction:");
        content->addSubview(button);
        _buttons.push_back(button);
        // Kept in a member so that the targets last as long as the buttons they serve.
        _buttonTargets.push_back(target);
    }
    controller->setView(content);
    _popover.setContentViewController(controller);
}

void QXTextPopover::show() {
    platform::assertMainThread();
    auto from = _from.lock();
    buildContent();
    _popover.show(_relativeTo.value_or(NSRect{}), from, _preferredEdge);
    auto& list = shown();
    // Showing a popover that is already listed keeps its place and adds no second entry.
    if (std::find(list.begin(), list.end(), shared_from_this()) == list.end())
        list.push_back(shared_from_this());
    QXLog("Popover shown: {}", _text);
}

void QXTextPopover::close() {
    platform::assertMainThread();
    _popover.close();
    auto self = shared_from_this(); // the list may hold the last reference
    std::erase(shown(), self);
}

void QXTextPopover::performAction(std::size_t index) {
    // The index was fixed when the buttons were built, and setActions() may have put a shorter
    // list in place since.
    if (index >= _actions.size())
        return;
    // Copied before closing, so the call does not depend on the action list or on the popover
    // outliving close().
    auto handler = _actions[index].handler;
    close();
    if (handler)
        handler();
}

std::vector<std::shared_ptr<QXTextPopover>> QXTextPopover::shownPopovers() {
    return shown();
}
