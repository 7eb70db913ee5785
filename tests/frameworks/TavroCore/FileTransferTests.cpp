/*
 * Checks QXFileTransfer and QXRangeMap against a loopback server that can break off, stall, answer
 * wrongly or slow down. A test sets the body, the rate or a fault, runs a transfer into `partial`,
 * then compares hashes and reads the server's log to see which bytes were asked for. Handlers run
 * on the server's threads, and its mutex guards the body, validators, log and fault state they
 * share with the test. Some tests run the transfer on a worker thread or in a child process, so
 * that it can be observed or stopped midway and then continued from what it left on disk.
 */
#include "EngineTestSupport.h"

#include <TavroCore/QXFileTransfer.h>
#include <TavroCore/QXRangeMap.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using Status = QXFileTransfer::Result::Status;
using ErrorType = QXError::ErrorType;

namespace {

constexpr std::int64_t MiB = 1 << 20;

// One request as the server saw it, with "" for a header that was absent. The status is the one
// decided on before the body is sent, so an answer that breaks off halfway is still logged as 206.
struct LoggedRequest {
    std::string path;
    std::string host;
    std::string range;
    std::string ifRange;
    std::string cookie;
    int status = 0;
};

// What one answer to a range does wrong.
enum class Fault {
    none,
    drop,       // breaks the connection off halfway
    stall,      // sends half, then nothing
    overlong,   // sends the range and then more than asked
    ignore,     // answers 200 with a whole file of other bytes
    wrongStart, // answers 206 for a range one byte later, with other bytes
};

// A loopback server of one body that answers ranges itself (with If-Range), logs every
// request, caps the rate of each answer when asked, and lets the first answers to the
// first range that does not start at 0 go wrong.
//   /file/<name>             the body, with ranges
//   /norange/<name>          the body, chunked, never a range
//   /redirect/<host>/<name>  302 to /file/<name> on <host>, same port
//   /missing/<name>          404
class RangeServer {
public:
    explicit RangeServer(std::string body) : _body(std::make_shared<const std::string>(std::move(body))) {
        _server.Get(R"(/.*)", [this](const httplib::Request& q, httplib::Response& r) { serve(q, r); });
        _port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
        while (!_server.is_running())
            std::this_thread::yield();
    }
    ~RangeServer() {
        {
            std::lock_guard lock(_mutex);
            // Set under the lock so that a handler about to wait cannot miss it. Stalled and held
            // answers wait for this flag, and without it the join below would never return.
            _stopping = true;
        }
        _changed.notify_all();
        _server.stop();
        _thread.join();
    }

    std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
        return "http://" + host + ":" + std::to_string(_port) + path;
    }
    // Refers to the current body without taking the lock, so the reference must not be kept across
    // replaceBody().
    const std::string& body() const { return *_body; }
    // Body and validators change under one lock, so no request pairs the new bytes with the old
    // tag. Answers already under way keep sending the old body, which they own a share of.
    void replaceBody(std::string body, std::optional<std::string> etag, std::optional<std::string> modified) {
        std::lock_guard lock(_mutex);
        _body = std::make_shared<const std::string>(std::move(body));
        entityTag = std::move(etag);
        lastModified = std::move(modified);
    }
    std::vector<LoggedRequest> log() const {
        std::lock_guard lock(_mutex);
        return _log;
    }
    // The first `times` answers to the first range that starts after 0 go wrong; with
    // `holdNext`, the answer after them waits for release().
    void injectFault(Fault fault, int times = 1, bool holdNext = false) {
        // The offset found by an earlier injection is kept, as is an earlier release(), so use a
        // new server for each fault.
        std::lock_guard lock(_mutex);
        _fault = fault;
        _faultsLeft = times;
        _holdNext = holdNext;
    }
    // Empty until a range starting after 0 has been asked for with a fault set. A test should
    // assert that it has a value, or its fault may never have happened.
    std::optional<std::int64_t> faultOffset() const {
        std::lock_guard lock(_mutex);
        return _faultOffset;
    }
    bool isHolding() const { return _holding.load(); }
    void release() {
        std::lock_guard lock(_mutex);
        _released = true;
        _changed.notify_all();
    }
    void setBytesPerSecond(std::int64_t rate) { _rate = rate; }

