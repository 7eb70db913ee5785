/*
 * Runs a downloading program against a slowed-down local file server, kills it repeatedly and
 * checks that its downloads and saved queue still come out right. runCrashTrial starts the program
 * through Run, which owns one child process, and hands it those server links that storedLinks does
 * not find in the queue. After the kills, a last start runs until the work is done, and the folder
 * and queue are compared with the server's files. Both must start without leftovers, since an
 * extra file or record fails the trial.
 */
#include "CrashTrial.h"

#include <Foundation/Paths.h>
#include <Foundation/URL.h>
#include <TavroCore/QXDownloadsController.h>
#include <TavroCore/QXQueueStore.h>

#include <fmt/format.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Passed to execve, so the program runs with this process's environment, including TAVRO_HOME when
// it is set.
extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace frameworks::testing {

struct ThrottledFileServer::Listener {
    std::thread thread;
};

ThrottledFileServer::ThrottledFileServer(std::map<std::string, std::string> files, std::size_t bytesPerSecond)
    : _files(std::move(files)), _bytesPerSecond(bytesPerSecond), _server(std::make_unique<httplib::Server>()),
      _listener(std::make_unique<Listener>()) {
    _server->Get(R"(/(.+))", [this](const httplib::Request& request, httplib::Response& response) {
        auto file = _files.find(request.matches[1]);
        if (file == _files.end()) {
            response.status = 404;
            return;
        }
        // Counts requests for known files only, so a download resumed by a new request counts
        // again.
        ++_requests;
        const std::string& body = file->second;
        auto begun = Clock::now();
        // Bytes sent for this response, not the position in the file: a resumed range is paced
        // from zero however far into the file it begins.
        auto sent = std::make_shared<std::size_t>(0);
        response.set_content_provider(
            body.size(), "application/octet-stream",
            [this, &body, begun, sent](size_t offset, size_t length, httplib::DataSink& sink) {
                // Small pieces keep the pacing even. At 1 MiB/s the first 16 KiB are due about
                // 15.6 ms after the request, the second about 31 ms.
                std::size_t n = std::min<std::size_t>(length, 16 * 1024);
                // Each connection keeps to its rate from its own start.
                auto due =
                    begun + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                static_cast<double>(*sent + n) / static_cast<double>(_bytesPerSecond)));
                std::this_thread::sleep_until(due);
                *sent += n;
                return sink.write(body.data() + offset, n);
            });
    });
    // Binding comes before the thread starts, so _port is set by the time url() can be called. The
    // system picks the port, which lets several servers run side by side.
    _port = _server->bind_to_any_port("127.0.0.1");
    _listener->thread = std::thread([this] { _server->listen_after_bind(); });
    while (!_server->is_running())
        std::this_thread::yield();
}

ThrottledFileServer::~ThrottledFileServer() {
    // Stopping makes the listening call return, and only then can the join finish. The thread must
    // end before the members go, because the handlers use _files and _requests.
    _server->stop();
    if (_listener->thread.joinable())
        _listener->thread.join();
}

std::string ThrottledFileServer::url(const std::string& name) const {
    // The name goes in unescaped and is looked up as a key of _files, so it must need no
    // percent-encoding.
    return fmt::format("http://127.0.0.1:{}/{}", _port, name);
}

std::map<std::string, std::string> crashTrialFiles(std::size_t scale) {
    std::map<std::string, std::string> files;
    // A fixed start value gives the same bytes on every call with the same scale. The state
    // carries on from file to file, so the files differ from each other.
    std::uint32_t x = 2463534242u;
    auto bytes = [&](std::size_t size) {
        // The scale multiplies the odd bytes too: a.mp4 at scale 2 has 2 * 3145739 = 6291478
        // bytes.
        std::string body(size * scale, '\0');
        for (auto& c : body) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = static_cast<char>(x & 0xFF);
        }
        return body;
    };
    files["a.mp4"] = bytes(3 * 1024 * 1024 + 11);
    files["b.mp3"] = bytes(2 * 1024 * 1024 + 3);
    files["c.webm"] = bytes(1536 * 1024 + 7);
    files["d.mkv"] = bytes(2560 * 1024 + 1);
    return files;
}

