#include <TavroCore/QXFileDownloader.h>

#include <Foundation/FileManager.h>
#include <TavroCore/QXFileMover.h>
#include <TavroCore/QXPostprocessor.h>

#include <Foundation/Clock.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCore/QXLog.h>
#include <QXCore/String+ASCII.h>
#include <TavroCore/QXPathUtilities.h>
#include <TavroCore/QXPreferences+TavroCore.h>

#include <curl/curl.h>
#include <fmt/format.h>

#include <cerrno>
#include <chrono>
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

constexpr int maximumRetries = 5;
constexpr const char* partialSuffix = ".part";
constexpr auto progressInterval = std::chrono::milliseconds(100);

void initializeCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The file name of a Content-Disposition header: filename* (RFC 5987) before filename.
std::optional<std::string> fileNameFromContentDisposition(const std::string& header) {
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
                    if (header[end] == '\\' && end + 1 < header.size())
                        ++end;
                    value.push_back(header[end]);
                    ++end;
                }
                end = header.find(';', end);
            } else {
                end = semicolon;
                value = asciiTrimmed(std::string_view(header).substr(
                    valueStart, (end == std::string::npos ? header.size() : end) - valueStart));
            }
            if (name == "filename")
                plain = value;
            else if (name == "filename*") {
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
    if (last == "/")
        last.clear();
    return last;
}

QXError errorForStatus(long status) {
    if (status == 404 || status == 410)
        return {ErrorType::fileNotFound,
                fmt::format("{} (HTTP {})", Localized("The file was not found on the server."), status)};
    if (status == 401 || status == 403 || status == 407)
        return {ErrorType::accessDenied,
                fmt::format("{} (HTTP {})", Localized("The server refused access to the file."), status)};
    if (status == 408 || status == 429 || status >= 500)
        return {ErrorType::worthTryingAgain,
                fmt::format("{} (HTTP {})", Localized("The server could not deliver the file right now."),
                            status)};
    return {ErrorType::httpError,
            fmt::format("{} (HTTP {})", Localized("The server answered with an error."), status)};
}

std::optional<std::int64_t> fileSize(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return static_cast<std::int64_t>(st.st_size);
}

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

// One request: the response's headers, the open partial file and the bytes written.
struct QXFileDownloader::Attempt {
    QXFileDownloader* downloader = nullptr;
    CURL* handle = nullptr;
    std::uint64_t generation = 0;
    std::string folder;
    bool isFile = false;
    std::int64_t offset = 0;

    long status = 0;
    std::optional<std::string> contentDisposition;
    std::optional<std::string> contentRange;

    bool started = false;
    FILE* file = nullptr;
    std::vector<char> buffer;
    std::int64_t written = 0;
    std::optional<std::int64_t> total;
    std::optional<QXError> failure;
    bool restartWithoutRange = false;
    bool alreadyComplete = false;
    int writeErrno = 0;

    std::chrono::steady_clock::time_point startTime = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastProgress{};
    std::chrono::steady_clock::time_point lastFlush{};

    ~Attempt() {
        if (file)
            std::fclose(file);
    }

    static size_t header(char* data, size_t size, size_t count, void* context) {
        auto* a = static_cast<Attempt*>(context);
        std::string_view line(data, size * count);
        if (line.substr(0, 5) == "HTTP/") {
            // Every response of a redirect chain starts afresh.
            a->contentDisposition.reset();
            a->contentRange.reset();
            auto space = line.find(' ');
            if (space != std::string_view::npos)
                a->status = std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            auto name = asciiLowercased(asciiTrimmed(line.substr(0, colon)));
            auto value = asciiTrimmed(line.substr(colon + 1));
            if (name == "content-disposition")
                a->contentDisposition = value;
            else if (name == "content-range")
                a->contentRange = value;
        }
        return size * count;
    }

    static size_t write(char* data, size_t size, size_t count, void* context) {
        auto* a = static_cast<Attempt*>(context);
        size_t length = size * count;
        if (!a->started && !a->begin())
            return 0;
        if (std::fwrite(data, 1, length, a->file) != length) {
            a->writeErrno = errno;
            return 0;
        }
        a->written += static_cast<std::int64_t>(length);
        a->reportProgress(false);
        return length;
    }

    static int transferInfo(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto* a = static_cast<Attempt*>(context);
        // What arrived reaches the disk soon, even while the server stalls, so that a
        // process that dies loses little of it.
        auto now = std::chrono::steady_clock::now();
        if (a->file && now - a->lastFlush >= progressInterval) {
            a->lastFlush = now;
            std::fflush(a->file);
        }
        return a->downloader->isInterrupted(a->generation) ? 1 : 0;
    }