    std::optional<std::string> entityTag = "\"v1\"";
    std::optional<std::string> lastModified = "Tue, 15 Nov 1994 12:45:26 GMT";

private:
    void serve(const httplib::Request& q, httplib::Response& r) {
        // Ranges are answered here, each fault included, not by the library.
        const_cast<httplib::Request&>(q).ranges.clear();
        LoggedRequest entry{q.path, q.get_header_value("Host"), q.get_header_value("Range"),
                            q.get_header_value("If-Range"), q.get_header_value("Cookie")};
        // Held until the handler returns, except while a held answer waits. The providers set
        // below run after that and must take the lock themselves.
        std::unique_lock lock(_mutex);
        auto body = _body;
        auto tag = entityTag;
        auto modified = lastModified;
        auto size = static_cast<std::int64_t>(body->size());

        if (q.path.rfind("/redirect/", 0) == 0) {
            // For "/redirect/localhost/a.mp4" the rest is "localhost/a.mp4" with its slash at 9,
            // which redirects to "/file/a.mp4" on localhost.
            auto rest = q.path.substr(10);
            auto slash = rest.find('/');
            r.set_redirect(url("/file/" + rest.substr(slash + 1), rest.substr(0, slash)));
            entry.status = r.status;
            _log.push_back(entry);
            return;
        }
        if (q.path.rfind("/missing/", 0) == 0) {
            r.status = 404;
            r.set_content("not here", "text/plain");
            entry.status = 404;
            _log.push_back(entry);
            return;
        }
        if (tag)
            r.set_header("ETag", *tag);
        if (modified)
            r.set_header("Last-Modified", *modified);

        std::optional<std::pair<std::int64_t, std::int64_t>> range;
        long long first = -1, last = -1;
        // `last` is inclusive, as in the header. For "bytes=0-" the second scan finds one number,
        // so the range runs to size - 1; an end past the file is cut to the same value. Other
        // paths never get a range, which is what makes "/norange/" ignore the header.
        if (q.path.rfind("/file/", 0) == 0 && std::sscanf(entry.range.c_str(), "bytes=%lld-", &first) == 1) {
            if (std::sscanf(entry.range.c_str(), "bytes=%lld-%lld", &first, &last) != 2 || last >= size)
                last = size - 1;
            range = std::pair<std::int64_t, std::int64_t>(first, last);
        }
        // The validator matches neither the tag nor the date, so the file has changed for this
        // client: the range is dropped and the whole body goes out with 200. A missing tag or date
        // compares unequal.
        if (range && !entry.ifRange.empty() && entry.ifRange != tag && entry.ifRange != modified)
            range.reset();
        auto logged = [&](int status) {
            entry.status = status;
            _log.push_back(entry);
        };
        if (q.path.rfind("/norange/", 0) == 0) {
            provideChunked(r, body, false);
            return logged(200);
        }
        if (!range) {
            r.status = 200;
            provide(r, body, 0, size, Fault::none);
            return logged(200);
        }
        auto [from, to] = *range;
        // Reached by a client that already has everything, and by any range of an empty file. The
        // Content-Range still tells it the real size.
        if (from >= size) {
            r.status = 416;
            r.set_header("Content-Range", "bytes */" + std::to_string(size));
            return logged(416);
        }
        Fault fault = Fault::none;
        bool hold = false;
        // The first range that starts after 0 fixes the offset, and from then on requests are
        // matched by their start. Which range that is depends on which connection arrives first,
        // so tests ask faultOffset().
        if (from > 0 && !_faultOffset && _fault != Fault::none)
            _faultOffset = from;
        // With one fault and `holdNext`, the first request at this offset gets the fault, the
        // second is held, and a third is answered normally.
        if (_faultOffset == from) {
            if (_faultsLeft > 0) {
                fault = _fault;
                --_faultsLeft;
            } else if (_holdNext) {
                hold = true;
                _holdNext = false;
            }
        }
        // The wrong bytes are all 'Z', so a test can recognise them in the file on disk.
        auto garbage = std::make_shared<const std::string>(body->size(), 'Z');
        r.status = fault == Fault::ignore ? 200 : 206;
        if (fault == Fault::ignore) {
            provide(r, garbage, 0, size, Fault::none);
        } else if (fault == Fault::wrongStart) {
            // Asked for 100-199, this announces 101-199 and sends 99 bytes. The header and the
            // length agree with each other but not with the request, so a client has to compare
            // the start.
            r.set_header("Content-Range", fmt::format("bytes {}-{}/{}", from + 1, to, size));
            provide(r, garbage, from + 1, to + 1, Fault::none);
        } else {
            r.set_header("Content-Range", fmt::format("bytes {}-{}/{}", from, to, size));
            // Sent chunked, so no Content-Length gives the excess away: the right bytes come first
            // under a correct Content-Range, then 256 KiB too many.
            if (fault == Fault::overlong)
                provideChunked(r,
                               std::make_shared<const std::string>(body->substr(from, to + 1 - from) +
                                                                   std::string(256 * 1024, 'Z')),
                               true);
            else
                provide(r, body, from, to + 1, fault);
        }
        logged(r.status);
        // Logged first, then held before the answer goes out. The wait lets go of the mutex, so
        // other ranges are still served and the test can read the log.
        if (hold) {
            _holding = true;
            _changed.wait(lock, [&] { return _released || _stopping; });
            _holding = false;
        }
    }

