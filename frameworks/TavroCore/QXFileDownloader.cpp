/*
 * Fetches the file of one download on a detached worker thread: it picks a free name, transfers
 * into a ".part" file, completes that, then saves subtitles and postprocesses. Each beginTransfer
 * raises _generation, and a worker whose number is no longer current ends without reporting.
 * interruptTransfer sets _interruption and stops the transfer or postprocessor at work; _fileMutex
 * guards those two pointers and the worker's flags. The step reached is recorded along the way, so
 * that a later run continues from there.
 */
#include <TavroCore/QXFileDownloader.h>

#include <Foundation/FileManager.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCore/QXLog.h>
#include <QXCore/String+ASCII.h>
#include <TavroCore/QXFileMover.h>
#include <TavroCore/QXFileTransfer.h>
#include <TavroCore/QXHTTPFetch.h>
#include <TavroCore/QXPathUtilities.h>
#include <TavroCore/QXPostprocessor.h>
#include <TavroCore/QXPreferences+TavroCore.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using nlohmann::json;
using ErrorType = QXError::ErrorType;

namespace {

// Appended to the whole final name: "clip.mp4" is fetched as "clip.mp4.part".
constexpr const char* partialSuffix = ".part";

// The file name of a Content-Disposition header: filename* (RFC 5987) before filename.
std::optional<std::string> fileNameFromContentDisposition(const std::string& header) {
    // Walks the parameters separated by semicolons. In `attachment; filename="a;b.txt"` the
    // semicolon at 10 comes before the "=" at 20, so "attachment" is skipped as a part without a
    // value; the next round reads the quoted value up to its closing quote and gets "a;b.txt".
    std::optional<std::string> plain, extended;
    std::size_t i = 0;
    while (i < header.size()) {
        std::size_t semicolon = header.find(';', i);
        // A quoted value may hold a semicolon.
        std::size_t eq = header.find('=', i);
        if (eq != std::string::npos && (semicolon == std::string::npos || eq < semicolon)) {
            std::string name = asciiLowercased(asciiTrimmed(std::string_view(header).substr(i, eq - i)));
            std::size_t valueStart = eq + 1;
            while (valueStart < header.size() && header[valueStart] == ' ')
                ++valueStart;
            std::string value;
            std::size_t end;
            if (valueStart < header.size() && header[valueStart] == '"') {
                end = valueStart + 1;
                while (end < header.size() && header[end] != '"') {
                    // A backslash escapes the next character, so \" adds a quote to the name
                    // instead of ending it.
                    if (header[end] == '\\' && end + 1 < header.size())
                        ++end;
                    value.push_back(header[end]);
                    ++end;
                }
                // Looks for the separator from the closing quote on, as the one found at the top
                // may lie inside the value. An unclosed quote leaves end at the header's size, the
                // search finds nothing and the loop stops.
                end = header.find(';', end);
            } else {
                end = semicolon;
                value = asciiTrimmed(std::string_view(header).substr(
                    valueStart, (end == std::string::npos ? header.size() : end) - valueStart));
            }
            if (name == "filename")
                plain = value;
            else if (name == "filename*") {
                // The value has the form charset'language'name: UTF-8''my%20clip.mp4 gives "my
                // clip.mp4". With fewer than two quotes it is ignored, and a plain filename can
                // still serve.
                auto quote = value.find('\'');
                auto second = quote == std::string::npos ? std::string::npos : value.find('\'', quote + 1);
                if (second != std::string::npos)
                    extended = URL::percentDecode(value.substr(second + 1));
            }
            if (end == std::string::npos)
                break;
            i = end + 1;
        } else {
            if (semicolon == std::string::npos)
                break;
            i = semicolon + 1;
        }
    }
    if (extended && !extended->empty())
        return extended;
    if (plain && !plain->empty())
        return plain;
    return std::nullopt;
}

// The name a link gives its file; nothing when its path names none.
std::string fileNameFromURL(const URL& url) {
    std::string last = url.lastPathComponent();
    // A link to the root of a site names no file; the empty result makes chooseFile try its next
    // source.
    if (last == "/")
        last.clear();
    return last;
}

// lstat does not follow links, so a symbolic link with a missing target also counts as a taken
// name.
bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

QXFileDownloader::QXFileDownloader(URL url, QXDownloadQualities qualities)
    : QXDownloader(std::move(url), std::move(qualities)) {}

QXFileDownloader::QXFileDownloader(URL url, QXDownloadQualities qualities, std::string uuid)
    : QXDownloader(std::move(url), std::move(qualities), std::move(uuid)) {}

// The selected quality may lie on another host than the download's own link. That is why the
// callers compare the two hosts before they send cookies.
URL QXFileDownloader::transferURL() const {
    if (auto quality = selectedQuality(); quality && quality->url())
        return *quality->url();
    return url();
}

std::string QXFileDownloader::fallbackFileName() const {
    return fileNameFromURL(transferURL());
}

// Both tests are needed: beginTransfer sets _interruption back to 0, so an older worker still
// running can tell from the generation alone that it has been replaced.
bool QXFileDownloader::isInterrupted(std::uint64_t generation) const {
    return _interruption.load() != 0 || _generation.load() != generation;
}

void QXFileDownloader::beginTransfer() {
    // The generation is raised before the interruption is cleared. The other way round, an
    // interrupted older worker could for a moment see no interruption and its own number still
    // current, and carry on or report an end.
    std::uint64_t generation = ++_generation;
    _interruption = 0;
    // The detached thread holds a strong reference, so the download outlives its worker.
    // shared_from_this needs the object to be owned by a shared_ptr already.
    auto self = std::static_pointer_cast<QXFileDownloader>(shared_from_this());
    std::thread([self, generation] { self->run(generation); }).detach();
}

void QXFileDownloader::interruptTransfer(Interruption interruption) {
    // Set before the pointers are read. The worker publishes its pointer first and tests this flag
    // second, so one side notices the other whichever comes first. 1 is a pause, 2 a cancel.
    _interruption = interruption == Interruption::pause ? 1 : 2;
    std::shared_ptr<QXFileTransfer> transfer;
    std::shared_ptr<QXPostprocessor> postprocessor;
    {
        std::lock_guard lock(_fileMutex);
        transfer = _transfer;
        postprocessor = _postprocessor;
    }
    // Called on copies after the lock is released, so that a worker needing _fileMutex is not held
    // up by the stop.
    if (transfer)
        transfer->interrupt();
    if (postprocessor)
        postprocessor->stop();
}

// While a worker is active its partial file may be open, so the deletion is left to the end of the
// run; otherwise the file goes at once.
void QXFileDownloader::discardPartialFile() {
    std::lock_guard lock(_fileMutex);
    if (_workerActive)
        _discardWhenDone = true;
    else
        deleteRecordedPartialFile();
}

// Settles the download's name in the folder (given without a trailing slash) and leaves an empty,
// recorded partial file there. The name comes from the title if the download is named that way,
// else from the server's header, then fallbackFileName, then the address the request ended at.
// Returns an error, or nothing on success.
std::optional<QXError> QXFileDownloader::chooseFile(const std::string& folder) {
    std::string base;
    if (namesFileAfterTitle())
        if (auto title = metadata().title; title && !title->empty()) {
            auto extension = fileNamePathExtension();
            base = *title + (extension.empty() ? "" : "." + extension);
        }
    if (base.empty()) {
        auto link = transferURL();
        std::optional<URL> effective;
        // The server may name the file (Content-Disposition) or lead elsewhere: its headers
        // are asked for once, before the file gets its name.
        if (!link.isFileURL()) {
            QXHTTPFetch::Options options;
            options.timeout = 30;
            options.referer = refererURL();
            if (auto agent = userAgent())
                options.userAgent = *agent;
            if (link.host() == url().host())
                options.cookies = cookieLines();
            options.wantsBody = [](const std::string&) { return false; };
            auto response = QXHTTPFetch::get(link, options);
            if (auto header = response.headers.find("content-disposition"); header != response.headers.end())
                if (auto name = fileNameFromContentDisposition(header->second))
                    base = *name;
            effective = response.effectiveURL;
        }
        if (base.empty())
            base = fallbackFileName();
        if (base.empty() && effective)
            base = fileNameFromURL(*effective);
    }
    base = QXPathUtilities::sanitizedFileName(base);
    // A number is taken if either the final file or its partial file exists, so a download still
    // under way keeps its final name reserved. After 9999 attempts the download fails.
    for (int n = 1; n < 10000; ++n) {
        std::string finalPath = folder + "/" + QXPathUtilities::numberedFileName(base, n);
        std::string partial = finalPath + partialSuffix;
        if (exists(finalPath) || exists(partial))
            continue;
        // Recorded before it exists: a restart after a kill finds its own file.
        recordPartialFile(partial, finalPath);
        // O_EXCL makes the creation itself the claim: if another process took the name since the
        // check above, open fails with EEXIST and the next number is tried, whose record replaces
        // this one.
        int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            // Kept aside because forgetFile may change errno.
            int error = errno;
            forgetFile();
            return writeError(error, folder);
        }
        ::close(fd);
        didChooseFileURL(URL::fileURL(finalPath));
        auto m = metadata();
        // The title follows the chosen name without its extension, "/d/clip.mp4" giving "clip",
        // unless the title is custom, the user renamed the download or the file itself is named
        // after the title. An equal title is not set again.
        if (!namesFileAfterTitle() && !m.hasCustomTitle && !m.isRenamedByUser) {
            auto name = fs::path(finalPath).stem().string();
            if (!name.empty() && m.title != name) {
                m.title = name;
                setMetadata(m);
            }
        }
        return std::nullopt;
    }
    return QXError{ErrorType::fileWriteFailed, Localized("No free file name was found.")};
}

