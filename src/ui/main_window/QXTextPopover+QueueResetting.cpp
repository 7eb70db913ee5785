/*
 * Shows a popover at the given view saying that earlier links are still loading. Its one action
 * opens a help book page; nothing here changes the queue. It must be called on the main thread.
 */
#include <AppKit/NSView.h>
#include <Foundation/MainThread.h>
#include <QXCore/HelpBookManager.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCoreUI/QXTextPopover.h>

void QXTextPopover::showQueueResettingPopover(const std::shared_ptr<NSView>& from) {
    platform::assertMainThread();
    auto popover = QXTextPopover::make(
        Localized("Tavro is loading links previously added to the queue. Please wait for it to finish "
                  "processing the queue or reset the queue manually."),
        from, std::nullopt, NSRectEdge::minY);
    popover->setActions(
        {{Localized("Reset Queue..."), [] { HelpBookManager::shared()->openPage("reporting", "html"); }}});
    popover->show();
}
