#pragma once

#include <Foundation/Data.h>
#include <Foundation/Date.h>
#include <Foundation/NSError.h>
#include <Foundation/URL.h>
#include <TavroCore/QXError.h>
#include <TavroCore/QXParsedSource.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <TavroCore/QXSubtitleQuality.h>
#include <TavroCore/QXUGEExtension.h>
#include <TavroCore/QXVideoQuality.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class NSImage;
class QXDownloader;
class QXDownloadsController;
class SRScheduledTask;
struct QXQueueRecord;

// A kind of downloader: what downloaderClass(url) hands out. make() is the class's
// required initialiser (a link and its qualities); performTest() runs the class's site
// support on a page source the developer supplies.
struct QXDownloaderClass {
    std::string name;
    std::function<std::shared_ptr<QXDownloader>(const URL&, const QXDownloadQualities&)> make;
    std::function<void(const URL&, const std::string& source, QXParsedSource::Format)> performTest;
    // The links of the class's site, decided from the link alone; the engine's generic
    // classes leave it empty and are chosen by the link's kind.
    std::function<bool(const URL&)> handlesURL = nullptr;
    // A class whose links the User-Guided Extraction opens without telling that the main
    // window downloads them (files, generic pages).
    bool isExemptFromSupportedSiteWarning = false;
    // Present when the class also looks at the User-Guided Extraction's page loads.
    std::optional<QXUGEExtension> ugeExtension = std::nullopt;
};

// A class that finds content in pages without being a downloader itself.
struct QXContentExtractorClass {
    std::string name;
    std::optional<QXUGEExtension> ugeExtension = std::nullopt;
};

// One download of the queue. Its state, progress and file change on worker threads;
// every accessor is safe from any thread and returns a copy.
class QXDownloader : public std::enable_shared_from_this<QXDownloader> {
public:
    enum class State : int {
        preparing = 0,
        prepared = 1,
        queuedForPreparation = 2,
        paused = 3,
        downloading = 4,
        postprocessing = 5,
        finished = 6, // with or without an error
    };

    enum class PostProcessingOption : int {
        followPreference = 0,
        none = 1,
        mp4 = 2,
        audio = 3,
        ostrel = 4,
        customScript = 5,
    };
    // The options a download offers, in menu order, and their display names.
    static const std::vector<PostProcessingOption>& allOptions();
    static std::string localizedName(PostProcessingOption option);

    // A download of priority `manual` never starts by itself.
    enum class Priority : int { manual = 0, low = 1, normal = 2, high = 3 };
    static const std::vector<Priority>& allPriorities();
    static std::string localizedName(Priority priority);

    // Where a download stands in a playlist it was queued with.
    struct PlaylistInformation {
        int position = 1; // counted from 1
        std::optional<std::string> name;
        int count = 0;
        std::uint8_t flags = 0;
        friend bool operator==(const PlaylistInformation&, const PlaylistInformation&) = default;
    };

    struct Metadata {
        std::optional<std::string> title;
        bool hasCustomTitle = false; // the title was supplied by whoever queued the link
        bool isRenamedByUser = false;
        // An image at hand; most downloads have a link to one instead, loaded when shown.
        std::shared_ptr<NSImage> previewImage;
        std::optional<URL> previewImageURL;
        std::optional<double> duration; // seconds
        std::optional<PlaylistInformation> playlistInformation;
        // The show an episode belongs to, when the site says.
        std::optional<std::string> showName;

        // Loads the image behind previewImageURL (kept in the engine's cache) and calls the
        // completion once, on the main thread, with it or with none.
        void loadPreviewImage(std::function<void(std::shared_ptr<NSImage>)> completion) const;
        nlohmann::json dictionaryRepresentation() const;
        friend bool operator==(const Metadata&, const Metadata&) = default;
    };

    struct Progress {
        std::int64_t completedBytes = 0;
        std::optional<std::int64_t> totalBytes;
        double bytesPerSecond = 0;

        // 0 while the size is unknown.
        double fractionCompleted() const;
        // "12.3 MB of 45.6 MB (1.2 MB/s, 30 seconds left)", or what of it is known.
        std::string localizedDescription() const;
        friend bool operator==(const Progress&, const Progress&) = default;
    };