void QXFileDownloader::run(std::uint64_t generation) {
    // Held for the whole run, so a worker started while an older one is winding down waits for it,
    // and the two don't work on the same partial file.
    std::lock_guard running(_transferMutex);
    {
        std::lock_guard lock(_fileMutex);
        _workerActive = true;
        _discardWhenDone = false;
    }
    // Every way out of the run goes through here once. The file is dealt with even when the run
    // has been replaced; only the report is then left out. A pause ends in didPause, an
    // undisturbed run in didFinish, and a cancel reports nothing from here. A discard requested
    // meanwhile outweighs keepPartial.
    auto finish = [&](std::optional<QXError> error, bool keepPartial) {
        {
            std::lock_guard lock(_fileMutex);
            _workerActive = false;
            if (_discardWhenDone || !keepPartial)
                deleteRecordedPartialFile();
            _discardWhenDone = false;
        }
        if (_generation.load() != generation)
            return;
        int interruption = _interruption.load();
        if (interruption == 1)
            didPause();
        else if (interruption == 0)
            didFinish(std::move(error));
    };

    std::string folder = (customDestinationFolderURL() ? *customDestinationFolderURL()
                                                       : QXPreferencesTavroCore::downloadFolderURL())
                             .path();
    // "/a/b//" becomes "/a/b", while a lone "/" stays as it is.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    // The error code is not read: the test below decides, and it also covers a folder that exists
    // but can't be written to or entered.
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder) || ::access(folder.c_str(), W_OK | X_OK) != 0) {
        finish(QXError{ErrorType::destinationFolderUnavailable,
                       fmt::format("{} ({})", Localized("The destination folder is not available."), folder)},
               true);
        return;
    }

    // Only the subtitles are wanted: the media is not fetched.
    if (QXPreferencesTavroCore::downloadSubtitlesOnly()) {
        finish(saveSubtitlesOnly(folder), true);
        return;
    }
    // A file downloaded before (a pause or a kill during postprocessing) goes on from there.
    if (auto done = files(); done.step == FileStep::postprocessing) {
        auto file = fileURL();
        struct stat st {};
        if (file && ::stat(file->path().c_str(), &st) == 0) {
            finish(finishDownloadedFile(generation), true);
            return;
        }
        // The recorded file has gone, so its record is dropped and the download is fetched anew.
        forgetFile();
    }

    bool keepFailed = QXPreferencesTavroCore::keepsFilesOfFailedDownloads();
    if (auto error = willBeginTransfer(generation)) {
        // An error that arrives together with an interruption is dropped, since finish then
        // reports the pause or stays silent for a cancel.
        finish(isInterrupted(generation) ? std::nullopt : error, _interruption.load() == 1 || keepFailed);
        return;
    }
    // A partial file recorded by an earlier run is taken up again under its name instead of
    // choosing another.
    if (!files().partialPath)
        if (auto error = chooseFile(folder)) {
            finish(error, true);
            return;
        }
    // Asking the server for its headers can take a while, and interruptTransfer finds no transfer
    // to stop during that time, so the flag is tested again before one is made.
    if (isInterrupted(generation)) {
        finish(std::nullopt, _interruption.load() == 1 || keepFailed);
        return;
    }

    auto result = transferFile(generation, *files().partialPath);
    switch (result.status) {
    case QXFileTransfer::Result::Status::completed: {
        // The transfer was complete when the interruption came, so the partial file stays even
        // after a cancel, unless a discard was requested.
        if (isInterrupted(generation)) {
            finish(std::nullopt, true);
            return;
        }
        auto error = finishPartialFile();
        if (!error && !isInterrupted(generation))
            error = finishDownloadedFile(generation);
        finish(error, error ? keepFailed : true);
        return;
    }
    case QXFileTransfer::Result::Status::interrupted:
        // A pause keeps the partial file; so does a cancel when failed files are kept.
        finish(std::nullopt, _interruption.load() == 1 || keepFailed);
        return;
    case QXFileTransfer::Result::Status::failed:
        finish(result.error, keepFailed);
        return;
    }
}

