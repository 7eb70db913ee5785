#pragma once

#include <AppKit/NSPopUpButtonCell.h>
#include <Foundation/URL.h>

#include <memory>
#include <optional>
#include <string>

class NSMenuItem;

// Shows the download folder in a pop-up button and changes it: the default downloads
// folder, the folders chosen while the cell lives (newest first) and "Choose folder...".
// Changing it while downloads wait to start asks whether they follow.
class QXDownloadDestinationPopUpButtonCell
    : public NSPopUpButtonCell,
      public std::enable_shared_from_this<QXDownloadDestinationPopUpButtonCell> {
public:
    QXDownloadDestinationPopUpButtonCell();
    QXDownloadDestinationPopUpButtonCell(std::string textCell, bool pullsDown);

    // A pop-up button showing a new cell, its menu built as when it wakes from an interface.
    static std::shared_ptr<NSPopUpButton> makePopUpButton(NSRect frame = {});

    void awakeFromNib() override;

    // The folder shown as chosen; it mirrors the setting.
    const URL& url() const { return _url; }
    // Chooses a folder; none chooses the default downloads folder.
    virtual void setURL(const std::optional<URL>& url);

    virtual void _saveSetting(const URL& to, const URL& oldValue);
    virtual void _updateSelection();

    // Actions of the menu's items.
    virtual void chooseFolder(const std::shared_ptr<void>& sender);
    virtual void clearPath(const std::shared_ptr<void>& sender);
    virtual void folderHasBeenSelected(const std::shared_ptr<void>& sender);

protected:
    URL _url;

private:
    std::shared_ptr<NSMenuItem> folderItem(const URL& folder);
    void selectItem(const std::shared_ptr<NSMenuItem>& item) const;
    void redraw() const;
};
