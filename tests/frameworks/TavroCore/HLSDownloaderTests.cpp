/*
 * Runs HLSDownloader against a real HTTP server on the loopback interface and checks the finished
 * files byte for byte. A test fills the server's maps with playlists and segments, creates a
 * downloader for a link, queues it on a controller of its own and runs the main loop until the
 * download finishes. It then compares the file, the error and the server's request log with what
 * it expects. The server answers on other threads, so its log, gate and counters share one mutex,
 * while its content is set before the first request.
 */
#include "EngineTestSupport.h"

#include <Foundation/Paths.h>
#include <TavroCore/HLSDownloader.h>
#include <TavroCore/QXDownloadsController.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <testing/MainLoopWait.h>
#include <testing/ManualClock.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <fmt/format.h>

#include <array>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <sys/wait.h>

using platform::testing::runMainLoopUntil;
using ErrorType = QXError::ErrorType;

namespace {

// A loopback server of a stream's files. Paths not among `files` answer 404; `live`, when
// set, answers "/live.m3u8" with its playlist for the n-th request of it (from 0); a
// gated path waits until open() before it answers.
class StreamServer {
public:
    // Binding comes before the thread starts, so the port is known and url() can be used once
    // construction ends. The wait for is_running() matters to the destructor too: stop() acts on a
    // running server, and a stop that came too early would leave join() waiting.
    StreamServer() {
        _server.Get(R"(.*)", [this](const httplib::Request& q, httplib::Response& r) { serve(q, r); });
        _port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
        while (!_server.is_running())
            std::this_thread::yield();
    }
    // The gate is opened first because a handler may still be waiting on it. The listening thread
    // would not end while that handler is blocked, and join() would hang.
    ~StreamServer() {
        open();
        _server.stop();
        _thread.join();
    }

    // "localhost" is another host than "127.0.0.1" for cookies, on the same server.
    std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
        return fmt::format("http://{}:{}{}", host, _port, path);
    }

    // One request as it arrived. A header that was not sent is an empty string, which is how the
    // tests tell that no cookie went out.
    struct Request {
        std::string path;
        std::string host;
        std::string range;
        std::string referer;
        std::string cookie;
    };
    // Returns a copy made under the lock, so a test can walk the log while handlers go on adding
    // to it.
    std::vector<Request> requests() const {
        std::lock_guard lock(_mutex);
        return _requests;
    }
    // The paths requested, in order, of those that start with `prefix`.
    std::vector<std::string> paths(const std::string& prefix = "/") const {
        std::vector<std::string> list;
        for (auto& r : requests())
            if (r.path.starts_with(prefix))
                list.push_back(r.path);
        return list;
    }
    // The prefix filter of paths() may also let longer paths through, so the exact matches are
    // counted in its result.
    std::size_t count(const std::string& path) const {
        auto list = paths(path);
        return static_cast<std::size_t>(std::count(list.begin(), list.end(), path));
    }
    // Holds one path at a time: a second call replaces the first. Call it before the download
    // starts, since a request that has already passed the check is not held back.
    void gate(std::string path) {
        std::lock_guard lock(_mutex);
        _gated = std::move(path);
        _open = false;
    }
    void open() {
        std::lock_guard lock(_mutex);
        _open = true;
        _changed.notify_all();
    }

