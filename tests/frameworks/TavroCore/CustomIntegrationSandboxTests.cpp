/*
 * Runs integration scripts in the sandbox's separate runner process and checks what they can do,
 * how each limit ends them and what crosses the pipe between the two processes. The sandbox starts
 * a runner, sends it the code and page, serves its fetches and log lines, and turns its last frame
 * or a breach into an Outcome. Most tests go through the fixture, which runs the sandbox off the
 * main thread while the main loop turns, since log lines are delivered there. Others feed
 * malformed frames to the reader, the sandbox or the real runner. No runner may outlive a test.
 */
#include <Foundation/Clock.h>
#include <Foundation/DispatchQueue.h>
#include <Foundation/MainThread.h>
#include <Foundation/RunLoop.h>
#include <Foundation/Timer.h>
#include <TavroCore/CustomIntegrationSandbox.h>
#include <TavroCore/QXByteCount.h>
#include <TavroCore/runner/CustomIntegrationFrames.h>
#include <testing/MainLoopWait.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::testing::runMainLoopUntil;
using Sandbox = CustomIntegrationSandbox;
using Failure = Sandbox::Failure;
using Clock = std::chrono::steady_clock;

namespace {

// Loopback answers for the code's fetches.
class FetchServer {
public:
    FetchServer() {
        _server.Get("/data.json", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(R"({"video": "/media/clip.mp4", "name": "Clip é"})", "application/json");
        });
        _server.Get("/cookie", [](const httplib::Request& q, httplib::Response& r) {
            r.set_content(q.get_header_value("Cookie"), "text/plain");
        });
        _server.Get("/missing", [](const httplib::Request&, httplib::Response& r) {
            r.status = 404;
            r.set_content("gone", "text/plain");
        });
        _server.Get("/latin1", [](const httplib::Request&, httplib::Response& r) {
            // The single byte E9 is é in Latin-1 but no valid UTF-8 by itself, so the text comes
            // out right only if the charset in the header is honoured.
            r.set_content("caf\xE9", "text/plain; charset=iso-8859-1");
        });
        // The first URL is plain HTTP and only the redirect leads to a file, so the scheme has to
        // be checked again at every hop.
        _server.Get("/to-file", [](const httplib::Request&, httplib::Response& r) {
            r.status = 302;
            r.set_header("Location", "file:///etc/hostname");
        });
        _server.Get("/slow", [](const httplib::Request& q, httplib::Response& r) {
            double seconds = std::stod(q.get_param_value("seconds"));
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            r.set_content("late", "text/plain");
        });
        // 1 GiB, as long as the client reads.
        _server.Get("/huge", [](const httplib::Request&, httplib::Response& r) {
            // A chunked answer announces no total length. The fetch limit therefore has to be
            // applied to the bytes as they arrive.
            r.set_chunked_content_provider("application/octet-stream",
                                           [](std::size_t offset, httplib::DataSink& sink) {
                                               static const std::string block(64 * 1024, 'x');
                                               if (offset >= (std::size_t(1) << 30)) {
                                                   sink.done();
                                                   return true;
                                               }
                                               // The write fails once the client has hung up, and
                                               // returning false ends the transfer long before 1
                                               // GiB is sent.
                                               return sink.write(block.data(), block.size());
                                           });
        });
        // Binding happens before the thread starts, so the port is already known when url() is
        // first called. Letting the system choose it avoids clashes with other tests.
        _port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
        // Without this wait a short test could fetch, or stop the server, before it listens.
        while (!_server.is_running())
            std::this_thread::yield();
    }
    ~FetchServer() {
        // Stopping comes first because listen_after_bind returns only then. Joining first would
        // hang, and destroying a joinable thread would terminate the process.
        _server.stop();
        _thread.join();
    }
    // The host can be varied to reach the same server under another name, which the cookie and
    // address checks need.
    std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
        return fmt::format("http://{}:{}{}", host, _port, path);
    }

private:
    httplib::Server _server;
    int _port = 0;
    std::thread _thread;
};

const char* const fixturePage = R"(<!doctype html>
<html><head><title>Clip page</title></head>
<body>
  <div id="main" class="player wide">
    <video data-id="v1"><source src="/media/720.mp4" type="video/mp4" data-res="720"><source src="480.mp4" data-res="480"></video>
    <p class="note">Fish &amp; chips<br>here</p>
  </div>
  <div class="player"><a href="/next" title="a &quot;b&quot;">Next</a></div>
  <script>var config = {"src": "/hidden.m3u8"};</script>
