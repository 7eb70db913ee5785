#pragma once

#include <AppKit/NSWindow.h>
#include <AppKit/NSWindowController.h>

#include <memory>
#include <string>

class NSLayoutConstraint;
class NSTextField;
class QXDownloader;
class QXPlayerView;

// The one Quick Look window: plays a download's media in a dark player whose title bar
// hides while the pointer rests; two buttons step through the queue.
class QXQuickLookWindowController : public NSWindowController, public NSWindowDelegate {
public:
    static inline const std::string windowNibName{"QXQuickLookWindowController"};

    // The open controller; none while no Quick Look window is open.
    static inline std::shared_ptr<QXQuickLookWindowController> _shared;
    // The open controller, created from its interface file when there is none.
    static std::shared_ptr<QXQuickLookWindowController> shared();

    std::weak_ptr<QXPlayerView> _playerView;
    std::weak_ptr<NSLayoutConstraint> _titleBarHeightConstraint;
    std::weak_ptr<NSTextField> _titleLabel;

    std::shared_ptr<QXDownloader> downloader;

    // Plays the download's Quick Look quality and sizes the window to it, or shows
    // nothing when it has none.
    void _reloadMedia();
    // The sender is the button; it wobbles at the end of the queue.
    void next(const std::shared_ptr<void>& sender);
    void previous(const std::shared_ptr<void>& sender);

    void windowWillClose(const NSNotification& notification) override;

protected:
    void loadWindow() override;
    void windowDidLoad() override;

private:
    void step(const std::shared_ptr<void>& sender, int offset);
};
