/*
 * Builds the settings part of support reports in two forms, a short text and a full dictionary.
 * options() holds a table that pairs each setting's name with its getter and, where it has one,
 * its default. shortenedLogString() writes its fixed lines first, then walks that table and skips
 * what is at its default. dictionaryRepresentation() lays the application's entries over the
 * engine's, and a constant in the unnamed namespace registers it with the kit during static
 * initialisation. Settings are read again on each call, so a report shows them as they stand.
 */
#include <TavroCore/UGECore.h>
#include "ui/preferences/QXPreferences+UI.h"

#include <QXCore/QXApplicationStateItems.h>
#include <QXCore/QXPreferences.h>
#include <QXCore/QXReflectablePreferences.h>
#include <QXCore/QXTime.h>
#include <QXCore/String+MD5.h>
#include <TavroCore/QXPreferences+TavroCore.h>

#include <fmt/format.h>

#include <SornelCore/QXPreferences+SornelCore.h>
#include <SornelUI/QXPreferences+SornelUI.h>

#include <ctime>
#include <memory>
#include <vector>

namespace {

std::optional<std::string> lastEmailAddressUsed() { return QXPreferencesSornelUI::lastEmailAddressUsed(); }
std::optional<Date> lastReportSentDate() { return QXPreferencesSornelUI::lastReportSentDate(); }
// nullable() deduces its type from the getter's signature, so this has to return exactly an
// optional string.
std::optional<std::string> customFFmpegPath() { return QXPreferencesSornelCore::customFFmpegPath(); }

// The option templates below choose among these overloads by the setting's type, so a new type in
// the table needs its own overload, placed above the templates. Don't pass a string literal: a
// character pointer converts to bool before std::string and would print "true".
std::string text(bool value) {
    return value ? "true" : "false";
}
std::string text(std::int64_t value) {
    return fmt::format("{}", value);
}
std::string text(const std::string& value) {
    return value;
}
std::string text(QXPreferencesTavroCore::SubtitleDownloadMode value) {
    return description(value);
}
std::string text(const QXDownloadCenter::ProxyConfiguration& value) {
    return value.description();
}

// "2026-12-21 09:05:29 +0000"
std::string dateDescription(const Date& date) {
    // The cast drops the fraction of a second: 29.9 becomes 29.
    auto seconds = static_cast<std::time_t>(date.timeIntervalSince1970());
    std::tm utc{};
    // The format ends in a literal +0000, which holds only because the time is broken down in UTC.
    gmtime_r(&seconds, &utc);
    // With a four-digit year the text takes 25 characters and a terminator.
    char buffer[40];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S +0000", &utc);
    return buffer;
}

// One reportable setting of the summary.
class Option {
public:
    // The table deletes its options through pointers to this base, so the destructor has to be
    // virtual.
    virtual ~Option() = default;
    virtual bool isDefault() const = 0;
    virtual const std::string& name() const = 0;
    virtual std::string value() const = 0;
};

// Keeps the getter instead of a value, so isDefault() and value() each read the setting anew. With
// a default of 3, a stored 3 leaves the option out of the summary and a stored 5 prints as "5".
// The type needs operator== and a text() overload.
template <class T> class DefaultValueOption final : public Option {
public:
    DefaultValueOption(std::string name, T (*keyPath)(), T defaultValue)
        : _name(std::move(name)), _keyPath(keyPath), _defaultValue(std::move(defaultValue)) {}
    bool isDefault() const override { return _keyPath() == _defaultValue; }
    const std::string& name() const override { return _name; }
    std::string value() const override { return text(_keyPath()); }

private:
    std::string _name;
    T (*_keyPath)();
    T _defaultValue;
};

// For settings without a default value: being unset is the default, and whatever is set gets
// reported.
template <class T> class NullableValueOption final : public Option {
public:
    NullableValueOption(std::string name, std::optional<T> (*keyPath)())
        : _name(std::move(name)), _keyPath(keyPath) {}
    bool isDefault() const override { return !_keyPath().has_value(); }
    const std::string& name() const override { return _name; }
    std::string value() const override {
        auto value = _keyPath();
        // The summary asks isDefault() first, so "nil" appears there only if the setting is
        // cleared between the two reads.
        return value ? text(*value) : "nil";
    }

private:
    std::string _name;
    std::optional<T> (*_keyPath)();
};

// Deduces the type and returns the base pointer, which lets one table mix settings of different
// types.
template <class T> std::unique_ptr<Option> defaultValue(const char* name, T (*keyPath)(), T value) {
    return std::make_unique<DefaultValueOption<T>>(name, keyPath, value);
}
template <class T> std::unique_ptr<Option> nullable(const char* name, std::optional<T> (*keyPath)()) {
    return std::make_unique<NullableValueOption<T>>(name, keyPath);
}

// Built once on the first call; the order here is the order of the summary's lines. Each default
// has to match what its getter returns for an unset key, or an untouched setting would be reported
// and a changed one left out. For example, showIconInDock() falls back to true, and its entry says
// true.
const std::vector<std::unique_ptr<Option>>& options() {
    using P = QXPreferencesTavroCore;
    static const auto table = [] {
        std::vector<std::unique_ptr<Option>> o;
        o.push_back(defaultValue("allowAV1InMP4", &P::allowAV1InMP4, false));
        o.push_back(defaultValue("areChunkedDownloadsEnabled", &P::areChunkedDownloadsEnabled, true));
        o.push_back(defaultValue("automaticallyStartsDownloads", &P::automaticallyStartsDownloads, true));
        o.push_back(defaultValue("automaticallyRemoveCompletedDownloads",
                                 &P::automaticallyRemoveCompletedDownloads, false));
        o.push_back(nullable("customFFmpegPath", &customFFmpegPath));
        o.push_back(
            defaultValue("disableHLSAndDASHPostprocessing", &P::disableHLSAndDASHPostprocessing, false));
        o.push_back(defaultValue("downloadsSubtitles", &P::downloadsSubtitles, true));
        o.push_back(defaultValue("downloadSubtitlesOnly", &P::downloadSubtitlesOnly, false));
        o.push_back(nullable("downloadThrottle", &P::downloadThrottle));
        o.push_back(defaultValue("enableSABR", &P::enableSABR, false));
        o.push_back(defaultValue("forceHLSAndDASHReencode", &P::forceHLSAndDASHReencode, false));
        o.push_back(defaultValue("interruptLiveStreamsOnLowDiskSpace", &P::interruptLiveStreamsOnLowDiskSpace,
                                 false));
        o.push_back(defaultValue("keepsFilesOfFailedDownloads", &P::keepsFilesOfFailedDownloads, false));
        o.push_back(defaultValue("keepOriginalSubtitlesFormat", &P::keepOriginalSubtitlesFormat, false));
        // The type is spelled out because the literal 4 is an int, which would conflict with the
        // type deduced from the getter.
        o.push_back(defaultValue<std::int64_t>("maximumNumberOfConnectionsPerDownload",
                                               &P::maximumNumberOfConnectionsPerDownload, 4));
        o.push_back(defaultValue<std::int64_t>("maxNumberOfConcurrentDownloads",
                                               &P::maxNumberOfConcurrentDownloads, 3));
        o.push_back(nullable("proxy", &P::proxy));
        o.push_back(
            defaultValue("putComputerToSleepWhenDone", &QXPreferencesUI::putComputerToSleepWhenDone, false));
        o.push_back(defaultValue("quitWhenDone", &P::quitWhenDone, false));
        o.push_back(defaultValue("runInAutomatedMode", &P::runInAutomatedMode, false));
        o.push_back(defaultValue("sabrUsesInitialWebResponse", &P::sabrUsesInitialWebResponse, false));
        o.push_back(defaultValue("showIconInDock", &QXPreferencesUI::showIconInDock, true));
        o.push_back(defaultValue("skipDuplicateDownloads", &P::skipDuplicateDownloads, false));
        o.push_back(defaultValue("subtitleDownloadMode", &P::subtitleDownloadMode,
                                 P::SubtitleDownloadMode::single));
        o.push_back(defaultValue("usesNativeM3U8Downloads", &P::usesNativeM3U8Downloads, true));
        o.push_back(defaultValue("usesTSForLiveStreams", &P::usesTSForLiveStreams, true));
        return o;
    }();
    return table;
}

std::string presetText(const std::optional<QXOstrelPreset>& preset) {
    return preset ? preset->description() : "nil";
}

// A sound with the label "Ping" and no file gives "SoundName(fileName: nil, label: Ping)".
std::string soundText(const QXPreferencesUI::SoundName& sound) {
    return "SoundName(fileName: " + (sound.fileName ? *sound.fileName : std::string("nil")) +
           ", label: " + sound.label + ")";
}

// Support reports read the whole settings dictionary through the kit.
const bool registered = (QXReflectablePreferences::setDictionaryRepresentation(
                             [] { return QXPreferencesUI::dictionaryRepresentation(); }),
                         true);

} // namespace