</body></html>)";

// Limits small enough to reach within a test. The script time is well below the run time, so an
// endless loop hits the former first; tests that need another order change the values.
Sandbox::Limits lowLimits() {
    Sandbox::Limits limits;
    limits.heapBytes = 16 * 1024 * 1024;
    limits.scriptSeconds = 1;
    limits.runSeconds = 4;
    limits.fetchCount = 5;
    limits.fetchBytes = 64 * 1024;
    limits.fetchSeconds = 1;
    limits.logLineCount = 20;
    limits.logLineBytes = 256;
    return limits;
}

Sandbox::Page pageAt(const std::string& url, std::string html = fixturePage) {
    Sandbox::Page page{*URL::fromString(url), "Clip page", std::move(html), {}, "", std::nullopt};
    // One resource with a known type and size, which the document test reads back through
    // page.resources.
    page.resources = {{"http://cdn.example/a.m3u8", "application/vnd.apple.mpegurl", 200, 1234}};
    return page;
}

// The runners this process started that still exist, zombies included.
std::vector<pid_t> runnerChildren() {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // A process may end between the listing and this read, and entries that are no processes
        // have no such file. Both are skipped.
        if (!std::getline(stat, line))
            continue;
        // The name stands in parentheses and may itself contain spaces or parentheses, so its end
        // is the last ')' in the line. The state and the parent's id follow two characters later,
        // as in "12 (name) S 7".
        auto close = line.rfind(')');
        auto open = line.find('(');
        if (close == std::string::npos || open == std::string::npos)
            continue;
        std::string name = line.substr(open + 1, close - open - 1);
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        // The kernel cuts process names to 15 characters, here "TavroIntegratio". That is why the
        // full name is tested for starting with the one read, and not the reverse.
        if (parent == ::getpid() && std::string("TavroIntegrationRunner").starts_with(name))
            found.push_back(std::stoi(entry.path().filename()));
    }
    return found;
}

class CustomIntegrationSandboxTest : public ::testing::Test {
protected:
    struct Timed {
        Sandbox::Outcome outcome;
        double seconds = 0;
    };

    // Runs off the main thread, as the engine does, while the main loop delivers log lines.
    Timed run(const std::string& code, const Sandbox::Page& page, std::shared_ptr<Sandbox> runner = nullptr) {
        if (!runner)
            runner = sandbox;
        std::atomic<bool> done = false;
        Timed timed;
        DispatchQueue::global().async([&] {
            auto start = Clock::now();
            timed.outcome = runner->run(code, page);
            timed.seconds = std::chrono::duration<double>(Clock::now() - start).count();
            // Set last, after the outcome and the time are written. The main thread reads them
            // once it sees this flag, so the atomic store also orders those writes.
            done = true;
        });
        EXPECT_TRUE(runMainLoopUntil([&] { return done.load(); }, 30));
        // Lines enqueued last reach the main thread right after.
        NSRunLoop::main().runPending();
        return timed;
    }
    Timed run(const std::string& code) { return run(code, pageAt("http://127.0.0.1:9/watch/1")); }

    // The log handler belongs to the sandbox, so a test that changes the limits gets a new sandbox
    // with the handler installed again.
    void makeSandbox(Sandbox::Limits limits) {
        sandbox = std::make_shared<Sandbox>(limits, TAVRO_INTEGRATION_RUNNER);
        sandbox->setLogHandler([this](const std::string& line) { logged.push_back(line); });
    }
    void SetUp() override { makeSandbox(lowLimits()); }
    // Zombies are counted too, so a runner that was killed but not waited for fails the test as
    // well.
    void TearDown() override { EXPECT_TRUE(runnerChildren().empty()); }

    std::shared_ptr<Sandbox> sandbox;
    std::vector<std::string> logged;
};

std::string resultText(const Sandbox::Outcome& o) {
    if (o.error)
        return "error: " + o.error->localizedDescription;
    if (!o.result)
        return "nothing";
    return o.result->url.absoluteString() + (o.result->title ? " | " + *o.result->title : "");
}

} // namespace

