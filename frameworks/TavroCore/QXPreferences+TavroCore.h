#pragma once

#include <SornelUI/SRMediaAppsAppleScriptSupport.h>

#include <Foundation/PropertyList.h>
#include <Foundation/URL.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The engine's members of the settings store: each reads QXPreferences::shared() anew.
enum class QXPostprocessingPreference : int { none = 0, mp4 = 1, audio = 2, ostrel = 3, customScript = 4 };

// What audio-only postprocessing makes: AAC in M4A, MP3, or the source's own audio stream.
enum class QXAudioFormatPreference : int { m4a = 0, mp3 = 1, original = 2 };

// The quality chosen when a download is prepared: the best one, a height (4000 stands for
// the tallest sizes), the smallest one, or the largest within customSizeLimit.
enum class QXQualitySelectionPreference : int {
    best = 0,
    p4000 = 4000,
    p1080 = 1080,
    p720 = 720,
    p480 = 480,
    p360 = 360,
    p240 = 240,
    p144 = 144,
    smallest = -1,
    custom = -2,
};

struct QXDownloadCenter {
    // The proxy every download goes through.
    struct ProxyConfiguration {
        enum class ProxyType : int { http = 0, https = 1, socks5 = 2 };
        struct Credentials {
            std::string user;
            std::string password;
            friend bool operator==(const Credentials&, const Credentials&) = default;
        };

        ProxyType type = ProxyType::http;
        std::string host;
        int port = 8080;
        std::optional<Credentials> credentials;

        // "ProxyConfiguration(type: http, host: h, port: 3128, user: u)": never the password,
        // since this text goes into logs and support reports.
        std::string description() const;
        friend bool operator==(const ProxyConfiguration&, const ProxyConfiguration&) = default;
    };
};

// A preset of the converter application; presets are recognised by name.
struct QXOstrelPreset {
    static constexpr int audioKind = 1;
    static constexpr int videoKind = 2;

    std::string identifier;
    std::string name;
    int kind = 0; // audioKind, videoKind, or something the converter added later
    // "QXOstrelPreset(name: N)"
    std::string description() const;
    friend bool operator==(const QXOstrelPreset&, const QXOstrelPreset&) = default;
};

// The largest video size to download; 0 is no limit in that direction.
struct QXCustomSizeLimit {
    std::int64_t width = 0;
    std::int64_t height = 0;
    // "(width: W, height: H)"
    std::string description() const;
    friend bool operator==(const QXCustomSizeLimit&, const QXCustomSizeLimit&) = default;
};

// The textual forms of the engine's setting values: their case names.
std::string description(QXPostprocessingPreference value);
std::string description(QXAudioFormatPreference value);
std::string description(QXQualitySelectionPreference value);
std::string description(QXDownloadCenter::ProxyConfiguration::ProxyType value);

struct QXPreferencesTavroCore {
    // One track per download, or every track whose title is listed in
    // automaticSubtitleSelectionTitles.
    enum class SubtitleDownloadMode : int { single = 0, multiple = 1 };

    static bool automaticallyStartsDownloads(); // true
    static void setAutomaticallyStartsDownloads(bool value);
    // The stored value, 3 by default; below 1 counts as 1.
    static std::int64_t maxNumberOfConcurrentDownloads();
    static void setMaxNumberOfConcurrentDownloads(std::int64_t value);
    // The folder new files go to; the user's downloads folder by default.
    static URL downloadFolderURL();
    // The user's downloads folder: what downloadFolderURL reads while nothing else is set.
    static URL defaultDownloadsFolderURL();
    static void setDownloadFolderURL(const URL& folder);
    static QXPostprocessingPreference postprocessingPreference(); // none
    static void setPostprocessingPreference(QXPostprocessingPreference value);
    static bool postsNotificationWhenDone(); // true
    static void setPostsNotificationWhenDone(bool value);
    static bool playsSoundWhenDone(); // true
    static void setPlaysSoundWhenDone(bool value);
    static bool informedAboutLittleSnitchAndHandsOff(); // false
    static void setInformedAboutLittleSnitchAndHandsOff(bool value);
    static bool keepsFilesOfFailedDownloads(); // false
    static void setKeepsFilesOfFailedDownloads(bool value);
    static bool skipDuplicateDownloads(); // false
    static void setSkipDuplicateDownloads(bool value);
    static bool automaticallyRemoveCompletedDownloads(); // false
    static void setAutomaticallyRemoveCompletedDownloads(bool value);
    static bool automaticallyOpenUnsupportedLinksInUGE(); // false
    static void setAutomaticallyOpenUnsupportedLinksInUGE(bool value);
    static bool runInAutomatedMode(); // false
    static void setRunInAutomatedMode(bool value);
    // Ask before the User-Guided Extraction window closes with many results listed.
    static bool warnWhenClosingUGEWithResults(); // true
    static void setWarnWhenClosingUGEWithResults(bool value);
    // Whether pages in the User-Guided Extraction may open windows of their own.
    static bool arePopupWindowsEnabledInUserGuidedExtraction(); // true
    static void setArePopupWindowsEnabledInUserGuidedExtraction(bool value);

