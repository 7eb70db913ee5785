#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace httplib {
class Server;
}

namespace frameworks::testing {

// A loopback server of a few named files, with ranges, that sends each connection at most
// `bytesPerSecond`, so that a download is still running when its process is killed.
class ThrottledFileServer {
public:
    ThrottledFileServer(std::map<std::string, std::string> files, std::size_t bytesPerSecond);
    ~ThrottledFileServer();

    std::string url(const std::string& name) const;
    const std::map<std::string, std::string>& files() const { return _files; }
    int requests() const { return _requests.load(); }

private:
    std::map<std::string, std::string> _files;
    std::size_t _bytesPerSecond;
    std::unique_ptr<httplib::Server> _server;
    int _port = 0;
    std::atomic<int> _requests = 0;
    struct Listener;
    std::unique_ptr<Listener> _listener;
};

// One crash trial: the program is given links to every file of the server, killed with
// SIGKILL at random moments (from the seed) and started again without links, as often as
// the trial says, and then left to finish. It holds when every file is then on disk once,
// whole, under its own name, no partial file is left, and the saved queue knows each
// download as finished at that file.
struct CrashTrialOptions {
    std::string executable;
    unsigned seed = 1;
    int kills = 5;
    // The first kill comes this long after the first start (at random up to the second
    // figure); the later ones 0.3–2 s after each start.
    double firstKillAfter = 0.1;
    double firstKillBefore = 0.5;
    // Whether the first kill waits until the links are stored (for slow, instrumented builds).
    bool firstKillWaitsForTheLinks = false;
    double timeLimit = 90;
};

struct CrashTrialResult {
    bool held = false;
    std::string failure; // what went wrong, when it did not hold
    int kills = 0;
    int startsBeforeTheLinksWereTaken = 0; // kills that came before a start stored every link it was given
    double seconds = 0;
};

CrashTrialResult runCrashTrial(const ThrottledFileServer& server, const CrashTrialOptions& options);

// The files of a trial: four of a few MB each, with names of the kinds users download.
std::map<std::string, std::string> crashTrialFiles(std::size_t scale = 1);

} // namespace frameworks::testing