QXFileTransfer::Result QXFileDownloader::transferFile(std::uint64_t generation,
                                                      const std::string& partialPath) {
    auto link = transferURL();
    QXFileTransfer::Request request{.url = link};
    request.refererURL = refererURL();
    if (auto agent = userAgent())
        request.userAgent = *agent;
    // Cookies handed over with the link belong to its host alone.
    if (link.host() == url().host())
        request.cookies = cookies();
    request.partialPath = partialPath;
    request.maximumNumberOfConnections = QXPreferencesTavroCore::maximumNumberOfConnectionsPerDownload();
    request.areChunkedDownloadsEnabled = QXPreferencesTavroCore::areChunkedDownloadsEnabled();
    // Progress that still arrives after a pause, or from a replaced run, is dropped, so it can't
    // overwrite what is shown by then.
    request.progressHandler = [this, generation](const Progress& progress) {
        if (!isInterrupted(generation))
            didUpdateProgress(progress);
    };
    auto transfer = std::make_shared<QXFileTransfer>(std::move(request));
    {
        std::lock_guard lock(_fileMutex);
        _transfer = transfer;
    }
    // An interruption that came before _transfer was set had nothing to stop. Testing after
    // publishing catches it; later ones find the pointer.
    if (isInterrupted(generation))
        transfer->interrupt();
    auto result = transfer->run();
    {
        std::lock_guard lock(_fileMutex);
        _transfer.reset();
    }
    return result;
}