    // Downloads go through this proxy when one is set.
    static std::optional<QXDownloadCenter::ProxyConfiguration> proxy();
    static void setProxy(const std::optional<QXDownloadCenter::ProxyConfiguration>& value);

    static bool allowAV1InMP4(); // false
    static void setAllowAV1InMP4(bool value);
    static bool areChunkedDownloadsEnabled(); // true
    static void setAreChunkedDownloadsEnabled(bool value);
    static bool disableHLSAndDASHPostprocessing(); // false
    static void setDisableHLSAndDASHPostprocessing(bool value);
    static bool downloadsSubtitles(); // true
    static void setDownloadsSubtitles(bool value);
    static bool downloadSubtitlesOnly(); // false
    static void setDownloadSubtitlesOnly(bool value);
    // Bytes per second; no limit when absent.
    static std::optional<std::int64_t> downloadThrottle();
    static void setDownloadThrottle(std::optional<std::int64_t> value);
    static bool enableSABR(); // false
    static void setEnableSABR(bool value);
    static bool forceHLSAndDASHReencode(); // false
    static void setForceHLSAndDASHReencode(bool value);
    static bool interruptLiveStreamsOnLowDiskSpace(); // false
    static void setInterruptLiveStreamsOnLowDiskSpace(bool value);
    static bool keepOriginalSubtitlesFormat(); // false
    static void setKeepOriginalSubtitlesFormat(bool value);
    // 4 by default; whatever is stored, 1 to 16, so that no setting can open hundreds of
    // connections to one host.
    static std::int64_t maximumNumberOfConnectionsPerDownload();
    static void setMaximumNumberOfConnectionsPerDownload(std::int64_t value);
    static bool quitWhenDone(); // false
    static void setQuitWhenDone(bool value);
    static bool sabrUsesInitialWebResponse(); // false
    static void setSabrUsesInitialWebResponse(bool value);
    static std::int64_t sabrSeed(); // 0
    static void setSabrSeed(std::int64_t value);
    static SubtitleDownloadMode subtitleDownloadMode(); // single
    static void setSubtitleDownloadMode(SubtitleDownloadMode value);
    // The track titles the multiple mode downloads, in the user's order; none by default.
    static std::vector<std::string> automaticSubtitleSelectionTitles();
    static void setAutomaticSubtitleSelectionTitles(const std::vector<std::string>& value);
    static bool usesNativeM3U8Downloads(); // true
    static void setUsesNativeM3U8Downloads(bool value);
    static bool usesTSForLiveStreams(); // true
    static void setUsesTSForLiveStreams(bool value);

    static QXAudioFormatPreference audioFormatPreference(); // m4a
    static void setAudioFormatPreference(QXAudioFormatPreference value);
    static QXCustomSizeLimit customSizeLimit(); // no limit
    static void setCustomSizeLimit(QXCustomSizeLimit value);
    static std::string fileNameFormat(); // "%TITLE%"
    static void setFileNameFormat(const std::string& value);
    static bool forceMP4Downloads(); // false
    static void setForceMP4Downloads(bool value);
    static bool preferMP4Downloads(); // false
    static void setPreferMP4Downloads(bool value);
    static std::optional<QXOstrelPreset> ostrelPreset();
    static void setOstrelPreset(const std::optional<QXOstrelPreset>& value);
    static std::optional<QXOstrelPreset> stitchingOstrelPreset();
    static void setStitchingOstrelPreset(const std::optional<QXOstrelPreset>& value);
    static QXQualitySelectionPreference qualitySelectionPreference(); // best
    static void setQualitySelectionPreference(QXQualitySelectionPreference value);
    static bool stitchMultiPartDownloadsWithOstrel(); // false
    static void setStitchMultiPartDownloadsWithOstrel(bool value);
    // Whether postprocessing keeps the file as downloaded beside its result.
    static bool keepOriginalDownloadFiles(); // false
    static void setKeepOriginalDownloadFiles(bool value);
    // The user's shell script of the custom postprocessing, as typed; empty by default.
    static std::string customPostprocssingShellScript();
    static void setCustomPostprocssingShellScript(const std::string& value);

    // Whether finished MP4 and M4A files go to the music and TV library, filed with this
    // genre and kind.
    static bool addsFileToiTunesWhenDone(); // false
    static void setAddsFileToiTunesWhenDone(bool value);
    static std::optional<std::string> iTunesGenre();
    static void setITunesGenre(const std::optional<std::string>& value);
    static SRMediaAppsAppleScriptSupport::VideoKind iTunesMediaKind(); // movie
    static void setITunesMediaKind(SRMediaAppsAppleScriptSupport::VideoKind value);
    // Downloads that finished without error, ever.
    static std::int64_t numberOfSuccessfulDownloads(); // 0
    static void setNumberOfSuccessfulDownloads(std::int64_t value);

    // The engine's settings for support reports, by member name; the proxy without its
    // password.
    static PropertyListValue::Dictionary corePreferencesDictionaryRepresentation();

    // Whether the sites that downloads come from are counted, anonymously; off until the
    // user allows it in the privacy settings.
    static bool sendAnonymousStatistics(); // false
    static void setSendAnonymousStatistics(bool value);
};

std::string description(QXPreferencesTavroCore::SubtitleDownloadMode value);