    // Serves `bytes` chunked, without a length; `late` ones wait a moment first, so that an
    // excess in them would land after every other range.
    void provideChunked(httplib::Response& r, std::shared_ptr<const std::string> bytes, bool late) {
        // The provider outlives this call, so it captures the shared pointer by value to keep the
        // bytes alive.
        r.set_chunked_content_provider("application/octet-stream",
                                       [this, bytes, late](size_t offset, httplib::DataSink& sink) {
                                           if (late && offset == 0)
                                               std::this_thread::sleep_for(std::chrono::milliseconds(300));
                                           size_t n = std::min<size_t>(64 * 1024, bytes->size() - offset);
                                           if (!send(sink, bytes->data() + offset, n, offset))
                                               return false;
                                           if (offset + n == bytes->size())
                                               sink.done();
                                           return true;
                                       });
    }

    // Serves [from, to) of `bytes`, at the capped rate.
    void provide(httplib::Response& r, std::shared_ptr<const std::string> bytes, std::int64_t from,
                 std::int64_t to, Fault fault) {
        auto length = static_cast<size_t>(to - from);
        // An empty file has no byte for a provider to send, so it is answered as plain empty
        // content.
        if (length == 0)
            return r.set_content("", "application/octet-stream");
        r.set_content_provider(
            length, "application/octet-stream",
            [this, bytes, from, length, fault](size_t offset, size_t, httplib::DataSink& sink) {
                // Half of this answer, not of the body: the offset counts from `from`. A range of
                // 1.5 MiB sends 768 KiB before it goes wrong. Only `drop` and `stall` arrive here
                // as faults.
                size_t half = length / 2;
                if (fault != Fault::none && offset >= half) {
                    if (fault == Fault::stall) {
                        std::unique_lock lock(_mutex);
                        // Keeps the connection open and silent until the server is destroyed, so
                        // the client gets on only through its own stall timeout.
                        _changed.wait(lock, [&] { return _stopping; });
                    }
                    return false;
                }
                size_t n = std::min<size_t>(64 * 1024, length - offset);
                if (fault != Fault::none)
                    n = std::min(n, half - offset);
                return send(sink, bytes->data() + from + static_cast<std::int64_t>(offset), n, offset);
            });
    }

    // Writes one block, first waiting as long as the rate cap asks of an answer that has
    // sent `sent` bytes.
    bool send(httplib::DataSink& sink, const char* data, size_t n, size_t sent) {
        // Each handler thread serves one answer at a time.
        static thread_local std::chrono::steady_clock::time_point start;
        // The cap holds for one answer, so four connections together get four times the rate. At 1
        // MiB per second the block after the first 64 KiB is due 62500 microseconds after the
        // start.
        if (std::int64_t rate = _rate.load(); rate > 0) {
            if (sent == 0)
                start = std::chrono::steady_clock::now();
            // Waits for a point in time computed from the start, so a delay in one block does not
            // add up over the following ones.
            std::this_thread::sleep_until(
                start + std::chrono::microseconds(static_cast<std::int64_t>(sent) * 1000000 / rate));
        }
        return sink.write(data, n);
    }

    // Shared and constant, so an answer under way can go on reading its body after replaceBody()
    // has put another in its place.
    std::shared_ptr<const std::string> _body;
    httplib::Server _server;
    int _port = 0;
    std::thread _thread;
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    bool _stopping = false;
    std::vector<LoggedRequest> _log;
    Fault _fault = Fault::none;
    int _faultsLeft = 0;
    bool _holdNext = false;
    bool _released = false;
    std::atomic<bool> _holding = false;
    std::optional<std::int64_t> _faultOffset;
    std::atomic<std::int64_t> _rate = 0;
};

struct RequestedRange {
    std::int64_t start = 0;
    std::optional<std::int64_t> end; // one past the last byte
};

std::optional<RequestedRange> requestedRange(const std::string& header) {
    long long first = -1, last = -1;
    // The form with two numbers is tried first, since the shorter one would match it too and lose
    // the end. "bytes=0-1023" gives {0, 1024}, "bytes=5-" has no end, and "" gives no range at
    // all.
    if (std::sscanf(header.c_str(), "bytes=%lld-%lld", &first, &last) == 2)
        return RequestedRange{first, last + 1};
    if (std::sscanf(header.c_str(), "bytes=%lld-", &first) == 1)
        return RequestedRange{first, std::nullopt};
    return std::nullopt;
}

std::string home() {
    return std::getenv("TAVRO_HOME");
}

