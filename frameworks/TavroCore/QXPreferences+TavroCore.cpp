/*
 * Turns typed engine settings into entries of the shared QXPreferences store and back. Getters
 * supply a default, and some also force a stored number into range or onto a known case; setters
 * store what they are given, so correction happens on reading. Structured values have to_json and
 * from_json pairs that fix their stored form. Three of the setters, all for postprocessing
 * choices, post a change notice on the main thread after storing. The description functions supply
 * the words that corePreferencesDictionaryRepresentation() puts into its dictionary of current
 * settings.
 */
#include <Foundation/DispatchQueue.h>
#include <Foundation/MainThread.h>
#include <TavroCore/QXEngineNotifications.h>
#include <TavroCore/QXPreferences+TavroCore.h>

namespace {

// Called after the new value is stored, so an observer that reads the setting gets the new one. On
// the main thread the notice is posted before the setter returns; from any other thread it is
// queued, and the setter may return first.
void postPostprocessingOptionsDidChange() {
    auto post = [] { NotificationCenter::defaultCenter().post(PostprocessingOptionsDidChange); };
    if (platform::isMainThread())
        post();
    else
        DispatchQueue::main().async(post);
}

} // namespace

#include <Foundation/Paths.h>
#include <QXCore/QXPreferences.h>

#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>
#include <string>

namespace {

// The default is given by each getter and is not stored by it, so changing a default there also
// changes what users who never set the value get.
bool read(const char* key, bool defaultValue) {
    return QXPreferences::shared()->boolean(key, defaultValue);
}
// Takes the key first, while the store's own setters take the value first. The wrappers keep key
// and value in the same order throughout the accessors below.
void write(const char* key, bool value) {
    QXPreferences::shared()->setBoolean(value, key);
}
std::int64_t readInteger(const char* key, std::int64_t defaultValue) {
    return QXPreferences::shared()->integer(key, defaultValue);
}
void writeInteger(const char* key, std::int64_t value) {
    QXPreferences::shared()->setInteger(value, key);
}

// An enumeration stored by raw value; a value that is none of its cases (one an older
// version stored, or garbage) reads as the default.
template <class E> E readEnum(const char* key, E defaultValue, std::initializer_list<E> cases) {
    // The default's raw value doubles as the fallback for a missing entry, so a missing entry
    // finds its case in the loop like a stored one, provided the default is among the cases.
    auto raw = readInteger(key, static_cast<int>(defaultValue));
    // Compared as 64-bit numbers, before any narrowing: a stored 4294967296 matches no case with
    // value 0, which a cast to int first could make it do. A case added to an enumeration must
    // also be added to the list its getter passes, or it is stored but read back as the default.
    for (auto value : cases)
        if (static_cast<std::int64_t>(value) == raw)
            return value;
    return defaultValue;
}

// An empty optional stands for "no value". The getters decide what that means: proxy() and the
// preset getters hand it on, customSizeLimit() replaces it.
template <class T> std::optional<T> readEncoded(const char* key) {
    return QXPreferences::shared()->decode<T>(key);
}
template <class T> void writeEncoded(const char* key, const std::optional<T>& value) {
    // Without a value the entry is set to nullopt instead of an encoded empty object, so that
    // reading it back gives an empty optional again.
    if (value)
        QXPreferences::shared()->encode(*value, key);
    else
        QXPreferences::shared()->setValue(std::nullopt, key);
}

} // namespace

// The type is stored as its number, so the values of ProxyType must not be renumbered. The
// "credentials" key is written only when there are some, and its absence is how from_json knows
// there are none.
void to_json(JSON& json, const QXDownloadCenter::ProxyConfiguration& proxy) {
    json = JSON{{"type", static_cast<int>(proxy.type)}, {"host", proxy.host}, {"port", proxy.port}};
    if (proxy.credentials)
        json["credentials"] =
            JSON{{"user", proxy.credentials->user}, {"password", proxy.credentials->password}};
}