    struct SizeInformation {
        std::optional<std::string> totalSizeString; // e.g. "45.6 MB", when the size is known
        std::int64_t byteCount = 0;
    };

    virtual ~QXDownloader() = default;

    // The class for a link, or nothing when no downloader handles it.
    static std::optional<QXDownloaderClass> downloaderClass(const URL& url);
    // The class of pages whose own media elements hold what to download.
    static QXDownloaderClass pageDownloaderClass();
    // The engine's downloader classes, site classes first, in the order they are asked;
    // then its content extractors. Registration adds a class of a site module.
    static std::vector<QXDownloaderClass> availableDownloaders();
    static std::vector<QXContentExtractorClass> availableExtractors();
    static void registerDownloaderClass(QXDownloaderClass downloaderClass);
    static void registerExtractorClass(QXContentExtractorClass extractorClass);
    // Checks in debug builds that the engine's link classification is sound; logs and
    // answers false when a known case goes wrong.
    static bool performSelfTest();

    const std::string& uuid() const { return _uuid; }
    const URL& url() const { return _url; }
    std::optional<URL> refererURL() const;
    void setRefererURL(std::optional<URL> url);
    // The file the download writes (its final name); nothing before it is chosen.
    std::optional<URL> fileURL() const;
    State state() const;
    std::optional<QXError> error() const;
    Metadata metadata() const;
    void setMetadata(Metadata metadata);
    // Sets the title as supplied by whoever queued the link (sets hasCustomTitle).
    void setCustomTitle(std::string title);
    Progress progress() const;
    SizeInformation sizeInformation() const;
    // The qualities found when the download was prepared (empty before); the selection is
    // one of them (the same object) or none.
    std::vector<QXVideoQualityRef> qualities() const;
    QXVideoQualityRef selectedQuality() const;
    void setSelectedQuality(QXVideoQualityRef quality);
    std::vector<QXSubtitleQualityRef> subtitleQualities() const;
    QXSubtitleQualityRef selectedSubtitleQuality() const;
    void setSelectedSubtitleQuality(QXSubtitleQualityRef quality);
    // What Quick Look plays: the downloaded file once it is there, else the selected
    // quality while it is a file of fixed length; none when there is nothing to play.
    QXVideoQualityRef qualityForQuickLook() const;
    // The extension of the file the download writes ("mp4"), as far as it is known.
    virtual std::string fileNamePathExtension() const;
    std::optional<QXOstrelPreset> ostrelPreset() const;
    void setOstrelPreset(std::optional<QXOstrelPreset> preset);
    // A start scheduled for later, kept until it fires or is cancelled.
    std::shared_ptr<SRScheduledTask> delayedStartTask() const;
    void setDelayedStartTask(std::shared_ptr<SRScheduledTask> task);
    // When set, the download stops by itself at that moment while it runs.
    std::optional<Date> automaticStopDate() const;
    void setAutomaticStopDate(std::optional<Date> date);
    // The cookie string a browser handed over with the link: sent to the link's own host
    // only, and kept in memory only (never in the saved queue).
    std::optional<std::string> cookies() const;
    void setCookies(std::optional<std::string> cookies);
    // The cookies as lines of libcurl's cookie engine for the link's host.
    std::vector<std::string> cookieLines() const;
    // The agent the download's requests send (a browser's, when the link came from one);
    // the engine's own when none. Kept in memory only, like the cookies.
    std::optional<std::string> userAgent() const;
    void setUserAgent(std::optional<std::string> agent);
    PostProcessingOption postprocessingOption() const;
    void setPostprocessingOption(PostProcessingOption option);
    std::optional<URL> customDestinationFolderURL() const;
    void setCustomDestinationFolderURL(std::optional<URL> folder);
    Priority priority() const;
    void setPriority(Priority priority);
    // True once the download's file location is known and the download has not failed.
    bool hasFileLocation() const;
    // The title, else the file's or the link's last path component.
    std::string displayName() const;
    // Whether the download is waiting for the queue to start it.
    bool isStartRequested() const { return _startRequested.load(); }

