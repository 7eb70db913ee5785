#include <TavroCore/QXFileTransfer.h>

#include <TavroCore/QXCookies.h>

#include <QXCore/QXLocalizationCenter.h>
#include <QXCore/QXLog.h>
#include <QXCore/URL+QXRedaction.h>
#include <TavroCore/QXRangeMap.h>
#include <TavroCore/QXTransferErrors.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <list>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

using Clock = std::chrono::steady_clock;
using ErrorType = QXError::ErrorType;

namespace {

// No range is split below this size: a new connection costs more than it brings.
constexpr std::int64_t minimumRangeSize = 1 << 20;
// Failures of one range in a row, without a byte received, before the transfer fails.
constexpr int maximumRetries = 5;
// Answers that ignored their range before the server is taken as one without ranges.
constexpr int maximumIgnoredAnswers = 3;
// Starts from zero in one run (a changed file, an unusable answer) before ranges are given up.
constexpr int maximumRestarts = 3;
constexpr auto progressInterval = std::chrono::milliseconds(100);
constexpr auto mapInterval = std::chrono::seconds(1);
constexpr auto rateWindow = std::chrono::seconds(3);
constexpr long curlBufferSize = 256 * 1024;
// Written bytes after which their write-back to the disk is started.
constexpr std::int64_t writebackInterval = 16 << 20;

void initializeCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Clock::duration backoff(int failures) {
    auto delay = std::chrono::milliseconds(250) * (1 << std::min(failures - 1, 4));
    return std::min<Clock::duration>(delay, std::chrono::seconds(4));
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

bool isNamed(std::string_view name, std::string_view expected) {
    return name.size() == expected.size() &&
           std::equal(name.begin(), name.end(), expected.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

struct ContentRange {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::optional<std::int64_t> total;
};

// "bytes FIRST-LAST/TOTAL", TOTAL possibly "*".
std::optional<ContentRange> parseContentRange(const std::optional<std::string>& header) {
    if (!header)
        return std::nullopt;
    long long first = -1, last = -1, total = -1;
    char star = 0;
    ContentRange range;
    if (std::sscanf(header->c_str(), "bytes %lld-%lld/%lld", &first, &last, &total) == 3 && total > last)
        range.total = total;
    else if (std::sscanf(header->c_str(), "bytes %lld-%lld/%c", &first, &last, &star) != 3 || star != '*')
        return std::nullopt;
    if (first < 0 || last < first)
        return std::nullopt;
    range.first = first;
    range.last = last;
    return range;
}

// The total of a 416 answer's "bytes */TOTAL".
std::optional<std::int64_t> unsatisfiedRangeTotal(const std::optional<std::string>& header) {
    long long total = -1;
    if (header && std::sscanf(header->c_str(), "bytes */%lld", &total) == 1 && total >= 0)
        return total;
    return std::nullopt;
}

// A weak entity tag cannot stand in an If-Range.
bool isStrongEntityTag(const std::string& tag) {
    return tag.size() >= 2 && tag.front() == '"';
}

// Brings the partial file to the disk on a thread of its own, so that waiting for the disk
// never stalls the connections: it starts the write-back of what was written as it comes
// (the sync at the end then finds little left), and syncs the file before each map it
// writes. A map claims only what was written before it was handed over, and so is on disk
// once the sync returns.
class FileSyncer {
public:
    FileSyncer(int fd, const std::string& partialPath) : _fd(fd), _partialPath(partialPath) {}
    ~FileSyncer() {
        {
            std::lock_guard lock(_mutex);
            _stopping = true;
        }
        _changed.notify_all();
        if (_thread.joinable())
            _thread.join();
    }

    // Replaces a map handed over earlier that is not being written yet.
    void submit(QXRangeMap map) {
        std::lock_guard lock(_mutex);
        _pending = std::move(map);
        wake();
    }
    void startWriteback() {
        std::lock_guard lock(_mutex);
        _writeback = true;
        wake();
    }
    // Drops what waits and returns once nothing is being written: a later write of the file
    // or of its map cannot be overtaken.
    void cancel() {
        std::unique_lock lock(_mutex);
        _pending.reset();
        _writeback = false;
        _changed.wait(lock, [&] { return !_busy; });
    }
    int error() {
        std::lock_guard lock(_mutex);
        return _error;
    }

    // Syncs and writes the map on the calling thread; 0 or the errno.
    static int writeNow(int fd, const std::string& partialPath, const QXRangeMap& map) {
        if (::fdatasync(fd) != 0)
            return errno;
        return map.write(partialPath);
    }

private:
    // With the lock held.
    void wake() {
        if (!_thread.joinable())
            _thread = std::thread([this] { loop(); });
        _changed.notify_all();
    }

    void loop() {
        std::unique_lock lock(_mutex);
        for (;;) {
            _changed.wait(lock, [&] { return _stopping || _pending || _writeback; });
            if (_stopping)
                return;
            std::optional<QXRangeMap> map = std::move(_pending);
            _pending.reset();
            _writeback = false;
            _busy = true;
            lock.unlock();
            int error = 0;
            if (map)
                error = writeNow(_fd, _partialPath, *map);
            else
                ::sync_file_range(_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
            lock.lock();
            _busy = false;
            if (error && !_error)
                _error = error;
            _changed.notify_all();
        }
    }

    int _fd;
    std::string _partialPath;
    std::mutex _mutex;
    std::condition_variable _changed;
    std::optional<QXRangeMap> _pending;
    bool _writeback = false;
    bool _busy = false;
    bool _stopping = false;
    int _error = 0;
    std::thread _thread;
};

} // namespace

// One run: the partial file, what is missing of it, and the connections fetching it.
struct QXFileTransfer::Session {
    // probing: the first answer decides; ranged: a proved size and ranges, with a map;
    // single: one connection, without a map.
    enum class Mode { probing, ranged, single };

    struct Connection;
    // A run of missing bytes, [next, end); end is unknown while the size is.
    struct Piece {
        std::int64_t next = 0;
        std::optional<std::int64_t> end;
        Connection* connection = nullptr;
        int failures = 0;
        Clock::time_point notBefore{};
    };

    enum class Verdict { pending, write, ignored, retry, restart, complete, failed };

    struct Connection {
        Session* session = nullptr;
        CURL* handle = nullptr;
        curl_slist* headers = nullptr;
        std::list<Piece>::iterator piece;
        std::int64_t requestStart = 0;
        std::int64_t progressMark = 0;
        bool sentRange = false;
        bool sentIfRange = false;

        std::optional<std::string> contentRange;
        std::optional<std::string> entityTag;
        std::optional<std::string> lastModified;

        Verdict verdict = Verdict::pending;
        std::optional<QXError> error;
        bool reachedEnd = false;
        Clock::time_point lastActivity = Clock::now();

        ~Connection() {
            if (handle)
                curl_easy_cleanup(handle);
            curl_slist_free_all(headers);
        }
    };

    QXFileTransfer& owner;
    const Request& request;
    CURLM* multi;
    int fd = -1;
    int connectionLimit = 1;
    bool isFile = false;
    std::vector<std::string> cookieLines;

    Mode mode = Mode::probing;
    // After a server stopped honouring ranges: one connection, the first request without one.
    bool withoutRanges = false;
    std::optional<std::int64_t> total;
    std::optional<std::string> entityTag;
    std::optional<std::string> lastModified;
    std::list<Piece> pieces;
    std::vector<std::unique_ptr<Connection>> connections;

    std::optional<QXError> failure;
    bool restartRequested = false;
    bool rangesChanged = false;
    int restarts = 0;
    int ignoredAnswers = 0;

    bool mapActive = false;
    std::unique_ptr<FileSyncer> syncer;
    Clock::time_point lastMapWrite{};
    std::int64_t receivedAtLastMap = -1;

    std::int64_t receivedBytes = 0;
    std::int64_t writtenSinceWriteback = 0;
    Clock::time_point lastProgress{};
    std::deque<std::pair<Clock::time_point, std::int64_t>> samples;

    Session(QXFileTransfer& owner, CURLM* multi) : owner(owner), request(owner._request), multi(multi) {
        isFile = request.url.isFileURL();
        connectionLimit = request.areChunkedDownloadsEnabled
                              ? clampedConnectionCount(request.maximumNumberOfConnections)
                              : 1;
        if (request.cookies && !isFile)
            cookieLines = QXCookies::hostOnlyCookieLines(request.url, *request.cookies);
    }

    ~Session() {
        removeAllConnections();
        syncer.reset();
        if (fd >= 0)
            ::close(fd);
    }

    Result run();
    bool begin();
    void startOver();
    void restart();
    void schedule();
    bool startConnection(std::list<Piece>::iterator piece);
    void finish(Connection& c, CURLcode code);
    void release(Piece& piece, bool progressed, const QXError& error);
    void removeConnection(Connection& c);
    void removeAllConnections();
    Verdict judge(Connection& c);
    Verdict ignoredRange(Connection& c);
    bool splitLargest();
    void divideEvenly();
    bool write(const char* data, std::int64_t size, std::int64_t offset);
    QXRangeMap snapshot() const;
    bool writeMapNow();
    void takeValidators(const Connection& c);
    std::optional<std::string> ifRangeValue() const;
    std::int64_t completedBytes() const;
    void reportProgress(bool force);
    Result end(Result::Status status);
    Result complete();

    void fail(QXError error) {
        if (!failure)
            failure = std::move(error);
    }
    void failWrite(int error, const std::string& path) { fail(QXTransferErrors::writeError(error, path)); }

    static size_t headerCallback(char* data, size_t size, size_t count, void* context);
    static size_t writeCallback(char* data, size_t size, size_t count, void* context);
};

int QXFileTransfer::writeAt(int fd, const char* data, std::size_t size, std::int64_t offset) {
    while (size > 0) {
        ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return 0;
}

int QXFileTransfer::clampedConnectionCount(std::int64_t requested) {
    return static_cast<int>(std::clamp<std::int64_t>(requested, 1, maximumConnections));
}

QXFileTransfer::QXFileTransfer(Request request) : _request(std::move(request)) {}

QXFileTransfer::~QXFileTransfer() = default;

void QXFileTransfer::interrupt() {
    _interrupted = true;
    std::lock_guard lock(_multiMutex);
    if (_multi)
        curl_multi_wakeup(_multi);
}

QXFileTransfer::Result QXFileTransfer::run() {
    initializeCurl();
    CURLM* multi = curl_multi_init();
    if (!multi) {
        Result result;
        result.error = QXError{ErrorType::unknown, Localized("The download could not be started.")};
        return result;
    }
    // Every range its own connection, also where HTTP/2 could multiplex them.
    curl_multi_setopt(multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_NOTHING));
    {
        std::lock_guard lock(_multiMutex);
        _multi = multi;
    }
    Result result;
    {
        Session session(*this, multi);
        result = session.run();
    }
    {
        std::lock_guard lock(_multiMutex);
        _multi = nullptr;
    }
    curl_multi_cleanup(multi);
    return result;
}

QXFileTransfer::Result QXFileTransfer::Session::run() {
    fd = ::open(request.partialPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        failWrite(errno, request.partialPath);
        return end(Result::Status::failed);
    }
    syncer = std::make_unique<FileSyncer>(fd, request.partialPath);
    if (!begin())
        return end(Result::Status::failed);

    for (;;) {
        if (owner._interrupted.load())
            return end(Result::Status::interrupted);
        if (int error = syncer->error())
            failWrite(error, request.partialPath);
        if (failure)
            return end(Result::Status::failed);
        if (restartRequested) {
            restart();
            continue;
        }
        if (pieces.empty() && connections.empty() && mode != Mode::probing)
            return complete();

        schedule();
        if (failure)
            continue;
        int running = 0;
        curl_multi_perform(multi, &running);
        // An ended request or newly cut ranges are acted on at once, not after a wait.
        bool changed = std::exchange(rangesChanged, false);
        while (CURLMsg* message = curl_multi_info_read(multi, &running)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            Connection* c = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &c);
            CURLcode code = message->data.result;
            finish(*c, code);
            changed = true;
        }

        auto now = Clock::now();
        // libcurl's low-speed check averages over seconds of history; a silent server is
        // noticed here as soon as it falls silent for the whole stall time.
        std::vector<Connection*> stalled;
        for (auto& c : connections)
            if (now - c->lastActivity > std::chrono::seconds(request.stallTimeoutSeconds))
                stalled.push_back(c.get());
        for (auto* c : stalled)
            finish(*c, CURLE_OPERATION_TIMEDOUT);
        reportProgress(false);
        if (mapActive && now - lastMapWrite >= mapInterval && receivedBytes != receivedAtLastMap) {
            lastMapWrite = now;
            receivedAtLastMap = receivedBytes;
            syncer->submit(snapshot());
        }

        int wait = static_cast<int>(progressInterval.count());
        for (auto& p : pieces)
            if (!p.connection && p.notBefore > now)
                wait = std::min<int>(
                    wait, 1 + static_cast<int>(
                                  std::chrono::duration_cast<std::chrono::milliseconds>(p.notBefore - now)
                                      .count()));
        if (!changed)
            curl_multi_poll(multi, nullptr, 0, wait, nullptr);
    }
}

// Decides from what is on disk where this run starts.
bool QXFileTransfer::Session::begin() {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        failWrite(errno, request.partialPath);
        return false;
    }
    std::int64_t size = st.st_size;
    if (isFile) {
        mode = Mode::single;
        pieces.push_back({size, std::nullopt});
        return true;
    }
    if (auto map = QXRangeMap::read(request.partialPath, size)) {
        mode = Mode::ranged;
        mapActive = true;
        lastMapWrite = Clock::now();
        receivedAtLastMap = 0;
        total = map->totalBytes;
        entityTag = map->entityTag;
        lastModified = map->lastModified;
        std::int64_t at = 0;
        for (auto& r : map->ranges) {
            if (r.start > at)
                pieces.push_back({at, r.start});
            at = r.end;
        }
        if (at < *total)
            pieces.push_back({at, *total});
        divideEvenly();
        QXLog("Continuing {} with {} missing ranges", redactedDescription(request.url), pieces.size());
        return true;
    }
    struct stat mapStat {};
    if (::stat(QXRangeMap::path(request.partialPath).c_str(), &mapStat) == 0) {
        // A map that is damaged or claims more than the file holds tells nothing about it.
        QXLog("The range map of {} cannot be used; starting over", request.partialPath);
        startOver();
        return !failure;
    }
    QXRangeMap::remove(request.partialPath);
    mode = Mode::probing;
    pieces.push_back({size, std::nullopt});
    return true;
}

// Empties the partial file, and only then removes its map: a map beside an emptied file
// claims more than it holds and is never trusted.
void QXFileTransfer::Session::startOver() {
    syncer->cancel();
    mapActive = false;
    if (::ftruncate(fd, 0) != 0 || ::fdatasync(fd) != 0) {
        failWrite(errno, request.partialPath);
        return;
    }
    if (int error = QXRangeMap::remove(request.partialPath)) {
        failWrite(error, QXRangeMap::path(request.partialPath));
        return;
    }
    total.reset();
    entityTag.reset();
    lastModified.reset();
    ignoredAnswers = 0;
    pieces.clear();
    pieces.push_back({0, std::nullopt});
    mode = withoutRanges || isFile ? Mode::single : Mode::probing;
}

void QXFileTransfer::Session::restart() {
    restartRequested = false;
    removeAllConnections();
    if (++restarts > maximumRestarts + 2) {
        fail(QXTransferErrors::unusableAnswerError());
        return;
    }
    if (restarts > maximumRestarts && !withoutRanges) {
        QXLog("{} keeps sending unusable answers to ranges; fetching it in one piece",
              redactedDescription(request.url));
        withoutRanges = true;
    }
    QXLog("Starting {} over from zero", redactedDescription(request.url));
    startOver();
}

void QXFileTransfer::Session::schedule() {
    std::size_t limit = mode == Mode::ranged ? static_cast<std::size_t>(connectionLimit) : 1;
    auto now = Clock::now();
    while (connections.size() < limit && !failure) {
        auto ready = std::find_if(pieces.begin(), pieces.end(),
                                  [&](const Piece& p) { return !p.connection && p.notBefore <= now; });
        if (ready != pieces.end()) {
            if (!startConnection(ready))
                return;
            continue;
        }
        if (mode != Mode::ranged || !splitLargest())
            return;
    }
}

// An idle connection takes the upper half of the largest range left.
bool QXFileTransfer::Session::splitLargest() {
    auto largest = pieces.end();
    std::int64_t largestSize = 0;
    for (auto it = pieces.begin(); it != pieces.end(); ++it) {
        std::int64_t size = it->end ? *it->end - it->next : 0;
        if (size > largestSize) {
            largest = it;
            largestSize = size;
        }
    }
    if (largest == pieces.end() || largestSize < 2 * minimumRangeSize)
        return false;
    std::int64_t middle = largest->next + largestSize / 2;
    pieces.insert(std::next(largest), Piece{middle, largest->end});
    largest->end = middle;
    return true;
}

// Cuts what is missing into as many ranges as connections may run, of about equal size.
void QXFileTransfer::Session::divideEvenly() {
    std::int64_t missing = 0;
    for (auto& p : pieces)
        missing += *p.end - p.next;
    auto parts =
        static_cast<std::size_t>(std::clamp<std::int64_t>(missing / minimumRangeSize, 1, connectionLimit));
    std::int64_t target = (missing + static_cast<std::int64_t>(parts) - 1) / static_cast<std::int64_t>(parts);
    for (auto it = pieces.begin(); it != pieces.end() && pieces.size() < parts; ++it) {
        while (*it->end - it->next > target + target / 4 && pieces.size() < parts) {
            std::int64_t cut = it->next + target;
            it = pieces.insert(std::next(it), Piece{cut, it->end});
            std::prev(it)->end = cut;
        }
    }
}

bool QXFileTransfer::Session::startConnection(std::list<Piece>::iterator piece) {
    auto c = std::make_unique<Connection>();
    c->session = this;
    c->handle = curl_easy_init();
    if (!c->handle) {
        fail(QXError{ErrorType::unknown, Localized("The download could not be started.")});
        return false;
    }
    CURL* h = c->handle;
    c->piece = piece;
    c->requestStart = piece->next;
    c->progressMark = piece->next;

    curl_easy_setopt(h, CURLOPT_URL, request.url.absoluteString().c_str());
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https,file");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, curlBufferSize);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, std::max(1L, request.stallTimeoutSeconds));
    curl_easy_setopt(h, CURLOPT_USERAGENT, request.userAgent.c_str());
    if (request.refererURL)
        curl_easy_setopt(h, CURLOPT_REFERER, request.refererURL->absoluteString().c_str());
    for (auto& line : cookieLines)
        curl_easy_setopt(h, CURLOPT_COOKIELIST, line.c_str());

    if (isFile) {
        if (piece->next > 0)
            curl_easy_setopt(h, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(piece->next));
    } else if (!(mode == Mode::single && piece->next == 0)) {
        std::string range = std::to_string(piece->next) + "-";
        if (mode == Mode::ranged)
            range += std::to_string(*piece->end - 1);
        curl_easy_setopt(h, CURLOPT_RANGE, range.c_str());
        c->sentRange = true;
        if (auto validator = ifRangeValue()) {
            c->headers = curl_slist_append(nullptr, ("If-Range: " + *validator).c_str());
            curl_easy_setopt(h, CURLOPT_HTTPHEADER, c->headers);
            c->sentIfRange = true;
        }
    }
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Session::headerCallback);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, c.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Session::writeCallback);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, c.get());
    curl_easy_setopt(h, CURLOPT_PRIVATE, c.get());
    if (curl_multi_add_handle(multi, h) != CURLM_OK) {
        fail(QXError{ErrorType::unknown, Localized("The download could not be started.")});
        return false;
    }
    piece->connection = c.get();
    connections.push_back(std::move(c));
    return true;
}