// Type, host and port are required: at() throws when one is missing or get() when it has the wrong
// kind. Only the type's number is checked for range, not the port.
void from_json(const JSON& json, QXDownloadCenter::ProxyConfiguration& proxy) {
    auto type = json.at("type").get<int>();
    // The range is checked before the cast, so an unknown number such as 7 becomes http and never
    // an enumeration value outside the known ones. A fourth type needs the bound 2 raised.
    proxy.type = type >= 0 && type <= 2 ? static_cast<QXDownloadCenter::ProxyConfiguration::ProxyType>(type)
                                        : QXDownloadCenter::ProxyConfiguration::ProxyType::http;
    proxy.host = json.at("host").get<std::string>();
    proxy.port = json.at("port").get<int>();
    // The target may already hold a configuration; without the reset its old credentials would
    // survive a JSON that has none.
    proxy.credentials.reset();
    // A "credentials" entry that is null or otherwise not an object counts as none. An object must
    // have both user and password, or at() throws.
    if (auto it = json.find("credentials"); it != json.end() && it->is_object())
        proxy.credentials = QXDownloadCenter::ProxyConfiguration::Credentials{
            it->at("user").get<std::string>(), it->at("password").get<std::string>()};
}

// The keys written here are the ones from_json looks up, so a renamed key would make presets
// already stored unreadable.
void to_json(JSON& json, const QXOstrelPreset& preset) {
    json = JSON{{"identifier", preset.identifier}, {"name", preset.name}, {"kind", preset.kind}};
}
void from_json(const JSON& json, QXOstrelPreset& preset) {
    // The identifier and the name must be there; only the kind has a fallback.
    preset.identifier = json.at("identifier").get<std::string>();
    preset.name = json.at("name").get<std::string>();
    // Presets stored before kinds were kept have none.
    preset.kind = json.value("kind", 0);
}

void to_json(JSON& json, const QXCustomSizeLimit& limit) {
    json = JSON{{"width", limit.width}, {"height", limit.height}};
}
// Both sides are required, so a limit with only one of them does not decode and throws instead of
// leaving the other side at an old value.
void from_json(const JSON& json, QXCustomSizeLimit& limit) {
    limit.width = json.at("width").get<std::int64_t>();
    limit.height = json.at("height").get<std::int64_t>();
}

std::string QXDownloadCenter::ProxyConfiguration::description() const {
    // The leading "::" is needed: inside this member function the plain name finds description()
    // of the class, which takes no arguments and hides the free functions.
    auto text =
        fmt::format("ProxyConfiguration(type: {}, host: {}, port: {}", ::description(type), host, port);
    // The user name is shown but the password is left out. This text ends up in the dictionary of
    // settings, so nothing secret should be added to it.
    if (credentials)
        text += ", user: " + credentials->user;
    return text + ")";
}

// Gives the name alone; two presets with the same name but different identifiers read the same
// here.
std::string QXOstrelPreset::description() const {
    return "QXOstrelPreset(name: " + name + ")";
}

std::string QXCustomSizeLimit::description() const {
    return fmt::format("(width: {}, height: {})", width, height);
}

// The switch has no default, so compilers that check enumerations can warn when a case is missing.
// The return after it serves values outside the enumeration, which the getter does not give out.
std::string description(QXPostprocessingPreference value) {
    switch (value) {
    case QXPostprocessingPreference::none:
        return "none";
    case QXPostprocessingPreference::mp4:
        return "mp4";
    case QXPostprocessingPreference::audio:
        return "audio";
    case QXPostprocessingPreference::ostrel:
        return "ostrel";
    case QXPostprocessingPreference::customScript:
        return "customScript";
    }
    return "none";
}

// The last return repeats the default of audioFormatPreference(); a change of one calls for a
// change of the other.
std::string description(QXAudioFormatPreference value) {
    switch (value) {
    case QXAudioFormatPreference::m4a:
        return "m4a";
    case QXAudioFormatPreference::mp3:
        return "mp3";
    case QXAudioFormatPreference::original:
        return "original";
    }
    return "m4a";
}

// The words are the names of the cases, so they tell more in a settings dump than the stored
// numbers, and do not change when a number does.
std::string description(QXQualitySelectionPreference value) {
    switch (value) {
    case QXQualitySelectionPreference::best:
        return "best";
    case QXQualitySelectionPreference::p4000:
        return "p4000";
    case QXQualitySelectionPreference::p1080:
        return "p1080";
    case QXQualitySelectionPreference::p720:
        return "p720";
    case QXQualitySelectionPreference::p480:
        return "p480";
    case QXQualitySelectionPreference::p360:
        return "p360";
    case QXQualitySelectionPreference::p240:
        return "p240";
    case QXQualitySelectionPreference::p144:
        return "p144";
    case QXQualitySelectionPreference::smallest:
        return "smallest";
    case QXQualitySelectionPreference::custom:
        return "custom";
    }
    return "best";
}