    // Asks the queue to start a prepared or paused download (at once when a slot is free).
    void start();
    void resume() { start(); }
    // Interrupts a running download and keeps its partial file (state 3).
    void pause();
    // Ends a running or paused download as cancelled (state 6, error kind 13).
    void stop();
    // Queues a finished or failed download again. Safe off the main thread.
    void restart();
    // Prepares the download (again): finds its qualities and chooses one, the one equal to
    // `previousSelection` when it is still offered. False when preparing failed (the
    // download then ends with the error). Blocks; safe off the main thread.
    bool prepare(QXVideoQualityRef previousSelection);

    // The quality the settings choose among `qualities` (audio only when there is no
    // video); none when there are none.
    static QXVideoQualityRef chooseQuality(const std::vector<QXVideoQualityRef>& qualities,
                                           QXQualitySelectionPreference preference, QXCustomSizeLimit limit);
    // The track of the single-track mode: one whose title is a label of
    // automaticSubtitleSelectionTitles, else the default one, else the first.
    static QXSubtitleQualityRef chooseSubtitleTrack(const std::vector<QXSubtitleQualityRef>& tracks);
    // Whether two quality objects describe the same file.
    static bool sameQuality(const QXVideoQuality& a, const QXVideoQuality& b);
    // The extension a saved track gets: "srt", unless the original format is kept.
    static std::string subtitleFileExtension(const QXSubtitleQuality& track);

    // Writes the selected subtitle track (else the first) to a file in the format its
    // extension names. Blocks; throws NSError.
    void downloadSubtitlesToFile(const URL& fileURL);
    // The same for one track, fetched off the main thread; a failure is shown to the user
    // on the main thread.
    void downloadSubtitlesWithUIFeedback(const QXSubtitleQualityRef& track, const URL& fileURL);
    // Writes the preview image as JPEG; the completion (any thread) gets the error, if any.
    void writeThumbnailJPEG(const URL& fileURL,
                            std::function<void(std::optional<NSError>)> completionHandler);

    // The download's files on disk. Every step that creates or renames one is recorded in
    // the queue store first, so that the next start knows what a killed process left.
    enum class FileStep : int {
        none = 0,
        writing = 1,        // the partial file is written (or about to be created)
        finishing = 2,      // the partial file is being renamed to the final path
        postprocessing = 3, // the file is converted: the partial path is the conversion's
                            // output, the final path the name it is about to take
    };
    struct Files {
        std::optional<std::string> partialPath;
        std::optional<std::string> finalPath;
        FileStep step = FileStep::none;
        std::optional<std::int64_t> expectedSize;
    };
    Files files() const;
    // The partial file being written, if there is one.
    std::optional<std::string> partialFilePath() const;

    // The download as the queue store keeps it; decode() gives nothing for an unknown kind.
    QXQueueRecord record() const;
    static std::shared_ptr<QXDownloader> decode(const QXQueueRecord& record);
    // The same as one JSON object (the form of the queue file of earlier versions).
    nlohmann::json encode() const;
    static std::shared_ptr<QXDownloader> decode(const nlohmann::json& json);

protected:
    QXDownloader(URL url, QXDownloadQualities qualities);
    // A download coming back from the store keeps its identity (and costs no new one).
    QXDownloader(URL url, QXDownloadQualities qualities, std::string uuid);

    virtual std::string typeName() const = 0;
    // Starts the transfer of a download that the queue has moved to state 4. Never blocks.
    virtual void beginTransfer() = 0;
    enum class Interruption { pause, cancel };
    // Asks a running transfer to end. After a pause it reports didPause(); after a
    // cancel it reports nothing more.
    virtual void interruptTransfer(Interruption interruption) = 0;
    // Throws away the partial file (removal from the queue, a fresh restart). Subclasses
    // whose worker may still write it wait for the worker before deleting it.
    virtual void discardPartialFile() { deleteRecordedPartialFile(); }
    // Called when a successful download is restarted: the next run writes a new file.
    virtual void forgetFile();
    // What a kind of download keeps beyond the common fields. Called with the queue store
    // locked: it must take no lock that is held around the recording calls below.
    virtual void encodeState(nlohmann::json&) const {}
    virtual void decodeState(const nlohmann::json&) {}
    // Whether a download restored as prepared must be prepared again (its links may expire).
    virtual bool preparesAgainAfterRestore() const { return true; }
    // Finds what the download offers: qualities, subtitles, metadata (through setMetadata
    // and setQualities). An error ends the download. Blocks.
    virtual std::optional<QXError> prepareDownload() { return std::nullopt; }
    // Stops at the automatic stop date.
    virtual void stopRecording() { stop(); }
    // Asked by stop() while the download runs: a live recording ends with what it has
    // recorded (a finished file) and answers true; anything else answers false and is
    // cancelled.
    virtual bool finishRecording() { return false; }
    // The quality a fresh preparation selects among those offered: the settings' choice.
    // Called with the download's state locked: it must not call the download's accessors.
    virtual QXVideoQualityRef chooseOfferedQuality(const std::vector<QXVideoQualityRef>& offered) const;
    // Whether something follows once the file is downloaded (subtitles, postprocessing).
    virtual bool hasWorkAfterDownload() const { return false; }