std::string QXPreferencesUI::_lastEmailString() {
    auto address = lastEmailAddressUsed();
    if (!address)
        return "nil";
    auto sent = lastReportSentDate();
    if (!sent)
        return *address;
    auto age = Date::now().timeIntervalSince(*sent);
    // Under a day the age is shown, from then on the date in UTC. Sent two hours ago is 7200 and
    // gives the age; three days ago is 259200 and gives the date. A sending date in the future
    // makes the age negative and takes the first form too.
    if (age < 86400)
        return *address + " (" + QXTime::timeString(age, true, false, 100) + ")";
    return *address + " (" + dateDescription(*sent) + ")";
}

std::string QXPreferencesUI::shortenedLogString() {
    using P = QXPreferencesTavroCore;
    std::string out = "```\n";
    // Digests the item's value once more, so the heading has one short digest, equal for reports
    // whose item value is equal.
    out += "==================== " +
           md5Digest(QXBasicApplicationStateProviderItems::createBinaryMD5sApplicationStateItem().value) +
           " ==========================\n";
    // These lines are written whatever their value, unlike the table's options after the dashes.
    out += "audioFormat: " + description(P::audioFormatPreference()) + "\n";
    out += "customSizeLimit: " + P::customSizeLimit().description() + "\n";
    out += "fileNameFormat: " + P::fileNameFormat() + "\n";
    out += "forceMP4Downloads: " + text(P::forceMP4Downloads()) + "\n";
    out += "lastEmailAddressUsed: " + _lastEmailString() + "\n";
    out += "ostrelPreset: " + presetText(P::ostrelPreset()) + "\n";
    out += "postprocessingPreference: " + description(P::postprocessingPreference()) + "\n";
    out += "preferMP4Downloads: " + text(P::preferMP4Downloads()) + "\n";
    out += "qualitySelectionPreference: " + description(P::qualitySelectionPreference()) + "\n";
    out += "sabrUsesInitialWebResponse: " + text(P::sabrUsesInitialWebResponse()) + " @ " +
           text(P::sabrSeed()) + "\n";
    out += "stitchMultiPartDownloadsWithOstrel: " + text(P::stitchMultiPartDownloadsWithOstrel()) + "\n";
    out += "stitchingOstrelPreset: " + presetText(P::stitchingOstrelPreset()) + "\n";
    out += "-----\n";
    // Line breaks go between the entries, not after each. With every option at its default this
    // stays empty, and a blank line follows the dashes before the closing fence.
    std::string lines;
    for (const auto& option : options()) {
        if (option->isDefault())
            continue;
        if (!lines.empty())
            lines += "\n";
        lines += option->name() + ": " + option->value();
    }
    return out + lines + "\n```";
}

