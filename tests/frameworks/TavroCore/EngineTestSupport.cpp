/*
 * Supplies what the engine tests share: two loopback HTTP servers, a delegate that turns callbacks
 * into comparable strings, and helpers for files, hashes, child processes and the stored queue.
 * Both servers register their handlers, bind a free port and listen on a thread of their own, and
 * their constructors return once the server runs, so a test can use url() at once. TestServer's
 * handlers share the range log and the gate flag with the test through one mutex.
 * RecordingDelegate takes no lock and instead notes whether a callback came off the main thread.
 */
#include "EngineTestSupport.h"

#include <AppKit/NSBitmapImageRep.h>
#include <AppKit/NSImage.h>
#include <Foundation/MainThread.h>
#include <testing/MainLoopWait.h>

#include <openssl/evp.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>

extern char** environ;

TestServer::TestServer(std::string body) : _body(std::move(body)) {
    _server.Get(R"(/range/.*)", [this](const httplib::Request& q, httplib::Response& r) { serve(q, r, false); });
    _server.Get(R"(/named/.*)", [this](const httplib::Request& q, httplib::Response& r) {
        r.set_header("Content-Disposition", disposition);
        serve(q, r, false);
    });
    _server.Get(R"(/gate/.*)", [this](const httplib::Request& q, httplib::Response& r) { serve(q, r, true); });
    _server.Get(R"(/redirect/(.*))", [this](const httplib::Request& q, httplib::Response& r) {
        // The part after "/redirect/" is carried over, so "/redirect/a.mp4" leads to
        // "/range/a.mp4". This request adds nothing to _ranges; the one that follows it does.
        r.set_redirect("/range/" + std::string(q.matches[1]));
    });
    _server.Get(R"(/missing/.*)", [](const httplib::Request&, httplib::Response& r) {
        r.status = 404;
        r.set_content("not here", "text/plain");
    });
    _server.Get(R"(/norange/.*)", [this](const httplib::Request& q, httplib::Response& r) {
        {
            std::lock_guard lock(_mutex);
            _ranges.push_back(q.get_header_value("Range"));
        }
        // The provider is called again with a larger offset until done(), so a body of 100 KiB
        // goes out as blocks of 64 and 36 KiB.
        r.set_chunked_content_provider("application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
            size_t n = std::min<size_t>(64 * 1024, _body.size() - offset);
            sink.write(_body.data() + offset, n);
            if (offset + n == _body.size())
                sink.done();
            return true;
        });
    });
    _server.Get(R"(/drop/.*)", [this](const httplib::Request& q, httplib::Response& r) {
        {
            std::lock_guard lock(_mutex);
            _ranges.push_back(q.get_header_value("Range"));
        }
        // The first answer to a range request breaks off (a request for the file's name is no transfer).
        bool drop = !q.get_header_value("Range").empty() && _dropRequests++ == 0;
        r.set_content_provider(_body.size(), "application/octet-stream",
                               [this, drop](size_t offset, size_t length, httplib::DataSink& sink) {
                                   // The offset counts from the start of the body. With a body of
                                   // 800 KiB the eighth is 100 KiB: blocks of 64 and 36 KiB go
                                   // out, and the third call breaks off. A range starting past the
                                   // eighth breaks off before its first byte.
                                   if (drop && offset >= _body.size() / 8)
                                       return false; // breaks the connection off
                                   size_t n = std::min<size_t>(length, 64 * 1024);
                                   if (drop)
                                       n = std::min(n, _body.size() / 8 - offset);
                                   sink.write(_body.data() + offset, n);
                                   return true;
                               });
    });
    // Bound here and not in the thread, so that _port is set before url() can be called.
    _port = _server.bind_to_any_port("127.0.0.1");
    _thread = std::thread([this] { _server.listen_after_bind(); });
    // Without this wait a short test could reach stop() before the listening loop has begun.
    while (!_server.is_running())
        std::this_thread::yield();
}

TestServer::~TestServer() {
    // A gated answer may still wait for the gate. It has to be let through first, or the join
    // below would wait for a handler that never returns.
    open();
    _server.stop();
    if (_thread.joinable())
        _thread.join();
}

std::string TestServer::url(const std::string& path) const { return fmt::format("http://127.0.0.1:{}{}", _port, path); }

std::vector<std::string> TestServer::ranges() const {
    std::lock_guard lock(_mutex);
    return _ranges;
}

// The gate stays open for good: nothing sets _open back, so later gated answers pass without
// waiting.
void TestServer::open() {
    std::lock_guard lock(_mutex);
    _open = true;
    _gate.notify_all();
}

