#include <TavroCore/QXDownloader.h>

#include <QXCore/QXLocalizationCenter.h>
#include <QXCore/QXLog.h>
#include <TavroCore/HTTPDirectDownloader.h>
#include <TavroCore/QXDownloadsController.h>
#include <TavroCore/QXPathUtilities.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <TavroCore/QXQueueStore.h>

#include <Foundation/Date.h>
#include <Foundation/UUID.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

std::string hexString(const Data& data) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    for (auto byte : data) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 15]);
    }
    return out;
}

std::optional<Data> dataFromHex(const std::string& hex) {
    if (hex.size() % 2)
        return std::nullopt;
    Data data;
    data.reserve(hex.size() / 2);
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int a = value(hex[i]), b = value(hex[i + 1]);
        if (a < 0 || b < 0)
            return std::nullopt;
        data.push_back(static_cast<std::uint8_t>(a * 16 + b));
    }
    return data;
}

} // namespace

const std::vector<QXDownloader::Priority>& QXDownloader::allPriorities() {
    static const std::vector<Priority> all = {Priority::high, Priority::normal, Priority::low, Priority::manual};
    return all;
}

std::string QXDownloader::localizedName(Priority priority) {
    switch (priority) {
    case Priority::manual: return Localized("Start Manually");
    case Priority::low: return Localized("Low");
    case Priority::normal: return Localized("Normal");
    case Priority::high: return Localized("High");
    }
    return {};
}

json QXDownloader::Metadata::dictionaryRepresentation() const {
    json j = json::object();
    if (title)
        j["title"] = *title;
    j["hasCustomTitle"] = hasCustomTitle;
    j["isRenamedByUser"] = isRenamedByUser;
    if (previewImageData)
        j["previewImageData"] = hexString(*previewImageData);
    if (playlistInformation) {
        json p = {{"title", playlistInformation->title},
                  {"index", playlistInformation->index},
                  {"count", playlistInformation->count}};
        if (playlistInformation->url)
            p["url"] = playlistInformation->url->absoluteString();
        j["playlistInformation"] = p;
    }
    return j;
}

double QXDownloader::Progress::fractionCompleted() const {
    if (!totalBytes || *totalBytes <= 0)
        return 0;
    return static_cast<double>(completedBytes) / static_cast<double>(*totalBytes);
}

std::optional<QXDownloaderClass> QXDownloader::downloaderClass(const URL& url) {
    if (QXPathUtilities::isDirectFile(url))
        return QXDownloaderClass{"HTTPDirectDownloader",
                                 [](const URL& u, const QXDownloadQualities& q) {
                                     return std::static_pointer_cast<QXDownloader>(
                                         std::make_shared<HTTPDirectDownloader>(u, q));
                                 },
                                 &HTTPDirectDownloader::performTest};
    return std::nullopt;
}

bool QXDownloader::performSelfTest() {
    struct Case {
        const char* link;
        bool direct;
    };
    bool passed = true;
    for (auto c : {Case{"https://example.com/video.mp4", true}, Case{"https://example.com/watch?v=1", false},
                   Case{"file:///tmp/song.mp3", true}}) {
        auto url = URL::fromString(c.link);
        if (!url || downloaderClass(*url).has_value() != c.direct) {
            QXLog("Self-test failed for {}", c.link);
            passed = false;
        }
    }
    return passed;
}

QXDownloader::QXDownloader(URL url, QXDownloadQualities qualities)
    : _uuid(UUID().uuidString()), _url(std::move(url)), _qualities(std::move(qualities)) {}

QXDownloader::QXDownloader(URL url, QXDownloadQualities qualities, std::string uuid)
    : _uuid(uuid.empty() ? UUID().uuidString() : std::move(uuid)), _url(std::move(url)),
      _qualities(std::move(qualities)) {}