// The validator that makes a range request answer the whole file when the file changed.
std::optional<std::string> QXFileTransfer::Session::ifRangeValue() const {
    if (withoutRanges)
        return std::nullopt;
    if (entityTag && isStrongEntityTag(*entityTag))
        return entityTag;
    return lastModified;
}

void QXFileTransfer::Session::takeValidators(const Connection& c) {
    entityTag = c.entityTag && QXRangeMap::isStorableValue(*c.entityTag) ? c.entityTag : std::nullopt;
    lastModified =
        c.lastModified && QXRangeMap::isStorableValue(*c.lastModified) ? c.lastModified : std::nullopt;
}

size_t QXFileTransfer::Session::headerCallback(char* data, size_t size, size_t count, void* context) {
    auto* c = static_cast<Connection*>(context);
    c->lastActivity = Clock::now();
    std::string_view line(data, size * count);
    if (line.substr(0, 5) == "HTTP/") {
        // Every answer of a redirect chain starts afresh.
        c->contentRange.reset();
        c->entityTag.reset();
        c->lastModified.reset();
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        auto name = trimmed(line.substr(0, colon));
        std::string value(trimmed(line.substr(colon + 1)));
        if (isNamed(name, "content-range"))
            c->contentRange = value;
        else if (isNamed(name, "etag"))
            c->entityTag = value;
        else if (isNamed(name, "last-modified"))
            c->lastModified = value;
    }
    return size * count;
}