TEST(CustomIntegrationFrameReaderTest, ReadsFramesSplitAnywhereAndFailsOnAnyMalformedOne) {
    using Frame = CustomIntegrationFrame;
    using Kind = Frame::Kind;
    Frame log{Kind::log, {"one line"}};
    // The explicit length of 6 keeps the NUL inside the string. Fields carry their own length, so
    // such a byte must come through unchanged.
    Frame titled{Kind::titledLink, {"http://a/b", std::string("ti\0tle", 6)}};
    Frame nothing{Kind::nothing, {}};
    std::string bytes = log.encoded() + titled.encoded() + nothing.encoded();
    // The three frames make 51 bytes together. A step of 1 splits every length and field, while
    // 1000 hands over everything in one append.
    for (std::size_t step : {1, 3, 7, 1000}) {
        CustomIntegrationFrameReader reader(64);
        std::vector<Frame> frames;
        for (std::size_t i = 0; i < bytes.size(); i += step) {
            reader.append(std::string_view(bytes).substr(i, step));
            // One append can complete several frames, so the reader is drained before more bytes
            // are added.
            while (auto frame = reader.next())
                frames.push_back(*frame);
        }
        ASSERT_FALSE(reader.failed()) << step;
        ASSERT_EQ(frames.size(), 3u) << step;
        EXPECT_EQ(frames[1].kind, Kind::titledLink);
        EXPECT_EQ(frames[1].fields, titled.fields);
        EXPECT_TRUE(frames[2].fields.empty());
        EXPECT_EQ(reader.pendingBytes(), 0u);
    }

    auto withLength = [](std::uint32_t length, std::string rest) {
        // The length goes out with the highest byte first and counts the kind byte and the fields,
        // but not itself.
        std::string out{char(length >> 24), char(length >> 16), char(length >> 8), char(length)};
        return out + rest;
    };
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The bound is 64, so a length of 65 fails before any content arrives. In the case of the
    // overlong field, the frame holds 6 bytes: the kind, a field length of 9 and a single byte of
    // text. An N frame takes no fields, which makes the x after it an error.
    std::vector<Case> malformed = {
        {"too long for the bound, told by the length alone", withLength(65, "")},
        {"a length of 1 GiB", withLength(1u << 30, "L")},
        {"empty", withLength(0, "")},
        {"an unknown kind", withLength(1, "Z")},
        {"a field longer than the frame", withLength(6, std::string("L\0\0\0\x09x", 6))},
        {"a field missing", withLength(1, "T")},
        {"bytes after the fields", withLength(2, "Nx")},
    };
    for (const auto& c : malformed) {
        CustomIntegrationFrameReader reader(64);
        reader.append(c.bytes);
        EXPECT_FALSE(reader.next()) << c.what;
        EXPECT_TRUE(reader.failed()) << c.what;
        reader.append(nothing.encoded());
        EXPECT_FALSE(reader.next()) << c.what << ": a failed reader stays failed";
    }
}

