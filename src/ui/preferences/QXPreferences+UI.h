#pragma once

#include <Foundation/JSON.h>
#include <Foundation/NotificationCenter.h>
#include <Foundation/PropertyList.h>
#include <QXCore/QXPreferences.h>

#include <optional>
#include <string>

// The application's own members of the settings store. C++ cannot add members to a class
// of another library, so they stand here, each reading QXPreferences::shared() anew.
// Keys without an accessor are named literally where they are read, with their default.
struct QXPreferencesUI {
    // A sound choice: the file to play (when there is one) and the name shown.
    struct SoundName {
        std::optional<std::string> fileName;
        std::string label;

        const std::string& id() const { return fileName ? *fileName : label; }
        friend bool operator==(const SoundName&, const SoundName&) = default;

        static const SoundName& defaultSuccess();
        static const SoundName& defaultFailure();
    };

    static bool showIconInDock();
    static void setShowIconInDock(bool value);
    static bool putComputerToSleepWhenDone();
    static void setPutComputerToSleepWhenDone(bool value);
    static SoundName successfulSound();
    static SoundName failureSound();

    // The default of "QXShowSolidarityWithUkraine": on under a Russian language or region.
    static bool showSolidarityWithUkraineDefault();

    // The settings summary that support reports carry: a few fixed values and every
    // reportable setting that differs from its default, between code fences. Never
    // holds the proxy's password.
    static std::string shortenedLogString();
    // Every setting for support reports: the engine's and the application's own.
    static PropertyListValue::Dictionary dictionaryRepresentation();
    // The last address a report was sent from, with how long ago: "nil" without one.
    static std::string _lastEmailString();
};

// Keyed form: "label" always, "fileName" only when present; reading fails without "label".
void to_json(JSON& json, const QXPreferencesUI::SoundName& sound);
void from_json(const JSON& json, QXPreferencesUI::SoundName& sound);

template <> struct std::hash<QXPreferencesUI::SoundName> {
    std::size_t operator()(const QXPreferencesUI::SoundName& s) const noexcept {
        std::size_t h = std::hash<std::string>()(s.label);
        // An absent file name hashes apart from every present one, the empty one included.
        std::size_t f = s.fileName ? std::hash<std::string>()(*s.fileName) * 31 + 1 : 0;
        return h ^ (f + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};

// Names of the notifications that announce changes of the queue's appearance settings;
// each is posted with no object and no user information.
struct QXNotificationName {
    static inline const NSNotificationName QueueOrderingDidChange{"QXQueueOrderingDidChange"};
    static inline const NSNotificationName gridDisabledDidChange{"QXGridDisabledDidChange"};
    static inline const NSNotificationName thumbnailsDisabledDidChange{"QXThumbnailsDisabledDidChange"};
};