// The request is logged here, but the body is sent by the provider after this method has returned.
// The provider therefore captures `gated` by value and touches neither the request nor the
// response.
void TestServer::serve(const httplib::Request& request, httplib::Response& response, bool gated) {
    {
        std::lock_guard lock(_mutex);
        _ranges.push_back(request.get_header_value("Range"));
    }
    response.set_content_provider(_body.size(), "application/octet-stream",
                                  [this, gated](size_t offset, size_t length, httplib::DataSink& sink) {
                                      size_t half = _body.size() / 2;
                                      if (gated && offset >= half) {
                                          // Set before the wait, so a test that sees halfSent()
                                          // knows the answer has reached the gate. For an answer
                                          // from zero, the first half has been written by then.
                                          _halfSent = true;
                                          std::unique_lock lock(_mutex);
                                          _gate.wait(lock, [&] { return _open; });
                                      }
                                      size_t n = std::min<size_t>(length, 64 * 1024);
                                      // Ends a block exactly at the half, so nothing beyond it
                                      // slips out before the gate. For a body of 200 KiB the
                                      // blocks are 64 and 36 KiB, then the wait starts at offset
                                      // 102400.
                                      if (gated && offset < half)
                                          n = std::min(n, half - offset);
                                      return sink.write(_body.data() + offset, n);
                                  });
}

// Once false, mainThreadOnly stays false, so a single callback on another thread is still visible
// at the end of a test.
void RecordingDelegate::record(std::string event) {
    if (!platform::isMainThread())
        mainThreadOnly = false;
    events.push_back(std::move(event));
}

void RecordingDelegate::downloadsControllerDownloaderDidBegin(QXDownloadsController&, const std::shared_ptr<QXDownloader>&) {
    record("begin");
}
void RecordingDelegate::downloadsControllerDownloaderDidFinish(QXDownloadsController&, const std::shared_ptr<QXDownloader>&) {
    record("finish");
}
void RecordingDelegate::downloadsControllerDownloaderDidUpdateMetadata(QXDownloadsController&,
                                                                       const std::shared_ptr<QXDownloader>&,
                                                                       const QXDownloader::Metadata&) {
    record("metadata");
}
void RecordingDelegate::downloadsControllerDownloaderDidUpdateProgress(QXDownloadsController&,
                                                                       const std::shared_ptr<QXDownloader>&,
                                                                       const QXDownloader::Progress&) {
    if (!platform::isMainThread())
        mainThreadOnly = false;
    // Counts every report, while `events` gets one entry for a run of them: three reports in a row
    // add 3 here and one "progress" there. This keeps order checks independent of how often
    // progress is reported.
    ++progressEvents;
    if (events.empty() || events.back() != "progress")
        events.push_back("progress");
}
void RecordingDelegate::downloadsControllerDownloaderDidUpdateState(QXDownloadsController&,
                                                                    const std::shared_ptr<QXDownloader>&,
                                                                    QXDownloader::State state) {
    // The state is recorded by its number, so a state of value 6 becomes "state 6". Renumbering
    // the enum changes the strings that tests compare with.
    record("state " + std::to_string(static_cast<int>(state)));
}
void RecordingDelegate::downloadsControllerDidAddDownloader(QXDownloadsController&, const std::shared_ptr<QXDownloader>&) {
    record("add");
}
void RecordingDelegate::downloadsControllerDidRemoveDownloader(QXDownloadsController&, const std::shared_ptr<QXDownloader>&) {
    record("remove");
}
void RecordingDelegate::downloadsControllerWillStartProcessingLinks(QXDownloadsController&) { record("links begin"); }
void RecordingDelegate::downloadsControllerDidEndProcessingLinks(QXDownloadsController&,
                                                                 const std::vector<QXProcessedURL>& failed) {
    // Replaced on each call, so it holds the failures of the latest batch of links alone.
    failedLinks = failed;
    record("links end");
}

std::size_t RecordingDelegate::count(const std::string& event) const {
    return static_cast<std::size_t>(std::count(events.begin(), events.end(), event));
}

bool RecordingDelegate::containsInOrder(const std::vector<std::string>& expected) const {
    auto it = events.begin();
    for (auto& e : expected) {
        it = std::find(it, events.end(), e);
        if (it == events.end())
            return false;
        // Steps past the match so that one event cannot serve twice: {"add", "add"} is not found
        // in {"add", "begin"}. An empty `expected` is found in everything.
        ++it;
    }
    return true;
}

std::string sha256(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Sets `length` to the digest's 32 bytes; the buffer is larger because it is sized for the
    // longest digest. The result is 64 lower-case hex digits.
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i)
        hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> folderContents(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (auto& entry : std::filesystem::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so tests could not compare the list without
    // sorting.
    std::sort(names.begin(), names.end());
    return names;
}

std::string makeBody(std::size_t size) {
    std::string body(size, '\0');
    // The fixed seed makes the bytes repeatable: the same size gives the same body, and a shorter
    // body is a prefix of a longer one.
    std::uint32_t x = 2463534242u;
    for (auto& c : body) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0xFF);
    }
    return body;
}

bool isFinished(const std::shared_ptr<QXDownloader>& downloader) {
    return downloader && downloader->state() == QXDownloader::State::finished;
}

bool waitUntilAllFinished(QXDownloadsController& controller, std::size_t count, double seconds) {
    return platform::testing::runMainLoopUntil(
        [&] {
            // The list is fetched anew on each check, as downloads may be added or removed
            // meanwhile. With a count of 0 an empty list passes at once.
            auto list = controller.downloaders();
            return list.size() == count && std::all_of(list.begin(), list.end(), isFinished);
        },
        seconds);
}