TEST_F(CustomIntegrationSandboxTest, ReturnsALinkOrALinkWithATitleResolvedAgainstThePage) {
    struct Case {
        const char* code;
        std::string expected;
    };
    for (const auto& c : std::vector<Case>{
             {R"(return "https://cdn.example/v.mp4";)", "https://cdn.example/v.mp4"},
             {R"(return {url: "/media/clip.mp4", title: "My Clip"};)",
              "http://127.0.0.1:9/media/clip.mp4 | My Clip"},
             {R"(return {url: "clip.mp4", title: 42};)", "http://127.0.0.1:9/watch/clip.mp4"},
             {R"(return {url: "https://a.example/x", title: "\uD835\uDCB3 é"};)",
              "https://a.example/x | 𝒳 é"},
             {"return;", "nothing"},
             {"return null;", "nothing"},
             {R"(return "";)", "nothing"},
             {R"(return {title: "no link"};)", "nothing"},
         }) {
        auto timed = run(c.code);
        EXPECT_EQ(resultText(timed.outcome), c.expected) << c.code;
        EXPECT_EQ(timed.outcome.failure, Failure::none) << c.code;
    }
}

TEST_F(CustomIntegrationSandboxTest, ReadsThePageThroughDocument) {
    // Several expectations follow browser behaviour. textContent drops the br and decodes the
    // entity, while innerHTML escapes it again. "div source" called on the video still finds 2
    // elements, because the div may lie outside the element searched. A missing attribute or
    // element gives null, and an unsupported selector throws an error the script can catch.
    auto timed = run(R"(
        var video = document.querySelector("#main video");
        var script = document.querySelector("script").textContent;
        var values = [
            document.querySelectorAll("source").length,
            document.querySelector("#main video source[data-res=720]").getAttribute("src"),
            document.querySelector("div.player.wide").getAttribute("id"),
            document.querySelectorAll(".player").length,
            document.querySelectorAll("[data-res]").map(function (e) { return e.getAttribute("data-res"); }).join("+"),
            document.querySelector("a[title='a \"b\"']").textContent,
            document.querySelector("a").getAttribute("missing"),
            document.querySelector("p.note").textContent,
            document.querySelector("p.note").innerHTML,
            document.querySelector(".player a").innerHTML,
            video.querySelectorAll("source").length + "/" + video.querySelectorAll("div source").length,
            document.querySelector("nav"),
            JSON.parse(script.slice(script.indexOf("{"), script.lastIndexOf("}") + 1)).src,
            document.location.href === location.href && location.href === page.url,
            page.title, page.resources[0].type, page.resources[0].size, page.html.length > 100];
        for (var i = 0; i < values.length; i++)
            console.log(values[i]);
        try { document.querySelector("body > p"); } catch (e) { console.log(e.name, e.message); }
    )");
    EXPECT_EQ(resultText(timed.outcome), "nothing");
    EXPECT_EQ(logged, (std::vector<std::string>{
                          "2", "/media/720.mp4", "main", "2", "720+480", "Next", "null", "Fish & chipshere",
                          "Fish &amp; chips<br>here", "Next", "2/2", "null", "/hidden.m3u8", "true",
                          "Clip page", "application/vnd.apple.mpegurl", "1234", "true",
                          "SyntaxError 'body > p' is not a selector this document supports"}));
}

TEST_F(CustomIntegrationSandboxTest, OffersOnlyTheLanguageAndThePageWithDatesWorking) {
    // The date is built and read in local time, so the year and month hold in whatever time zone
    // the test runs. The length of 2 at the end shows that strings count UTF-16 units, not
    // characters.
    auto timed = run(R"(
        var date = new Date(2020, 0, 15, 12, 0, 0);
        console.log([typeof Duktape, typeof require, typeof CBOR, typeof Buffer, typeof performance,
                     typeof TextEncoder, typeof JSON, typeof Math.max, typeof Uint8Array, date.getFullYear(),
                     date.getMonth(), isNaN(Date.parse(new Date().toString())),
                     typeof new Date().getTimezoneOffset(), "\uD835\uDCB3".length].join(","));
    )");
    EXPECT_EQ(resultText(timed.outcome), "nothing");
    EXPECT_EQ(logged,
              (std::vector<std::string>{"undefined,undefined,undefined,undefined,undefined,undefined,object,"
                                        "function,function,2020,0,false,number,2"}));
}

TEST_F(CustomIntegrationSandboxTest, FetchesFromALoopbackPageAndLogsToTheMainThread) {
    FetchServer server;
    auto limits = lowLimits();
    // The script makes six fetches, counting the one that fails, and the usual limit of 5 would
    // end the run at the last.
    limits.fetchCount = 6;
    makeSandbox(limits);
    auto page = pageAt(server.url("/watch/1"));
    page.cookies = "session=s3cret";
    // Stays true only if every line arrives on the main thread; one stray line makes it false for
    // good.
    bool onMain = true;
    sandbox->setLogHandler([&](const std::string& line) {
        onMain = onMain && platform::isMainThread();
        logged.push_back(line);
    });
    // The text passes through fmt, so the script's own braces are doubled and the two bare pairs
    // take the server's URLs. The page's cookie goes to the page's own host but not to localhost,
    // even though the same server answers there. A 404 is an ordinary answer, whereas a failed
    // connection throws an error the script can catch and carry on from.
    auto timed = run(fmt::format(R"(
        var answer = fetch("/data.json");
        var data = JSON.parse(answer.text);
        console.log("status", answer.status, answer.type, data.name);
        console.log({{nested: [1, 2]}}, null, undefined);
        var other = fetch("{}");
        var mine = fetch("/cookie");
        var missing = fetch("{}");
        var latin = fetch("/latin1");
        var refused;
        try {{ fetch("http://127.0.0.1:9/"); }} catch (e) {{ refused = e.name; }}
        console.log(mine.text, "|", other.text, "|", missing.status, missing.text, latin.text, refused);
        return {{url: data.video, title: data.name}};
    )",
                                 server.url("/cookie", "localhost"), server.url("/missing")),
                     page);
    EXPECT_EQ(resultText(timed.outcome), server.url("/media/clip.mp4") + " | Clip é");
    EXPECT_TRUE(onMain);
    EXPECT_EQ(logged, (std::vector<std::string>{"status 200 application/json Clip é",
                                                R"({"nested":[1,2]} null undefined)",
                                                "session=s3cret |  | 404 gone café TypeError"}));
}