size_t QXFileTransfer::Session::writeCallback(char* data, size_t size, size_t count, void* context) {
    auto* c = static_cast<Connection*>(context);
    Session& s = *c->session;
    c->lastActivity = Clock::now();
    if (c->verdict == Verdict::pending)
        c->verdict = s.judge(*c);
    if (c->verdict != Verdict::write)
        return 0;
    Piece& p = *c->piece;
    auto length = static_cast<std::int64_t>(size * count);
    // A server sending past the range, or past a range since split, is cut at its end.
    std::int64_t room = p.end ? *p.end - p.next : length;
    if (room <= 0) {
        c->reachedEnd = true;
        return 0;
    }
    std::int64_t take = std::min(length, room);
    if (!s.write(data, take, p.next))
        return 0;
    p.next += take;
    s.receivedBytes += take;
    if (take < length) {
        c->reachedEnd = true;
        return static_cast<size_t>(take);
    }
    return static_cast<size_t>(length);
}

// Decides, at the first byte of an answer (or at its end when it has none), whether its
// body is what was asked for and may be written.
QXFileTransfer::Session::Verdict QXFileTransfer::Session::judge(Connection& c) {
    Piece& p = *c.piece;
    if (isFile) {
        // The size of a local file read from its start; a resumed read tells no size.
        curl_off_t length = -1;
        curl_easy_getinfo(c.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length >= 0 && p.next == 0)
            total = p.end = length;
        return Verdict::write;
    }
    long status = 0;
    curl_easy_getinfo(c.handle, CURLINFO_RESPONSE_CODE, &status);

    if (status == 416) {
        if (mode == Mode::probing && c.requestStart > 0 &&
            unsatisfiedRangeTotal(c.contentRange) == c.requestStart)
            return Verdict::complete; // the partial file was complete when the last run ended
        // The file is shorter than what was asked: it changed, or the server will not answer ranges at 0.
        if (c.requestStart == 0)
            withoutRanges = true;
        return Verdict::restart;
    }
    if (status >= 400) {
        c.error = QXTransferErrors::errorForStatus(status);
        return mode == Mode::ranged && c.error->type == ErrorType::worthTryingAgain ? Verdict::retry
                                                                                    : Verdict::failed;
    }

    // Some servers answer a range past the end with an empty 206 ("bytes N-(N-1)/N")
    // instead of a 416: the partial file was complete all the same.
    if (status == 206 && c.sentRange && mode == Mode::probing && c.requestStart > 0 && c.contentRange) {
        long long first = -1, last = -1, size = -1;
        if (std::sscanf(c.contentRange->c_str(), "bytes %lld-%lld/%lld", &first, &last, &size) == 3 &&
            first == c.requestStart && size == c.requestStart && last == first - 1)
            return Verdict::complete;
    }
    if (status == 206 && c.sentRange) {
        auto range = parseContentRange(c.contentRange);
        if (!range || range->first != c.requestStart) {
            QXLog("{} answered a range request with another range", redactedDescription(request.url));
            if (mode != Mode::ranged) {
                withoutRanges = true;
                return Verdict::restart;
            }
            return ignoredRange(c);
        }
        if (mode == Mode::ranged) {
            bool changed =
                range->total != total ||
                (c.entityTag && entityTag && isStrongEntityTag(*entityTag) && *c.entityTag != *entityTag);
            return changed ? Verdict::restart : Verdict::write;
        }
        if (mode == Mode::single) {
            if (total && range->total != total)
                return Verdict::restart;
            return Verdict::write;
        }
        takeValidators(c);
        total = range->total;
        if (!total) {
            mode = Mode::single;
            return Verdict::write;
        }
        // Ranges proved: the map exists before any byte is written away from the prefix.
        mode = Mode::ranged;
        p.end = total;
        if (!writeMapNow())
            return Verdict::failed;
        divideEvenly();
        rangesChanged = true;
        QXLog("{} honours ranges: {} bytes over up to {} connections", redactedDescription(request.url),
              *total, connectionLimit);
        return Verdict::write;
    }

    if (status >= 200 && status < 300) {
        curl_off_t length = -1;
        curl_easy_getinfo(c.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (mode == Mode::ranged) {
            if (c.sentIfRange) {
                QXLog("{} changed since its partial file was written", redactedDescription(request.url));
                return Verdict::restart;
            }
            return ignoredRange(c);
        }
        // The whole file: the partial file starts over with this answer.
        if (c.sentRange && p.next > 0) {
            syncer->cancel();
            if (::ftruncate(fd, 0) != 0) {
                failWrite(errno, request.partialPath);
                return Verdict::failed;
            }
        }
        takeValidators(c);
        mode = Mode::single;
        p.next = 0;
        c.requestStart = 0;
        c.progressMark = 0;
        total = length >= 0 ? std::optional<std::int64_t>(length) : std::nullopt;
        p.end = total;
        return Verdict::write;
    }
    c.error = QXTransferErrors::unusableAnswerError();
    return Verdict::failed;
}

// An answer that is not the range asked for is never written: the range is asked again,
// and a server that keeps doing so is taken as one without ranges.
QXFileTransfer::Session::Verdict QXFileTransfer::Session::ignoredRange(Connection& c) {
    c.error = QXTransferErrors::unusableAnswerError();
    if (++ignoredAnswers < maximumIgnoredAnswers)
        return Verdict::ignored;
    QXLog("{} does not honour ranges any more; fetching it in one piece", redactedDescription(request.url));
    withoutRanges = true;
    return Verdict::restart;
}

void QXFileTransfer::Session::finish(Connection& c, CURLcode code) {
    if (c.verdict == Verdict::pending && code == CURLE_OK)
        c.verdict = judge(c); // an answer without a body
    Piece& p = *c.piece;
    bool progressed = p.next > c.progressMark;

    switch (c.verdict) {
    case Verdict::write: {
        bool done = c.reachedEnd || (p.end && p.next >= *p.end);
        if (code == CURLE_OK && !p.end) {
            total = p.next; // a body of unknown length, ended cleanly
            done = true;
        }
        if (failure) {
            break;
        } else if (done) {
            auto piece = c.piece;
            removeConnection(c);
            pieces.erase(piece);
            return;
        } else if (code == CURLE_OK && progressed) {
            // A server may answer less than the range asked; the rest is asked for at once.
            p.failures = 0;
            p.notBefore = Clock::now();
        } else if (code == CURLE_OK) {
            release(p, false, QXTransferErrors::interruptedConnectionError());
        } else {
            auto curl = QXTransferErrors::errorForCurlCode(code);
            if (curl.isTransient || (mode == Mode::ranged && curl.error.type == ErrorType::network))
                release(p, progressed, curl.error);
            else
                fail(curl.error);
        }
        break;
    }
    case Verdict::ignored:
    case Verdict::retry:
        release(p, false, *c.error);
        break;
    case Verdict::restart:
        restartRequested = true;
        break;
    case Verdict::complete:
        total = c.requestStart;
        removeConnection(c);
        pieces.clear();
        mode = Mode::single;
        return;
    case Verdict::failed:
        if (c.error)
            fail(*c.error);
        break;
    case Verdict::pending: {
        if (code == CURLE_BAD_DOWNLOAD_RESUME) { // a local file shorter than its partial file
            restartRequested = true;
            break;
        }
        auto curl = QXTransferErrors::errorForCurlCode(code);
        if (failure)
            break;
        if (curl.isTransient || (mode == Mode::ranged && curl.error.type == ErrorType::network))
            release(p, false, curl.error);
        else
            fail(curl.error);
        break;
    }
    }
    p.connection = nullptr;
    removeConnection(c);
}

void QXFileTransfer::Session::release(Piece& piece, bool progressed, const QXError& error) {
    piece.connection = nullptr;
    if (progressed)
        piece.failures = 0;
    if (++piece.failures > maximumRetries) {
        fail(error);
        return;
    }
    piece.notBefore = Clock::now() + backoff(piece.failures);
    QXLog("A connection of {} failed at byte {}, asking again ({}): {}", redactedDescription(request.url),
          piece.next, piece.failures, error.localizedDescription);
}

void QXFileTransfer::Session::removeConnection(Connection& c) {
    curl_multi_remove_handle(multi, c.handle);
    auto it = std::find_if(connections.begin(), connections.end(), [&](auto& e) { return e.get() == &c; });
    if (it != connections.end())
        connections.erase(it);
}

void QXFileTransfer::Session::removeAllConnections() {
    for (auto& c : connections) {
        c->piece->connection = nullptr;
        curl_multi_remove_handle(multi, c->handle);
    }
    connections.clear();
}

// Bytes go to the file as they arrive: a map taken at any moment finds them written.
bool QXFileTransfer::Session::write(const char* data, std::int64_t size, std::int64_t offset) {
    if (int error = writeAt(fd, data, static_cast<std::size_t>(size), offset)) {
        failWrite(error, request.partialPath);
        return false;
    }
    writtenSinceWriteback += size;
    if (writtenSinceWriteback >= writebackInterval) {
        writtenSinceWriteback = 0;
        syncer->startWriteback();
    }
    return true;
}

// The bytes written so far: everything of the file outside the missing pieces.
QXRangeMap QXFileTransfer::Session::snapshot() const {
    QXRangeMap map;
    map.totalBytes = *total;
    map.entityTag = entityTag;
    map.lastModified = lastModified;
    std::int64_t at = 0;
    for (auto& p : pieces) {
        if (p.next > at)
            map.ranges.push_back({at, p.next});
        at = *p.end;
    }
    if (at < *total)
        map.ranges.push_back({at, *total});
    return map;
}

bool QXFileTransfer::Session::writeMapNow() {
    syncer->cancel();
    if (int error = FileSyncer::writeNow(fd, request.partialPath, snapshot())) {
        failWrite(error, QXRangeMap::path(request.partialPath));
        return false;
    }
    mapActive = true;
    lastMapWrite = Clock::now();
    receivedAtLastMap = receivedBytes;
    return true;
}

std::int64_t QXFileTransfer::Session::completedBytes() const {
    if (!total)
        return pieces.empty() ? 0 : pieces.front().next;
    std::int64_t missing = 0;
    for (auto& p : pieces)
        missing += p.end.value_or(*total) - p.next;
    return *total - missing;
}

void QXFileTransfer::Session::reportProgress(bool force) {
    auto now = Clock::now();
    if (!force && now - lastProgress < progressInterval)
        return;
    lastProgress = now;
    samples.emplace_back(now, receivedBytes);
    while (samples.size() > 2 && now - samples.front().first > rateWindow)
        samples.pop_front();
    if (!request.progressHandler)
        return;
    QXDownloader::Progress progress;
    progress.completedBytes = completedBytes();
    progress.totalBytes = total;
    double seconds = std::chrono::duration<double>(now - samples.front().first).count();
    if (seconds > 0)
        progress.bytesPerSecond = static_cast<double>(receivedBytes - samples.front().second) / seconds;
    request.progressHandler(progress);
}

QXFileTransfer::Result QXFileTransfer::Session::end(Result::Status status) {
    Result result;
    result.status = status;
    if (status == Result::Status::failed)
        result.error = failure;
    if (fd < 0)
        return result;
    removeAllConnections();
    syncer->cancel();
    if (mapActive && total) {
        // What arrived until now is kept for the next run.
        if (int error = FileSyncer::writeNow(fd, request.partialPath, snapshot()))
            QXLog("The range map of {} could not be written: {}", request.partialPath, std::strerror(error));
    }
    reportProgress(true);
    return result;
}

QXFileTransfer::Result QXFileTransfer::Session::complete() {
    syncer->cancel();
    struct stat st {};
    if (::fstat(fd, &st) == 0 && total && st.st_size > *total && ::ftruncate(fd, *total) != 0)
        failWrite(errno, request.partialPath);
    if (!failure && ::fsync(fd) != 0)
        failWrite(errno, request.partialPath);
    if (!failure)
        if (int error = QXRangeMap::remove(request.partialPath))
            failWrite(error, QXRangeMap::path(request.partialPath));
    if (failure)
        return end(Result::Status::failed);
    mapActive = false;
    reportProgress(true);
    Result result;
    result.status = Result::Status::completed;
    result.totalBytes = total.value_or(completedBytes());
    result.entityTag = entityTag;
    return result;
}
