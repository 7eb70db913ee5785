#pragma once

#include <AppKit/NSGeometry.h>
#include <Foundation/NSObject.h>

#include <any>
#include <map>
#include <memory>
#include <optional>
#include <string>

class NSResponder;
class NSView;

// A region of a view whose owner hears the pointer enter and leave it. An area added
// while the pointer rests inside it starts inside: its first event is the exit (unless
// it is told to assume so anyway).
class NSTrackingArea : public NSObject, public std::enable_shared_from_this<NSTrackingArea> {
public:
    struct Options {
        unsigned rawValue = 0;

        static constexpr unsigned mouseEnteredAndExited = 0x01;
        static constexpr unsigned mouseMoved = 0x02;
        static constexpr unsigned cursorUpdate = 0x04;
        static constexpr unsigned activeWhenFirstResponder = 0x10;
        static constexpr unsigned activeInKeyWindow = 0x20;
        static constexpr unsigned activeInActiveApp = 0x40;
        static constexpr unsigned activeAlways = 0x80;
        static constexpr unsigned assumeInside = 0x100;
        static constexpr unsigned inVisibleRect = 0x200;
        static constexpr unsigned enabledDuringMouseDrag = 0x400;

        constexpr bool contains(unsigned options) const { return (rawValue & options) == options; }
        friend bool operator==(const Options&, const Options&) = default;
    };
    using UserInfo = std::map<std::string, std::any>;

    NSTrackingArea(NSRect rect, Options options, const std::shared_ptr<NSResponder>& owner,
                   UserInfo userInfo = {});

    NSRect rect() const { return _rect; }
    Options options() const { return _options; }
    std::shared_ptr<NSResponder> owner() const { return _owner.lock(); }
    const UserInfo& userInfo() const { return _userInfo; }
    // The view it was added to, while it is added.
    std::shared_ptr<NSView> view() const { return _view.lock(); }

private:
    friend class NSView;
    friend class NSWindow;
    NSRect _rect;
    Options _options;
    std::weak_ptr<NSResponder> _owner;
    UserInfo _userInfo;
    std::weak_ptr<NSView> _view;
    // Whether the pointer was inside at the last look; none until the window looked.
    std::optional<bool> _inside;
};