PropertyListValue::Dictionary QXPreferencesUI::dictionaryRepresentation() {
    auto store = QXPreferences::shared();
    // Only 1 and 2 have names of their own below; any other stored number, such as 7, is reported
    // as "queueOrder". The direction works alike: anything but 1 is "ascending".
    auto sorting = store->integer("QXQueueSorting", 0);
    auto direction = store->integer("QXQueueSortingDirection", 0);
    auto ffmpeg = customFFmpegPath();
    // The keys here are report names and can differ from the stored ones. The defaults repeat
    // those of the accessors, so a change to one needs the same change here. An unset path is
    // written as "nil", which keeps its key in the report.
    PropertyListValue::Dictionary own{
        {"customFFmpegBinary", ffmpeg ? *ffmpeg : std::string("nil")},
        {"didWarnAboutNoOstrelPresets", store->boolean("QXDidWarnAboutNoOstrelPresets", false)},
        {"disableGrid", store->boolean("QXDisableGrid", false)},
        {"disableThumbnails", store->boolean("QXDisableThumbnails", false)},
        {"lastEmailAddressUsed", _lastEmailString()},
        {"putComputerToSleepWhenDone", store->boolean("QXPutComputerToSleep", false)},
        {"queueSorting", sorting == 1   ? "name"
                         : sorting == 2 ? "progress"
                                        : "queueOrder"},
        {"queueSortingDirection", direction == 1 ? "descending" : "ascending"},
        {"showTavroInMenuBar", store->boolean("QXShowTavroInMenuBar", true)},
        {"showIconInDock", store->boolean("QXShowIconInDock", true)},
        {"soundFailureName", soundText(failureSound())},
        {"soundSuccessfulName", soundText(successfulSound())},
        {"userGuidedExtractionOptions", UGECore::shared()->options().description()},
    };
    // The application's entries win over the engine's.
    auto dictionary = QXPreferencesTavroCore::corePreferencesDictionaryRepresentation();
    // Assignment replaces an entry already present under the same key. The values can be moved out
    // because own is not read again.
    for (auto& [key, value] : own)
        dictionary[key] = std::move(value);
    return dictionary;
}