std::optional<URL> QXDownloader::refererURL() const {
    std::lock_guard lock(_mutex);
    return _refererURL;
}
void QXDownloader::setRefererURL(std::optional<URL> url) {
    {
        std::lock_guard lock(_mutex);
        _refererURL = std::move(url);
    }
    if (auto c = controller())
        c->downloaderDidChange(shared_from_this());
}
std::optional<URL> QXDownloader::fileURL() const {
    std::lock_guard lock(_mutex);
    return _fileURL;
}
QXDownloader::State QXDownloader::state() const {
    std::lock_guard lock(_mutex);
    return _state;
}
std::optional<QXError> QXDownloader::error() const {
    std::lock_guard lock(_mutex);
    return _error;
}
QXDownloader::Metadata QXDownloader::metadata() const {
    std::lock_guard lock(_mutex);
    return _metadata;
}
void QXDownloader::setMetadata(Metadata metadata) {
    {
        std::lock_guard lock(_mutex);
        if (_metadata == metadata)
            return;
        _metadata = std::move(metadata);
    }
    if (auto c = controller())
        c->downloaderDidUpdateMetadata(shared_from_this());
}
void QXDownloader::setCustomTitle(std::string title) {
    auto m = metadata();
    m.title = std::move(title);
    m.hasCustomTitle = true;
    setMetadata(std::move(m));
}
QXDownloader::Progress QXDownloader::progress() const {
    std::lock_guard lock(_mutex);
    return _progress;
}
QXDownloadQualities QXDownloader::qualities() const {
    std::lock_guard lock(_mutex);
    return _qualities;
}
std::optional<QXVideoQuality> QXDownloader::selectedQuality() const {
    std::lock_guard lock(_mutex);
    return _selectedQuality;
}
void QXDownloader::setSelectedQuality(std::optional<QXVideoQuality> quality) {
    {
        std::lock_guard lock(_mutex);
        _selectedQuality = std::move(quality);
    }
    if (auto c = controller())
        c->downloaderDidChange(shared_from_this());
}
QXDownloader::PostProcessingOption QXDownloader::postprocessingOption() const {
    std::lock_guard lock(_mutex);
    return _postprocessingOption;
}
void QXDownloader::setPostprocessingOption(PostProcessingOption option) {
    {
        std::lock_guard lock(_mutex);
        _postprocessingOption = option;
    }
    if (auto c = controller())
        c->downloaderDidChange(shared_from_this());
}
std::optional<URL> QXDownloader::customDestinationFolderURL() const {
    std::lock_guard lock(_mutex);
    return _customDestinationFolderURL;
}
void QXDownloader::setCustomDestinationFolderURL(std::optional<URL> folder) {
    {
        std::lock_guard lock(_mutex);
        _customDestinationFolderURL = std::move(folder);
    }
    if (auto c = controller())
        c->downloaderDidChange(shared_from_this());
}
QXDownloader::Priority QXDownloader::priority() const {
    std::lock_guard lock(_mutex);
    return _priority;
}
void QXDownloader::setPriority(Priority priority) {
    {
        std::lock_guard lock(_mutex);
        _priority = priority;
    }
    if (auto c = controller()) {
        c->downloaderDidChange(shared_from_this());
        c->startRequested();
    }
}

bool QXDownloader::hasFileLocation() const {
    std::lock_guard lock(_mutex);
    return _fileURL.has_value() && !_error;
}

std::string QXDownloader::displayName() const {
    std::lock_guard lock(_mutex);
    if (_metadata.title && !_metadata.title->empty())
        return *_metadata.title;
    if (_fileURL)
        return _fileURL->lastPathComponent();
    auto last = _url.lastPathComponent();
    return last.empty() || last == "/" ? _url.absoluteString() : last;
}

void QXDownloader::start() {
    auto s = state();
    if (s != State::prepared && s != State::paused)
        return;
    _startRequested = true;
    if (s == State::paused)
        didUpdateState(State::prepared);
    if (auto c = controller())
        c->startRequested();
}

void QXDownloader::pause() {
    auto s = state();
    if (s == State::downloading || s == State::postprocessing) {
        _startRequested = false;
        interruptTransfer(Interruption::pause); // the transfer reports didPause()
    }
}

