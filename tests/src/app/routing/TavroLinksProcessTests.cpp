// The real executable given links and lists: on its command line, and by a second
// invocation while it runs.
#include <httplib.h>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Serves /files/<name> with a body of its own per name and keeps every request's target.
class FileServer {
public:
    // Returns once the server accepts connections, so a test can hand out its addresses at once.
    // The handler runs on the server's threads while the test reads the record, hence the lock
    // around it.
    FileServer() {
        _server.Get(R"(/files/(.+))", [this](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard lock(_mutex);
                std::string target = request.path;
                std::string query;
                // The query is rebuilt from the parsed parameters, which are ordered by name and
                // already decoded, so a recorded target can differ from the one sent:
                // ?token=1&part=2 is kept as ?part=2&token=1.
                for (const auto& [name, value] : request.params)
                    query += (query.empty() ? "" : "&") + name + "=" + value;
                _requests.push_back(query.empty() ? target : target + "?" + query);
            }
            response.set_content(body(request.matches[1]), "video/mp4");
        });
        // Binding happens before the thread starts, so the port is known by the time url() is
        // called. Letting the system pick the port avoids clashes with others in use.
        _port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
        while (!_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~FileServer() {
        // stop() makes the listening call return; without it join() would wait forever, and
        // destroying a thread that was not joined ends the process.
        _server.stop();
        _thread.join();
    }
    std::string url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(_port) + "/files/" + name; }
    // Repeats the name and a space until at least 48 KiB are reached, so the content tells which
    // file was served. For "direct.mp4" the unit is 11 bytes: 4469 repeats give 49159 bytes, just
    // over 49152. It is static so that bodiesOf() can work out expected contents without a server.
    static std::string body(const std::string& name) {
        std::string text;
        while (text.size() < 48 * 1024)
            text += name + " ";
        return text;
    }
    // Hands out a copy made under the lock, because the handler may append while the caller
    // searches.
    std::vector<std::string> requests() const {
        std::lock_guard lock(_mutex);
        return _requests;
    }

private:
    httplib::Server _server;
    int _port = 0;
    std::thread _thread;
    // Mutable so that the const requests() can lock it.
    mutable std::mutex _mutex;
    std::vector<std::string> _requests;
};

std::string home() { return std::getenv("TAVRO_HOME"); }

// Starts Tavro in `folder` with the arguments, without a terminal.
pid_t startTavro(const std::vector<std::string>& arguments, const std::string& folder) {
    // The strings own the text and the pointers below refer into them, so this vector must not
    // change once the pointers are taken. Both are built before fork(), which leaves the child
    // little more than system calls to make.
    std::vector<std::string> argv{TAVRO_EXECUTABLE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (auto& argument : argv)
        pointers.push_back(argument.data());
    // execv() finds the end of the arguments by this null pointer.
    pointers.push_back(nullptr);
    // Named by the number of arguments, which keeps the three processes of the hand-off test
    // apart: tavro-0, tavro-3 and tavro-1. Processes with equal counts share a file, which is why
    // it is opened for appending.
    auto logPath = home() + "/tavro-" + std::to_string(arguments.size()) + ".log";
    pid_t pid = fork();
    if (pid == 0) {
        // Relative list names among the arguments are resolved against this folder. The child
        // leaves through _exit() so that it does not run the test program's exit handlers or flush
        // its copied buffers; 126 stands for a failed change of folder, 127 for a failed start.
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        int null = open("/dev/null", O_RDONLY);
        int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        dup2(null, 0);
        dup2(log, 1);
        dup2(log, 2);
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    return pid;
}

// Polls until the process ends. The result is its exit code, -1 if a signal ended it, or nothing
// if the time ran out, so a comparison with 0 fails in both of the latter cases.
std::optional<int> exitCode(pid_t pid, double seconds = 20) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::optional<int>(-1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A process that overran is killed and also reaped, so neither it nor a zombie is left behind.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return std::nullopt;
}

bool waitFor(const std::function<bool()>& condition, double seconds = 30) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The condition is tested before the deadline, so it is evaluated at least once, however short
    // the time.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The contents of the finished files in the downloads folder.
std::multiset<std::string> downloadedBodies() {
    std::multiset<std::string> bodies;
    // With an error code the iterator does not throw when the folder does not exist yet; the loop
    // then sees no entries, and a polling caller simply tries again.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(home() + "/Downloads", ec)) {
        // Partial files would add incomplete bodies and make the comparison fail or flicker.
        if (!entry.is_regular_file() || entry.path().extension() == ".part")
            continue;
        std::ifstream file(entry.path(), std::ios::binary);
        bodies.insert(std::string(std::istreambuf_iterator<char>(file), {}));
    }
    return bodies;
}

// The expected side of the comparison with downloadedBodies(). Multisets ignore order but keep
// duplicates, so a file fetched twice is a mismatch just like a missing one.
std::multiset<std::string> bodiesOf(const std::vector<std::string>& names) {
    std::multiset<std::string> bodies;
    for (const auto& name : names)
        bodies.insert(FileServer::body(name));
    return bodies;
}

// A CSV and an XML list in the folder "lists" of the test's home.
std::string writeLists(const FileServer& server, const std::string& prefix) {
    auto folder = home() + "/lists";
    fs::create_directories(folder);
    // Each stream is a temporary that closes at the end of its statement, so the lists are
    // complete on disk before a process is started. The second row is quoted and has a comma in
    // its title, which must not split the field.
    std::ofstream(folder + "/" + prefix + ".csv") << "url,title\n"
                                                  << server.url(prefix + "-csv-1.mp4") << ",First\n"
                                                  << "\"" << server.url(prefix + "-csv-2.mp4") << "\",\"Second, quoted\"\n";
    std::ofstream(folder + "/" + prefix + ".xml") << "<downloads><download><url>" << server.url(prefix + "-xml.mp4")
                                                  << "</url><title>Third</title></download></downloads>";
    return folder;
}

std::string socketPath() { return home() + "/run/com.quarnby.Tavro-4.sock"; }

void stop(pid_t pid) {
    // The process has to catch SIGTERM and leave with 0. Dying from the signal itself would give
    // -1, and hanging for 20 seconds would give no code at all.
    kill(pid, SIGTERM);
    EXPECT_EQ(exitCode(pid), 0);
}

} // namespace