// Found as ::description from ProxyConfiguration::description(). Its fallback, http, is also the
// type that from_json gives an unknown number.
std::string description(QXDownloadCenter::ProxyConfiguration::ProxyType value) {
    switch (value) {
    case QXDownloadCenter::ProxyConfiguration::ProxyType::http:
        return "http";
    case QXDownloadCenter::ProxyConfiguration::ProxyType::https:
        return "https";
    case QXDownloadCenter::ProxyConfiguration::ProxyType::socks5:
        return "socks5";
    }
    return "http";
}

// Its fallback, single, matches the default of subtitleDownloadMode().
std::string description(QXPreferencesTavroCore::SubtitleDownloadMode value) {
    switch (value) {
    case QXPreferencesTavroCore::SubtitleDownloadMode::single:
        return "single";
    case QXPreferencesTavroCore::SubtitleDownloadMode::multiple:
        return "multiple";
    }
    return "single";
}

// The text key is what ties a getter to its setter and to values already stored. Renaming a key on
// both sides compiles and runs, but drops every user's earlier choice.
bool QXPreferencesTavroCore::automaticallyStartsDownloads() {
    return read("automaticallyStartsDownloads", true);
}
void QXPreferencesTavroCore::setAutomaticallyStartsDownloads(bool v) {
    write("automaticallyStartsDownloads", v);
}

std::int64_t QXPreferencesTavroCore::maxNumberOfConcurrentDownloads() {
    // A stored 0 or negative number reads as 1, so a queue that relies on this value can still
    // start something. There is no upper bound.
    return std::max<std::int64_t>(1, QXPreferences::shared()->integer("maxNumberOfConcurrentDownloads", 3));
}
void QXPreferencesTavroCore::setMaxNumberOfConcurrentDownloads(std::int64_t v) {
    QXPreferences::shared()->setInteger(v, "maxNumberOfConcurrentDownloads");
}

// Accepts two stored forms, a file URL and a plain absolute path, and tries them in that order.
// Anything else, such as an http link, a relative path or an empty text, gives the default folder.
// Whether the folder exists is not checked.
URL QXPreferencesTavroCore::downloadFolderURL() {
    if (auto stored = QXPreferences::shared()->value<std::string>("downloadFolderURL")) {
        if (auto url = URL::fromString(*stored); url && url->isFileURL())
            return *url;
        // For a plain path such as "/data/videos", which is not a file URL in itself. Looking at
        // front() is allowed only after the test for an empty text.
        if (!stored->empty() && stored->front() == '/')
            return URL::fileURL(*stored, true);
    }
    return defaultDownloadsFolderURL();
}
URL QXPreferencesTavroCore::defaultDownloadsFolderURL() {
    return URL::fileURL(platform::Paths::downloadsDirectory(), true);
}
// Stores the URL's absolute text, the first of the two forms the getter understands.
void QXPreferencesTavroCore::setDownloadFolderURL(const URL& folder) {
    QXPreferences::shared()->setValue(PropertyListValue(folder.absoluteString()), "downloadFolderURL");
}

QXPostprocessingPreference QXPreferencesTavroCore::postprocessingPreference() {
    auto raw = QXPreferences::shared()->integer("postprocessingPreference", 0);
    // The result is cast to the enumeration and QXPostprocessor::effectiveOption() adds one to it,
    // so a number outside 0 to 4 would become an option that does not exist. 9 and -1 both read as
    // 0, none.
    if (raw < 0 || raw > 4)
        raw = 0;
    return static_cast<QXPostprocessingPreference>(raw);
}
void QXPreferencesTavroCore::setPostprocessingPreference(QXPostprocessingPreference v) {
    QXPreferences::shared()->setInteger(static_cast<int>(v), "postprocessingPreference");
    // Must follow the write: an observer on the main thread may read the setting as soon as it is
    // told.
    postPostprocessingOptionsDidChange();
}