void QXDownloader::stop() {
    auto s = state();
    _startRequested = false;
    if (s == State::downloading || s == State::postprocessing) {
        interruptTransfer(Interruption::cancel);
        didFinish(QXError{QXError::ErrorType::cancelled, Localized("The download was cancelled.")});
    } else if (s != State::finished) {
        if (!QXPreferencesTavroCore::keepsFilesOfFailedDownloads())
            discardPartialFile();
        didFinish(QXError{QXError::ErrorType::cancelled, Localized("The download was cancelled.")});
    }
}

void QXDownloader::restart() {
    State s = state();
    if (s != State::finished)
        return;
    bool succeeded = !error().has_value();
    if (succeeded)
        forgetFile();
    {
        std::lock_guard lock(_mutex);
        _error.reset();
        _progress = Progress{};
        if (succeeded)
            _fileURL.reset();
    }
    _startRequested = true;
    didUpdateState(State::prepared);
    if (auto c = controller())
        c->startRequested();
}

void QXDownloader::prepare(std::optional<QXVideoQuality> previousSelection) {
    State s = state();
    if (s == State::downloading || s == State::postprocessing)
        return;
    didUpdateState(State::preparing);
    {
        std::lock_guard lock(_mutex);
        auto& offered = _qualities.videoQualities;
        if (previousSelection && std::find(offered.begin(), offered.end(), *previousSelection) != offered.end())
            _selectedQuality = previousSelection;
        else if (!offered.empty())
            _selectedQuality = offered.front();
        else
            _selectedQuality = QXVideoQuality{_url.pathExtension(), {}, {}, {}, _url, false};
        if (!_metadata.title) {
            auto name = QXPathUtilities::sanitizedFileName(_url.deletingPathExtension().lastPathComponent(), "");
            if (!name.empty())
                _metadata.title = name;
        }
    }
    if (auto c = controller())
        c->downloaderDidUpdateMetadata(shared_from_this());
    didUpdateState(State::prepared);
    if (auto c = controller())
        c->startRequested();
}

bool QXDownloader::claimStart() {
    std::shared_ptr<QXDownloadsController> c;
    {
        // The state and the report of it go out together, so the delegate hears every
        // change of one download in the order it happened.
        std::lock_guard events(_stateEventMutex);
        {
            std::lock_guard lock(_mutex);
            if (_state != State::prepared)
                return false;
            _state = State::downloading;
            _error.reset();
        }
        _startRequested = false;
        c = controller();
        if (c)
            c->downloaderDidUpdateState(shared_from_this(), State::downloading, true);
    }
    if (c)
        c->downloaderStateDidChange(shared_from_this(), State::downloading);
    beginTransfer();
    return true;
}

void QXDownloader::setController(const std::shared_ptr<QXDownloadsController>& controller) {
    std::lock_guard lock(_mutex);
    _controller = controller;
}

std::shared_ptr<QXDownloadsController> QXDownloader::controller() const {
    std::lock_guard lock(_mutex);
    return _controller.lock();
}

void QXDownloader::restoreState(State state, std::optional<QXError> error) {
    std::lock_guard lock(_mutex);
    _state = state;
    _error = std::move(error);
}

void QXDownloader::didUpdateProgress(const Progress& progress) {
    {
        std::lock_guard lock(_mutex);
        _progress = progress;
    }
    if (auto c = controller())
        c->downloaderDidUpdateProgress(shared_from_this(), progress);
}

void QXDownloader::didChooseFileURL(const URL& fileURL) {
    {
        std::lock_guard lock(_mutex);
        _fileURL = fileURL;
    }
    if (auto c = controller())
        c->downloaderDidChange(shared_from_this());
}

void QXDownloader::didPause() { didUpdateState(State::paused); }

void QXDownloader::didFinish(std::optional<QXError> error) {
    {
        std::lock_guard lock(_mutex);
        if (_state == State::finished)
            return;
        _error = std::move(error);
    }
    didUpdateState(State::finished);
}

