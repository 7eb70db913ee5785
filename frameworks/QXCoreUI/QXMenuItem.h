#pragma once

#include <AppKit/NSMenuItem.h>

#include <functional>
#include <memory>
#include <string>

// A menu item that calls its handler with itself when it is chosen. The handler should
// hold what it acts on weakly: the item may outlive it.
class QXMenuItem : public NSMenuItem {
public:
    using ActionHandler = std::function<void(QXMenuItem&)>;

    // Use make(): the item is its own target.
    QXMenuItem(std::string title, ActionHandler handler);
    static std::shared_ptr<QXMenuItem> make(std::string title, const std::string& systemImageName,
                                            ActionHandler handler);

    void _performActionHandler(const std::shared_ptr<void>& sender);

private:
    ActionHandler _handler;
};