void writeFile(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are written before a
    // transfer opens the file.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

bool exists(const std::string& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

// A loopback port that refuses connections: bound, so no one else takes it, but not listening.
class RefusingPort {
public:
    RefusingPort() : _socket(::socket(AF_INET, SOCK_STREAM, 0)) {
        // The port stays 0, which lets the system choose a free one; getsockname() reads it back
        // below.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(_socket, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~RefusingPort() { ::close(_socket); }
    int port = 0;

private:
    int _socket;
};

QXFileTransfer::Request transferRequest(const std::string& link, const std::string& partial,
                                        std::int64_t connections = 4) {
    return {.url = *URL::fromString(link), .partialPath = partial, .maximumNumberOfConnections = connections};
}

// The tests of this fixture work on one partial path, so a test that runs several cases has to
// remove or overwrite the file before each.
class FileTransferTest : public ::testing::Test {
protected:
    QXFileTransfer::Result run(QXFileTransfer::Request request) {
        QXFileTransfer transfer(std::move(request));
        return transfer.run();
    }
    QXFileTransfer::Result run(const std::string& link, std::int64_t connections = 4) {
        return run(transferRequest(link, partial, connections));
    }
    // The file is whole, and nothing of the transfer lies beside it.
    void expectComplete(const QXFileTransfer::Result& result, const std::string& body) {
        // A failed ASSERT leaves only this helper; the calling test goes on with its next
        // statement.
        ASSERT_EQ(result.status, Status::completed)
            << (result.error ? result.error->localizedDescription : "");
        EXPECT_EQ(result.totalBytes, static_cast<std::int64_t>(body.size()));
        EXPECT_EQ(sha256(readFile(partial)), sha256(body));
        // The map of finished ranges lies beside the partial file while there is something left to
        // fetch. Both it and its ".tmp" must be gone after completion, or the next transfer to
        // this path would find a stale one.
        EXPECT_FALSE(exists(QXRangeMap::path(partial)));
        EXPECT_FALSE(exists(QXRangeMap::path(partial) + ".tmp"));
    }

    std::string partial = home() + "/movie.mp4.part";
};

// Four connections split 6 MiB + 7 into ranges of about 1.5 MiB. A cap of 100000 still ends at 16
// ranges, and 0 connections work like one.
TEST_F(FileTransferTest, RangesRunOverAsManyConnectionsAsAllowed) {
    struct Case {
        std::string path;
        std::int64_t connections;
        bool chunking;
        std::size_t size;
        std::size_t ranges;    // distinct ranges asked for, each once
        std::size_t whole = 0; // requests for the whole file after them
    };
    // Ranges of less than 2 MiB are never split again, so the requests are exactly the first ones.
    std::vector<Case> cases = {
        {"/file/a.mp4", 4, true, 6 * MiB + 7, 4},
        {"/file/a.mp4", 0, true, 6 * MiB + 7, 1},
        {"/file/a.mp4", 100000, true, 17 * MiB + 7, 16},
        {"/file/a.mp4", 4, false, 6 * MiB + 7, 1},
        {"/norange/a.mp4", 4, true, 6 * MiB + 7, 1},
        {"/file/a.mp4", 4, true, 1000, 1},
        {"/file/a.mp4", 4, true, 0, 1, 1}, // no range of an empty file: asked for whole
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.connections) + (c.chunking ? " chunked " : " ") +
                     std::to_string(c.size));
        // A file left by the previous case would be continued instead of fetched from the start.
        fs::remove(partial);
        RangeServer server(makeBody(c.size));
        auto request = transferRequest(server.url(c.path), partial, c.connections);
        request.areChunkedDownloadsEnabled = c.chunking;
        std::vector<QXDownloader::Progress> progress;
        // The vector has no lock, so this relies on reports that do not overlap and on none
        // arriving after run() has returned.
        request.progressHandler = [&](const QXDownloader::Progress& p) { progress.push_back(p); };
        auto result = run(request);
        expectComplete(result, server.body());
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back().completedBytes, static_cast<std::int64_t>(c.size));
        EXPECT_EQ(progress.back().totalBytes, static_cast<std::int64_t>(c.size));

        auto log = server.log();
        // For the empty file this is 1 + 1: "bytes=0-" is answered with 416, then the file is
        // asked for without a range.
        ASSERT_EQ(log.size(), c.ranges + c.whole);
        EXPECT_EQ(log[0].range, "bytes=0-");
        std::set<std::int64_t> starts;
        for (std::size_t i = 0; i < log.size(); ++i) {
            auto r = requestedRange(log[i].range);
            EXPECT_EQ(r.has_value(), i < c.ranges) << log[i].range;
            if (r)
                starts.insert(r->start);
        }
        EXPECT_EQ(starts.size(), c.ranges);
    }
}

