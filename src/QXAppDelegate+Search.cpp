/*
 * Toggles the search popover at the search button, setting up its content on first use and reusing
 * it afterwards.
 */
#include "QXAppDelegate.h"

#include "ui/search/QXSearchAndTopDownloadsViewController.h"

#include <Foundation/MainThread.h>

void QXAppDelegate::search(const std::shared_ptr<void>&) {
    platform::assertMainThread();
    if (!_searchPopover->contentViewController()) {
        _searchPopover->setContentViewController(std::make_shared<QXSearchAndTopDownloadsViewController>());
        _searchPopover->setBehavior(NSPopover::Behavior::transient);
        if (_statusBarView)
            _searchPopover->setAppearance(_statusBarView->effectiveAppearance());
    }
    // Closing comes before the button check, so an open popover can be dismissed even without a
    // button to attach it to.
    if (_searchPopover->isShown()) {
        _searchPopover->close();
        return;
    }
    if (_searchButton)
        _searchPopover->show(_searchButton->bounds(), _searchButton, NSRectEdge::minY);
}
