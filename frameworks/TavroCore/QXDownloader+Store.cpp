/*
 * Turns a download into a queue record or JSON and back, and keeps a note of its files so that
 * work cut short by the end of the process can be picked up again. record() takes a snapshot under
 * _mutex, decode() builds a download from one, and the JSON pair goes through the same record. The
 * note in _files moves from writing to finishing and, when a conversion follows, to
 * postprocessing; it is saved through the controller once _mutex is released. After a restore,
 * reconcileFilesAfterRestore() compares the note with the disk and settles where the download
 * stands.
 */
#include <TavroCore/QXDownloader.h>

#include <QXCore/QXLocalizationCenter.h>
#include <QXCore/QXLog.h>
#include <SornelUI/SRScheduledTask.h>
#include <TavroCore/HLSDownloader.h>
#include <TavroCore/HTML5MediaDownloader.h>
#include <TavroCore/HTTPDirectDownloader.h>
#include <TavroCore/QXDownloadsController.h>
#include <TavroCore/QXFileMover.h>
#include <TavroCore/QXPathUtilities.h>
#include <TavroCore/QXPostprocessor.h>
#include <TavroCore/QXQueueStore.h>
#include <TavroCore/QXRangeMap.h>
#include <TavroCore/QXTransferErrors.h>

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

// Bits packed into the record's flags and read back by decode(), so their values must stay fixed
// for stored queues. A download with a custom title that has also been asked to start is saved as
// 1 | 4 = 5.
enum RecordFlags : int { customTitleFlag = 1, renamedByUserFlag = 2, startRequestedFlag = 4 };

// Uses lstat, so a symbolic link counts as existing even when its target is gone, and so does a
// folder. sizeOfFile() is stricter: it follows links and gives a size for regular files alone.
bool fileExists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::optional<std::int64_t> sizeOfFile(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return static_cast<std::int64_t>(st.st_size);
}

// Reads one field leniently: a missing key, a null and a value of the wrong type come back empty
// alike. Catching the exception here keeps one damaged field from costing the whole download.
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
    return QXTransferErrors::writeError(error, path);
}

// The names are part of the stored format: record() saves typeName() and this maps the text back
// to a class, so renaming one here makes decode() return null for downloads saved under it.
// Qualities start empty because decode() fills them in afterwards.
std::shared_ptr<QXDownloader> QXDownloader::make(const std::string& typeName, const URL& url,
                                                 std::string uuid) {
    if (typeName == "HTTPDirectDownloader")
        return std::make_shared<HTTPDirectDownloader>(url, QXDownloadQualities::empty(), std::move(uuid));
    if (typeName == "HTML5MediaDownloader")
        return std::make_shared<HTML5MediaDownloader>(url, QXDownloadQualities::empty(), std::move(uuid));
    if (typeName == "HLSDownloader")
        return std::make_shared<HLSDownloader>(url, QXDownloadQualities::empty(), std::move(uuid));
    return nullptr;
}