    // A range past the end answered "bytes */TOTAL" where TOTAL is what the partial file
    // holds: the file was complete when the last run ended.
    bool isCompleteAtOffset() const {
        long long length = -1;
        return contentRange && std::sscanf(contentRange->c_str(), "bytes */%lld", &length) == 1 &&
               length == offset;
    }

    // The first bytes of the body: decides whether they continue the partial file.
    bool begin() {
        started = true;
        long code = status;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
        if (isFile)
            code = offset > 0 ? 206 : 200;
        if (code >= 400) {
            if (code == 416 && offset > 0 && isCompleteAtOffset())
                alreadyComplete = true;
            else if (code == 416 && offset > 0)
                restartWithoutRange = true;
            else
                failure = errorForStatus(code);
            return false;
        }
        if (offset > 0 && code == 206 && !isFile) {
            // "bytes START-END/TOTAL" must start where the partial file ends.
            long long start = -1;
            if (contentRange)
                std::sscanf(contentRange->c_str(), "bytes %lld-", &start);
            if (start != offset) {
                restartWithoutRange = true;
                return false;
            }
        } else if (offset > 0 && code != 206) {
            offset = 0; // the server sent the whole file again
        }
        curl_off_t length = -1;
        curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length >= 0)
            total = offset + length;
        return openFile();
    }

    bool openFile() {
        if (auto partial = downloader->files().partialPath) {
            // The download's own partial file: continued, or created again under its name.
            file = std::fopen(partial->c_str(), offset > 0 ? "ab" : "wb");
            if (!file) {
                failure = QXDownloader::writeError(errno, *partial);
                return false;
            }
        } else {
            std::string base;
            if (downloader->namesFileAfterTitle())
                if (auto title = downloader->metadata().title; title && !title->empty()) {
                    auto extension = downloader->fileNamePathExtension();
                    base = *title + (extension.empty() ? "" : "." + extension);
                }
            if (base.empty() && contentDisposition)
                if (auto name = fileNameFromContentDisposition(*contentDisposition))
                    base = *name;
            if (base.empty())
                base = downloader->fallbackFileName();
            if (base.empty()) {
                char* effective = nullptr;
                curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective);
                if (effective)
                    if (auto url = URL::fromString(effective))
                        base = fileNameFromURL(*url);
            }
            base = QXPathUtilities::sanitizedFileName(base);
            std::string finalPath;
            for (int n = 1; n < 10000 && !file; ++n) {
                std::string name = QXPathUtilities::numberedFileName(base, n);
                finalPath = folder + "/" + name;
                std::string partial = finalPath + partialSuffix;
                if (exists(finalPath) || exists(partial))
                    continue;
                // Recorded before it exists: a restart after a kill finds its own file.
                downloader->recordPartialFile(partial, finalPath);
                int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                if (fd < 0) {
                    if (errno == EEXIST)
                        continue;
                    failure = QXDownloader::writeError(errno, folder);
                    return false;
                }
                file = ::fdopen(fd, "wb");
            }
            if (!file) {
                failure = QXError{ErrorType::fileWriteFailed, Localized("No free file name was found.")};
                return false;
            }
            if (!downloader->isInterrupted(generation)) {
                downloader->didChooseFileURL(URL::fileURL(finalPath));
                auto metadata = downloader->metadata();
                if (!metadata.hasCustomTitle && !metadata.isRenamedByUser) {
                    auto name = fs::path(finalPath).stem().string();
                    if (!name.empty() && metadata.title != name) {
                        metadata.title = name;
                        downloader->setMetadata(metadata);
                    }
                }
            }
        }
        buffer.resize(1 << 20);
        std::setvbuf(file, buffer.data(), _IOFBF, buffer.size());
        return true;
    }

    void reportProgress(bool force) {
        auto now = std::chrono::steady_clock::now();
        if (!force && now - lastProgress < progressInterval)
            return;
        lastProgress = now;
        if (downloader->isInterrupted(generation))
            return;
        double seconds = std::chrono::duration<double>(now - startTime).count();
        QXDownloader::Progress progress;
        progress.completedBytes = offset + written;
        progress.totalBytes = total;
        progress.bytesPerSecond = seconds > 0 ? static_cast<double>(written) / seconds : 0;
        downloader->didUpdateProgress(progress);
    }

    // Flushes and closes the file; false (with the failure set) when the disk refused.
    bool close() {
        if (!file)
            return true;
        bool ok = std::fflush(file) == 0;
        int error = errno;
        ok = std::fclose(file) == 0 && ok;
        if (!ok && error == 0)
            error = errno;
        file = nullptr;
        if (!ok && !failure)
            failure = QXDownloader::writeError(error, folder);
        return ok;
    }
};