    // Handler threads look up `files`, `types` and `live` without the lock, so fill them before
    // the first request and leave them alone while a download runs.
    std::map<std::string, std::string> files;
    std::map<std::string, std::string> types;
    // Answers 503 this many times before it serves the path.
    std::map<std::string, int> unavailable;
    // Called on a handler thread, outside the lock. Its argument counts on for the life of the
    // server, so a second download in the same test does not start again at 0.
    std::function<std::string(int)> live;

private:
    void serve(const httplib::Request& q, httplib::Response& r) {
        int liveRequest = 0;
        {
            // The request is logged before the gate can hold it, so a test sees a held request in
            // the log. A unique_lock is needed because the wait releases the mutex, which lets
            // other paths be served in the meantime.
            std::unique_lock lock(_mutex);
            _requests.push_back({q.path, q.get_header_value("Host"), q.get_header_value("Range"),
                                 q.get_header_value("Referer"), q.get_header_value("Cookie")});
            if (q.path == "/live.m3u8")
                liveRequest = _liveRequests++;
            if (q.path == _gated)
                _changed.wait(lock, [&] { return _open; });
        }
        // The type follows the extension unless `types` names another one; that is how a path
        // without an extension can be announced as a playlist.
        std::string type = q.path.ends_with(".m3u8") ? "application/vnd.apple.mpegurl" : "video/mp2t";
        if (auto t = types.find(q.path); t != types.end())
            type = t->second;
        if (q.path == "/live.m3u8" && live) {
            r.set_content(live(liveRequest), type);
            return;
        }
        {
            // The lock is taken again because the counter is changed here and handlers may run at
            // the same time. With a count of 3, requests one to three get 503 and the fourth falls
            // through to the file.
            std::lock_guard lock(_mutex);
            if (auto busy = unavailable.find(q.path); busy != unavailable.end() && busy->second > 0) {
                --busy->second;
                r.status = 503;
                return;
            }
        }
        auto file = files.find(q.path);
        if (file == files.end()) {
            r.status = 404;
            r.set_content("not here", "text/plain");
            return;
        }
        r.set_content(file->second, type); // ranges are answered by the server library
    }

    httplib::Server _server;
    int _port = 0;
    std::thread _thread;
    // Mutable so that the const readers of the log can lock it.
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<Request> _requests;
    std::string _gated;
    bool _open = true;
    int _liveRequests = 0;
};

// Segments that differ from one another, of a few sizes.
std::vector<std::string> makeSegments(std::size_t count, std::size_t size = 20000) {
    // A segment is at most 63 bytes longer than `size`, so 64 spare bytes for each are enough for
    // every substr below to return its full length.
    auto bytes = makeBody(count * (size + 64));
    std::vector<std::string> segments;
    std::size_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Uneven lengths make a wrong offset or a swapped segment show up in the comparison: with
        // the default size the first three are 20000, 20007 and 20014 bytes long.
        std::size_t length = size + (i * 7) % 64;
        segments.push_back(bytes.substr(at, length));
        at += length;
    }
    return segments;
}

// Joins the parts from `from` up to but not including `to`, which is cut to the number of parts;
// the defaults join them all.
std::string concatenated(const std::vector<std::string>& parts, std::size_t from = 0,
                         std::size_t to = SIZE_MAX) {
    std::string all;
    for (std::size_t i = from; i < std::min(to, parts.size()); ++i)
        all += parts[i];
    return all;
}

// A stream on demand of `segments` named "<prefix><i>.ts".
std::string mediaPlaylist(std::size_t segments, const std::string& prefix, std::int64_t sequence = 0,
                          bool ended = true) {
    // The first line, with its line break, is exactly 8 characters long, and one test cuts it off
    // by that number. `sequence` changes the tag alone: the file names count from 0 whatever its
    // value.
    std::string text = fmt::format("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:{}\n", sequence);
    for (std::size_t i = 0; i < segments; ++i)
        text += fmt::format("#EXTINF:2.0,\n{}{}.ts\n", prefix, i);
    if (ended)
        text += "#EXT-X-ENDLIST\n";
    return text;
}

using Key = std::array<unsigned char, 16>;