TEST_F(CustomIntegrationSandboxTest, HostileCodeEndsAtItsLimitWithTheRunnerReaped) {
    FetchServer server;
    // The file really exists, so the refusals below cannot be mistaken for a file that was not
    // found.
    auto fixture = fs::path(std::getenv("TAVRO_HOME")) / "secret.txt";
    std::ofstream(fixture) << "the user's file";
    // Must match the limits SetUp gave the sandbox, since the expected texts and times are
    // computed from them.
    const auto limits = lowLimits();
    const std::string loopbackPage = server.url("/watch/1");
    // A page from a public host must not reach loopback, whether by number or by the name
    // localhost. The server would answer these requests, so only the sandbox's refusal can stop
    // them.
    const std::string publicPage = "http://203.0.113.9/watch/1";
    struct Case {
        std::string code;
        std::string pageURL;
        Failure failure;
        std::string named; // in the error text
        double within;     // seconds
    };
    auto bytes = [](std::size_t n) { return QXFormattedByteCount(static_cast<std::int64_t>(n)); };
    // The code tries to get past each limit in turn. Breaches of time and heap must end the run
    // even when the script catches the error, whereas endless recursion is an ordinary error in
    // the code. The regular expression faces 39 times 'a' with no 'b', which makes it backtrack
    // exponentially. The long log line is 999 * 4 = 3996 bytes against a limit of 256.
    std::vector<Case> cases = {
        {"for(;;){}", loopbackPage, Failure::scriptTime, "1 second", limits.scriptSeconds + 0.5},
        {"try { for(;;){} } catch (e) {} for(;;){}", loopbackPage, Failure::scriptTime, "1 second",
         limits.scriptSeconds + 0.5},
        // The interpreter does not look at the clock inside a regular expression: the engine stops it.
        {"return /(a+)+b/.test(new Array(40).join('a'));", loopbackPage, Failure::scriptTime, "1 second",
         limits.scriptSeconds + 0.5},
        {"var a = []; for(;;) a.push('grow' + a.length);", loopbackPage, Failure::heap,
         bytes(limits.heapBytes), limits.scriptSeconds + 0.5},
        {"var a = []; try { for(;;) a.push('grow' + a.length); } catch (e) { return 'survived'; }",
         loopbackPage, Failure::heap, bytes(limits.heapBytes), limits.scriptSeconds + 0.5},
        {"function f() { return f() + 1; } return f();", loopbackPage, Failure::code, "callstack limit",
         limits.scriptSeconds + 0.5},
        {"return require('fs').readFileSync('/etc/passwd');", loopbackPage, Failure::code, "require", 0.5},
        {"return fetch('file://" + fixture.string() + "').text;", loopbackPage, Failure::refusedScheme,
         "file://" + fixture.string(), 0.5},
        {"return fetch('" + server.url("/to-file") + "').text;", loopbackPage, Failure::refusedScheme,
         "http and https", 0.5},
        {"return 'file://" + fixture.string() + "';", loopbackPage, Failure::badResult,
         "neither http nor https", 0.5},
        {"return {url: 'javascript:alert(1)'};", loopbackPage, Failure::badResult, "neither http nor https",
         0.5},
        {"return fetch('" + server.url("/data.json") + "').text;", publicPage, Failure::refusedAddress,
         server.url("/data.json"), 0.5},
        {"return fetch('" + server.url("/data.json", "localhost") + "').text;", publicPage,
         Failure::refusedAddress, "localhost", 0.5},
        {"for (var i = 0; i < 100; i++) fetch('/data.json');", loopbackPage, Failure::fetchCount, "5 times",
         0.5},
        {"return fetch('/huge').text.length;", loopbackPage, Failure::fetchSize, bytes(limits.fetchBytes),
         0.5},
        {"return fetch('/slow?seconds=2').text;", loopbackPage, Failure::fetchTime, "1 second",
         limits.fetchSeconds + 0.5},
        {"for(;;) console.log('flood');", loopbackPage, Failure::logLineCount, "20 lines", 0.5},
        {"console.log(new Array(1000).join('long'));", loopbackPage, Failure::logLineSize,
         bytes(limits.logLineBytes), 0.5},
        {"return 'x'.repeat(1 << 30);", loopbackPage, Failure::heap, bytes(limits.heapBytes), 0.5},
    };
    for (const auto& c : cases) {
        // All cases share the fixture's sandbox, so a run that was stopped must leave it usable
        // for the next.
        auto timed = run(c.code, pageAt(c.pageURL));
        EXPECT_EQ(timed.outcome.failure, c.failure) << c.code << ": " << resultText(timed.outcome);
        ASSERT_TRUE(timed.outcome.error) << c.code;
        EXPECT_EQ(timed.outcome.error->type, QXError::ErrorType::extractionFailed) << c.code;
        EXPECT_NE(timed.outcome.error->localizedDescription.find(c.named), std::string::npos)
            << c.code << ": " << timed.outcome.error->localizedDescription;
        EXPECT_LT(timed.seconds, c.within) << c.code;
        // Checked right after the run returns, so the runner has to be reaped by then and not at
        // some later time.
        EXPECT_TRUE(runnerChildren().empty()) << c.code;
    }
}

