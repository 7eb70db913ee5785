#include <TavroCore/QXDownloader.h>

#include <QXCore/QXLocalizationCenter.h>
#include <QXCore/QXLog.h>
#include <TavroCore/HTTPDirectDownloader.h>
#include <TavroCore/QXDownloadsController.h>
#include <TavroCore/QXPathUtilities.h>
#include <TavroCore/QXPreferences+TavroCore.h>

#include <Foundation/UUID.h>

using nlohmann::json;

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

std::optional<URL> urlFrom(const json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string())
        return std::nullopt;
    return URL::fromString(it->get<std::string>());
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
        c->downloaderStateDidChange(State::downloading);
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
        c->downloaderStateDidChange(state);
}

json QXDownloader::encode() const {
    json j;
    {
        std::lock_guard lock(_mutex);
        j["type"] = typeName();
        j["uuid"] = _uuid;
        j["url"] = _url.absoluteString();
        if (_refererURL)
            j["refererURL"] = _refererURL->absoluteString();
        if (_fileURL)
            j["fileURL"] = _fileURL->absoluteString();
        j["state"] = static_cast<int>(_state);
        if (_error)
            j["error"] = {{"type", _error->rawValue()}, {"description", _error->localizedDescription}};
        j["metadata"] = _metadata.dictionaryRepresentation();
        j["progress"] = {{"completedBytes", _progress.completedBytes}};
        if (_progress.totalBytes)
            j["progress"]["totalBytes"] = *_progress.totalBytes;
        if (_selectedQuality) {
            json q = {{"format", _selectedQuality->format}, {"isLive", _selectedQuality->isLive}};
            if (_selectedQuality->url)
                q["url"] = _selectedQuality->url->absoluteString();
            j["selectedQuality"] = q;
        }
        j["postprocessingOption"] = static_cast<int>(_postprocessingOption);
        if (_customDestinationFolderURL)
            j["customDestinationFolderURL"] = _customDestinationFolderURL->absoluteString();
        j["priority"] = static_cast<int>(_priority);
        j["startRequested"] = _startRequested.load();
    }
    encodeState(j);
    return j;
}

std::shared_ptr<QXDownloader> QXDownloader::decode(const json& j) {
    if (!j.is_object())
        return nullptr;
    auto url = urlFrom(j, "url");
    if (!url || j.value("type", "") != "HTTPDirectDownloader")
        return nullptr;
    std::shared_ptr<QXDownloader> d = std::make_shared<HTTPDirectDownloader>(*url, QXDownloadQualities::empty());
    std::lock_guard lock(d->_mutex);
    if (auto uuid = j.find("uuid"); uuid != j.end() && uuid->is_string() && !uuid->get<std::string>().empty())
        d->_uuid = uuid->get<std::string>();
    d->_refererURL = urlFrom(j, "refererURL");
    d->_fileURL = urlFrom(j, "fileURL");
    int state = j.value("state", 1);
    if (state < 0 || state > 6)
        state = 1;
    d->_state = static_cast<State>(state);
    if (auto e = j.find("error"); e != j.end() && e->is_object()) {
        int type = e->value("type", 0);
        if (type < 0 || type > 18)
            type = 0;
        d->_error = QXError{static_cast<QXError::ErrorType>(type), e->value("description", "")};
    }
    if (auto m = j.find("metadata"); m != j.end() && m->is_object()) {
        if (auto t = m->find("title"); t != m->end() && t->is_string())
            d->_metadata.title = t->get<std::string>();
        d->_metadata.hasCustomTitle = m->value("hasCustomTitle", false);
        d->_metadata.isRenamedByUser = m->value("isRenamedByUser", false);
        if (auto p = m->find("previewImageData"); p != m->end() && p->is_string())
            d->_metadata.previewImageData = dataFromHex(p->get<std::string>());
        if (auto p = m->find("playlistInformation"); p != m->end() && p->is_object())
            d->_metadata.playlistInformation =
                PlaylistInformation{p->value("title", ""), p->value("index", 0), p->value("count", 0), urlFrom(*p, "url")};
    }
    if (auto p = j.find("progress"); p != j.end() && p->is_object()) {
        d->_progress.completedBytes = p->value("completedBytes", std::int64_t{0});
        if (p->contains("totalBytes"))
            d->_progress.totalBytes = p->value("totalBytes", std::int64_t{0});
    }
    if (auto q = j.find("selectedQuality"); q != j.end() && q->is_object())
        d->_selectedQuality = QXVideoQuality{q->value("format", ""), {}, {}, {}, urlFrom(*q, "url"), q->value("isLive", false)};
    int pp = j.value("postprocessingOption", 0);
    d->_postprocessingOption = pp >= 0 && pp <= 5 ? static_cast<PostProcessingOption>(pp) : PostProcessingOption::followPreference;
    d->_customDestinationFolderURL = urlFrom(j, "customDestinationFolderURL");
    int priority = j.value("priority", 2);
    d->_priority = priority >= 0 && priority <= 3 ? static_cast<Priority>(priority) : Priority::normal;
    d->_startRequested = j.value("startRequested", false);
    d->decodeState(j);
    return d;
}
