/*
 * Creates the history window's controller on the first request, on the main thread, and its 700 by
 * 500 window when that is loaded.
 */
#include "ui/history/QXHistoryWindowController.h"

#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <Foundation/MainThread.h>
#include <QXCore/QXLocalizationCenter.h>

const std::shared_ptr<QXHistoryWindowController>& QXHistoryWindowController::shared() {
    platform::assertMainThread();
    // The shared_ptr is allocated and never freed, so the controller is not torn down among the
    // static destructors at exit.
    static const auto& controller =
        *new std::shared_ptr<QXHistoryWindowController>(std::make_shared<QXHistoryWindowController>());
    return controller;
}

void QXHistoryWindowController::loadWindow() {
    auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 700, 500));
    window->setTitle(Localized("History"));
    window->setContentView(std::make_shared<NSView>(NSMakeRect(0, 0, 700, 500)));
    setWindow(window);
}