// The variables are taken by value because the environment array points into these strings, which
// must live until posix_spawn has returned.
pid_t spawnChildTest(const std::string& test, std::vector<std::string> variables) {
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        env.push_back(*e);
    // Appended, not replaced: an inherited entry of the same name stays and comes first, so the
    // names given here should be new ones.
    for (auto& v : variables)
        env.push_back(v.data());
    env.push_back(nullptr);
    // The link resolves to the running binary whatever the working directory or argv[0] is.
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=" + test;
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t child = 0;
    // A caller must check for 0 before it signals the child, since kill(0, ...) reaches its own
    // process group. It also has to wait for the child itself.
    if (posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, env.data()) != 0)
        return 0;
    return child;
}

// TAVRO_HOME must be set, as its value goes straight into a string.
pid_t spawnEngineChild(const std::string& link) {
    return spawnChildTest("EngineChild.DownloadsUntilKilled",
                          {"TAVRO_ENGINE_CHILD_HOME=" + std::string(std::getenv("TAVRO_HOME")),
                           "TAVRO_ENGINE_CHILD_URL=" + link});
}

std::vector<QXQueueRecord> storedRecords() {
    std::vector<QXQueueRecord> records;
    // Opens the store's file afresh on each call, so the result shows what was written there and
    // not what a controller holds in memory.
    QXQueueStore(QXDownloadsController::queueFilePath()).forEachRecord([&](QXQueueRecord&& r) {
        records.push_back(std::move(r));
    });
    return records;
}

std::optional<QXQueueRecord> storedRecord(const std::string& uuid) {
    for (auto& r : storedRecords())
        if (r.uuid == uuid)
            return r;
    return std::nullopt;
}

std::string jpegBytes() {
    auto bitmap = std::make_shared<NSImageBitmap>();
    bitmap->width = 8;
    bitmap->height = 6;
    bitmap->rgba.assign(8 * 6 * 4, 200);
    auto jpeg = NSBitmapImageRep(bitmap).representation(NSBitmapImageRep::FileType::jpeg);
    return std::string(jpeg->begin(), jpeg->end());
}

const char* const mediaSiteWebVTT =
    "WEBVTT\n\n00:00.000 --> 00:01.500\nHello <b>there</b>\n\n00:02.000 --> 00:03.000\nBye\n";

MediaSite::MediaSite() {
    // The three bodies come from one sequence, so the smaller ones are prefixes of this one. Tests
    // have to tell them apart by length or by a hash of the whole.
    files["/v1080.mp4"] = makeBody(300 * 1024 + 1);
    files["/v480.mp4"] = makeBody(120 * 1024 + 3);
    files["/subs.vtt"] = mediaSiteWebVTT;
    files["/poster.jpg"] = jpegBytes();
    files["/stream"] = makeBody(50 * 1024);
    // The two sources differ on purpose in form: the first has an absolute path and its size in
    // attributes, the second a relative path, which resolves to "/v480.mp4", and its size in the
    // label alone.
    page = "<!doctype html><html><head><title>My Clip</title>"
           "<meta property=\"og:video:duration\" content=\"95\"></head><body>"
           "<video poster=\"/poster.jpg\">"
           "<source src=\"/v1080.mp4\" type=\"video/mp4\" width=\"1920\" height=\"1080\">"
           "<source src=\"v480.mp4\" type=\"video/mp4\" label=\"480p\">"
           "<track kind=\"subtitles\" src=\"/subs.vtt\" srclang=\"en\" label=\"English\" default>"
           "</video></body></html>";
    _server.Get(R"(/page)", [this](const httplib::Request&, httplib::Response& r) {
        r.set_content(page, "text/html; charset=utf-8");
    });
    _server.Get(R"(/empty)", [](const httplib::Request&, httplib::Response& r) {
        r.set_content("<html><title>Nothing</title><p>text</p></html>", "text/html");
    });
    // Must be registered last, since handlers are tried in order: ahead of the others it would
    // answer "/page" with 404.
    _server.Get(R"(/.*)", [this](const httplib::Request& q, httplib::Response& r) {
        // Looked up at request time and without a lock, so a test may change `files` or `page`
        // between requests but not during one.
        auto it = files.find(q.path);
        if (it == files.end()) {
            r.status = 404;
            return;
        }
        r.set_content(it->second, q.path == "/stream" ? "video/mp4" : "application/octet-stream");
    });
    _port = _server.bind_to_any_port("127.0.0.1");
    _thread = std::thread([this] { _server.listen_after_bind(); });
    while (!_server.is_running())
        std::this_thread::yield();
}

MediaSite::~MediaSite() {
    _server.stop();
    _thread.join();
}

// The path needs its leading slash, and the result must parse, as it is dereferenced unchecked.
URL MediaSite::url(const std::string& path) const {
    return *URL::fromString(fmt::format("http://127.0.0.1:{}{}", _port, path));
}