TEST(TavroLinksProcess, ALinkACSVListAndAnXMLListOnTheCommandLineAreAllDownloaded) {
    FileServer server;
    auto lists = writeLists(server, "first");
    // One list is named plainly and one with "./"; both are relative to the lists folder the
    // process starts in.
    auto pid = startTavro({server.url("direct.mp4"), "first.csv", "./first.xml"}, lists);
    auto expected = bodiesOf({"direct.mp4", "first-csv-1.mp4", "first-csv-2.mp4", "first-xml.mp4"});
    // Equality requires a downloads folder with nothing else in it: a finished file left from
    // elsewhere would keep this from ever becoming true.
    EXPECT_TRUE(waitFor([&] { return downloadedBodies() == expected; })) << downloadedBodies().size() << " files";
    stop(pid);
}

TEST(TavroLinksProcess, ASecondInvocationHandsItsLinksToTheRunningInstanceAndEnds) {
    FileServer server;
    auto lists = writeLists(server, "second");
    auto first = startTavro({}, home());
    // The later processes are started after the socket exists, so that they find a running
    // instance to hand their links to.
    ASSERT_TRUE(waitFor([] { return fs::exists(socketPath()); }));

    auto second = startTavro({server.url("handed.mp4"), "second.csv", "second.xml"}, lists);
    EXPECT_EQ(exitCode(second), 0);
    // The hand-off link carries a link with a query of its own.
    std::string inner = server.url("query.mp4") + "?token=1&part=2";
    std::string encoded;
    // Everything but letters, digits, dots and hyphens is escaped, so the inner query cannot be
    // taken for part of the outer one: "?token=1&part=2" becomes "%3Ftoken%3D1%26part%3D2". The
    // unsigned type keeps the argument of isalnum() in its valid range.
    for (unsigned char c : inner)
        encoded += std::isalnum(c) || c == '.' || c == '-' ? std::string(1, static_cast<char>(c))
                                                           : fmt::format("%{:02X}", c);
    auto third = startTavro({"tavro://QXOpenLink?url=" + encoded + "&version=3"}, home());
    EXPECT_EQ(exitCode(third), 0);

    auto expected = bodiesOf({"handed.mp4", "second-csv-1.mp4", "second-csv-2.mp4", "second-xml.mp4", "query.mp4"});
    EXPECT_TRUE(waitFor([&] { return downloadedBodies() == expected; })) << downloadedBodies().size() << " files";
    auto requests = server.requests();
    // Both inner parameters arrived, and version=3 of the outer link did not leak in. The order is
    // the server's sorting by name, not the order sent.
    EXPECT_NE(std::find(requests.begin(), requests.end(), "/files/query.mp4?part=2&token=1"), requests.end());
    // The other two processes have already ended and been reaped by exitCode().
    stop(first);
}