bool QXPreferencesTavroCore::postsNotificationWhenDone() {
    return read("postsNotificationWhenDone", true);
}
void QXPreferencesTavroCore::setPostsNotificationWhenDone(bool v) {
    write("postsNotificationWhenDone", v);
}
bool QXPreferencesTavroCore::playsSoundWhenDone() {
    return read("playsSoundWhenDone", true);
}
void QXPreferencesTavroCore::setPlaysSoundWhenDone(bool v) {
    write("playsSoundWhenDone", v);
}
bool QXPreferencesTavroCore::informedAboutLittleSnitchAndHandsOff() {
    return read("informedAboutLittleSnitchAndHandsOff", false);
}
void QXPreferencesTavroCore::setInformedAboutLittleSnitchAndHandsOff(bool v) {
    write("informedAboutLittleSnitchAndHandsOff", v);
}
bool QXPreferencesTavroCore::keepsFilesOfFailedDownloads() {
    return read("keepsFilesOfFailedDownloads", false);
}
void QXPreferencesTavroCore::setKeepsFilesOfFailedDownloads(bool v) {
    write("keepsFilesOfFailedDownloads", v);
}
bool QXPreferencesTavroCore::skipDuplicateDownloads() {
    return read("skipDuplicateDownloads", false);
}
void QXPreferencesTavroCore::setSkipDuplicateDownloads(bool v) {
    write("skipDuplicateDownloads", v);
}
bool QXPreferencesTavroCore::automaticallyRemoveCompletedDownloads() {
    return read("automaticallyRemoveCompletedDownloads", false);
}
void QXPreferencesTavroCore::setAutomaticallyRemoveCompletedDownloads(bool v) {
    write("automaticallyRemoveCompletedDownloads", v);
}
bool QXPreferencesTavroCore::automaticallyOpenUnsupportedLinksInUGE() {
    return read("automaticallyOpenUnsupportedLinksInUGE", false);
}
void QXPreferencesTavroCore::setAutomaticallyOpenUnsupportedLinksInUGE(bool v) {
    write("automaticallyOpenUnsupportedLinksInUGE", v);
}
bool QXPreferencesTavroCore::runInAutomatedMode() {
    return read("runInAutomatedMode", false);
}
void QXPreferencesTavroCore::setRunInAutomatedMode(bool v) {
    write("runInAutomatedMode", v);
}

bool QXPreferencesTavroCore::warnWhenClosingUGEWithResults() {
    return read("warnWhenClosingUGEWithResults", true);
}
void QXPreferencesTavroCore::setWarnWhenClosingUGEWithResults(bool v) {
    write("warnWhenClosingUGEWithResults", v);
}

bool QXPreferencesTavroCore::arePopupWindowsEnabledInUserGuidedExtraction() {
    return read("arePopupWindowsEnabledInUserGuidedExtraction", true);
}
void QXPreferencesTavroCore::setArePopupWindowsEnabledInUserGuidedExtraction(bool v) {
    write("arePopupWindowsEnabledInUserGuidedExtraction", v);
}

// An empty optional means that no proxy is configured here; it is not the same as a proxy with an
// empty host.
std::optional<QXDownloadCenter::ProxyConfiguration> QXPreferencesTavroCore::proxy() {
    return readEncoded<QXDownloadCenter::ProxyConfiguration>("proxy");
}
void QXPreferencesTavroCore::setProxy(const std::optional<QXDownloadCenter::ProxyConfiguration>& v) {
    writeEncoded("proxy", v);
}