// AES-128-CBC with the padding OpenSSL adds by default, as HLS uses for whole segments. Padding
// adds 1 to 16 bytes, hence the 16 spare ones: 20000 plain bytes are a multiple of 16 and become
// 20016, and 20007 become 20016 as well. The final resize drops what was not used.
std::string encrypted(const std::string& plain, const Key& key, const Key& iv) {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(context, EVP_aes_128_cbc(), nullptr, key.data(), iv.data());
    std::string out(plain.size() + 16, '\0');
    int n = 0, last = 0;
    EVP_EncryptUpdate(context, reinterpret_cast<unsigned char*>(out.data()), &n,
                      reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(context, reinterpret_cast<unsigned char*>(out.data()) + n, &last);
    EVP_CIPHER_CTX_free(context);
    out.resize(static_cast<std::size_t>(n + last));
    return out;
}

// The IV that HLS prescribes when a key tag has none: the media sequence number as a big-endian
// 128-bit integer. The number fills the last 8 bytes from the end backwards, so 300 gives 0x01 in
// byte 14 and 0x2C in byte 15.
Key sequenceIV(std::uint64_t sequence) {
    Key iv{};
    for (int i = 15; i >= 8; --i, sequence >>= 8)
        iv[static_cast<std::size_t>(i)] = static_cast<unsigned char>(sequence & 0xFF);
    return iv;
}

// Gives each test a fresh controller, delegate and server. Members are destroyed in reverse order,
// so the server opens its gate and stops while the controller still exists.
class HLSDownloaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = platform::testing::ManualClock::install();
        // A queue of its own: the shared one keeps the downloads and queue file of earlier
        // tests of this process.
        controller = std::make_shared<QXDownloadsController>();
        controller->setDelegate(delegate);
    }

    // Dereferences the parsed link at once, so `link` has to be a valid URL.
    std::shared_ptr<HLSDownloader> make(const std::string& link) {
        return std::make_shared<HLSDownloader>(*URL::fromString(link), QXDownloadQualities::empty());
    }

    // Queues the download and waits until it has finished.
    void download(const std::shared_ptr<HLSDownloader>& d) {
        // A download that fails counts as finished too, so callers check error() themselves. The
        // assertion leaves this helper alone on a timeout, and the caller's next lines still run.
        controller->addDownloaders({d});
        ASSERT_TRUE(runMainLoopUntil([&] { return isFinished(d); }, 30));
    }

    // Lists the whole folder rather than looking for one name, so that a leftover partial file
    // makes a comparison fail.
    std::vector<std::string> downloadedFiles() const {
        return folderContents(platform::Paths::downloadsDirectory());
    }

    std::shared_ptr<platform::testing::ManualClock> clock;
    std::shared_ptr<QXDownloadsController> controller;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    StreamServer server;
};