namespace {

// Zero or false values are left out, and qualityFrom() puts the same zero or false back, so
// leaving them out loses nothing.
json qualityJSON(const QXVideoQuality& q) {
    json j = {{"format", static_cast<int>(q.format())}};
    if (q.url())
        j["url"] = q.url()->absoluteString();
    if (q.width())
        j["width"] = q.width();
    if (q.height())
        j["height"] = q.height();
    if (q.bitrate())
        j["bitrate"] = q.bitrate();
    if (q.isLive())
        j["isLive"] = true;
    return j;
}

// Also reads the quality of earlier versions, whose format was the file's extension.
QXVideoQualityRef qualityFrom(const json& j) {
    if (!j.is_object())
        return nullptr;
    auto url = optionalFrom<std::string>(j, "url");
    auto format = QXVideoQuality::Format::unknown;
    // A number from 0 to 22 is cast to the enum. One outside, such as 23, goes on to the text
    // branch, where reading it as a string fails, and the format stays unknown. A format added
    // with a higher number needs this limit raised.
    if (auto raw = optionalFrom<int>(j, "format"); raw && *raw >= 0 && *raw <= 22)
        format = static_cast<QXVideoQuality::Format>(*raw);
    else if (auto text = optionalFrom<std::string>(j, "format"))
        format = QXVideoQuality::formatWithString(*text);
    return std::make_shared<QXVideoQuality>(
        url ? URL::fromString(*url) : std::nullopt, format, optionalFrom<int>(j, "width").value_or(0),
        optionalFrom<int>(j, "height").value_or(0), optionalFrom<int>(j, "bitrate").value_or(0),
        optionalFrom<bool>(j, "isLive").value_or(false));
}

json subtitleJSON(const QXSubtitleQuality& t) {
    json j = {{"url", t.url().absoluteString()}, {"format", static_cast<int>(t.format().kind())}};
    if (t.format().kind() == QXSubtitleFormat::Kind::webVTT)
        j["variant"] = t.format().variant();
    if (t.title())
        j["title"] = *t.title();
    if (t.language())
        j["language"] = *t.language();
    if (t.sortWeight())
        j["sortWeight"] = t.sortWeight();
    if (t.isDefault())
        j["isDefault"] = true;
    return j;
}

// Gives null for a track without a usable link or with a format outside 0 to 7, and decode() then
// leaves it out of the list. A quality is treated more mildly: qualityFrom() keeps it even without
// a link.
QXSubtitleQualityRef subtitleFrom(const json& j) {
    if (!j.is_object())
        return nullptr;
    auto url = optionalFrom<std::string>(j, "url");
    auto link = url ? URL::fromString(*url) : std::nullopt;
    auto raw = optionalFrom<int>(j, "format").value_or(1);
    if (!link || raw < 0 || raw > 7)
        return nullptr;
    // Format 7 needs a variant as well, which becomes "vtt" when the record has none; the other
    // numbers say enough by themselves.
    auto format = raw == 7 ? QXSubtitleFormat::webVTT(optionalFrom<std::string>(j, "variant").value_or("vtt"))
                           : QXSubtitleFormat(static_cast<QXSubtitleFormat::Kind>(raw));
    return std::make_shared<QXSubtitleQuality>(
        *link, format, optionalFrom<std::string>(j, "title"), optionalFrom<std::string>(j, "language"),
        optionalFrom<int>(j, "sortWeight").value_or(0), optionalFrom<bool>(j, "isDefault").value_or(false));
}

// A point in time as seconds since the reference date.
std::optional<Date> dateFrom(const json& j, const char* key) {
    if (auto seconds = optionalFrom<double>(j, key))
        return Date{*seconds};
    return std::nullopt;
}

} // namespace

// Copies the fields under one lock, so that state, progress and file note in a record belong to
// the same moment. What has no field of its own in the record is collected in details, stored as
// JSON text and left unset when empty.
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
        if (_metadata.previewImageURL)
            details["previewImageURL"] = _metadata.previewImageURL->absoluteString();
        if (_metadata.duration)
            details["duration"] = *_metadata.duration;
        if (_metadata.playlistInformation) {
            auto& p = *_metadata.playlistInformation;
            json playlist = {{"position", p.position}, {"count", p.count}, {"flags", p.flags}};
            if (p.name)
                playlist["name"] = *p.name;
            details["playlistInformation"] = std::move(playlist);
        }
        // The selection is kept as its place in the list, so that it is one of them again.
        if (!_qualities.videoQualities.empty()) {
            json list = json::array();
            for (const auto& q : _qualities.videoQualities)
                list.push_back(qualityJSON(*q));
            details["qualities"] = std::move(list);
        }
        if (_selectedQuality) {
            // The search compares pointers, not contents. With three qualities and the second one
            // selected, selectedQualityIndex is 1. A selection that is not in the list is stored
            // whole instead, so that decode() can still bring it back.
            auto& list = _qualities.videoQualities;
            auto at = std::find(list.begin(), list.end(), _selectedQuality);
            if (at != list.end())
                details["selectedQualityIndex"] = at - list.begin();
            else
                details["selectedQuality"] = qualityJSON(*_selectedQuality);
        }
        if (!_qualities.subtitleQualities.empty()) {
            json list = json::array();
            for (const auto& t : _qualities.subtitleQualities)
                list.push_back(subtitleJSON(*t));
            details["subtitles"] = std::move(list);
            auto& tracks = _qualities.subtitleQualities;
            if (auto at = std::find(tracks.begin(), tracks.end(), _selectedSubtitleQuality);
                at != tracks.end())
                details["selectedSubtitleIndex"] = at - tracks.begin();
        }
        if (_ostrelPreset)
            details["ostrelPreset"] = {{"identifier", _ostrelPreset->identifier},
                                       {"name", _ostrelPreset->name},
                                       {"kind", _ostrelPreset->kind}};
        // A task that is no longer pending is left out, since its saved date would schedule the
        // start once more after a restore.
        if (_delayedStartTask && _delayedStartTask->isPending())
            details["delayedStart"] = _delayedStartTask->fireDate().timeIntervalSinceReferenceDate;
        if (_automaticStopDate)
            details["automaticStopDate"] = _automaticStopDate->timeIntervalSinceReferenceDate;
    }
    // Runs after the lock is released, so it can use the getters that lock, and before the check
    // for emptiness, so that anything it adds is stored.
    encodeState(details);
    if (!details.empty())
        r.details = details.dump();
    return r;
}