// Read by the postprocessor each time it plans an MP4, so a change applies from the next
// conversion on. While it is off, AV1 video is encoded to H.264 for MP4.
bool QXPreferencesTavroCore::allowAV1InMP4() {
    return read("allowAV1InMP4", false);
}
void QXPreferencesTavroCore::setAllowAV1InMP4(bool v) {
    write("allowAV1InMP4", v);
}
bool QXPreferencesTavroCore::areChunkedDownloadsEnabled() {
    return read("areChunkedDownloadsEnabled", true);
}
void QXPreferencesTavroCore::setAreChunkedDownloadsEnabled(bool v) {
    write("areChunkedDownloadsEnabled", v);
}
bool QXPreferencesTavroCore::disableHLSAndDASHPostprocessing() {
    return read("disableHLSAndDASHPostprocessing", false);
}
void QXPreferencesTavroCore::setDisableHLSAndDASHPostprocessing(bool v) {
    write("disableHLSAndDASHPostprocessing", v);
}
bool QXPreferencesTavroCore::downloadsSubtitles() {
    return read("downloadsSubtitles", true);
}
void QXPreferencesTavroCore::setDownloadsSubtitles(bool v) {
    write("downloadsSubtitles", v);
}
bool QXPreferencesTavroCore::downloadSubtitlesOnly() {
    return read("downloadSubtitlesOnly", false);
}
void QXPreferencesTavroCore::setDownloadSubtitlesOnly(bool v) {
    write("downloadSubtitlesOnly", v);
}
// Has no default: an empty optional means that no throttle is set and is kept apart from a stored
// 0. The value comes back as stored, without a range check.
std::optional<std::int64_t> QXPreferencesTavroCore::downloadThrottle() {
    return QXPreferences::shared()->value<std::int64_t>("downloadThrottle");
}
void QXPreferencesTavroCore::setDownloadThrottle(std::optional<std::int64_t> v) {
    // std::int64_t is a different built-in type on different platforms; the cast to long long
    // gives PropertyListValue the same one everywhere. Passing nullopt takes the throttle away.
    QXPreferences::shared()->setValue(
        v ? std::optional(PropertyListValue(static_cast<long long>(*v))) : std::nullopt, "downloadThrottle");
}
bool QXPreferencesTavroCore::enableSABR() {
    return read("enableSABR", false);
}
void QXPreferencesTavroCore::setEnableSABR(bool v) {
    write("enableSABR", v);
}
bool QXPreferencesTavroCore::forceHLSAndDASHReencode() {
    return read("forceHLSAndDASHReencode", false);
}
void QXPreferencesTavroCore::setForceHLSAndDASHReencode(bool v) {
    write("forceHLSAndDASHReencode", v);
}
bool QXPreferencesTavroCore::interruptLiveStreamsOnLowDiskSpace() {
    return read("interruptLiveStreamsOnLowDiskSpace", false);
}
void QXPreferencesTavroCore::setInterruptLiveStreamsOnLowDiskSpace(bool v) {
    write("interruptLiveStreamsOnLowDiskSpace", v);
}
bool QXPreferencesTavroCore::keepOriginalSubtitlesFormat() {
    return read("keepOriginalSubtitlesFormat", false);
}
void QXPreferencesTavroCore::setKeepOriginalSubtitlesFormat(bool v) {
    write("keepOriginalSubtitlesFormat", v);
}
std::int64_t QXPreferencesTavroCore::maximumNumberOfConnectionsPerDownload() {
    // Readers get 1 to 16 whatever is stored: 0 reads as 1 and 64 as 16.
    return std::clamp<std::int64_t>(readInteger("maximumNumberOfConnectionsPerDownload", 4), 1, 16);
}
// Stores the number as given, so 64 stays in the store and takes effect in full should the
// getter's bound ever be raised.
void QXPreferencesTavroCore::setMaximumNumberOfConnectionsPerDownload(std::int64_t v) {
    writeInteger("maximumNumberOfConnectionsPerDownload", v);
}
bool QXPreferencesTavroCore::addsFileToiTunesWhenDone() {
    return read("addsFileToiTunesWhenDone", false);
}
void QXPreferencesTavroCore::setAddsFileToiTunesWhenDone(bool v) {
    write("addsFileToiTunesWhenDone", v);
}
// No genre and an empty genre are two different answers; callers have to check for the first.
std::optional<std::string> QXPreferencesTavroCore::iTunesGenre() {
    return QXPreferences::shared()->value<std::string>("iTunesGenre");
}
void QXPreferencesTavroCore::setITunesGenre(const std::optional<std::string>& v) {
    QXPreferences::shared()->setValue(v ? std::optional(PropertyListValue(*v)) : std::nullopt, "iTunesGenre");
}
SRMediaAppsAppleScriptSupport::VideoKind QXPreferencesTavroCore::iTunesMediaKind() {
    using Kind = SRMediaAppsAppleScriptSupport::VideoKind;
    // The list names the kinds this setting may give out. A kind that is missing from it reads as
    // movie even though the setter accepts it.
    return readEnum(
        "iTunesMediaKind", Kind::movie,
        {Kind::movie, Kind::homeVideo, Kind::musicVideo, Kind::tvShow, Kind::podcast, Kind::music});
}
void QXPreferencesTavroCore::setITunesMediaKind(SRMediaAppsAppleScriptSupport::VideoKind v) {
    writeInteger("iTunesMediaKind", static_cast<int>(v));
}
// Getting and setting are separate steps. Code that counts up by reading, adding one and writing
// must do so from one thread at a time, or counts are lost.
std::int64_t QXPreferencesTavroCore::numberOfSuccessfulDownloads() {
    return readInteger("numberOfSuccessfulDownloads", 0);
}
void QXPreferencesTavroCore::setNumberOfSuccessfulDownloads(std::int64_t v) {
    writeInteger("numberOfSuccessfulDownloads", v);
}