TEST_F(FileTransferTest, ABrokenOrOverlongAnswerCostsOnlyItsOwnRange) {
    struct Case {
        Fault fault;
        bool asksAgain;
    };
    for (auto c : std::vector<Case>{{Fault::drop, true}, {Fault::stall, true}, {Fault::overlong, false}}) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        fs::remove(partial);
        RangeServer server(makeBody(6 * MiB + 7));
        server.injectFault(c.fault);
        auto request = transferRequest(server.url("/file/a.mp4"), partial);
        // Lets the stalled answer be given up after a second, well inside the 15 seconds checked
        // below.
        request.stallTimeoutSeconds = 1;
        auto started = std::chrono::steady_clock::now();
        expectComplete(run(request), server.body());
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));

        auto offset = server.faultOffset();
        ASSERT_TRUE(offset);
        std::map<std::int64_t, int> requestsPerStart;
        std::int64_t faultyEnd = 0;
        for (auto& entry : server.log()) {
            auto r = requestedRange(entry.range);
            ASSERT_TRUE(r) << entry.range;
            ++requestsPerStart[r->start];
            // The end comes from the logged request itself, because how the file is split is the
            // transfer's decision.
            if (r->start == *offset)
                faultyEnd = r->end.value_or(0);
        }
        // Besides the four first ranges, only what the faulty one lacked was asked for.
        int again = 0;
        for (auto& [start, count] : requestsPerStart) {
            // The start must lie strictly inside the faulty range, since the half that arrived is
            // to be kept. Asking again from the offset itself would count 2 for that start and
            // fail.
            bool withinFaulty = start > *offset && start < faultyEnd;
            EXPECT_TRUE(count == 1 || withinFaulty) << start;
            again += withinFaulty ? count : 0;
        }
        EXPECT_EQ(again > 0, c.asksAgain);
        // With an overlong answer `again` is 0, so exactly the four first requests are allowed.
        EXPECT_EQ(server.log().size(), 4u + again);
    }
}

TEST_F(FileTransferTest, AnAnswerThatIsNotItsRangeIsNeverWritten) {
    for (auto fault : {Fault::ignore, Fault::wrongStart}) {
        SCOPED_TRACE(static_cast<int>(fault));
        fs::remove(partial);
        RangeServer server(makeBody(6 * MiB + 7));
        // One wrong answer, after which the repeated request is held, so the file can be examined
        // before the right bytes cover the place.
        server.injectFault(fault, 1, true);
        QXFileTransfer transfer(transferRequest(server.url("/file/a.mp4"), partial));
        QXFileTransfer::Result result;
        std::thread worker([&] { result = transfer.run(); });

        // While the range is asked again, its part of the file holds none of the wrong answer.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!server.isHolding() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Remembered before release() clears it. The assertions wait until after the join, since
        // leaving the test with a joinable thread would end the process.
        bool held = server.isHolding();
        auto offset = server.faultOffset();
        std::string onDisk = readFile(partial);
        server.release();
        worker.join();
        ASSERT_TRUE(held);
        ASSERT_TRUE(offset);
        // A file that does not reach the offset has nothing written there, and the empty region
        // passes. The window also covers the answer that starts one byte late.
        std::string region =
            onDisk.size() > static_cast<std::size_t>(*offset) ? onDisk.substr(*offset, 64 * 1024) : "";
        EXPECT_EQ(region.find(std::string(512, 'Z')), std::string::npos);
        expectComplete(result, server.body());
    }
}

TEST_F(FileTransferTest, AServerThatStopsHonouringRangesIsFetchedInOnePieceFromZero) {
    RangeServer server(makeBody(6 * MiB + 7));
    // Far more faults than the transfer makes attempts, so every request at that offset is
    // answered with a whole file of wrong bytes.
    server.injectFault(Fault::ignore, 1000);
    expectComplete(run(server.url("/file/a.mp4")), server.body());
    // The file came in one request from zero. A ranged request of the round given up may
    // still reach the server after it: it was on its way when its connection was dropped.
    auto log = server.log();
    // The request without a Range header marks the change to a single download; exactly one such
    // request may occur.
    auto whole = std::find_if(log.begin(), log.end(), [](const auto& e) { return e.range.empty(); });
    ASSERT_NE(whole, log.end());
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const auto& e) { return e.range.empty(); }), 1);
}