TEST_F(HLSDownloaderTest, AMasterDownloadsItsBestVariantsSegmentsInOrderWithTheLinksReferer) {
    auto segments = makeSegments(3);
    // Two variants of the highest bandwidth: the larger picture wins.
    server.files["/watch/master.m3u8"] = "#EXTM3U\n"
                                         "#EXT-X-STREAM-INF:BANDWIDTH=1000000,RESOLUTION=854x480\n"
                                         "low/index.m3u8\n"
                                         "#EXT-X-STREAM-INF:BANDWIDTH=3000000,RESOLUTION=1280x720\n"
                                         "mid/index.m3u8\n"
                                         "#EXT-X-STREAM-INF:BANDWIDTH=3000000,RESOLUTION=1920x1080\n"
                                         "/hi/index.m3u8\n"
                                         "#EXT-X-STREAM-INF:BANDWIDTH=128000,CODECS=\"mp4a.40.2\"\n"
                                         "audio/index.m3u8\n";
    // Relative, absolute-path and absolute links; the last on another host.
    server.files["/hi/index.m3u8"] = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n"
                                     "#EXTINF:2,\nseg0.ts\n#EXTINF:2,\n/hi/seg1.ts\n#EXTINF:1.5,\n" +
                                     server.url("/hi/seg2.ts", "localhost") + "\n#EXT-X-ENDLIST\n";
    for (int i = 0; i < 3; ++i)
        server.files[fmt::format("/hi/seg{}.ts", i)] = segments[static_cast<std::size_t>(i)];

    // Referer and cookies are set before the download is queued, because the very first request,
    // for the master playlist, is checked for them as well.
    auto d = make(server.url("/watch/master.m3u8"));
    d->setRefererURL(URL::fromString("https://pages.example/watch"));
    d->setCookies("sid=abc");
    download(d);

    ASSERT_FALSE(d->error()) << d->error()->localizedDescription;
    auto offered = d->qualities();
    ASSERT_EQ(offered.size(), 4u);
    EXPECT_EQ(offered[3]->format(), QXVideoQuality::Format::aac); // sound alone
    auto selected = d->selectedQuality();
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->height(), 1080);
    // The playlist states 3000000 bits per second and the quality reports thousands of them.
    EXPECT_EQ(selected->bitrate(), 3000);
    EXPECT_EQ(selected->format(), QXVideoQuality::Format::hls);
    EXPECT_FALSE(selected->isLive());
    // The sum of the segment durations in the chosen playlist: 2 + 2 + 1.5.
    EXPECT_EQ(d->metadata().duration, 5.5);
    // The name comes from the link that was queued; the chosen variant's own playlist is called
    // index.m3u8.
    EXPECT_EQ(d->fileURL()->lastPathComponent(), "master.ts");
    EXPECT_EQ(sha256(readFile(d->fileURL()->path())), sha256(concatenated(segments)));
    EXPECT_EQ(downloadedFiles(), std::vector<std::string>{"master.ts"});
    auto fetched = server.paths("/hi/seg"); // a few at once, in any order
    std::sort(fetched.begin(), fetched.end());
    EXPECT_EQ(fetched, (std::vector<std::string>{"/hi/seg0.ts", "/hi/seg1.ts", "/hi/seg2.ts"}));
    EXPECT_TRUE(server.paths("/low").empty());
    // Covers both playlists and the segments. The referer is expected on both hosts, the cookie on
    // one.
    for (const auto& r : server.requests()) {
        EXPECT_EQ(r.referer, "https://pages.example/watch") << r.path;
        // The link's cookies go to the link's host only.
        EXPECT_EQ(r.cookie, r.host.starts_with("localhost") ? "" : "sid=abc") << r.path << " at " << r.host;
    }
}

TEST_F(HLSDownloaderTest, ByteRangesFollowTheInitialisationSectionIntoOneMP4) {
    auto parts = makeSegments(4, 3000);
    // One resource holds the section and the fragments; a second section follows a discontinuity.
    server.files["/vod/media.mp4"] = concatenated(parts, 0, 3);
    server.files["/vod/init2.mp4"] = parts[3];
    server.files["/vod/tail.m4s"] = parts[0];
    // The lengths are 3000, 3007 and 3014, so media.mp4 is read as bytes 0-2999, 3000-6006 and
    // 6007-9020. The second fragment's tag gives no offset and has to continue where the first one
    // ended, at 6007.
    auto section = parts[0].size(), first = parts[1].size(), second = parts[2].size();
    server.files["/vod/index.m3u8"] = fmt::format(
        "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-MAP:URI=\"media.mp4\",BYTERANGE=\"{}@0\"\n"
        "#EXTINF:4,\n#EXT-X-BYTERANGE:{}@{}\nmedia.mp4\n"
        "#EXTINF:4,\n#EXT-X-BYTERANGE:{}\nmedia.mp4\n"
        "#EXT-X-DISCONTINUITY\n#EXT-X-MAP:URI=\"init2.mp4\"\n#EXTINF:4,\ntail.m4s\n#EXT-X-ENDLIST\n",
        section, first, section, second);

    auto d = make(server.url("/vod/index.m3u8"));
    download(d);

    ASSERT_FALSE(d->error()) << d->error()->localizedDescription;
    // The same kind of link gives a .ts file when the playlist has no initialisation section; with
    // one, the result is an .mp4.
    EXPECT_EQ(d->fileURL()->lastPathComponent(), "index.mp4");
    // The second section has to be written between the fragments before and after the
    // discontinuity. parts[0] appears twice because it serves as the first section and as the
    // tail.
    EXPECT_EQ(readFile(d->fileURL()->path()), concatenated(parts, 0, 3) + parts[3] + parts[0]);
    // The section is fetched as its segment is written, the segments a few ahead.
    std::vector<std::string> ranges;
    for (const auto& r : server.requests())
        if (r.path == "/vod/media.mp4")
            ranges.push_back(r.range);
    // Requests may arrive in any order. Sorting as text matches the byte order here because the
    // offsets start with the digits 0, 3 and 6.
    std::sort(ranges.begin(), ranges.end());
    EXPECT_EQ(ranges, (std::vector<std::string>{
                          fmt::format("bytes=0-{}", section - 1),
                          fmt::format("bytes={}-{}", section, section + first - 1),
                          fmt::format("bytes={}-{}", section + first, section + first + second - 1)}));
}