bool QXPreferencesTavroCore::quitWhenDone() {
    return read("quitWhenDone", false);
}
void QXPreferencesTavroCore::setQuitWhenDone(bool v) {
    write("quitWhenDone", v);
}
bool QXPreferencesTavroCore::sabrUsesInitialWebResponse() {
    return read("sabrUsesInitialWebResponse", false);
}
void QXPreferencesTavroCore::setSabrUsesInitialWebResponse(bool v) {
    write("sabrUsesInitialWebResponse", v);
}
// Gives 0 both when nothing was stored and when 0 was, so a caller cannot tell the two apart.
std::int64_t QXPreferencesTavroCore::sabrSeed() {
    return readInteger("sabrSeed", 0);
}
void QXPreferencesTavroCore::setSabrSeed(std::int64_t v) {
    writeInteger("sabrSeed", v);
}
// Only the two listed modes come out; any other stored number reads as single.
QXPreferencesTavroCore::SubtitleDownloadMode QXPreferencesTavroCore::subtitleDownloadMode() {
    return readEnum("subtitleDownloadMode", SubtitleDownloadMode::single,
                    {SubtitleDownloadMode::single, SubtitleDownloadMode::multiple});
}
void QXPreferencesTavroCore::setSubtitleDownloadMode(SubtitleDownloadMode v) {
    writeInteger("subtitleDownloadMode", static_cast<int>(v));
}
std::vector<std::string> QXPreferencesTavroCore::automaticSubtitleSelectionTitles() {
    std::vector<std::string> titles;
    if (auto stored =
            QXPreferences::shared()->value<PropertyListValue::Array>("automaticSubtitleSelectionTitles"))
        for (const auto& item : *stored)
            if (auto* title = item.stringValue())
                titles.push_back(*title);
    return titles;
}
// Replaces the whole list. An empty one is stored as an empty array, which reads the same as no
// entry at all.
void QXPreferencesTavroCore::setAutomaticSubtitleSelectionTitles(const std::vector<std::string>& v) {
    PropertyListValue::Array titles(v.begin(), v.end());
    QXPreferences::shared()->setValue(PropertyListValue(std::move(titles)),
                                      "automaticSubtitleSelectionTitles");
}
bool QXPreferencesTavroCore::usesNativeM3U8Downloads() {
    return read("usesNativeM3U8Downloads", true);
}
void QXPreferencesTavroCore::setUsesNativeM3U8Downloads(bool v) {
    write("usesNativeM3U8Downloads", v);
}
bool QXPreferencesTavroCore::usesTSForLiveStreams() {
    return read("usesTSForLiveStreams", true);
}
void QXPreferencesTavroCore::setUsesTSForLiveStreams(bool v) {
    write("usesTSForLiveStreams", v);
}