// Gives null when the link can't be read or make() does not know the type. Other damage is
// repaired instead: numbers out of range get a default and unreadable details count as none. The
// state is assigned directly, so restoring it reports no change.
std::shared_ptr<QXDownloader> QXDownloader::decode(const QXQueueRecord& r) {
    auto url = URL::fromString(r.url);
    if (!url)
        return nullptr;
    auto d = make(r.type, *url, r.uuid);
    if (!d)
        return nullptr;
    // With exceptions turned off, broken text parses to a discarded value. That is not an object,
    // so it is replaced by an empty one and the lookups below find nothing.
    json details = r.details ? json::parse(*r.details, nullptr, false) : json::object();
    if (!details.is_object())
        details = json::object();
    auto urlFromText = [](const std::optional<std::string>& text) -> std::optional<URL> {
        return text ? URL::fromString(*text) : std::nullopt;
    };
    std::optional<Date> delayedStart, automaticStop;
    {
        std::lock_guard lock(d->_mutex);
        d->_recordIdentifier = r.identifier;
        d->_refererURL = urlFromText(r.refererURL);
        d->_fileURL = urlFromText(r.fileURL);
        // Checked before the cast: 6 is taken as it is, while 7 or -1 becomes prepared. The enums
        // below follow the same pattern, so a new enum value needs its limit raised here.
        d->_state = r.state >= 0 && r.state <= 6 ? static_cast<State>(r.state) : State::prepared;
        if (r.errorType) {
            int type = *r.errorType >= 0 && *r.errorType <= 18 ? *r.errorType : 0;
            d->_error = QXError{static_cast<QXError::ErrorType>(type), r.errorDescription.value_or("")};
        }
        d->_metadata.title = r.title;
        d->_metadata.hasCustomTitle = r.flags & customTitleFlag;
        d->_metadata.isRenamedByUser = r.flags & renamedByUserFlag;
        d->_metadata.previewImageURL = urlFromText(optionalFrom<std::string>(details, "previewImageURL"));
        d->_metadata.duration = optionalFrom<double>(details, "duration");
        if (auto p = details.find("playlistInformation"); p != details.end() && p->is_object()) {
            // An old entry with index 0 becomes position 1; one with neither key gets position 1
            // too.
            PlaylistInformation info;
            // Earlier versions counted from 0 under "index" and named the list "title".
            if (auto position = optionalFrom<int>(*p, "position"))
                info.position = *position;
            else
                info.position = optionalFrom<int>(*p, "index").value_or(0) + 1;
            info.name = optionalFrom<std::string>(*p, "name");
            if (!info.name)
                if (auto title = optionalFrom<std::string>(*p, "title"); title && !title->empty())
                    info.name = title;
            info.count = optionalFrom<int>(*p, "count").value_or(0);
            info.flags = static_cast<std::uint8_t>(optionalFrom<int>(*p, "flags").value_or(0));
            d->_metadata.playlistInformation = info;
        }
        d->_progress.completedBytes = std::max<std::int64_t>(0, r.completedBytes);
        d->_progress.totalBytes = r.totalBytes;
        if (auto list = details.find("qualities"); list != details.end() && list->is_array())
            for (const auto& entry : *list)
                if (auto q = qualityFrom(entry))
                    d->_qualities.videoQualities.push_back(q);
        // The list has to be filled first, because the index points into it. An index past its end
        // is ignored, and the quality stored whole is used if there is one.
        if (auto index = optionalFrom<std::size_t>(details, "selectedQualityIndex");
            index && *index < d->_qualities.videoQualities.size())
            d->_selectedQuality = d->_qualities.videoQualities[*index];
        else if (auto q = details.find("selectedQuality"); q != details.end())
            d->_selectedQuality = qualityFrom(*q);
        if (auto list = details.find("subtitles"); list != details.end() && list->is_array())
            for (const auto& entry : *list)
                if (auto t = subtitleFrom(entry))
                    d->_qualities.subtitleQualities.push_back(t);
        if (auto index = optionalFrom<std::size_t>(details, "selectedSubtitleIndex");
            index && *index < d->_qualities.subtitleQualities.size())
            d->_selectedSubtitleQuality = d->_qualities.subtitleQualities[*index];
        if (auto p = details.find("ostrelPreset"); p != details.end() && p->is_object())
            d->_ostrelPreset = QXOstrelPreset{optionalFrom<std::string>(*p, "identifier").value_or(""),
                                              optionalFrom<std::string>(*p, "name").value_or(""),
                                              optionalFrom<int>(*p, "kind").value_or(0)};
        delayedStart = dateFrom(details, "delayedStart");
        automaticStop = dateFrom(details, "automaticStopDate");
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
            r.fileStep >= 0 && r.fileStep <= 3 ? static_cast<FileStep>(r.fileStep) : FileStep::none;
        d->_files.expectedSize = r.expectedSize;
        // A partial path without a step is taken as a file still being written; otherwise
        // reconcileFilesAfterRestore() would return at once and not look at it.
        if (d->_files.step == FileStep::none && d->_files.partialPath)
            d->_files.step = FileStep::writing;
    }
    d->decodeState(details);
    // A scheduled start or stop is scheduled again.
    if (delayedStart) {
        // The download holds the task and the task holds its callbacks. A shared pointer in them
        // would close the circle and keep the download alive; with a weak one, a task that
        // outlives the download does nothing.
        std::weak_ptr<QXDownloader> weak = d;
        d->_delayedStartTask = SRScheduledTask::schedule(
            *delayedStart, d->_uuid,
            [weak] {
                if (auto strong = weak.lock())
                    strong->start();
            },
            [weak] {
                if (auto strong = weak.lock()) {
                    strong->setPriority(Priority::normal);
                    strong->setDelayedStartTask(nullptr);
                }
            });
    }
    // Goes through the setter because that also creates the task that stops the recording, which
    // the date alone would not do.
    if (automaticStop)
        d->setAutomaticStopDate(automaticStop);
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
    // Details are spread over the top level. A key that is already there gets overwritten, so
    // names added by encodeState() must differ from those used above.
    if (r.details) {
        auto details = json::parse(*r.details, nullptr, false);
        if (details.is_object())
            for (auto& [key, value] : details.items())
                if (key != "playlistInformation")
                    j[key] = value;
    }
    return j;
}

