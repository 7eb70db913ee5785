#pragma once

#include <AppKit/NSControl.h>

#include <string>

// A push button's state: its title, its key equivalent ("\r" for Return, "\033" for
// Escape) and whether it does something that cannot be undone.
class NSButton : public NSControl {
public:
    NSButton() = default;
    explicit NSButton(std::string title) : _title(std::move(title)) {}

    const std::string& title() const { return _title; }
    void setTitle(std::string title) { _title = std::move(title); }
    const std::string& keyEquivalent() const { return _keyEquivalent; }
    void setKeyEquivalent(std::string key) { _keyEquivalent = std::move(key); }
    bool hasDestructiveAction() const { return _hasDestructiveAction; }
    void setHasDestructiveAction(bool destructive) { _hasDestructiveAction = destructive; }
    // The person's click: the action, when the button is enabled.
    void performClick(const std::shared_ptr<void>& sender = nullptr) {
        (void)sender;
        sendAction();
    }

private:
    std::string _title;
    std::string _keyEquivalent;
    bool _hasDestructiveAction = false;
};
