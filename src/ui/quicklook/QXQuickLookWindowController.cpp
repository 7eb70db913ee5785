/*
 * Builds the Quick Look window in code, under a registered nib name, and plays in it whatever
 * `downloader` holds. shared() creates the controller on demand; loadWindow() takes the window
 * from the built objects and windowDidLoad() finishes its setup. The two buttons go through
 * step(), which moves `downloader` along the queue and calls _reloadMedia() to swap the player,
 * the window size and the title. Closing the window drops the player and gives up the shared
 * controller.
 */
#include "ui/quicklook/QXQuickLookWindowController.h"

#include "ui/quicklook/QXPlayerView.h"

#include <AVFoundation/AVPlayer.h>
#include <AppKit/NSAppearance.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSLayoutConstraint.h>
#include <AppKit/NSNib.h>
#include <AppKit/NSTextField.h>
#include <Foundation/DispatchQueue.h>
#include <Foundation/ProcessInfo.h>
#include <QXCoreUI/QXViewAnimation.h>
#include <TavroCore/QXDownloader.h>
#include <TavroCore/QXDownloadsController.h>

#include <algorithm>

namespace {

bool isTahoeOrLater() {
    return ProcessInfo::processInfo()->isOperatingSystemAtLeast({26, 0, 0});
}

// The interface file: a window whose player fills it below a title bar that holds the
// title and the two stepping buttons.
std::vector<std::shared_ptr<NSObject>> buildInterface(const std::shared_ptr<NSObject>& owner) {
    // For an owner of another class the window is still built, but its buttons get no target and
    // no outlets are set.
    auto controller = std::dynamic_pointer_cast<QXQuickLookWindowController>(owner);
    const NSRect frame = NSMakeRect(0, 0, 640, 360);
    auto window =
        std::make_shared<NSWindow>(frame,
                                   NSWindowStyleMaskTitled | NSWindowStyleMaskClosable |
                                       NSWindowStyleMaskResizable | NSWindowStyleMaskFullSizeContentView,
                                   NSBackingStoreType::buffered, false);
    auto content = std::make_shared<NSView>(frame);
    auto player = std::make_shared<QXPlayerView>(frame);
    auto titleBar = std::make_shared<NSView>(NSMakeRect(0, 0, 640, 28));
    auto title = NSTextField::labelWithString("");
    title->setFrame(NSMakeRect(80, 4, 480, 20));
    auto previous = std::make_shared<NSButton>("");
    previous->setFrame(NSMakeRect(8, 2, 24, 24));
    auto next = std::make_shared<NSButton>("");
    next->setFrame(NSMakeRect(36, 2, 24, 24));
    if (controller) {
        previous->setTarget(controller, &QXQuickLookWindowController::previous, "previous:");
        next->setTarget(controller, &QXQuickLookWindowController::next, "next:");
    }
    titleBar->addSubview(previous);
    titleBar->addSubview(next);
    titleBar->addSubview(title);
    content->addSubview(player);
    content->addSubview(titleBar);
    window->setContentView(content);

    // 28 points is only the starting height; windowDidLoad() raises it to 30 on macOS 26 and
    // later.
    auto height = std::make_shared<NSLayoutConstraint>(
        titleBar, NSLayoutConstraint::Attribute::height, NSLayoutConstraint::Relation::equal, nullptr,
        NSLayoutConstraint::Attribute::notAnAttribute, 1.0, 28.0);
    // The constant starts at 0, and the player view changes it as the title bar comes and goes.
    auto top = std::make_shared<NSLayoutConstraint>(player, NSLayoutConstraint::Attribute::top,
                                                    NSLayoutConstraint::Relation::equal, content,
                                                    NSLayoutConstraint::Attribute::top, 1.0, 0.0);
    titleBar->addConstraint(height);
    content->addConstraint(top);
    // These references and the controller's outlets are weak; the view tree under the window owns
    // the views.
    player->_titleBarView = titleBar;
    player->_topConstraint = top;
    if (controller) {
        controller->_playerView = player;
        controller->_titleBarHeightConstraint = height;
        controller->_titleLabel = title;
    }
    return {window, player};
}

// The comma expression runs the registration for its effect and gives true as the value.
const bool interfaceRegistered =
    (NSNib::registerBuilder(QXQuickLookWindowController::windowNibName, &buildInterface), true);

} // namespace