// Fills a record and leaves building, range checks and scheduling to the other decode(), so both
// forms follow the same rules. A missing type becomes an empty name, which make() does not know,
// so the result is null. A missing uuid stays empty, and the QXDownloader constructor makes a new
// one for that.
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
    // JSON keeps these values under "metadata" while the record expects them in details. They are
    // copied over as they are, and the other decode() drops those of the wrong type.
    json details = json::object();
    if (auto m = j.find("metadata"); m != j.end() && m->is_object()) {
        r.title = optionalFrom<std::string>(*m, "title");
        if (optionalFrom<bool>(*m, "hasCustomTitle").value_or(false))
            r.flags |= customTitleFlag;
        if (optionalFrom<bool>(*m, "isRenamedByUser").value_or(false))
            r.flags |= renamedByUserFlag;
        if (auto p = m->find("playlistInformation"); p != m->end() && p->is_object())
            details["playlistInformation"] = *p;
        if (auto preview = m->find("previewImageURL"); preview != m->end())
            details["previewImageURL"] = *preview;
        if (auto duration = m->find("duration"); duration != m->end())
            details["duration"] = *duration;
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

// In later steps the path means something else: it may already have been renamed away, or it names
// the output of a conversion.
std::optional<std::string> QXDownloader::partialFilePath() const {
    std::lock_guard lock(_mutex);
    return _files.step == FileStep::writing ? _files.partialPath : std::nullopt;
}

QXDownloader::Files QXDownloader::files() const {
    std::lock_guard lock(_mutex);
    return _files;
}

// Does nothing without a controller. controller() takes _mutex, so callers end their locked block
// before they call this.
void QXDownloader::persistNow() {
    if (auto c = controller())
        c->persist(shared_from_this());
}

// Replaces the whole note, so that no step or size from an earlier attempt is left for a restore
// to judge the new file by.
void QXDownloader::recordPartialFile(const std::string& partialPath, const std::string& finalPath) {
    {
        std::lock_guard lock(_mutex);
        _files = Files{partialPath, finalPath, FileStep::writing, std::nullopt};
    }
    persistNow();
}

// Gives the complete partial file its final name; an empty result means success. The note says
// "finishing" and holds the expected size, from which a restore can tell whether the rename took
// place. If the move fails, the note copied at the start is put back and saved.
std::optional<QXError> QXDownloader::finishPartialFile() {
    auto current = files();
    if (!current.partialPath || !current.finalPath)
        return QXError{QXError::ErrorType::fileWriteFailed, Localized("The downloaded file is missing.")};
    // Taken while the file still has its partial name, because this is the size that the file
    // under the final name is later compared with.
    auto size = sizeOfFile(*current.partialPath);
    if (!size)
        return QXError{QXError::ErrorType::fileWriteFailed, Localized("The downloaded file is missing.")};
    fs::path final(*current.finalPath);
    // Step, candidate name and size change in one locked block, so no record shows "finishing"
    // without the size it is checked by. Saving follows once the lock is released.
    auto moved = QXFileMover::moveToFreeName(*current.partialPath, final.parent_path().string(),
                                             final.filename().string(), std::nullopt,
                                             [&](const std::string& candidate) {
                                                 {
                                                     std::lock_guard lock(_mutex);
                                                     _files.step = FileStep::finishing;
                                                     _files.finalPath = candidate;
                                                     _files.expectedSize = *size;
                                                 }
                                                 persistNow();
                                             });
    if (!moved.path) {
        {
            std::lock_guard lock(_mutex);
            _files = current;
        }
        persistNow();
        if (moved.error == EEXIST)
            return QXError{QXError::ErrorType::fileWriteFailed, Localized("No free file name was found.")};
        return writeError(moved.error, final.parent_path().string());
    }
    // If a.mp4 was wanted and the file landed as b.mp4, the stored location has to change as well.
    // With the wanted name and a location already known, a plain change report is enough.
    bool renamed = *moved.path != *current.finalPath;
    {
        // Still "finishing" until the download is recorded as finished: a process ended in
        // between is recognised by the partial file gone and the final one whole.
        std::lock_guard lock(_mutex);
        _files = Files{current.partialPath, *moved.path, FileStep::finishing, *size};
    }
    if (renamed || !fileURL())
        didChooseFileURL(URL::fileURL(*moved.path));
    else if (auto c = controller())
        c->downloaderDidChange(shared_from_this());
    return std::nullopt;
}

// Takes the path and clears the note under one lock, so when two callers come at once, one gets
// the path to delete and the other returns.
void QXDownloader::deleteRecordedPartialFile() {
    std::optional<std::string> partial;
    {
        std::lock_guard lock(_mutex);
        partial = _files.partialPath;
        if (!partial)
            return;
        _files = Files{};
    }
    // Fetched once, so that the controller told before the removal is also the one told after it,
    // even if another is set in between.
    auto c = controller();
    if (c)
        c->discardFile(shared_from_this(), *partial);
    // The map goes first: whoever sees the partial file gone finds its map gone too.
    QXRangeMap::remove(*partial);
    ::unlink(partial->c_str());
    if (c)
        c->didDiscardFile(*partial);
}

// Clears the note without touching the disk and without saving.
void QXDownloader::forgetFile() {
    std::lock_guard lock(_mutex);
    _files = Files{};
}

// From here on partialPath means the output of the conversion, while the downloaded file is found
// through _fileURL. The final name stays empty until recordPostprocessingResult() sets it, which
// is how a restore recognises that a result had been reached.
void QXDownloader::recordAfterDownload(const std::string& conversionOutputPath) {
    {
        std::lock_guard lock(_mutex);
        _files = Files{conversionOutputPath, std::nullopt, FileStep::postprocessing, std::nullopt};
    }
    persistNow();
}

void QXDownloader::recordPostprocessingResult(const std::string& resultPath) {
    {
        std::lock_guard lock(_mutex);
        _files.finalPath = resultPath;
    }
    persistNow();
}

// Returns true when it changed the download and false when there was nothing to settle. Finished
// downloads and those without a file step are left alone. fileURL(), finishPartialFile() and both
// lambdas take _mutex themselves, so none of them may be called with it held.
bool QXDownloader::reconcileFilesAfterRestore() {
    auto current = files();
    if (!current.partialPath || current.step == FileStep::none || state() == State::finished)
        return false;
    // Sets the state directly instead of calling didFinish(), so no report goes out. The request
    // to start is cleared too, since nothing is left to start.
    auto finishedAt = [&](const std::string& path, std::int64_t size) {
        std::lock_guard lock(_mutex);
        _files = Files{};
        _fileURL = URL::fileURL(path);
        _state = State::finished;
        _error.reset();
        _progress = Progress{size, size, 0};
        _startRequested = false;
    };
    // The file is complete under its name: done, or on to what follows the download.
    auto downloaded = [&](const std::string& path, std::int64_t size) {
        // With work left, the state stays as it was and the note is set up just as
        // recordAfterDownload() would do it, with the name of the conversion's output in place of
        // the partial file.
        if (!hasWorkAfterDownload()) {
            finishedAt(path, size);
            return;
        }
        std::lock_guard lock(_mutex);
        _fileURL = URL::fileURL(path);
        _files = Files{QXPostprocessor::temporaryOutputURL(*_fileURL).path(), std::nullopt,
                       FileStep::postprocessing, std::nullopt};
        _progress = Progress{size, size, 0};
    };
    auto partialSize = sizeOfFile(*current.partialPath);
    if (current.step == FileStep::postprocessing) {
        auto input = fileURL();
        // fileExists() is asked as well because a broken link has no size but still occupies the
        // name.
        if (partialSize || fileExists(*current.partialPath)) {
            // The conversion was cut short: its output goes, and it runs again.
            ::unlink(current.partialPath->c_str());
            std::lock_guard lock(_mutex);
            _files.finalPath.reset();
            return true;
        }
        // The paths are compared because the result may have taken over the original's name, and
        // removing the original would then remove the result.
        if (current.finalPath && sizeOfFile(*current.finalPath)) {
            // The result took its name: only removing the original may be left to do.
            if (input && input->path() != *current.finalPath &&
                !QXPreferencesTavroCore::keepOriginalDownloadFiles())
                ::unlink(input->path().c_str());
            finishedAt(*current.finalPath, *sizeOfFile(*current.finalPath));
            return true;
        }
        if (input && sizeOfFile(input->path()))
            return false; // the file is there; what follows it runs again
        // Neither the file nor a result: the download starts over.
        std::lock_guard lock(_mutex);
        _files = Files{};
        _fileURL.reset();
        _progress = Progress{};
        return true;
    }
    // Sizes decide here. Say 1000 bytes are expected. With the partial file gone, a final file of
    // 1000 bytes is accepted, but one of 900 falls through to writing with 0 bytes completed. With
    // the partial file still there, 1000 bytes means the rename is done now, and 600 means
    // continuing from 600.
    if (current.step == FileStep::finishing && current.finalPath) {
        if (!partialSize) {
            // The rename happened: the file under the recorded name is the downloaded one.
            auto finalSize = sizeOfFile(*current.finalPath);
            if (finalSize && current.expectedSize && *finalSize == *current.expectedSize) {
                downloaded(*current.finalPath, *finalSize);
                return true;
            }
        } else if (current.expectedSize && *partialSize == *current.expectedSize) {
            // Complete, but not yet renamed.
            if (!finishPartialFile()) {
                // No error came back, so the move worked. The name is asked for again because the
                // move may have chosen another free one.
                if (auto file = fileURL())
                    downloaded(file->path(), *partialSize);
                return true;
            }
        }
    }
    // Continues from what is on disk; a missing partial file starts over under the same name.
    std::lock_guard lock(_mutex);
    // The expected size described a file thought to be complete, so it goes. The completed bytes
    // follow the disk, since the saved progress may differ from it.
    _files.step = FileStep::writing;
    _files.expectedSize.reset();
    _progress.completedBytes = partialSize.value_or(0);
    return true;
}