TEST_F(HLSDownloaderTest, AES128SegmentsAreDecryptedWithTheirOwnOrTheSequenceNumbersIV) {
    auto plain = makeSegments(3);
    Key key{}, iv{};
    for (std::size_t i = 0; i < 16; ++i) {
        key[i] = static_cast<unsigned char>(0xA0 + i);
        // Differs from the IV that sequence number 5 would give, so a downloader that ignored the
        // IV attribute would get the first 16 bytes of the first segment wrong.
        iv[i] = static_cast<unsigned char>(i * 3);
    }
    server.files["/keys/k.bin"] = std::string(reinterpret_cast<const char*>(key.data()), key.size());
    server.files["/enc/s5.ts"] = encrypted(plain[0], key, iv);
    server.files["/enc/s6.ts"] = encrypted(plain[1], key, sequenceIV(6));
    server.files["/enc/s7.ts"] = encrypted(plain[2], key, sequenceIV(7));
    std::string ivText = "0x";
    for (auto b : iv)
        ivText += fmt::format("{:02X}", b);
    // The playlist starts at sequence number 5. The first key tag carries its own IV; the second
    // has none, so s6 and s7 use 6 and 7. Both key links, one absolute and one relative to /enc/,
    // lead to the same URL, which is why a single fetch is expected.
    server.files["/enc/index.m3u8"] = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:5\n"
                                      "#EXT-X-KEY:METHOD=AES-128,URI=\"/keys/k.bin\",IV=" +
                                      ivText +
                                      "\n#EXTINF:2,\ns5.ts\n"
                                      "#EXT-X-KEY:METHOD=AES-128,URI=\"../keys/k.bin\"\n"
                                      "#EXTINF:2,\ns6.ts\n#EXTINF:2,\ns7.ts\n#EXT-X-ENDLIST\n";

    auto d = make(server.url("/enc/index.m3u8"));
    download(d);

    ASSERT_FALSE(d->error()) << d->error()->localizedDescription;
    EXPECT_EQ(sha256(readFile(d->fileURL()->path())), sha256(concatenated(plain)));
    EXPECT_EQ(server.count("/keys/k.bin"), 1u); // one key, fetched once
}

TEST_F(HLSDownloaderTest, ASegmentOrKeyTheServerCannotDeliverRightNowIsAskedForAgain) {
    auto plain = makeSegments(2);
    Key key{};
    key.fill(7);
    server.files["/k"] = std::string(reinterpret_cast<const char*>(key.data()), key.size());
    server.files["/s0.ts"] = encrypted(plain[0], key, sequenceIV(0));
    server.files["/s1.ts"] = encrypted(plain[1], key, sequenceIV(1));
    // The key tag has to follow the header, so the header is written here and substr(8) removes
    // the one mediaPlaylist() begins with. The sequence starts at 0, which matches the IVs used
    // above.
    server.files["/index.m3u8"] =
        "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"/k\"\n" + mediaPlaylist(2, "s").substr(8);
    server.unavailable = {{"/k", 2}, {"/s1.ts", 3}};
    auto d = make(server.url("/index.m3u8"));
    download(d);

    ASSERT_FALSE(d->error()) << d->error()->localizedDescription;
    EXPECT_EQ(readFile(d->fileURL()->path()), concatenated(plain));
    // Two refusals and one answer for the key, though two segments need it; below, three refusals
    // and one answer for the segment.
    EXPECT_EQ(server.count("/k"), 3u);
    EXPECT_EQ(server.count("/s1.ts"), 4u);
}