TEST_F(FileTransferTest, AChangedFileStartsOverFromZero) {
    struct Case {
        std::optional<std::string> entityTag;
        std::optional<std::string> lastModified;
        std::string expectedIfRange;
    };
    std::vector<Case> cases = {
        {"\"v1\"", "Tue, 15 Nov 1994 12:45:26 GMT", "\"v1\""},
        {std::nullopt, "Tue, 15 Nov 1994 12:45:26 GMT", "Tue, 15 Nov 1994 12:45:26 GMT"},
        // A weak tag cannot stand in an If-Range: the date does.
        {"W/\"v1\"", "Tue, 15 Nov 1994 12:45:26 GMT", "Tue, 15 Nov 1994 12:45:26 GMT"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.expectedIfRange + " " + c.entityTag.value_or("no tag"));
        fs::remove(partial);
        RangeServer server(makeBody(6 * MiB + 7));
        // Keeps the bytes and sets only the validators of this case.
        server.replaceBody(server.body(), c.entityTag, c.lastModified);
        // At this rate a range of 1.5 MiB takes about 0.75 seconds, which leaves time to interrupt
        // the transfer halfway.
        server.setBytesPerSecond(2 * MiB);

        // Paused from another thread once half of it is there.
        std::atomic<int> reports = 0;
        // Atomic because the test polls it while the transfer runs on the worker thread.
        std::atomic<std::int64_t> completed = 0;
        auto request = transferRequest(server.url("/file/a.mp4"), partial);
        request.progressHandler = [&](const QXDownloader::Progress& p) {
            ++reports;
            completed = p.completedBytes;
        };
        QXFileTransfer interrupted(request);
        QXFileTransfer::Result result;
        auto started = std::chrono::steady_clock::now();
        std::thread worker([&] { result = interrupted.run(); });
        while (completed < 3 * MiB && std::chrono::steady_clock::now() - started < std::chrono::seconds(20))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        auto asked = std::chrono::steady_clock::now();
        interrupted.interrupt();
        worker.join();
        auto ended = std::chrono::steady_clock::now();
        ASSERT_EQ(result.status, Status::interrupted);
        EXPECT_LT(ended - asked, std::chrono::milliseconds(500));
        // Allows ten reports a second and two more: a run of half a second may make 7.
        EXPECT_LE(reports.load(), 10 * std::chrono::duration<double>(ended - started).count() + 2);
        // The interrupted transfer must leave a readable map with at least one range, or the next
        // run would have nothing to continue and the case would prove nothing.
        auto map = QXRangeMap::read(partial, static_cast<std::int64_t>(fs::file_size(partial)));
        ASSERT_TRUE(map);
        ASSERT_FALSE(map->ranges.empty());

        auto changed = makeBody(6 * MiB + 7);
        // Reversed, the new body has the same length as the old one, so the size cannot reveal the
        // change and only the validators can.
        std::reverse(changed.begin(), changed.end());
        server.replaceBody(changed, c.entityTag ? std::optional<std::string>("\"v2\"") : std::nullopt,
                           "Wed, 16 Nov 1994 12:45:26 GMT");
        server.setBytesPerSecond(0);
        auto before = server.log().size();
        expectComplete(run(server.url("/file/a.mp4")), changed);

        auto log = server.log();
        // At least two requests: the conditional one, answered with 200 because its validator is
        // out of date, and a new start from zero without If-Range.
        ASSERT_GT(log.size(), before + 1);
        EXPECT_EQ(log[before].ifRange, c.expectedIfRange);
        EXPECT_EQ(log[before].status, 200);
        auto fromZero = std::find_if(log.begin() + static_cast<long>(before), log.end(),
                                     [](auto& e) { return e.range == "bytes=0-"; });
        ASSERT_NE(fromZero, log.end());
        EXPECT_EQ(fromZero->ifRange, "");
        EXPECT_EQ(fromZero->status, 206);
    }
}

TEST_F(FileTransferTest, ADamagedOrLyingMapStartsOver) {
    RangeServer server(makeBody(6 * MiB + 7));
    // Claims the first 2 MiB under the tag the server really sends, so only the damage made in
    // each case can be the reason for starting over.
    QXRangeMap valid{static_cast<std::int64_t>(server.body().size()), "\"v1\"", std::nullopt, {{0, 2 * MiB}}};
    std::string edited = valid.serialized();
    // Changes one digit and keeps the length, so the text still has the form of a map but is no
    // longer what was serialized.
    edited.replace(edited.find("range 0"), 7, "range 1");
    struct Case {
        std::string name;
        std::string map;
        std::size_t partialSize;
    };
    std::vector<Case> cases = {
        {"garbage", "not a map at all\n", 2 * MiB},
        {"edited", edited, 2 * MiB},
        {"claims more than the file holds", valid.serialized(), 2 * MiB - 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled with 'Z', so a single byte kept from this file would spoil the hash.
        writeFile(partial, std::string(c.partialSize, 'Z'));
        writeFile(QXRangeMap::path(partial), c.map);
        auto before = server.log().size();
        expectComplete(run(server.url("/file/a.mp4")), server.body());
        auto log = server.log();
        ASSERT_GT(log.size(), before);
        EXPECT_EQ(log[before].range, "bytes=0-");
        EXPECT_EQ(log[before].ifRange, "");
    }
}

TEST_F(FileTransferTest, APartialFileWithoutAMapIsAPrefixOfTheFile) {
    std::string body = makeBody(3 * MiB + 5);
    struct Case {
        std::string path;
        std::size_t prefix;
        std::string firstRange;
        std::size_t requests;
    };
    // The third case asks from 3145733, the exact size, gets 416 and is done. The fourth asks from
    // 3145742, also gets 416, and has three requests left for the new start.
    std::vector<Case> cases = {
        {"/file/a.mp4", 1 * MiB, "bytes=1048576-", 2},         // continued, the rest in two ranges
        {"/norange/a.mp4", 1 * MiB, "bytes=1048576-", 1},      // started over with the whole file
        {"/file/a.mp4", body.size(), "bytes=3145733-", 1},     // already complete
        {"/file/a.mp4", body.size() + 9, "bytes=3145742-", 4}, // longer than the file: started over
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.prefix));
        RangeServer server(body);
        std::string prefix = body.substr(0, std::min(c.prefix, body.size()));
        // Pads with 'Z' when the prefix is to be longer than the body, here by 9 bytes; otherwise
        // the size already fits and nothing changes.
        prefix.resize(c.prefix, 'Z');
        writeFile(partial, prefix);
        expectComplete(run(server.url(c.path)), body);
        auto log = server.log();
        ASSERT_EQ(log.size(), c.requests);
        EXPECT_EQ(log[0].range, c.firstRange);
    }
}