void QXDownloader::didUpdateState(State state) {
    std::shared_ptr<QXDownloadsController> c;
    {
        std::lock_guard events(_stateEventMutex);
        {
            std::lock_guard lock(_mutex);
            if (_state == state)
                return;
            _state = state;
        }
        c = controller();
        if (c)
            c->downloaderDidUpdateState(shared_from_this(), state, false);
    }
    // Saving and starting others may start this download too: outside the report.
    if (c)
        c->downloaderStateDidChange(shared_from_this(), state);
}

namespace {

enum RecordFlags : int { customTitleFlag = 1, renamedByUserFlag = 2, startRequestedFlag = 4 };

std::optional<std::int64_t> sizeOfFile(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return static_cast<std::int64_t>(st.st_size);
}

// Renames without ever replacing a file of that name.
int renameWithoutReplacing(const std::string& from, const std::string& to) {
    int rc = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // Without no-replace renames: a hard link fails on an existing name just the same.
        rc = ::link(from.c_str(), to.c_str());
        if (rc == 0)
            ::unlink(from.c_str());
    }
    return rc;
}

template <class T> std::optional<T> optionalFrom(const json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return std::nullopt;
    try {
        return it->get<T>();
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

} // namespace

QXError QXDownloader::writeError(int error, const std::string& path) {
    if (error == ENOSPC || error == EDQUOT)
        return {QXError::ErrorType::insufficientDiskSpace,
                fmt::format("{} ({})", Localized("There is not enough free space on the disk."), path)};
    if (error == EACCES || error == EPERM || error == EROFS || error == ENOENT || error == ENOTDIR)
        return {QXError::ErrorType::destinationFolderUnavailable,
                fmt::format("{} ({}: {})", Localized("The destination folder cannot be written to."), path,
                            std::strerror(error))};
    return {
        QXError::ErrorType::fileWriteFailed,
        fmt::format("{} ({}: {})", Localized("The file could not be written."), path, std::strerror(error))};
}

std::shared_ptr<QXDownloader> QXDownloader::make(const std::string& typeName, const URL& url,
                                                 std::string uuid) {
    if (typeName == "HTTPDirectDownloader")
        return std::make_shared<HTTPDirectDownloader>(url, QXDownloadQualities::empty(), std::move(uuid));
    return nullptr;
}

QXQueueRecord QXDownloader::record() const {
    QXQueueRecord r;
    json details = json::object();
    {
        std::lock_guard lock(_mutex);
        r.identifier = _recordIdentifier;
        r.uuid = _uuid;
        r.type = typeName();
        r.url = _url.absoluteString();
        r.state = static_cast<int>(_state);
        if (_refererURL)
            r.refererURL = _refererURL->absoluteString();
        if (_fileURL)
            r.fileURL = _fileURL->absoluteString();
        if (_error) {
            r.errorType = _error->rawValue();
            r.errorDescription = _error->localizedDescription;
        }
        r.title = _metadata.title;
        r.flags = (_metadata.hasCustomTitle ? customTitleFlag : 0) |
                  (_metadata.isRenamedByUser ? renamedByUserFlag : 0) |
                  (_startRequested.load() ? startRequestedFlag : 0);
        r.completedBytes = _progress.completedBytes;
        r.totalBytes = _progress.totalBytes;
        r.postprocessingOption = static_cast<int>(_postprocessingOption);
        if (_customDestinationFolderURL)
            r.customDestinationFolder = _customDestinationFolderURL->absoluteString();
        r.priority = static_cast<int>(_priority);
        r.partialPath = _files.partialPath;
        r.finalPath = _files.finalPath;
        r.fileStep = static_cast<int>(_files.step);
        r.expectedSize = _files.expectedSize;
        r.previewImage = _metadata.previewImageData;
        if (_metadata.playlistInformation) {
            auto& p = *_metadata.playlistInformation;
            json playlist = {{"title", p.title}, {"index", p.index}, {"count", p.count}};
            if (p.url)
                playlist["url"] = p.url->absoluteString();
            details["playlistInformation"] = std::move(playlist);
        }
        if (_selectedQuality) {
            json q = {{"format", _selectedQuality->format}, {"isLive", _selectedQuality->isLive}};
            if (_selectedQuality->url)
                q["url"] = _selectedQuality->url->absoluteString();
            details["selectedQuality"] = std::move(q);
        }
    }
    encodeState(details);
    if (!details.empty())
        r.details = details.dump();
    return r;
}

std::shared_ptr<QXDownloader> QXDownloader::decode(const QXQueueRecord& r) {
    auto url = URL::fromString(r.url);
    if (!url)
        return nullptr;
    auto d = make(r.type, *url, r.uuid);
    if (!d)
        return nullptr;
    json details = r.details ? json::parse(*r.details, nullptr, false) : json::object();
    if (!details.is_object())
        details = json::object();
    auto urlFromText = [](const std::optional<std::string>& text) -> std::optional<URL> {
        return text ? URL::fromString(*text) : std::nullopt;
    };
    {
        std::lock_guard lock(d->_mutex);
        d->_recordIdentifier = r.identifier;
        d->_refererURL = urlFromText(r.refererURL);
        d->_fileURL = urlFromText(r.fileURL);
        d->_state = r.state >= 0 && r.state <= 6 ? static_cast<State>(r.state) : State::prepared;
        if (r.errorType) {
            int type = *r.errorType >= 0 && *r.errorType <= 18 ? *r.errorType : 0;
            d->_error = QXError{static_cast<QXError::ErrorType>(type), r.errorDescription.value_or("")};
        }
        d->_metadata.title = r.title;
        d->_metadata.hasCustomTitle = r.flags & customTitleFlag;
        d->_metadata.isRenamedByUser = r.flags & renamedByUserFlag;
        d->_metadata.previewImageData = r.previewImage;
        if (auto p = details.find("playlistInformation"); p != details.end() && p->is_object())
            d->_metadata.playlistInformation =
                PlaylistInformation{p->value("title", ""), p->value("index", 0), p->value("count", 0),
                                    urlFromText(optionalFrom<std::string>(*p, "url"))};
        d->_progress.completedBytes = std::max<std::int64_t>(0, r.completedBytes);
        d->_progress.totalBytes = r.totalBytes;
        if (auto q = details.find("selectedQuality"); q != details.end() && q->is_object())
            d->_selectedQuality = QXVideoQuality{
                q->value("format", ""),   {}, {}, {}, urlFromText(optionalFrom<std::string>(*q, "url")),
                q->value("isLive", false)};
        d->_postprocessingOption = r.postprocessingOption >= 0 && r.postprocessingOption <= 5
                                       ? static_cast<PostProcessingOption>(r.postprocessingOption)
                                       : PostProcessingOption::followPreference;
        d->_customDestinationFolderURL = urlFromText(r.customDestinationFolder);
        d->_priority =
            r.priority >= 0 && r.priority <= 3 ? static_cast<Priority>(r.priority) : Priority::normal;
        d->_startRequested = r.flags & startRequestedFlag;
        d->_files.partialPath = r.partialPath;
        d->_files.finalPath = r.finalPath;
        d->_files.step =
            r.fileStep >= 0 && r.fileStep <= 2 ? static_cast<FileStep>(r.fileStep) : FileStep::none;
        d->_files.expectedSize = r.expectedSize;
        if (d->_files.step == FileStep::none && d->_files.partialPath)
            d->_files.step = FileStep::writing;
    }
    d->decodeState(details);
    return d;
}

json QXDownloader::encode() const {
    auto r = record();
    json j;
    j["type"] = r.type;
    j["uuid"] = r.uuid;
    j["url"] = r.url;
    if (r.refererURL)
        j["refererURL"] = *r.refererURL;
    if (r.fileURL)
        j["fileURL"] = *r.fileURL;
    j["state"] = r.state;
    if (r.errorType)
        j["error"] = {{"type", *r.errorType}, {"description", r.errorDescription.value_or("")}};
    j["metadata"] = metadata().dictionaryRepresentation();
    j["progress"] = {{"completedBytes", r.completedBytes}};
    if (r.totalBytes)
        j["progress"]["totalBytes"] = *r.totalBytes;
    j["postprocessingOption"] = r.postprocessingOption;
    if (r.customDestinationFolder)
        j["customDestinationFolderURL"] = *r.customDestinationFolder;
    j["priority"] = r.priority;
    j["startRequested"] = (r.flags & startRequestedFlag) != 0;
    if (r.partialPath)
        j["partialPath"] = *r.partialPath;
    if (r.finalPath)
        j["finalPath"] = *r.finalPath;
    j["fileStep"] = r.fileStep;
    if (r.expectedSize)
        j["expectedSize"] = *r.expectedSize;
    if (r.details) {
        auto details = json::parse(*r.details, nullptr, false);
        if (details.is_object())
            for (auto& [key, value] : details.items())
                if (key != "playlistInformation")
                    j[key] = value;
    }
    return j;
}

std::shared_ptr<QXDownloader> QXDownloader::decode(const json& j) {
    if (!j.is_object())
        return nullptr;
    QXQueueRecord r;
    r.type = optionalFrom<std::string>(j, "type").value_or("");
    r.uuid = optionalFrom<std::string>(j, "uuid").value_or("");
    r.url = optionalFrom<std::string>(j, "url").value_or("");
    r.refererURL = optionalFrom<std::string>(j, "refererURL");
    r.fileURL = optionalFrom<std::string>(j, "fileURL");
    r.state = optionalFrom<int>(j, "state").value_or(1);
    if (auto e = j.find("error"); e != j.end() && e->is_object()) {
        r.errorType = optionalFrom<int>(*e, "type").value_or(0);
        r.errorDescription = optionalFrom<std::string>(*e, "description").value_or("");
    }
    json details = json::object();
    if (auto m = j.find("metadata"); m != j.end() && m->is_object()) {
        r.title = optionalFrom<std::string>(*m, "title");
        if (optionalFrom<bool>(*m, "hasCustomTitle").value_or(false))
            r.flags |= customTitleFlag;
        if (optionalFrom<bool>(*m, "isRenamedByUser").value_or(false))
            r.flags |= renamedByUserFlag;
        if (auto hex = optionalFrom<std::string>(*m, "previewImageData"))
            r.previewImage = dataFromHex(*hex);
        if (auto p = m->find("playlistInformation"); p != m->end() && p->is_object())
            details["playlistInformation"] = *p;
    }
    if (auto p = j.find("progress"); p != j.end() && p->is_object()) {
        r.completedBytes = optionalFrom<std::int64_t>(*p, "completedBytes").value_or(0);
        r.totalBytes = optionalFrom<std::int64_t>(*p, "totalBytes");
    }
    if (auto q = j.find("selectedQuality"); q != j.end() && q->is_object())
        details["selectedQuality"] = *q;
    r.postprocessingOption = optionalFrom<int>(j, "postprocessingOption").value_or(0);
    r.customDestinationFolder = optionalFrom<std::string>(j, "customDestinationFolderURL");
    r.priority = optionalFrom<int>(j, "priority").value_or(2);
    if (optionalFrom<bool>(j, "startRequested").value_or(false))
        r.flags |= startRequestedFlag;
    r.partialPath = optionalFrom<std::string>(j, "partialPath");
    r.finalPath = optionalFrom<std::string>(j, "finalPath");
    r.fileStep = optionalFrom<int>(j, "fileStep").value_or(0);
    r.expectedSize = optionalFrom<std::int64_t>(j, "expectedSize");
    if (!details.empty())
        r.details = details.dump();
    return decode(r);
}

std::optional<std::string> QXDownloader::partialFilePath() const {
    std::lock_guard lock(_mutex);
    return _files.partialPath;
}

QXDownloader::Files QXDownloader::files() const {
    std::lock_guard lock(_mutex);
    return _files;
}

void QXDownloader::persistNow() {
    if (auto c = controller())
        c->persist(shared_from_this());
}

void QXDownloader::recordPartialFile(const std::string& partialPath, const std::string& finalPath) {
    {
        std::lock_guard lock(_mutex);
        _files = Files{partialPath, finalPath, FileStep::writing, std::nullopt};
    }
    persistNow();
}

std::optional<QXError> QXDownloader::finishPartialFile() {
    auto current = files();
    if (!current.partialPath || !current.finalPath)
        return QXError{QXError::ErrorType::fileWriteFailed, Localized("The downloaded file is missing.")};
    auto size = sizeOfFile(*current.partialPath);
    if (!size)
        return QXError{QXError::ErrorType::fileWriteFailed, Localized("The downloaded file is missing.")};
    fs::path final(*current.finalPath);
    std::string folder = final.parent_path().string();
    std::string base = final.filename().string();
    for (int n = 1; n < 10000; ++n) {
        std::string candidate = folder + "/" + QXPathUtilities::numberedFileName(base, n);
        {
            std::lock_guard lock(_mutex);
            _files.step = FileStep::finishing;
            _files.finalPath = candidate;
            _files.expectedSize = *size;
        }
        persistNow();
        if (renameWithoutReplacing(*current.partialPath, candidate) == 0) {
            bool renamed = candidate != *current.finalPath;
            {
                std::lock_guard lock(_mutex);
                _files = Files{std::nullopt, candidate, FileStep::none, std::nullopt};
            }
            if (renamed || !fileURL())
                didChooseFileURL(URL::fileURL(candidate));
            else if (auto c = controller())
                c->downloaderDidChange(shared_from_this());
            return std::nullopt;
        }
        if (errno != EEXIST) {
            int error = errno;
            {
                std::lock_guard lock(_mutex);
                _files = current;
            }
            persistNow();
            return writeError(error, folder);
        }
    }
    {
        std::lock_guard lock(_mutex);
        _files = current;
    }
    persistNow();
    return QXError{QXError::ErrorType::fileWriteFailed, Localized("No free file name was found.")};
}

void QXDownloader::deleteRecordedPartialFile() {
    std::optional<std::string> partial;
    {
        std::lock_guard lock(_mutex);
        partial = _files.partialPath;
        if (!partial)
            return;
        _files = Files{};
    }
    auto c = controller();
    if (c)
        c->discardFile(shared_from_this(), *partial);
    ::unlink(partial->c_str());
    if (c)
        c->didDiscardFile(*partial);
}

void QXDownloader::forgetFile() {
    std::lock_guard lock(_mutex);
    _files = Files{};
}

bool QXDownloader::reconcileFilesAfterRestore() {
    auto current = files();
    if (!current.partialPath || current.step == FileStep::none)
        return false;
    auto partialSize = sizeOfFile(*current.partialPath);
    if (current.step == FileStep::finishing && current.finalPath) {
        if (!partialSize) {
            // The rename happened: the file under the recorded name is the finished download.
            auto finalSize = sizeOfFile(*current.finalPath);
            if (finalSize && current.expectedSize && *finalSize == *current.expectedSize) {
                {
                    std::lock_guard lock(_mutex);
                    _files = Files{std::nullopt, current.finalPath, FileStep::none, std::nullopt};
                    _fileURL = URL::fileURL(*current.finalPath);
                    _state = State::finished;
                    _error.reset();
                    _progress = Progress{*finalSize, *finalSize, 0};
                    _startRequested = false;
                }
                return true;
            }
        } else if (current.expectedSize && *partialSize == *current.expectedSize) {
            // Complete, but not yet renamed.
            if (!finishPartialFile()) {
                std::lock_guard lock(_mutex);
                _state = State::finished;
                _error.reset();
                _progress = Progress{*partialSize, *partialSize, 0};
                _startRequested = false;
                return true;
            }
        }
    }
    // Continues from what is on disk; a missing partial file starts over under the same name.
    std::lock_guard lock(_mutex);
    _files.step = FileStep::writing;
    _files.expectedSize.reset();
    _progress.completedBytes = partialSize.value_or(0);
    return true;
}