TEST_F(HLSDownloaderTest, WhatCannotBeDownloadedEndsWithTheEnginesErrorAndLeavesNoFile) {
    auto segments = makeSegments(2);
    server.files["/s0.ts"] = segments[0];
    server.files["/s1.ts"] = segments[1];
    server.files["/page.m3u8"] = "<html><body>Not a stream</body></html>";
    // The segment these playlists name does exist, so the error has to come from the key tag. In
    // the AES-256 case the key itself would answer 404, so extractionFailed also shows that the
    // method was refused and not the key's absence reported.
    server.files["/drm.m3u8"] = "#EXTM3U\n#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://k\",KEYFORMAT=\"com.apple."
                                "streamingkeydelivery\"\n#EXTINF:2,\ns0.ts\n#EXT-X-ENDLIST\n";
    server.files["/odd.m3u8"] =
        "#EXTM3U\n#EXT-X-KEY:METHOD=AES-256,URI=\"/k\"\n#EXTINF:2,\ns0.ts\n#EXT-X-ENDLIST\n";
    server.files["/gone.m3u8"] = "#EXTM3U\n#EXTINF:2,\ns0.ts\n#EXTINF:2,\nmissing.ts\n#EXT-X-ENDLIST\n";
    server.files["/nokey.m3u8"] =
        "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"/nokey\"\n#EXTINF:2,\ns0.ts\n#EXT-X-ENDLIST\n";
    server.files["/master.m3u8"] = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nnothere.m3u8\n";
    struct Case {
        std::string path;
        ErrorType type;
    };
    // The four fileNotFound cases put the 404 at a different level each time: a segment, a key, a
    // variant's playlist and the link itself. In /gone.m3u8 the first segment can be fetched, so
    // data may already have arrived when the download fails, and still no file may remain.
    for (const auto& c : std::vector<Case>{{"/page.m3u8", ErrorType::extractionFailed},
                                           {"/drm.m3u8", ErrorType::drmProtected},
                                           {"/odd.m3u8", ErrorType::extractionFailed},
                                           {"/gone.m3u8", ErrorType::fileNotFound},
                                           {"/nokey.m3u8", ErrorType::fileNotFound},
                                           {"/master.m3u8", ErrorType::fileNotFound},
                                           {"/absent.m3u8", ErrorType::fileNotFound}}) {
        auto d = make(server.url(c.path));
        download(d);
        // Has to be fatal, since the next line dereferences the error.
        ASSERT_TRUE(d->error()) << c.path;
        EXPECT_EQ(d->error()->type, c.type) << c.path << ": " << d->error()->localizedDescription;
        EXPECT_TRUE(downloadedFiles().empty())
            << c.path << ": " << ::testing::PrintToString(downloadedFiles());
    }
}

TEST_F(HLSDownloaderTest, PlaylistLinksAndPlaylistAnswersTakeTheStreamDownloader) {
    // The extension is matched without regard to case and with a query behind it.
    EXPECT_EQ(QXDownloader::downloaderClass(*URL::fromString("https://cdn.example/a/INDEX.M3U8?t=1"))->name,
              "HLSDownloader");
    auto segments = makeSegments(2);
    server.files["/s0.ts"] = segments[0];
    server.files["/s1.ts"] = segments[1];
    // Nothing in this link hints at a playlist, so the choice has to come from the type the server
    // answers with. The query takes no part in the lookup: "/watch?v=7" is served from "/watch".
    server.files["/watch"] = mediaPlaylist(2, "/s");
    server.types["/watch"] = "application/x-mpegURL";
    controller->processLinks({*URL::fromString(server.url("/watch?v=7"))}, std::nullopt,
                             QXDownloader::PostProcessingOption::followPreference);
    ASSERT_TRUE(waitUntilAllFinished(*controller, 1));
    auto d = controller->downloaders()[0];
    EXPECT_EQ(QXDownloader::downloaderClass(d->url())->name, "HLSDownloader");
    ASSERT_FALSE(d->error()) << d->error()->localizedDescription;
    EXPECT_EQ(readFile(d->fileURL()->path()), concatenated(segments));
}