// Empty when the download has no tracks or subtitles are switched off. In multiple mode it gives
// the tracks flagged for automatic selection, otherwise the one selected track, if any.
std::vector<QXSubtitleQualityRef> QXFileDownloader::subtitlesToSave() const {
    auto tracks = subtitleQualities();
    if (tracks.empty() || !QXPreferencesTavroCore::downloadsSubtitles())
        return {};
    if (QXPreferencesTavroCore::subtitleDownloadMode() ==
        QXPreferencesTavroCore::SubtitleDownloadMode::multiple) {
        std::vector<QXSubtitleQualityRef> flagged;
        for (auto& t : tracks)
            if (t->isAutomaticallySelected())
                flagged.push_back(t);
        return flagged;
    }
    auto selected = selectedSubtitleQuality();
    return selected ? std::vector<QXSubtitleQualityRef>{selected} : std::vector<QXSubtitleQualityRef>{};
}

// Returns the path of the saved file, or nothing on failure. Errors in getting or writing the
// contents are logged here rather than passed on, so one bad track does not stop the others.
std::optional<std::string> QXFileDownloader::saveSubtitle(const QXSubtitleQuality& track,
                                                          const std::string& folder,
                                                          const std::string& name) {
    Data contents;
    try {
        contents = subtitleFileContents(track, URL::fileURL(name).pathExtension());
    } catch (const NSError& error) {
        QXLog("Could not save the subtitles of {}: {}", displayName(), error.localizedDescription());
        return std::nullopt;
    }
    // Saved again after an interruption, the same file is not doubled.
    std::string path = folder + "/" + name;
    if (auto existing = FileManager::defaultManager()->contents(path); existing && *existing == contents)
        return path;
    // Written under a hidden name in the same folder, such as "/d/.clip.en.srt.part", and then
    // moved to a free name, so that a different file already called that is not overwritten.
    std::string temporary = folder + "/." + name + ".part";
    try {
        platform::writeFileAtomically(temporary, contents);
    } catch (const NSError& error) {
        QXLog("Could not save the subtitles of {}: {}", displayName(), error.localizedDescription());
        return std::nullopt;
    }
    auto moved = QXFileMover::moveToFreeName(temporary, folder, name);
    if (!moved.path) {
        ::unlink(temporary.c_str());
        return std::nullopt;
    }
    return moved.path;
}