QXFileDownloader::QXFileDownloader(URL url, QXDownloadQualities qualities)
    : QXDownloader(std::move(url), std::move(qualities)) {}

QXFileDownloader::QXFileDownloader(URL url, QXDownloadQualities qualities, std::string uuid)
    : QXDownloader(std::move(url), std::move(qualities), std::move(uuid)) {}

URL QXFileDownloader::transferURL() const {
    if (auto quality = selectedQuality(); quality && quality->url())
        return *quality->url();
    return url();
}

std::string QXFileDownloader::fallbackFileName() const {
    return fileNameFromURL(transferURL());
}

bool QXFileDownloader::isInterrupted(std::uint64_t generation) const {
    return _interruption.load() != 0 || _generation.load() != generation;
}

void QXFileDownloader::beginTransfer() {
    initializeCurl();
    std::uint64_t generation = ++_generation;
    _interruption = 0;
    auto self = std::static_pointer_cast<QXFileDownloader>(shared_from_this());
    std::thread([self, generation] { self->run(generation); }).detach();
}

void QXFileDownloader::interruptTransfer(Interruption interruption) {
    _interruption = interruption == Interruption::pause ? 1 : 2;
    _wake.notify_all();
    std::shared_ptr<QXPostprocessor> postprocessor;
    {
        std::lock_guard lock(_fileMutex);
        postprocessor = _postprocessor;
    }
    if (postprocessor)
        postprocessor->stop();
}

void QXFileDownloader::discardPartialFile() {
    std::lock_guard lock(_fileMutex);
    if (_workerActive)
        _discardWhenDone = true;
    else
        deleteRecordedPartialFile();
}

void QXFileDownloader::run(std::uint64_t generation) {
    std::lock_guard transfer(_transferMutex);
    {
        std::lock_guard lock(_fileMutex);
        _workerActive = true;
        _discardWhenDone = false;
    }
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
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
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
        forgetFile();
    }

    bool keepFailed = QXPreferencesTavroCore::keepsFilesOfFailedDownloads();
    bool withoutRange = false;
    int retries = 0;
    for (;;) {
        std::optional<QXError> error;
        std::int64_t written = 0;
        Outcome outcome = attempt(generation, folder, withoutRange, error, written);
        switch (outcome) {
        case Outcome::completed:
            error = isInterrupted(generation) ? std::nullopt : finishPartialFile();
            if (!error && !isInterrupted(generation))
                error = finishDownloadedFile(generation);
            finish(error, error ? keepFailed : true);
            return;
        case Outcome::interrupted:
            // A pause keeps the partial file; so does a cancel when failed files are kept.
            finish(std::nullopt, _interruption.load() == 1 || keepFailed);
            return;
        case Outcome::restartWithoutRange:
            if (withoutRange) {
                finish(QXError{ErrorType::httpError, Localized("The server sent an unusable answer.")},
                       keepFailed);
                return;
            }
            withoutRange = true;
            continue;
        case Outcome::transient: {
            if (written > 0)
                retries = 0;
            if (++retries > maximumRetries) {
                finish(error ? error
                             : QXError{ErrorType::connectionInterrupted,
                                       Localized("The connection was interrupted.")},
                       keepFailed);
                return;
            }
            QXLog("Connection to {} interrupted, trying again ({})", url().absoluteString(), retries);
            std::unique_lock lock(_waitMutex);
            auto deadline = Date::now() + std::min(0.25 * (1 << (retries - 1)), 4.0);
            while (!isInterrupted(generation) && Date::now() < deadline)
                platform::Clock::current()->waitUntil(_wake, lock, deadline);
            withoutRange = false;
            continue;
        }
        case Outcome::failed:
            finish(error, keepFailed);
            return;
        }
    }
}