TEST_F(HLSDownloaderTest, ALivePlaylistIsReadAgainUntilItEnds) {
    auto segments = makeSegments(7);
    for (std::size_t i = 0; i < segments.size(); ++i)
        server.files[fmt::format("/l{}.ts", i)] = segments[i];
    // Each reading finds one more segment; the sixth ends the stream.
    server.live = [](int n) {
        // Reading 0 lists 2 segments, reading 1 lists 3, and reading 5 lists all 7 with the end
        // tag. The first reading has to stay within three segments, because a recording starts
        // three target durations before the live edge and would otherwise skip segment 0.
        std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(n) + 2, 7);
        return mediaPlaylist(count, "/l", 0, n >= 5);
    };
    auto d = make(server.url("/live.m3u8"));
    download(d);

    ASSERT_FALSE(d->error()) << d->error()->localizedDescription;
    ASSERT_TRUE(d->selectedQuality());
    // Still reported as live, although the last reading carried the end tag.
    EXPECT_TRUE(d->selectedQuality()->isLive());
    EXPECT_EQ(sha256(readFile(d->fileURL()->path())), sha256(concatenated(segments)));
    // Every reading lists the earlier segments again; a count of one shows that known ones are not
    // fetched a second time.
    for (std::size_t i = 0; i < segments.size(); ++i)
        EXPECT_EQ(server.count(fmt::format("/l{}.ts", i)), 1u) << i;
    EXPECT_EQ(downloadedFiles(), std::vector<std::string>{"live.ts"});
}

TEST_F(HLSDownloaderTest, ALiveRecordingStoppedOrAtItsStopDateIsAFinishedFileOfWholeSegments) {
    // Reading n names segments n to n + 4, so the server can fill the whole window up to reading
    // 395. Many small segments leave room for both rounds, which share one count of readings.
    auto segments = makeSegments(400, 2000);
    for (std::size_t i = 0; i < segments.size(); ++i)
        server.files[fmt::format("/c{}.ts", i)] = segments[i];
    // A window of five segments that moves on by one at each reading, never ending.
    server.live = [](int n) {
        std::string text = fmt::format("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:{}\n", n);
        for (int i = n; i < n + 5; ++i)
            text += fmt::format("#EXTINF:2.0,\n/c{}.ts\n", i);
        return text;
    };
    for (bool byDate : {false, true}) {
        SCOPED_TRACE(byDate ? "stop date" : "stop");
        auto d = make(server.url("/live.m3u8"));
        if (byDate) {
            d->setAutomaticStopDate(Date::now() + 60);
            controller->addDownloaders({d});
        } else {
            // The log keeps the requests of earlier rounds, so progress is measured from its size
            // at the start of this one.
            auto before = server.paths("/c").size();
            controller->addDownloaders({d});
            ASSERT_TRUE(runMainLoopUntil([&] { return server.paths("/c").size() >= before + 12; }, 30));
            d->stop();
        }
        ASSERT_TRUE(runMainLoopUntil([&] { return isFinished(d); }, 30));

        ASSERT_FALSE(d->error()) << d->error()->localizedDescription;
        auto file = readFile(d->fileURL()->path());
        // Recorded from the live edge on (the last three target durations), segment after
        // segment: the file is a run of whole segments.
        std::size_t first = 0;
        // The window has moved on by an unknown amount, so the first segment is found by comparing
        // the start of the file. An empty file matches none and is caught by the assertion that
        // follows.
        while (first < segments.size() && !file.starts_with(segments[first]))
            ++first;
        ASSERT_LT(first, segments.size());
        // Walks the file one whole segment at a time. Starting at segment 2, `at` goes 2014, 4035,
        // 6063; a gap, a repeat or a cut segment stops the walk early and leaves `at` short of the
        // file's size.
        std::size_t at = 0, next = first;
        while (at < file.size() && next < segments.size() &&
               file.compare(at, segments[next].size(), segments[next]) == 0)
            at += segments[next++].size();
        EXPECT_EQ(at, file.size());
        EXPECT_GE(next - first, 3u);
        if (byDate) {
            // A recording that ended before its stop date would fail here.
            EXPECT_GE(Date::now(), *d->automaticStopDate());
        }
        // The next round uses the same link, so the queue is emptied first.
        controller->removeDownloaders({d});
    }
}

