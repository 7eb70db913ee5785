#pragma once

#include <Foundation/NotificationCenter.h>
#include <QXCoreUI/QXPreferencePaneViewController.h>

#include <string>

// Posted without object or user information whenever the preferred quality changes.
inline const NSNotificationName qualitySelectionPreferenceDidChange{"QXQualitySelectionPreferenceDidChange"};

// The general settings pane; its identifier is its class name.
class QXGeneralPreferencesViewController final : public QXPreferencePaneViewController {
public:
    static inline const std::string identifier = "QXGeneralPreferencesViewController";
    std::string paneIdentifier() const override { return identifier; }
};
