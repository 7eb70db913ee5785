#pragma once

#include <AppKit/NSToolbar.h>
#include <AppKit/NSViewController.h>
#include <Foundation/Date.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class NSTextView;

// The log console of custom integrations: one window that shows the lines of the
// integrations' log feed as they come, each after the seconds since the console was made,
// with a Clear button in its toolbar. A closed console window is kept, text and all, and
// show() brings it back. It is the pane base's ConsoleViewController.
class QXCustomIntegrationsConsoleViewController final : public NSViewController, public NSToolbarDelegate {
public:
    static inline const std::string identifier{"com.quarnby.custom.integrations.console"};
    static inline const NSToolbarItem::Identifier deleteButton{"deleteButton"};

    // Brings the console window to the front, or makes it and shows it. Main thread.
    static void show();

    // Loads its view from its interface file, which connects textView.
    QXCustomIntegrationsConsoleViewController();
    ~QXCustomIntegrationsConsoleViewController() override;

    // The moment the console was made: its lines count their seconds from it.
    Date _initialDate;
    std::weak_ptr<NSTextView> textView;

    void _clear();

    std::vector<NSToolbarItem::Identifier> toolbarDefaultItemIdentifiers(NSToolbar& toolbar) override;
    std::vector<NSToolbarItem::Identifier> toolbarAllowedItemIdentifiers(NSToolbar& toolbar) override;
    std::shared_ptr<NSToolbarItem> toolbarItemForItemIdentifier(NSToolbar& toolbar,
                                                                const NSToolbarItem::Identifier& identifier,
                                                                bool willBeInsertedIntoToolbar) override;

protected:
    void viewDidLoad() override;

private:
    struct LogHandler;
    void append(const std::string& message);

    // Tells this console's handler apart from the one of a console made after it.
    std::uint64_t _serial;
};