// Returning only these cases is what audioPlan() relies on, whose switch has no default.
QXAudioFormatPreference QXPreferencesTavroCore::audioFormatPreference() {
    return readEnum(
        "audioFormatPreference", QXAudioFormatPreference::m4a,
        {QXAudioFormatPreference::m4a, QXAudioFormatPreference::mp3, QXAudioFormatPreference::original});
}
void QXPreferencesTavroCore::setAudioFormatPreference(QXAudioFormatPreference v) {
    writeInteger("audioFormatPreference", static_cast<int>(v));
    // The format matters to postprocessing, so this setter gives the same notice as a change of
    // the postprocessing option itself.
    postPostprocessingOptionsDidChange();
}
QXCustomSizeLimit QXPreferencesTavroCore::customSizeLimit() {
    // A missing entry gives a default-constructed limit, so callers need no check for absence.
    return readEncoded<QXCustomSizeLimit>("customSizeLimit").value_or(QXCustomSizeLimit{});
}
void QXPreferencesTavroCore::setCustomSizeLimit(QXCustomSizeLimit v) {
    // The optional made here always holds a value, so this setter can replace the limit but never
    // clear the entry.
    writeEncoded("customSizeLimit", std::optional(v));
}
std::string QXPreferencesTavroCore::fileNameFormat() {
    // The fallback applies only when no text is stored. A stored empty format is returned empty,
    // so callers must be ready for it.
    return QXPreferences::shared()->value<std::string>("fileNameFormat").value_or("%TITLE%");
}
void QXPreferencesTavroCore::setFileNameFormat(const std::string& v) {
    QXPreferences::shared()->setValue(PropertyListValue(v), "fileNameFormat");
}
bool QXPreferencesTavroCore::forceMP4Downloads() {
    return read("forceMP4Downloads", false);
}
void QXPreferencesTavroCore::setForceMP4Downloads(bool v) {
    write("forceMP4Downloads", v);
}
bool QXPreferencesTavroCore::preferMP4Downloads() {
    return read("preferMP4Downloads", false);
}
void QXPreferencesTavroCore::setPreferMP4Downloads(bool v) {
    write("preferMP4Downloads", v);
}
// Used by the postprocessor when a download has no preset of its own; an empty optional then makes
// the hand-off fail with a message instead of picking some preset.
std::optional<QXOstrelPreset> QXPreferencesTavroCore::ostrelPreset() {
    return readEncoded<QXOstrelPreset>("ostrelPreset");
}
void QXPreferencesTavroCore::setOstrelPreset(const std::optional<QXOstrelPreset>& v) {
    writeEncoded("ostrelPreset", v);
    postPostprocessingOptionsDidChange();
}
// Kept under its own key, apart from ostrelPreset(): neither falls back to the other, and changing
// this one posts no notice.
std::optional<QXOstrelPreset> QXPreferencesTavroCore::stitchingOstrelPreset() {
    return readEncoded<QXOstrelPreset>("stitchingOstrelPreset");
}
void QXPreferencesTavroCore::setStitchingOstrelPreset(const std::optional<QXOstrelPreset>& v) {
    writeEncoded("stitchingOstrelPreset", v);
}
QXQualitySelectionPreference QXPreferencesTavroCore::qualitySelectionPreference() {
    using Q = QXQualitySelectionPreference;
    // All ten cases are listed, so each one that can be described above can also be read back.
    return readEnum(
        "qualitySelectionPreference", Q::best,
        {Q::best, Q::p4000, Q::p1080, Q::p720, Q::p480, Q::p360, Q::p240, Q::p144, Q::smallest, Q::custom});
}
void QXPreferencesTavroCore::setQualitySelectionPreference(QXQualitySelectionPreference v) {
    writeInteger("qualitySelectionPreference", static_cast<int>(v));
}
bool QXPreferencesTavroCore::stitchMultiPartDownloadsWithOstrel() {
    return read("stitchMultiPartDownloadsWithOstrel", false);
}
void QXPreferencesTavroCore::setStitchMultiPartDownloadsWithOstrel(bool v) {
    write("stitchMultiPartDownloadsWithOstrel", v);
}
// The postprocessor asks for this after a conversion has ended, so a change made while FFmpeg is
// running still decides what happens to the original. Off, the default, means the original goes
// once the result has its final name.
bool QXPreferencesTavroCore::keepOriginalDownloadFiles() {
    return read("keepOriginalDownloadFiles", false);
}
void QXPreferencesTavroCore::setKeepOriginalDownloadFiles(bool v) {
    write("keepOriginalDownloadFiles", v);
}
// The key has the same spelling as the method, and stored scripts hang on it: correcting only one
// of the uses would make the script seem to be gone. Without a script this gives an empty text,
// which the postprocessor runs as a script that does nothing.
std::string QXPreferencesTavroCore::customPostprocssingShellScript() {
    return QXPreferences::shared()->value<std::string>("customPostprocssingShellScript").value_or("");
}
void QXPreferencesTavroCore::setCustomPostprocssingShellScript(const std::string& v) {
    QXPreferences::shared()->setValue(PropertyListValue(v), "customPostprocssingShellScript");
}