TEST_F(FileTransferTest, AFileLinkContinuesItsPartialFile) {
    std::string source = home() + "/source.mp4";
    std::string body = makeBody(3 * MiB + 5);
    writeFile(source, body);
    // Nothing yet, a part, the whole file, and three bytes too many, which must not survive at the
    // end.
    for (std::size_t prefix : {std::size_t{0}, std::size_t{MiB}, body.size(), body.size() + 3}) {
        SCOPED_TRACE(prefix);
        std::string existing = body.substr(0, std::min(prefix, body.size()));
        existing.resize(prefix, 'Z');
        writeFile(partial, existing);
        expectComplete(run(URL::fileURL(source).absoluteString()), body);
    }
}

TEST_F(FileTransferTest, CookiesReachOnlyTheLinksOwnHost) {
    RangeServer server(makeBody(3 * MiB + 5));
    auto request = transferRequest(server.url("/redirect/localhost/a.mp4"), partial);
    // The third cookie holds a line break followed by a tab-separated line in the form of a cookie
    // file entry for localhost. That cookie has to be left out whole, while the two before it are
    // still sent.
    request.cookies = "session=abc; theme=dark; evil=1\nlocalhost\tFALSE\t/\tFALSE\t0\tinjected\t1";
    expectComplete(run(request), server.body());

    auto log = server.log();
    int atLink = 0, atTarget = 0;
    for (auto& entry : log) {
        SCOPED_TRACE(entry.host + entry.path);
        EXPECT_EQ(entry.cookie.find("injected"), std::string::npos);
        EXPECT_EQ(entry.cookie.find("evil"), std::string::npos);
        if (entry.host.rfind("127.0.0.1:", 0) == 0) {
            ++atLink;
            EXPECT_NE(entry.cookie.find("session=abc"), std::string::npos);
            EXPECT_NE(entry.cookie.find("theme=dark"), std::string::npos);
        } else {
            ++atTarget;
            EXPECT_EQ(entry.host.rfind("localhost:", 0), 0u);
            EXPECT_EQ(entry.cookie, "");
        }
    }
    EXPECT_GE(atLink, 2); // every range starts at the link
    // Each request at the link has one at the target, so every range goes through the redirect
    // again instead of remembering where it led.
    EXPECT_EQ(atLink, atTarget);
}

TEST_F(FileTransferTest, FailuresEndWithTheirErrorKind) {
    RangeServer server("content");
    // Has to live through the loop, as its bound socket is what keeps the port refusing
    // connections.
    RefusingPort refusing;
    struct Case {
        std::string link;
        std::string partialPath;
        ErrorType expected;
    };
    std::vector<Case> cases = {
        {server.url("/missing/gone.mp4"), partial, ErrorType::fileNotFound},
        {"http://127.0.0.1:" + std::to_string(refusing.port) + "/refused.mp4", partial, ErrorType::network},
        {server.url("/file/a.mp4"), home() + "/no/such/folder/a.part",
         ErrorType::destinationFolderUnavailable},
        {"file:///nonexistent/clip.mp4", partial, ErrorType::fileNotFound},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.link);
        auto result = run(transferRequest(c.link, c.partialPath));
        EXPECT_EQ(result.status, Status::failed);
        // Stops here when there is no error, since the next line dereferences it.
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->type, c.expected) << result.error->localizedDescription;
    }
}