// Nothing locks _shared, so calls belong on one thread. Once a window has closed, the next call
// makes a new controller with a new window.
std::shared_ptr<QXQuickLookWindowController> QXQuickLookWindowController::shared() {
    (void)interfaceRegistered;
    if (!_shared)
        _shared = std::make_shared<QXQuickLookWindowController>();
    return _shared;
}

void QXQuickLookWindowController::loadWindow() {
    std::vector<std::shared_ptr<NSObject>> objects;
    auto nib = NSNib::nibNamed(windowNibName);
    // On failure the controller is left without a window.
    if (!nib || !nib->instantiate(sharedAs<QXQuickLookWindowController>(), objects))
        return;
    for (const auto& object : objects)
        if (auto window = std::dynamic_pointer_cast<NSWindow>(object))
            setWindow(window);
}

void QXQuickLookWindowController::windowDidLoad() {
    NSWindowController::windowDidLoad();
    if (auto height = _titleBarHeightConstraint.lock())
        height->setConstant(isTahoeOrLater() ? 30.0 : 28.0);
    const auto& window = this->window();
    window->setMovableByWindowBackground(true);
    // Being the delegate is what brings windowWillClose() here, where playback stops.
    window->setDelegate(sharedAs<QXQuickLookWindowController>());
    window->setAppearance(NSAppearance::named(NSAppearance::vibrantDark));
}

void QXQuickLookWindowController::_reloadMedia() {
    const auto& window = this->window();
    auto playerView = _playerView.lock();
    auto titleLabel = _titleLabel.lock();
    auto quality = downloader ? downloader->qualityForQuickLook() : nullptr;
    // Paused before it is replaced, so that the old media goes quiet even if something else still
    // holds its player.
    if (playerView && playerView->player())
        playerView->player()->pause();
    // No download, no quality and no URL all end the same way: an empty title, no player and the
    // window at its present size.
    if (!quality || !quality->url()) {
        if (titleLabel)
            titleLabel->setStringValue("");
        if (playerView)
            playerView->setPlayer(nullptr);
        return;
    }
    auto player = std::make_shared<AVPlayer>(*quality->url());
    if (playerView)
        playerView->setPlayer(player);
    player->play();
    // A zero in either dimension counts as an unknown size and leaves the window alone.
    if (quality->width() != 0 && quality->height() != 0 && window) {
        // Large pictures show at half their pixel size, as on a high-density screen.
        double scale = quality->width() > 2048 ? 0.5 : 1.0;
        // Only the size changes; the origin stays. A width of 3840 by 2160 gives 1920 by 1080,
        // while a width of exactly 2048 is not halved.
        auto frame = window->frame();
        frame.size = NSSize{quality->width() * scale, quality->height() * scale};
        window->setFrame(frame);
    }
    // A quality was found, so `downloader` cannot be null here.
    if (titleLabel)
        titleLabel->setStringValue(downloader->metadata().title.value_or(""));
}

void QXQuickLookWindowController::step(const std::shared_ptr<void>& sender, int offset) {
    if (!downloader)
        return;
    auto downloads = QXDownloadsController::shared()->downloaders();
    // Matched by identity. A download that has left the queue has no neighbours to step to, so
    // both buttons then do nothing.
    auto shown = std::find(downloads.begin(), downloads.end(), downloader);
    if (shown == downloads.end())
        return;
    // The sum is signed, so stepping back from the first download gives -1 instead of a huge
    // index.
    auto index = shown - downloads.begin() + offset;
    // With three downloads, a step from index 2 gives 3: the button wobbles and the shown download
    // stays.
    if (index < 0 || index >= static_cast<long>(downloads.size())) {
        // The cast is unchecked: a sender that is not null must be a view.
        if (auto view = std::static_pointer_cast<NSView>(sender))
            QXViewAnimation(view).wobble();
        return;
    }
    downloader = downloads[static_cast<std::size_t>(index)];
    _reloadMedia();
}

void QXQuickLookWindowController::next(const std::shared_ptr<void>& sender) {
    step(sender, 1);
}

void QXQuickLookWindowController::previous(const std::shared_ptr<void>& sender) {
    step(sender, -1);
}

// Moving _shared out leaves it null at once, so shared() builds a fresh controller even before the
// queued block has released this one.
void QXQuickLookWindowController::windowWillClose(const NSNotification&) {
    if (auto playerView = _playerView.lock()) {
        if (playerView->player())
            playerView->player()->pause();
        playerView->setPlayer(nullptr);
    }
    // The window is still closing: the controller that owns it goes once it has closed.
    if (_shared.get() == this)
        DispatchQueue::main().async([released = std::move(_shared)] {});
}