namespace {

std::string readWhole(const std::string& path) {
    // A file that cannot be opened reads as empty, which then differs from the served body.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> folderContents(const std::string& folder) {
    std::vector<std::string> names;
    // A folder that does not exist yet gives an empty list instead of an exception.
    std::error_code ignored;
    for (auto& entry : fs::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename().string());
    // Sorted to match the key order of the server's map, so the lists can be compared directly.
    std::sort(names.begin(), names.end());
    return names;
}

// Every file is whole under its own name and nothing else is there.
bool filesAreDone(const ThrottledFileServer& server, const std::string& folder) {
    std::vector<std::string> expected;
    for (auto& [name, body] : server.files())
        expected.push_back(name);
    if (folderContents(folder) != expected)
        return false;
    // Only sizes are compared here, as this is polled; runCrashTrial compares the bytes once at
    // the end.
    for (auto& [name, body] : server.files()) {
        std::error_code ec;
        if (fs::file_size(folder + "/" + name, ec) != body.size() || ec)
            return false;
    }
    return true;
}

// How many of the links are stored, as links being processed or as downloads.
// The links the queue holds, as pending links or as downloads.
std::set<std::string> storedLinks() {
    // Opened anew on each call, so no poll reuses a store object from an earlier one.
    QXQueueStore store(QXDownloadsController::queueFilePath());
    // A link that is both pending and recorded counts once.
    std::set<std::string> links;
    for (auto& link : store.pendingLinks())
        links.insert(link.url);
    store.forEachRecord([&](QXQueueRecord&& r) { links.insert(r.url); });
    return links;
}

// Waits until `done` or the time is up, polling.
template <class F> bool waitUntil(F done, double seconds) {
    auto end =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // The condition is tested before the clock, so it gets at least one try even with no time
    // left.
    while (!done()) {
        if (Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Owns one child process from fork until it is reaped. _pid is positive only in between, which
// makes alive() and kill() harmless to repeat.
class Run {
public:
    Run(const std::string& executable, const std::vector<std::string>& arguments, const std::string& log) {
        std::vector<std::string> all{executable};
        all.insert(all.end(), arguments.begin(), arguments.end());
        // started() only tells that the fork worked. If execve fails, the child exits with 127 and
        // the trial learns of it through alive().
        _pid = fork();
        if (_pid == 0) {
            int in = ::open("/dev/null", O_RDONLY);
            // Appending keeps the output of all starts in one log.
            int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(out, 2);
            std::vector<char*> argv;
            for (auto& a : all)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execve(executable.c_str(), argv.data(), environ);
            ::_exit(127);
        }
    }
    // Ends the child on the early failure returns too; it does nothing once the child has been
    // reaped.
    ~Run() { kill(SIGKILL); }
    bool started() const { return _pid > 0; }
    // Whether it is still running.
    bool alive() {
        if (_pid <= 0)
            return false;
        int status = 0;
        if (::waitpid(_pid, &status, WNOHANG) == _pid) {
            // Once reaped, the process id may be given to another process, so it must not be
            // signalled again.
            _pid = -1;
            _status = status;
            return false;
        }
        return true;
    }
    void kill(int signal) {
        if (_pid <= 0)
            return;
        ::kill(_pid, signal);
        // Blocks until the child is gone, so whoever reads the folder or queue next does not race
        // with its writes.
        int status = 0;
        ::waitpid(_pid, &status, 0);
        _status = status;
        _pid = -1;
    }
    // The raw wait status, not the exit code: exit code 127 shows as 32512.
    int status() const { return _status; }

private:
    pid_t _pid = -1;
    int _status = 0;
};

// Gives "[a.mp4, b.mp3]" for two names and "[]" for none.
std::string describe(const std::vector<std::string>& names) {
    std::string text;
    for (auto& n : names)
        text += (text.empty() ? "" : ", ") + n;
    return "[" + text + "]";
}

} // namespace

CrashTrialResult runCrashTrial(const ThrottledFileServer& server, const CrashTrialOptions& options) {
    CrashTrialResult result;
    auto began = Clock::now();
    // The seed fixes the sequence of delays, though not what the program is doing when each one
    // ends.
    std::mt19937 random(options.seed);
    auto between = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    std::string home = std::getenv("TAVRO_HOME") ? std::getenv("TAVRO_HOME") : "";
    std::string folder = platform::Paths::downloadsDirectory();
    std::string log = home + "/crash-trial.log";
    // Fills in the failure and returns the result with held still false.
    auto fail = [&](std::string why) {
        result.failure = fmt::format("seed {}, after {} kills: {} (the runs' output is in {})", options.seed,
                                     result.kills, why, log);
        result.seconds = std::chrono::duration<double>(Clock::now() - began).count();
        return result;
    };

    std::vector<std::string> links;
    for (auto& [name, body] : server.files())
        links.push_back(server.url(name));
    // Links are taken one by one: a start killed before it stored some of them never took
    // those, and, like a sender that got no answer, the next start is given them again.
    auto untaken = [&] {
        auto stored = storedLinks();
        std::vector<std::string> left;
        for (auto& link : links)
            if (!stored.count(link))
                left.push_back(link);
        return left;
    };
    for (int k = 0; k < options.kills; ++k) {
        // Asked again before each start: the first gets every link, a later one only those the
        // queue lacks, often none.
        auto given = untaken();
        Run run(options.executable, given, log);
        if (!run.started())
            return fail("the program could not be started");
        auto startedAt = Clock::now();
        if (k == 0 && options.firstKillWaitsForTheLinks &&
            !waitUntil([&] { return storedLinks().size() >= links.size(); }, 60))
            return fail("the links were never stored");
        // Counted from the start, not from the end of the wait above. If storing the links took 3
        // s and the delay is 0.4 s, the kill follows at once.
        double delay = k == 0 ? between(options.firstKillAfter, options.firstKillBefore) : between(0.3, 2.0);
        std::this_thread::sleep_until(
            startedAt + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(delay)));
        // Must come before the kill, which would reap a program that had already exited and count
        // it as killed. Even a normal exit fails the trial here.
        if (!run.alive())
            return fail(fmt::format("the program ended by itself (status {})", run.status()));
        run.kill(SIGKILL);
        ++result.kills;
        // Counts a start once, however many of its links were missing when it died.
        if (!given.empty() && untaken().size() > 0)
            ++result.startsBeforeTheLinksWereTaken;
        // With every file complete there is no download left to interrupt, so result.kills may
        // stay below options.kills.
        if (filesAreDone(server, folder))
            break;
    }

    // The last start runs until every download is done and the queue knows it.
    Run run(options.executable, untaken(), log);
    // The limit covers the kills as well: 12 s spent out of 90 leaves 78 s. The last start still
    // gets at least one second.
    double left = options.timeLimit - std::chrono::duration<double>(Clock::now() - began).count();
    auto allFinished = [&] {
        std::size_t finished = 0, all = 0;
        QXQueueStore(QXDownloadsController::queueFilePath()).forEachRecord([&](QXQueueRecord&& r) {
            ++all;
            finished += r.state == 6 && !r.errorType && !r.partialPath;
        });
        // Comparing the total as well catches duplicates: five finished records for four files do
        // not pass.
        return all == server.files().size() && finished == all;
    };
    if (!waitUntil([&] { return filesAreDone(server, folder) && allFinished(); }, std::max(left, 1.0)))
        return fail("not done in time; the folder holds " + describe(folderContents(folder)));
    // The program may shut down in its own time, and the checks below begin only after it has
    // exited.
    run.kill(SIGTERM);

    // Every file once, whole, under its own name; nothing else.
    std::vector<std::string> expected;
    for (auto& [name, body] : server.files())
        expected.push_back(name);
    // Listed again because the folder may have changed while the program was stopping.
    auto found = folderContents(folder);
    if (found != expected)
        return fail("the folder holds " + describe(found));
    for (auto& [name, body] : server.files())
        if (readWhole(folder + "/" + name) != body)
            return fail(name + " is not the file that was served");
    std::vector<std::string> recorded;
    QXQueueStore store(QXDownloadsController::queueFilePath());
    store.forEachRecord([&](QXQueueRecord&& r) {
        auto file = r.fileURL ? URL::fromString(*r.fileURL) : std::nullopt;
        // A record without a usable file URL gets a text that matches no expected path, so it
        // shows up in the failure message.
        recorded.push_back(file ? file->path() : "(no file)");
    });
    std::sort(recorded.begin(), recorded.end());
    std::vector<std::string> expectedPaths;
    for (auto& name : expected)
        expectedPaths.push_back(folder + "/" + name);
    if (recorded != expectedPaths)
        return fail("the queue records " + describe(recorded));
    if (!store.pendingLinks().empty() || !store.discardedFiles().empty())
        return fail("the queue still lists links or files to delete");
    // Set only here, after every check has passed.
    result.held = true;
    result.seconds = std::chrono::duration<double>(Clock::now() - began).count();
    return result;
}

} // namespace frameworks::testing