TEST(RangeMap, RejectsWhatCannotBeTrue) {
    // Writes the map out and reads it back. The bad maps are serialized the same way, so it is
    // parse() that has to refuse them.
    auto checked = [](QXRangeMap map) { return QXRangeMap::parse(map.serialized()); };
    QXRangeMap valid{100, "\"a\"", "Tue, 15 Nov 1994 12:45:26 GMT", {{0, 10}, {20, 100}}};
    EXPECT_EQ(checked(valid), valid);
    EXPECT_EQ(checked(QXRangeMap{100, std::nullopt, std::nullopt, {}}), (QXRangeMap{100, {}, {}, {}}));
    // Ranges exclude their end, so with a size of 100 the range {20, 100} above is valid and {90,
    // 101} is one byte too long. The tag in the last entry contains a line break, which no header
    // value can carry.
    for (auto& bad : std::vector<QXRangeMap>{
             {100, {}, {}, {{0, 10}, {5, 20}}},  // overlapping
             {100, {}, {}, {{0, 10}, {10, 20}}}, // touching, so not as written
             {100, {}, {}, {{20, 30}, {0, 10}}}, // out of order
             {100, {}, {}, {{90, 101}}},         // past the end
             {100, {}, {}, {{5, 5}}},            // empty
             {0, {}, {}, {}},                    // no size
             {100, "\"a\r\nX-Injected: 1\"", {}, {}},
         })
        EXPECT_FALSE(checked(bad)) << bad.serialized();
}

// Run by AKilledTransferAsksOnlyForWhatItLacks in a child process, which it kills.
TEST(FileTransferChild, TransfersUntilKilled) {
    // The parent sets both variables, so an ordinary run of the whole suite skips this test.
    const char* link = std::getenv("TAVRO_TRANSFER_CHILD_URL");
    const char* partial = std::getenv("TAVRO_TRANSFER_CHILD_PARTIAL");
    if (!link || !partial)
        GTEST_SKIP() << "only run by AKilledTransferAsksOnlyForWhatItLacks";
    QXFileTransfer transfer(transferRequest(link, partial));
    transfer.run();
    // Reached when the transfer ends before the kill. The child then exits normally, and the
    // parent's WIFSIGNALED check fails.
    FAIL() << "was not killed";
}

TEST_F(FileTransferTest, AKilledTransferAsksOnlyForWhatItLacks) {
    // Ranges under 2 MiB: none is split again, so each missing byte is asked for once.
    RangeServer server(makeBody(8 * MiB - 3));
    // A range of almost 2 MiB takes about two seconds at this rate, which leaves time to kill the
    // child while ranges are unfinished.
    server.setBytesPerSecond(MiB);
    pid_t child = spawnChildTest(
        "FileTransferChild.TransfersUntilKilled",
        {"TAVRO_TRANSFER_CHILD_URL=" + server.url("/file/a.mp4"), "TAVRO_TRANSFER_CHILD_PARTIAL=" + partial});
    ASSERT_GT(child, 0);

    // Killed once its map claims a part of every range, and before any range is complete.
    auto claimed = [&] {
        std::error_code ignored;
        // The child may not have created the file yet; the error then counts as no map, and the
        // loop tries again.
        auto size = fs::file_size(partial, ignored);
        auto map = ignored ? std::nullopt : QXRangeMap::read(partial, static_cast<std::int64_t>(size));
        return map && map->ranges.size() >= 2;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!claimed() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Shows that the child was still running when killed. Having waited for it also means nobody
    // writes to the file any more.
    ASSERT_TRUE(WIFSIGNALED(status));
    // Read again, because the child went on between the last check and the kill and may have
    // claimed more.
    auto map = QXRangeMap::read(partial, static_cast<std::int64_t>(fs::file_size(partial)));
    ASSERT_TRUE(map);
    std::int64_t claimedBytes = 0;
    for (auto& r : map->ranges)
        claimedBytes += r.end - r.start;
    ASSERT_GT(claimedBytes, 0);
    ASSERT_LT(claimedBytes, map->totalBytes);

    server.setBytesPerSecond(0);
    auto before = server.log().size();
    expectComplete(run(server.url("/file/a.mp4")), server.body());
    auto log = server.log();
    ASSERT_GT(log.size(), before);
    std::int64_t requested = 0;
    for (auto it = log.begin() + static_cast<long>(before); it != log.end(); ++it) {
        SCOPED_TRACE(it->range);
        auto r = requestedRange(it->range);
        // Each request must name its end, as an open one would run on into bytes that are already
        // there.
        ASSERT_TRUE(r && r->end);
        EXPECT_EQ(it->ifRange, "\"v1\"");
        EXPECT_EQ(it->status, 206);
        // Both sides exclude their end, so having [0, 100) and asking for [100, 200) is no
        // overlap.
        for (auto& have : map->ranges)
            EXPECT_TRUE(*r->end <= have.start || r->start >= have.end) << "asks again for bytes it had";
        requested += *r->end - r->start;
    }
    // With 3000000 bytes claimed of 8388605, exactly 5388605 may be requested. A larger sum would
    // mean that some missing bytes were asked for twice, a smaller one that some were not asked
    // for.
    EXPECT_EQ(requested, map->totalBytes - claimedBytes);
}

} // namespace