    void setQualities(QXDownloadQualities qualities);

    // The file of a subtitle track as it is saved under a name with the extension: fetched,
    // and WebVTT converted to SubRip for "srt". Blocks; throws NSError.
    Data subtitleFileContents(const QXSubtitleQuality& track, std::string_view pathExtension) const;

    // Records, durably, the partial file about to be created for `finalPath`.
    void recordPartialFile(const std::string& partialPath, const std::string& finalPath);
    // Renames the complete partial file to its final path, or to the next free numbered
    // name when another file holds it; each attempt is recorded before it is made.
    std::optional<QXError> finishPartialFile();
    // Deletes the recorded partial file; it is listed for deletion in the store first.
    void deleteRecordedPartialFile();
    // Records that the file is downloaded and what follows it runs, writing to
    // `conversionOutputPath`; then the name the conversion's result is about to take.
    void recordAfterDownload(const std::string& conversionOutputPath);
    void recordPostprocessingResult(const std::string& resultPath);
    // The error for a file operation that failed with `error` (errno) in `path`.
    static QXError writeError(int error, const std::string& path);

    // Writes this download's row now (nothing when it is not in a stored queue), with what
    // encodeState() adds.
    void persistNow();

    // For subclasses, from any thread.
    void didUpdateProgress(const Progress& progress);
    void didChooseFileURL(const URL& fileURL);
    void didPause();
    void didFinish(std::optional<QXError> error);
    void didUpdateState(State state);
    std::shared_ptr<QXDownloadsController> controller() const;

private:
    friend class QXDownloadsController;
    // Moves a prepared or paused download to state 4 if nothing else did; called by the queue.
    bool claimStart();
    void setController(const std::shared_ptr<QXDownloadsController>& controller);
    void restoreState(State state, std::optional<QXError> error);
    // Brings a restored download in line with what is on disk; true when it changed.
    bool reconcileFilesAfterRestore();
    static std::shared_ptr<QXDownloader> make(const std::string& typeName, const URL& url, std::string uuid);

    mutable std::mutex _mutex;
    // Held while a change of state is made and reported; never while the queue schedules.
    std::mutex _stateEventMutex;
    std::string _uuid;
    URL _url;
    std::optional<URL> _refererURL;
    std::optional<URL> _fileURL;
    State _state = State::queuedForPreparation;
    std::optional<QXError> _error;
    Metadata _metadata;
    Progress _progress;
    QXDownloadQualities _qualities;
    QXVideoQualityRef _selectedQuality;
    QXSubtitleQualityRef _selectedSubtitleQuality;
    std::optional<QXOstrelPreset> _ostrelPreset;
    std::shared_ptr<SRScheduledTask> _delayedStartTask;
    std::optional<Date> _automaticStopDate;
    std::shared_ptr<SRScheduledTask> _automaticStopTask;
    std::optional<std::string> _cookies;
    std::optional<std::string> _userAgent;
    PostProcessingOption _postprocessingOption = PostProcessingOption::followPreference;
    std::optional<URL> _customDestinationFolderURL;
    Priority _priority = Priority::normal;
    Files _files;
    std::atomic<bool> _startRequested = false;
    std::weak_ptr<QXDownloadsController> _controller;
    // Kept by the queue (under its store's lock): the download's row, and when its
    // progress was last written.
    std::int64_t _recordIdentifier = 0;
    double _progressSavedAt = 0;
};