QXFileDownloader::Outcome QXFileDownloader::attempt(std::uint64_t generation, const std::string& folder,
                                                    bool withoutRange, std::optional<QXError>& error,
                                                    std::int64_t& bytesWritten) {
    if (isInterrupted(generation))
        return Outcome::interrupted;
    Attempt a;
    a.downloader = this;
    a.generation = generation;
    a.folder = folder;
    URL target = transferURL();
    a.isFile = target.isFileURL();
    if (auto partial = files().partialPath)
        a.offset = withoutRange ? 0 : fileSize(*partial).value_or(0);

    CURL* h = curl_easy_init();
    if (!h) {
        error = QXError{ErrorType::unknown, Localized("The download could not be started.")};
        return Outcome::failed;
    }
    a.handle = h;
    curl_easy_setopt(h, CURLOPT_URL, target.absoluteString().c_str());
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https,file");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 512L * 1024L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Tavro/1.0");
    if (auto referer = refererURL())
        curl_easy_setopt(h, CURLOPT_REFERER, referer->absoluteString().c_str());
    // Cookies handed over with the link: host-only, so that no redirect carries them away.
    for (const auto& line : cookieLines())
        curl_easy_setopt(h, CURLOPT_COOKIELIST, line.c_str());
    // A plain range, not a resume: a server that answers with the whole file is taken
    // (written from the start into the same partial file) instead of failing the download.
    std::string range = std::to_string(a.offset) + "-";
    if (a.offset > 0 && a.isFile)
        curl_easy_setopt(h, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(a.offset));
    else if (a.offset > 0)
        curl_easy_setopt(h, CURLOPT_RANGE, range.c_str());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Attempt::header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &a);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Attempt::write);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &a);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Attempt::transferInfo);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &a);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

    CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(h);
    a.handle = nullptr;
    bytesWritten = a.written;

    bool closed = a.close();
    if (!a.alreadyComplete && !a.isFile && status == 416 && a.offset > 0 && a.isCompleteAtOffset())
        a.alreadyComplete = true;
    if (a.alreadyComplete && closed) {
        a.total = a.offset;
        a.reportProgress(true);
        return Outcome::completed;
    }
    if (a.writeErrno) {
        error = QXDownloader::writeError(a.writeErrno, folder);
        return Outcome::failed;
    }
    if (a.failure) {
        error = a.failure;
        return Outcome::failed;
    }
    if (a.restartWithoutRange)
        return Outcome::restartWithoutRange;
    if (isInterrupted(generation))
        return Outcome::interrupted;
    if (!closed) {
        error = a.failure;
        return Outcome::failed;
    }

    switch (rc) {
    case CURLE_OK:
        break;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
        error =
            QXError{ErrorType::network, fmt::format("{} ({})", Localized("The server could not be reached."),
                                                    curl_easy_strerror(rc))};
        return Outcome::failed;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        error = QXError{
            ErrorType::connectionInterrupted,
            fmt::format("{} ({})", Localized("The connection was interrupted."), curl_easy_strerror(rc))};
        return Outcome::transient;
    case CURLE_FILE_COULDNT_READ_FILE:
        error = QXError{ErrorType::fileNotFound, Localized("The file does not exist.")};
        return Outcome::failed;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        error = QXError{ErrorType::unsupportedURL, Localized("This link is not supported.")};
        return Outcome::failed;
    case CURLE_TOO_MANY_REDIRECTS:
        error =
            QXError{ErrorType::httpError, Localized("The server redirected the download too many times.")};
        return Outcome::failed;
    default:
        error = QXError{ErrorType::network,
                        fmt::format("{} ({})", Localized("The download failed."), curl_easy_strerror(rc))};
        return Outcome::failed;
    }

    if (!a.isFile && status >= 400) {
        if (status == 416 && a.offset > 0)
            return Outcome::restartWithoutRange;
        error = errorForStatus(status);
        return Outcome::failed;
    }
    if (!a.started) {
        // An empty body still makes a file.
        if (!a.begin() || !a.close()) {
            error = a.failure;
            if (a.restartWithoutRange)
                return Outcome::restartWithoutRange;
            return Outcome::failed;
        }
    }
    if (a.total && a.offset + a.written < *a.total) {
        error = QXError{ErrorType::connectionInterrupted, Localized("The connection was interrupted.")};
        return Outcome::transient;
    }
    a.total = a.offset + a.written;
    a.reportProgress(true);
    return Outcome::completed;
}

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

std::optional<std::string> QXFileDownloader::saveSubtitle(const QXSubtitleQuality& track,
                                                          const std::string& folder,
                                                          const std::string& name) {
    Data contents;
    try {
        contents = subtitleFileContents(track);
    } catch (const NSError& error) {
        QXLog("Could not save the subtitles of {}: {}", displayName(), error.localizedDescription());
        return std::nullopt;
    }
    // Saved again after an interruption, the same file is not doubled.
    std::string path = folder + "/" + name;
    if (auto existing = FileManager::defaultManager()->contents(path); existing && *existing == contents)
        return path;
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
    if (!first)
        return QXError{ErrorType::fileWriteFailed, Localized("The subtitles could not be saved.")};
    didChooseFileURL(URL::fileURL(*first));
    return std::nullopt;
}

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
    if (result.fileURL != mediaFile)
        didChooseFileURL(result.fileURL);
    return std::nullopt;
}

bool QXFileDownloader::hasWorkAfterDownload() const {
    return QXPostprocessor::effectiveOption(postprocessingOption()) != PostProcessingOption::none ||
           !subtitlesToSave().empty();
}
