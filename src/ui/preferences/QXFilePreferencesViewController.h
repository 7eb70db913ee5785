#pragma once

#include <Foundation/NotificationCenter.h>
#include <QXCoreUI/QXPreferencePaneViewController.h>

#include <string>

// The settings pane of the destination folder and the file names.
class QXFilePreferencesViewController final : public QXPreferencePaneViewController {
public:
    static inline const std::string identifier = "com.quarnby.destination.settings.pane";
    // Posted with no object and no user information when the user changes the file-name template.
    static inline const NSNotificationName fileNameFormatDidChangeNotification{
        "QXFilePreferencesViewController.fileNameFormatDidChangeNotification"};

    std::string paneIdentifier() const override { return identifier; }
};
