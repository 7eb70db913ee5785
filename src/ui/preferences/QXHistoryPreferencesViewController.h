#pragma once

#include <AppKit/NSButton.h>
#include <AppKit/NSView.h>
#include <SornelUI/SRHistoryPreferencesViewController.h>

#include <memory>

// The history settings pane, with the switch of the engine's history synchronisation.
class QXHistoryPreferencesViewController final : public SRHistoryPreferencesViewController {
public:
    using SRHistoryPreferencesViewController::SRHistoryPreferencesViewController;

    std::weak_ptr<NSButton> _syncButton;
    std::weak_ptr<NSView> _syncView;
};