// A snapshot for people to read, not a form to restore from. Values come from the getters, so they
// are the ones in effect: with 64 connections stored, the entry says 16. The custom script, the
// iTunes settings and the download count are among those left out, so a new setting appears only
// if it is added here.
PropertyListValue::Dictionary QXPreferencesTavroCore::corePreferencesDictionaryRepresentation() {
    auto presetText = [](const std::optional<QXOstrelPreset>& preset) {
        return preset ? preset->description() : std::string("nil");
    };
    // Each optional is read once into a local, so that the test for a value and its use below see
    // the same one even if the setting changes in between.
    auto proxy = QXPreferencesTavroCore::proxy();
    auto throttle = downloadThrottle();
    // Needed as a named vector: begin() and end() below must belong to the same object, which two
    // calls of the getter would not give.
    auto subtitleTitles = automaticSubtitleSelectionTitles();
    // Optional settings without a value appear as the text "nil", so their keys are always there.
    // The entry for downloadThrottle is therefore a number or a text, and readers must expect
    // both.
    return {
        {"allowAV1InMP4", allowAV1InMP4()},
        {"areChunkedDownloadsEnabled", areChunkedDownloadsEnabled()},
        {"audioFormatPreference", description(audioFormatPreference())},
        {"automaticallyOpenUnsupportedLinksInUGE", automaticallyOpenUnsupportedLinksInUGE()},
        {"automaticallyRemoveCompletedDownloads", automaticallyRemoveCompletedDownloads()},
        {"automaticSubtitleSelectionTitles",
         PropertyListValue::Array(subtitleTitles.begin(), subtitleTitles.end())},
        {"automaticallyStartsDownloads", automaticallyStartsDownloads()},
        {"customSizeLimit", customSizeLimit().description()},
        {"disableHLSAndDASHPostprocessing", disableHLSAndDASHPostprocessing()},
        {"downloadFolderURL", downloadFolderURL().absoluteString()},
        {"downloadSubtitlesOnly", downloadSubtitlesOnly()},
        {"downloadThrottle",
         throttle ? PropertyListValue(static_cast<long long>(*throttle)) : PropertyListValue("nil")},
        {"downloadsSubtitles", downloadsSubtitles()},
        {"enableSABR", enableSABR()},
        {"fileNameFormat", fileNameFormat()},
        {"forceHLSAndDASHReencode", forceHLSAndDASHReencode()},
        {"forceMP4Downloads", forceMP4Downloads()},
        {"interruptLiveStreamsOnLowDiskSpace", interruptLiveStreamsOnLowDiskSpace()},
        {"keepOriginalDownloadFiles", keepOriginalDownloadFiles()},
        {"keepOriginalSubtitlesFormat", keepOriginalSubtitlesFormat()},
        {"keepsFilesOfFailedDownloads", keepsFilesOfFailedDownloads()},
        {"maxNumberOfConcurrentDownloads", static_cast<long long>(maxNumberOfConcurrentDownloads())},
        {"maximumNumberOfConnectionsPerDownload",
         static_cast<long long>(maximumNumberOfConnectionsPerDownload())},
        {"ostrelPreset", presetText(ostrelPreset())},
        {"playsSoundWhenDone", playsSoundWhenDone()},
        {"postprocessingPreference", description(postprocessingPreference())},
        {"postsNotificationWhenDone", postsNotificationWhenDone()},
        {"preferMP4Downloads", preferMP4Downloads()},
        {"proxy", proxy ? proxy->description() : std::string("nil")},
        {"qualitySelectionPreference", description(qualitySelectionPreference())},
        {"quitWhenDone", quitWhenDone()},
        {"runInAutomatedMode", runInAutomatedMode()},
        {"sabrSeed", static_cast<long long>(sabrSeed())},
        {"sabrUsesInitialWebResponse", sabrUsesInitialWebResponse()},
        {"skipDuplicateDownloads", skipDuplicateDownloads()},
        {"stitchMultiPartDownloadsWithOstrel", stitchMultiPartDownloadsWithOstrel()},
        {"stitchingOstrelPreset", presetText(stitchingOstrelPreset())},
        {"subtitleDownloadMode", description(subtitleDownloadMode())},
        {"usesNativeM3U8Downloads", usesNativeM3U8Downloads()},
        {"usesTSForLiveStreams", usesTSForLiveStreams()},
    };
}

// Off until it is switched on, and not part of the dictionary above.
bool QXPreferencesTavroCore::sendAnonymousStatistics() {
    return read("sendAnonymousStatistics", false);
}
void QXPreferencesTavroCore::setSendAnonymousStatistics(bool v) {
    write("sendAnonymousStatistics", v);
}
