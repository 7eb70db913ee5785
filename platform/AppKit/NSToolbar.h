#pragma once

#include <AppKit/Selector.h>
#include <Foundation/NSObject.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class NSImage;
class NSToolbar;
class NSView;

// One item of a toolbar: a label and a view or an image, and the action it sends to its
// target. An item whose view is a control hands its target and action to the control.
class NSToolbarItem : public NSObject {
public:
    using Identifier = std::string;
    static inline const Identifier flexibleSpace{"NSToolbarFlexibleSpaceItem"};
    static inline const Identifier space{"NSToolbarSpaceItem"};

    explicit NSToolbarItem(Identifier identifier) : _itemIdentifier(std::move(identifier)) {}

    const Identifier& itemIdentifier() const { return _itemIdentifier; }
    const std::string& label() const { return _label; }
    void setLabel(std::string label) { _label = std::move(label); }
    const std::string& toolTip() const { return _toolTip; }
    void setToolTip(std::string toolTip) { _toolTip = std::move(toolTip); }
    const std::shared_ptr<NSView>& view() const { return _view; }
    void setView(std::shared_ptr<NSView> view);
    const std::shared_ptr<NSImage>& image() const { return _image; }
    void setImage(std::shared_ptr<NSImage> image) { _image = std::move(image); }
    std::shared_ptr<NSObject> target() const { return _target.lock(); }
    void setTarget(const std::shared_ptr<NSObject>& target);
    const Selector& action() const { return _action; }
    void setAction(Selector action);

private:
    Identifier _itemIdentifier;
    std::string _label;
    std::string _toolTip;
    std::shared_ptr<NSView> _view;
    std::shared_ptr<NSImage> _image;
    std::weak_ptr<NSObject> _target;
    Selector _action;
};

// What a toolbar asks for its items: which it shows and which the person may add, and
// the item for each identifier (none: the toolbar shows nothing for it).
class NSToolbarDelegate {
public:
    virtual ~NSToolbarDelegate() = default;
    virtual std::vector<NSToolbarItem::Identifier> toolbarDefaultItemIdentifiers(NSToolbar& toolbar) = 0;
    virtual std::vector<NSToolbarItem::Identifier> toolbarAllowedItemIdentifiers(NSToolbar& toolbar) = 0;
    virtual std::shared_ptr<NSToolbarItem>
    toolbarItemForItemIdentifier(NSToolbar& toolbar, const NSToolbarItem::Identifier& identifier,
                                 bool willBeInsertedIntoToolbar) = 0;
};

// The bar of items under a window's title. Its items come from its delegate the first
// time they are asked for (when the toolbar is given to its window); the standard spaces
// need no delegate.
class NSToolbar : public NSObject {
public:
    using Identifier = std::string;
    enum class DisplayMode : int { defaultMode = 0, iconAndLabel = 1, iconOnly = 2, labelOnly = 3 };

    explicit NSToolbar(Identifier identifier) : _identifier(std::move(identifier)) {}

    const Identifier& identifier() const { return _identifier; }
    std::shared_ptr<NSToolbarDelegate> delegate() const { return _delegate.lock(); }
    void setDelegate(const std::shared_ptr<NSToolbarDelegate>& delegate) { _delegate = delegate; }
    bool allowsUserCustomization() const { return _allowsUserCustomization; }
    void setAllowsUserCustomization(bool allows) { _allowsUserCustomization = allows; }
    bool allowsDisplayModeCustomization() const { return _allowsDisplayModeCustomization; }
    void setAllowsDisplayModeCustomization(bool allows) { _allowsDisplayModeCustomization = allows; }
    DisplayMode displayMode() const { return _displayMode; }
    void setDisplayMode(DisplayMode mode) { _displayMode = mode; }
    bool isVisible() const { return _visible; }
    void setVisible(bool visible) { _visible = visible; }

    const std::vector<std::shared_ptr<NSToolbarItem>>& items();
    // The item with the identifier, made by the delegate for the toolbar's use; none when
    // the delegate makes none (or there is no delegate).
    std::shared_ptr<NSToolbarItem> itemForIdentifier(const NSToolbarItem::Identifier& identifier,
                                                     bool inserted);

private:
    Identifier _identifier;
    std::weak_ptr<NSToolbarDelegate> _delegate;
    bool _allowsUserCustomization = false;
    bool _allowsDisplayModeCustomization = true;
    DisplayMode _displayMode = DisplayMode::defaultMode;
    bool _visible = true;
    std::optional<std::vector<std::shared_ptr<NSToolbarItem>>> _items;
};