TEST_F(CustomIntegrationSandboxTest, TheRunEndsAtItsOwnLimitWhileTheCodeWaitsForFetches) {
    FetchServer server;
    // The values make sure that no other limit is reached first. Each fetch takes 0.4 s, under the
    // 1 s allowed, and at 1.5 s the fourth is still waiting, below the 5 permitted.
    auto limits = lowLimits();
    limits.runSeconds = 1.5;
    limits.fetchSeconds = 1;
    makeSandbox(limits);
    // Waiting is no script time: only the run's limit ends it.
    auto timed = run("for (;;) fetch('/slow?seconds=0.4');", pageAt(server.url("/watch/1")));
    EXPECT_EQ(timed.outcome.failure, Failure::runTime) << resultText(timed.outcome);
    EXPECT_NE(timed.outcome.error->localizedDescription.find("1.5 seconds"), std::string::npos);
    // Without the limit the loop would never end; the margin covers starting the runner
    // on a loaded machine.
    EXPECT_LT(timed.seconds, limits.runSeconds + 1.0);
}

TEST_F(CustomIntegrationSandboxTest, CancellingEndsTheRunAtOnce) {
    auto limits = lowLimits();
    // Both time limits lie far beyond the test's length, so a run that ends within a second can
    // only have been cancelled.
    limits.scriptSeconds = 20;
    limits.runSeconds = 30;
    makeSandbox(limits);
    std::thread canceller([this] {
        // The pause gives the runner time to start, so the cancel meets code that is already
        // looping. It is part of the second allowed below.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sandbox->cancel();
    });
    auto timed = run("for(;;){}");
    canceller.join();
    EXPECT_EQ(timed.outcome.failure, Failure::cancelled);
    EXPECT_EQ(timed.outcome.error->type, QXError::ErrorType::cancelled);
    EXPECT_LT(timed.seconds, 1.0);
}

