#pragma once

#include <AppKit/NSAttributedString.h>
#include <AppKit/NSEvent.h>
#include <AppKit/Selector.h>
#include <Foundation/NSObject.h>

#include <memory>
#include <optional>
#include <string>

class NSImage;
class NSMenu;

// One entry of a menu: its title, flags, submenu, and the action it sends to its target
// (or along the responder chain) when the person chooses it.
class NSMenuItem : public NSObject, public std::enable_shared_from_this<NSMenuItem> {
public:
    // The check mark beside an item: off, on, or mixed.
    enum class StateValue : int { mixed = -1, off = 0, on = 1 };

    NSMenuItem() = default;
    explicit NSMenuItem(std::string title) : _title(std::move(title)) {}
    NSMenuItem(std::string title, Selector action, std::string keyEquivalent)
        : _title(std::move(title)), _action(std::move(action)), _keyEquivalent(std::move(keyEquivalent)) {}
    static std::shared_ptr<NSMenuItem> separator();

    const std::string& title() const { return _title; }
    void setTitle(std::string title) { _title = std::move(title); }
    // A title with attributes (a badge beside the text) shown in place of the title.
    const std::optional<NSAttributedString>& attributedTitle() const { return _attributedTitle; }
    void setAttributedTitle(std::optional<NSAttributedString> title) { _attributedTitle = std::move(title); }
    // The title as it reads: the attributed title's text when there is one, each
    // attachment written as its cell's text between bars ("1080p  |MP4|").
    std::string displayedTitle() const;
    bool isSeparatorItem() const { return _separator; }
    bool isEnabled() const { return _enabled; }
    void setEnabled(bool enabled) { _enabled = enabled; }
    bool isHidden() const { return _hidden; }
    void setHidden(bool hidden) { _hidden = hidden; }
    const std::shared_ptr<NSMenu>& submenu() const { return _submenu; }
    void setSubmenu(std::shared_ptr<NSMenu> submenu) { _submenu = std::move(submenu); }
    // The menu that holds the item.
    std::shared_ptr<NSMenu> menu() const { return _menu.lock(); }

    std::shared_ptr<NSObject> target() const { return _target.lock(); }
    void setTarget(const std::shared_ptr<NSObject>& target) { _target = target; }
    const Selector& action() const { return _action; }
    void setAction(Selector action) { _action = std::move(action); }
    const std::string& keyEquivalent() const { return _keyEquivalent; }
    void setKeyEquivalent(std::string key) { _keyEquivalent = std::move(key); }
    long tag() const { return _tag; }
    void setTag(long tag) { _tag = tag; }
    StateValue state() const { return _state; }
    void setState(StateValue state) { _state = state; }
    const std::shared_ptr<NSImage>& image() const { return _image; }
    void setImage(std::shared_ptr<NSImage> image) { _image = std::move(image); }
    // The name of the system symbol the item shows; empty without one.
    std::string symbolName() const;
    // An alternate shows, in place of the item before it, only while its modifier keys are held.
    bool isAlternate() const { return _alternate; }
    void setAlternate(bool alternate) { _alternate = alternate; }
    NSEvent::ModifierFlags keyEquivalentModifierMask() const { return _keyEquivalentModifierMask; }
    void setKeyEquivalentModifierMask(NSEvent::ModifierFlags mask) { _keyEquivalentModifierMask = mask; }
    const std::shared_ptr<void>& representedObject() const { return _representedObject; }
    void setRepresentedObject(std::shared_ptr<void> object) { _representedObject = std::move(object); }

    // The person chooses the item: its menu performs it (a pop-up button selects it
    // first). False when the item is disabled or nothing took its action.
    bool performAction();

private:
    friend class NSMenu;
    std::string _title;
    std::optional<NSAttributedString> _attributedTitle;
    bool _separator = false;
    bool _enabled = true;
    bool _hidden = false;
    std::shared_ptr<NSMenu> _submenu;
    std::weak_ptr<NSMenu> _menu;
    std::weak_ptr<NSObject> _target;
    Selector _action;
    std::string _keyEquivalent;
    long _tag = 0;
    StateValue _state = StateValue::off;
    std::shared_ptr<NSImage> _image;
    bool _alternate = false;
    NSEvent::ModifierFlags _keyEquivalentModifierMask = NSEvent::ModifierFlags::command();
    std::shared_ptr<void> _representedObject;
};