TEST_F(HLSDownloaderTest, AKilledDownloadContinuesAtTheNextWholeSegment) {
    auto segments = makeSegments(8, 50000);
    for (std::size_t i = 0; i < segments.size(); ++i)
        server.files[fmt::format("/vod/s{}.ts", i)] = segments[i];
    server.files["/vod/index.m3u8"] = mediaPlaylist(segments.size(), "s");
    // Holds the child at the sixth segment: it can write segments 0 to 4 and then cannot finish
    // before it is killed.
    server.gate("/vod/s5.ts");
    pid_t child = spawnEngineChild(server.url("/vod/index.m3u8"));
    ASSERT_GT(child, 0);

    // Killed once the child has recorded that five segments are on disk.
    std::optional<QXQueueRecord> stored;
    bool ready = runMainLoopUntil(
        [&] {
            for (auto& r : storedRecords()) {
                // Parsing without exceptions turns unreadable details into a value that is not an
                // object, and a missing level falls back to an empty object. Either way
                // nextSequence reads as 0 and polling goes on. The record sought looks like
                // {"stream":{"position":{"nextSequence":5}}}.
                auto details = nlohmann::json::parse(r.details.value_or("{}"), nullptr, false);
                auto position = details.is_object() ? details.value("stream", nlohmann::json::object())
                                                          .value("position", nlohmann::json::object())
                                                    : nlohmann::json::object();
                if (position.value("nextSequence", 0) == 5) {
                    stored = r;
                    return true;
                }
            }
            return false;
        },
        30);
    ::kill(child, SIGKILL);
    // The child is killed and reaped before the first assertion, so that a timeout does not leave
    // it running.
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(ready);
    // Shows that the child died from the signal and did not exit by itself beforehand.
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(stored->partialPath);
    // A write cut short by the kill leaves bytes beyond what was recorded.
    std::ofstream(*stored->partialPath, std::ios::app | std::ios::binary) << "torn write";
    // Taken once the child is dead, so later entries belong to the restored download. The gate
    // opens after that, too late for the child to receive segment 5.
    auto before = server.requests().size();
    server.open();

    controller->restorePreviousSessionOrResetQueue();
    ASSERT_EQ(controller->numberOfDownloaders(), 1u);
    auto d = controller->downloaders()[0];
    EXPECT_EQ(QXDownloader::downloaderClass(d->url())->name, "HLSDownloader");
    ASSERT_TRUE(runMainLoopUntil([&] { return isFinished(d); }, 30));
    ASSERT_FALSE(d->error()) << d->error()->localizedDescription;
    EXPECT_EQ(d->fileURL()->lastPathComponent(), "index.ts");
    // Equal hashes also show that the torn bytes were cut off before segment 5 was appended.
    EXPECT_EQ(sha256(readFile(d->fileURL()->path())), sha256(concatenated(segments)));
    EXPECT_EQ(downloadedFiles(), std::vector<std::string>{"index.ts"});
    // After the restart only the segments from the recorded one on are asked for, once each.
    std::vector<std::string> after;
    auto all = server.requests();
    for (auto i = before; i < all.size(); ++i)
        if (all[i].path.starts_with("/vod/s"))
            after.push_back(all[i].path);
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, (std::vector<std::string>{"/vod/s5.ts", "/vod/s6.ts", "/vod/s7.ts"}));
    // Counts both processes together. Segments from 5 on are left out because the child fetches a
    // few ahead and may have asked for them already.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(server.count(fmt::format("/vod/s{}.ts", i)), 1u) << i;
}

} // namespace