TEST_F(CustomIntegrationSandboxTest, TheRunnerIsConfined) {
    auto limits = lowLimits();
    // Long enough for the polling below to inspect a living process, with the run still ending by
    // itself if the cancel is not reached.
    limits.scriptSeconds = 10;
    limits.runSeconds = 10;
    makeSandbox(limits);
    std::atomic<bool> done = false;
    // The sandbox is called directly on a thread of its own, because this thread has to examine
    // the runner while the code loops.
    std::thread running([&] {
        sandbox->run("for(;;){}", pageAt("http://127.0.0.1:9/"));
        done = true;
    });
    std::vector<pid_t> runners;
    for (int i = 0; i < 500 && runners.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        runners = runnerChildren();
    }
    ASSERT_EQ(runners.size(), 1u);
    auto proc = fs::path("/proc") / std::to_string(runners[0]);
    // Wait until it has confined itself.
    std::string status;
    // The process is visible before it has applied its restrictions, so its status is read again
    // every 10 ms for up to about 5 s. A value of 2 means seccomp filter mode.
    for (int i = 0; i < 500; ++i) {
        std::ifstream in(proc / "status");
        status.assign(std::istreambuf_iterator<char>(in), {});
        if (status.find("Seccomp:\t2") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(status.find("NoNewPrivs:\t1"), std::string::npos) << status;
    EXPECT_NE(status.find("Seccomp:\t2"), std::string::npos) << status;
    std::vector<std::string> descriptors;
    for (const auto& entry : fs::directory_iterator(proc / "fd"))
        descriptors.push_back(entry.path().filename());
    // Directory order is unspecified, so the names are sorted before they are compared.
    std::sort(descriptors.begin(), descriptors.end());
    // Besides standard input, only the two pipe ends to the engine may be open. Any other number
    // would be a descriptor leaked from this process.
    EXPECT_EQ(descriptors, (std::vector<std::string>{"0", "3", "4"}));
    EXPECT_EQ(fs::read_symlink(proc / "fd" / "0"), "/dev/null");
    std::ifstream environ(proc / "environ");
    std::string environment(std::istreambuf_iterator<char>(environ), {});
    // The variable is set in this process, so finding it in the runner would mean that the
    // environment was passed on.
    EXPECT_EQ(environment.find("TAVRO_HOME"), std::string::npos);
    std::ifstream limitsFile(proc / "limits");
    std::string limitsText(std::istreambuf_iterator<char>(limitsFile), {});
    // The spaces belong to the kernel's column layout and have to match exactly. For the address
    // space the test asks only that some bound is set, not which one.
    EXPECT_NE(limitsText.find("Max file size             0"), std::string::npos) << limitsText;
    EXPECT_NE(limitsText.find("Max processes             0"), std::string::npos) << limitsText;
    EXPECT_EQ(limitsText.find("Max address space         unlimited"), std::string::npos) << limitsText;
    // Cancelling comes before the join, which would otherwise wait until the time limit ends the
    // loop.
    sandbox->cancel();
    running.join();
}

TEST_F(CustomIntegrationSandboxTest, AMalformedMessageFromTheRunnerEndsTheRun) {
    struct Case {
        const char* what;
        std::string script;
    };
    auto dir = fs::path(std::getenv("TAVRO_HOME"));
    // Each script writes raw bytes to descriptor 4, the runner's output, and then sleeps 5 s. The
    // run must end within 0.5 s, so it has to stop on the bytes themselves and not on the
    // process's exit. The third frame is well formed, with 1 + 4 + 1 = 6 bytes, but its text is
    // the byte FF, so the encoding must be checked apart from the framing.
    for (const auto& c : std::vector<Case>{
             {"a length past the bound", R"(printf '\377\377\377\377' >&4; sleep 5)"},
             {"an unknown kind", R"(printf '\000\000\000\001Z' >&4; sleep 5)"},
             {"text that is not UTF-8", R"(printf '\000\000\000\006L\000\000\000\001\377' >&4; sleep 5)"},
         }) {
        auto fake = dir / "fake-runner";
        // The temporary stream is closed at the end of this statement, so the script is complete
        // on disk before it is made executable and started.
        std::ofstream(fake) << "#!/bin/sh\n" << c.script << "\n";
        fs::permissions(fake, fs::perms::owner_all);
        auto timed =
            run("return 1;", pageAt("http://127.0.0.1:9/"), std::make_shared<Sandbox>(lowLimits(), fake));
        EXPECT_EQ(timed.outcome.failure, Failure::malformedMessage)
            << c.what << ": " << resultText(timed.outcome);
        EXPECT_LT(timed.seconds, 0.5) << c.what;
    }
    // A runner that cannot be started is reported as a failure of its own kind, distinct from one
    // that sends bad data.
    auto missing = std::make_shared<Sandbox>(lowLimits(), dir / "no-such-runner");
    EXPECT_EQ(run("return 1;", pageAt("http://127.0.0.1:9/"), missing).outcome.failure,
              Failure::runnerFailed);
}

TEST_F(CustomIntegrationSandboxTest, MainThreadTimersStayOnTimeWhileCodeRuns) {
    // Real time, loosely: a sandbox that blocked the main thread would show at once.
    platform::Clock::setCurrent(std::make_shared<platform::SystemClock>());
    std::vector<double> lateness;
    auto start = Clock::now();
    int fired = 0;
    auto timer = Timer::scheduledTimer(0.05, true, [&](Timer&) {
        ++fired;
        // Lateness is measured against the ideal schedule from the start, so delays add up instead
        // of being hidden; the third firing, for example, is due at 0.15 s.
        double expected = 0.05 * fired;
        lateness.push_back(std::chrono::duration<double>(Clock::now() - start).count() - expected);
    });
    auto timed = run("for(;;){}");
    // The callback refers to local variables, so the timer must be stopped before they go out of
    // scope.
    timer->invalidate();
    EXPECT_EQ(timed.outcome.failure, Failure::scriptTime);
    // The script runs for its full second, in which 20 firings are due. Fifteen leaves room for a
    // busy machine, but a blocked main thread would fall far short.
    ASSERT_GE(lateness.size(), 15u);
    EXPECT_LT(*std::max_element(lateness.begin(), lateness.end()), 0.25);
}

// Here the test plays the engine and starts the real runner by hand, to see how that side treats
// bad input. For each case it spawns a process, writes one frame, reads the reply and waits for
// the exit.
TEST(IntegrationRunnerTest, AMalformedOrMisplacedFrameFromTheEngineEndsTheRunner) {
    using Frame = CustomIntegrationFrame;
    std::string tooLong = {'\x7f', '\xff', '\xff', '\xff', 'S'};
    struct Case {
        const char* what;
        std::string input;
    };
    // The second input is a well-formed frame and is wrong only in its order, so the runner has to
    // check the sequence as well as the framing.
    for (const auto& c : std::vector<Case>{
             {"a length past the bound", tooLong},
             {"an answer before the start", Frame{Frame::Kind::answer, {"200", "u", "t", "x"}}.encoded()},
             {"an unknown kind", std::string("\0\0\0\1Z", 5)}}) {
        int in[2], out[2];
        // Close-on-exec keeps these ends out of the runner. The copies made by dup2 below lose
        // that flag, so they are the only pipe ends it inherits.
        ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Above the numbers they take in the runner, so that neither dup2 overwrites the other.
        int childIn = ::fcntl(in[0], F_DUPFD_CLOEXEC, 10), childOut = ::fcntl(out[1], F_DUPFD_CLOEXEC, 10);
        ::close(in[0]);
        ::close(out[1]);
        posix_spawn_file_actions_adddup2(&actions, childIn, Frame::runnerInput);
        posix_spawn_file_actions_adddup2(&actions, childOut, Frame::runnerOutput);
        // posix_spawn takes pointers to non-const characters, hence arrays instead of string
        // literals. The heap of 16777216 bytes is 16 MiB.
        char path[] = TAVRO_INTEGRATION_RUNNER;
        char heap[] = "16777216", milliseconds[] = "1000", line[] = "256";
        char* argv[] = {path, heap, milliseconds, line, nullptr};
        char* environment[] = {nullptr};
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawn(&pid, path, &actions, nullptr, argv, environment), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(childIn);
        ::close(childOut);
        EXPECT_EQ(::write(in[1], c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()));
        CustomIntegrationFrameReader reader(Frame::maximumRunnerFrameLength);
        std::optional<Frame> reply;
        char buffer[4096];
        ssize_t n;
        // Ends with the first complete frame, or at end of file if the runner exits without a
        // reply. End of file can come only because this process has closed its own copies of the
        // pipe's write end.
        while (!reply && (n = ::read(out[0], buffer, sizeof buffer)) > 0) {
            reader.append(std::string_view(buffer, static_cast<std::size_t>(n)));
            reply = reader.next();
        }
        // The runner's input is still open during the wait, so it must exit because of the bad
        // frame and not because its input ended.
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(in[1]);
        ::close(out[0]);
        ASSERT_TRUE(reply) << c.what;
        EXPECT_EQ(reply->kind, Frame::Kind::failure) << c.what;
        EXPECT_EQ(reply->fields.at(0), Frame::badFrame) << c.what;
        // True only for a normal exit; a runner killed by a signal, such as after a crash, would
        // fail here.
        EXPECT_TRUE(WIFEXITED(status)) << c.what;
    }
}
