/*
 * Reads and writes the application's settings in the shared store, giving the fallback anew at
 * each read. Sounds take a longer path: readSound() tries the current key, then an older one, then
 * a built-in default. to_json() and from_json() define the keyed form of a sound.
 */
#include "ui/preferences/QXPreferences+UI.h"

#include <Foundation/Locale.h>
#include <QXCore/QXLocalizationCenter.h>

const QXPreferencesUI::SoundName& QXPreferencesUI::SoundName::defaultSuccess() {
    // Built on first use, so the label keeps the language it was localised in then.
    static const SoundName sound{"Finished-signal", Localized("Default")};
    return sound;
}

const QXPreferencesUI::SoundName& QXPreferencesUI::SoundName::defaultFailure() {
    static const SoundName sound{"Failed-halt", Localized("Default")};
    return sound;
}

void to_json(JSON& json, const QXPreferencesUI::SoundName& sound) {
    json = JSON::object();
    if (sound.fileName)
        json["fileName"] = *sound.fileName;
    json["label"] = sound.label;
}

void from_json(const JSON& json, QXPreferencesUI::SoundName& sound) {
    // Read first, because at() throws without a label and the sound is then still unchanged.
    sound.label = json.at("label").get<std::string>();
    // The target may hold an earlier file name, which a record with a missing or null one must not
    // keep.
    sound.fileName.reset();
    if (auto it = json.find("fileName"); it != json.end() && !it->is_null())
        sound.fileName = it->get<std::string>();
}

bool QXPreferencesUI::showIconInDock() { return QXPreferences::shared()->boolean("QXShowIconInDock", true); }

void QXPreferencesUI::setShowIconInDock(bool value) { QXPreferences::shared()->setBoolean(value, "QXShowIconInDock"); }

bool QXPreferencesUI::putComputerToSleepWhenDone() {
    return QXPreferences::shared()->boolean("QXPutComputerToSleep", false);
}

void QXPreferencesUI::setPutComputerToSleepWhenDone(bool value) {
    QXPreferences::shared()->setBoolean(value, "QXPutComputerToSleep");
}

namespace {

// The stored choice, else the older plain-text key (file name and label alike), else the
// default. Nothing is written back.
QXPreferencesUI::SoundName readSound(const char* key, const char* olderKey,
                                     const QXPreferencesUI::SoundName& fallback) {
    auto store = QXPreferences::shared();
    if (auto sound = store->decode<QXPreferencesUI::SoundName>(key))
        return *sound;
    // An older value "Ping" becomes a sound with "Ping" as both file and label.
    if (auto older = store->value<std::string>(olderKey))
        return QXPreferencesUI::SoundName{*older, *older};
    return fallback;
}

} // namespace

QXPreferencesUI::SoundName QXPreferencesUI::successfulSound() {
    // Stored choices are found by this exact spelling; changing the key would lose them.
    return readSound("QXSuccesfulSoundName", "QXSoundName", SoundName::defaultSuccess());
}

QXPreferencesUI::SoundName QXPreferencesUI::failureSound() {
    return readSound("QXFailureSoundName", "QXFailureSound", SoundName::defaultFailure());
}

bool QXPreferencesUI::showSolidarityWithUkraineDefault() {
    auto locale = Locale::current();
    // Either match is enough, so English with the region RU gives true. A locale without a region
    // simply compares unequal.
    return locale.languageCode() == "ru" ||
           locale.regionCode() == std::optional<std::string>("RU");
}