// Results are ignored on purpose of the flow: a subtitle that can't be saved does not fail a media
// file already downloaded. For "clip.mp4" with tracks "en" and "de" the names start with "clip.en"
// and "clip.de"; a single track keeps plain "clip".
void QXFileDownloader::saveSubtitles(const URL& mediaFile) {
    auto tracks = subtitlesToSave();
    auto folder = mediaFile.deletingLastPathComponent().path();
    auto stem = fs::path(mediaFile.lastPathComponent()).stem().string();
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        auto& track = *tracks[i];
        std::string name = stem;
        // More than one track: each is told apart by its language or label.
        if (tracks.size() > 1)
            if (auto tag = track.language() ? track.language() : track.title())
                name += "." + QXPathUtilities::sanitizedFileName(*tag, std::to_string(i + 1));
        saveSubtitle(track, folder, name + "." + subtitleFileExtension(track));
    }
}

std::optional<QXError> QXFileDownloader::saveSubtitlesOnly(const std::string& folder) {
    auto tracks = subtitlesToSave();
    // With subtitles switched off or none selected the list is empty; as nothing else is fetched
    // in this mode, all tracks are taken instead.
    if (tracks.empty())
        tracks = subtitleQualities();
    if (tracks.empty())
        return QXError{ErrorType::noMediaFound, Localized("The download has no subtitles.")};
    auto title = metadata().title.value_or(fs::path(fallbackFileName()).stem().string());
    auto stem = QXPathUtilities::sanitizedFileName(title);
    std::optional<std::string> first;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        std::string name = stem;
        if (tracks.size() > 1)
            if (auto tag = tracks[i]->language() ? tracks[i]->language() : tracks[i]->title())
                name += "." + QXPathUtilities::sanitizedFileName(*tag, std::to_string(i + 1));
        auto saved = saveSubtitle(*tracks[i], folder, name + "." + subtitleFileExtension(*tracks[i]));
        if (saved && !first)
            first = saved;
    }
    // One saved track is enough for success, and the first saved becomes the download's file.
    if (!first)
        return QXError{ErrorType::fileWriteFailed, Localized("The subtitles could not be saved.")};
    didChooseFileURL(URL::fileURL(*first));
    return std::nullopt;
}

// Does what follows the transfer, both right after it and when a later run finds the recorded
// step. Subtitles may be saved again then, which saveSubtitle handles by recognising an identical
// file.
std::optional<QXError> QXFileDownloader::finishDownloadedFile(std::uint64_t generation) {
    auto file = fileURL();
    if (!file)
        return QXError{ErrorType::fileWriteFailed, Localized("The downloaded file is missing.")};
    auto option = QXPostprocessor::effectiveOption(postprocessingOption());
    bool hasSubtitles = !subtitlesToSave().empty();
    if (!hasSubtitles && option == PostProcessingOption::none)
        return std::nullopt;
    // Recorded first: a process ended from here on finds the file downloaded and does only
    // what is left.
    recordAfterDownload(QXPostprocessor::temporaryOutputURL(*file).path());
    if (hasSubtitles)
        saveSubtitles(*file);
    std::optional<QXError> error;
    // An interruption while subtitles were being saved skips the postprocessing; the step recorded
    // above lets the next run do it.
    if (option != PostProcessingOption::none && !isInterrupted(generation))
        error = postprocess(generation, *file);
    return error;
}

std::optional<QXError> QXFileDownloader::postprocess(std::uint64_t generation, const URL& mediaFile) {
    didUpdateState(State::postprocessing);
    QXPostprocessor::Request request(mediaFile, postprocessingOption(), ostrelPreset());
    request.willNameResult = [this](const std::string& result) { recordPostprocessingResult(result); };
    auto postprocessor = std::make_shared<QXPostprocessor>(std::move(request));
    {
        std::lock_guard lock(_fileMutex);
        _postprocessor = postprocessor;
    }
    // As in transferFile, this catches an interruption that came before _postprocessor was set.
    if (isInterrupted(generation))
        postprocessor->stop();
    auto result = postprocessor->run();
    {
        std::lock_guard lock(_fileMutex);
        _postprocessor.reset();
    }
    if (result.error) {
        // A pause during postprocessing takes it up again on resuming.
        if (result.error->type == ErrorType::cancelled && _interruption.load() != 0)
            return std::nullopt;
        return result.error;
    }
    // The result may be the media file itself; a different one becomes the download's file.
    if (result.fileURL != mediaFile)
        didChooseFileURL(result.fileURL);
    return std::nullopt;
}

// Must match the test in finishDownloadedFile that decides whether anything is left to do after
// the transfer.
bool QXFileDownloader::hasWorkAfterDownload() const {
    return QXPostprocessor::effectiveOption(postprocessingOption()) != PostProcessingOption::none ||
           !subtitlesToSave().empty();
}
