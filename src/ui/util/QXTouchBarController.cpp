#include "ui/util/QXTouchBarController.h"

#include <AppKit/NSButton.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSSegmentedControl.h>
#include <QXCore/QXLocalizationCenter.h>

const std::shared_ptr<QXTouchBarController>& QXTouchBarController::shared() {
    static const auto controller = std::make_shared<QXTouchBarController>();
    return controller;
}

const std::shared_ptr<NSTouchBar>& QXTouchBarController::touchBar() {
    if (!_touchBar) {
        _touchBar = std::make_shared<NSTouchBar>();
        _touchBar->setDelegate(shared_from_this());
        _touchBar->setDefaultItemIdentifiers({startPauseStop, NSTouchBarItem::flexibleSpace, postprocessing,
                                              NSTouchBarItem::flexibleSpace, clear, history});
    }
    return _touchBar;
}

std::shared_ptr<NSTouchBarItem>
QXTouchBarController::touchBarMakeItemForIdentifier(NSTouchBar&,
                                                    const NSTouchBarItem::Identifier& identifier) {
    std::shared_ptr<NSView> view;
    if (identifier == startPauseStop) {
        auto control = std::make_shared<NSSegmentedControl>();
        control->setSegmentCount(2);
        control->setImage(NSImage::imageNamed("PlayTouchBar"), 0);
        control->setImage(NSImage::imageNamed("StopTouchBar"), 1);
        control->setTrackingMode(NSSegmentedControl::SwitchTracking::momentary);
        control->setAccessibilityElement(true);
        view = control;
    } else if (identifier == clear) {
        auto button = std::make_shared<NSButton>();
        button->setImage(NSImage::imageNamed("ClearTouchBar"));
        button->setAccessibilityTitle(Localized("Remove Finished Downloads"));
        view = button;
    } else {
        return nullptr;
    }
    auto item = std::make_shared<NSCustomTouchBarItem>(identifier);
    item->setView(view);
    return item;
}
