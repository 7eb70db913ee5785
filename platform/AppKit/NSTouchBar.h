#pragma once

#include <Foundation/NSObject.h>

#include <memory>
#include <string>
#include <vector>

class NSTouchBar;
class NSView;

// One control of a Touch Bar, made by the bar's delegate for its identifier.
class NSTouchBarItem : public NSObject {
public:
    using Identifier = std::string;
    static inline const Identifier flexibleSpace{"NSTouchBarItemIdentifierFlexibleSpace"};

    explicit NSTouchBarItem(Identifier identifier) : _identifier(std::move(identifier)) {}
    const Identifier& identifier() const { return _identifier; }
    virtual std::shared_ptr<NSView> view() const { return nullptr; }

private:
    Identifier _identifier;
};

// An item that shows a view of the application's own.
class NSCustomTouchBarItem : public NSTouchBarItem {
public:
    using NSTouchBarItem::NSTouchBarItem;
    std::shared_ptr<NSView> view() const override { return _view; }
    void setView(std::shared_ptr<NSView> view) { _view = std::move(view); }

private:
    std::shared_ptr<NSView> _view;
};

class NSTouchBarDelegate {
public:
    virtual ~NSTouchBarDelegate() = default;
    virtual std::shared_ptr<NSTouchBarItem>
    touchBarMakeItemForIdentifier(NSTouchBar& touchBar, const NSTouchBarItem::Identifier& identifier) = 0;
};

// The strip of controls above the keyboard. Headless: the items exist and keep their
// state; an item is made by the delegate the first time it is asked for, then kept.
class NSTouchBar : public NSObject {
public:
    std::shared_ptr<NSTouchBarDelegate> delegate() const { return _delegate.lock(); }
    void setDelegate(const std::shared_ptr<NSTouchBarDelegate>& delegate) { _delegate = delegate; }
    const std::vector<NSTouchBarItem::Identifier>& defaultItemIdentifiers() const {
        return _defaultItemIdentifiers;
    }
    void setDefaultItemIdentifiers(std::vector<NSTouchBarItem::Identifier> identifiers) {
        _defaultItemIdentifiers = std::move(identifiers);
    }
    // None for an identifier the bar does not show or the delegate makes nothing for.
    std::shared_ptr<NSTouchBarItem> itemForIdentifier(const NSTouchBarItem::Identifier& identifier);

private:
    std::weak_ptr<NSTouchBarDelegate> _delegate;
    std::vector<NSTouchBarItem::Identifier> _defaultItemIdentifiers;
    std::vector<std::shared_ptr<NSTouchBarItem>> _items;
};
