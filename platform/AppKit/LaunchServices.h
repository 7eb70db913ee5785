#pragma once

#include <Foundation/PropertyList.h>
#include <Foundation/URL.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace platform {

// Runs a program detached from this process (its own session, standard streams on
// /dev/null), so that it is nobody's child here. `arguments[0]` is the program, found on
// PATH unless it holds a "/". False when it could not be started.
bool spawnDetached(const std::vector<std::string>& arguments);

// Opening URLs with an application that runs in another process. The running instance
// of an application holds a lock file and listens on a socket, both in this user's
// runtime folder (0700) and named after the application's identifier; the socket is
// 0600 and a connection is served only when its peer runs as the same user.
//
// One message per connection: a 4-byte big-endian length, then the payload. A payload of
// URLs holds their absolute texts, one a line (none: just bring the application
// forward); the instance answers "OK" once it has queued them for the main thread. A
// first line that begins with "#", which no URL can, holds options: "#activates=0" asks
// the instance to take the URLs without coming forward.
//
// A payload that begins with a NUL byte, which no URL line can, is a request of another
// kind (an intent, a script): the byte, then the JSON object {"kind": text, "body":
// object}. Its answer is framed like a message and holds a JSON object: the handler's,
// once the handler has run on the main thread, or {"error": text} for a request that
// cannot be read, that no handler takes, or that its handler refused.
struct LaunchServicesRequest {
    std::string kind;
    PropertyListValue::Dictionary body;
    friend bool operator==(const LaunchServicesRequest&, const LaunchServicesRequest&) = default;
};

struct LaunchServices {
    static constexpr std::size_t maximumMessageSize = 4 * 1024 * 1024;
    // The argument with which a started application does not come forward.
    static constexpr const char* withoutActivationArgument = "--no-activation";
    // Deeper JSON is refused before it is read into values (the reading recurses).
    static constexpr int maximumRequestDepth = 64;

    static std::optional<std::string> socketPath(const std::string& applicationIdentifier);
    static std::optional<std::string> lockPath(const std::string& applicationIdentifier);

    enum class Claim { primary, alreadyRunning, unavailable };
    // Takes the instance lock for this process (kept until it ends). `alreadyRunning`
    // when another process of this user holds it; `unavailable` when there is no
    // runtime folder to hold it in.
    static Claim claimInstance(const std::string& applicationIdentifier);
    // Whether some process holds the instance lock.
    static bool isRunning(const std::string& applicationIdentifier);
    // The applications whose running instance holds its lock, with the process that holds
    // it (which writes its id into the lock file).
    struct RunningInstance {
        std::string applicationIdentifier;
        std::optional<pid_t> processIdentifier;
    };
    static std::vector<RunningInstance> runningInstances();

    // Hands the URLs to the running instance; true once it answered. While the lock is
    // held but the socket not yet open (the instance is still starting), it keeps trying
    // for `timeoutSeconds` of real time.
    static bool sendURLs(const std::vector<URL>& urls, const std::string& applicationIdentifier,
                         double timeoutSeconds = 15, bool activates = true);

    // The application's executable: $TAVRO_APPLICATION_PATH when set, else "Tavro" beside
    // the running executable (applicationBesideThisProgram), or on $PATH.
    static std::optional<std::string> applicationExecutablePath();
    // "Tavro" in the folder of the running executable or in its "../src" (the build tree).
    static std::optional<std::string> applicationBesideThisProgram();
    // Starts the executable with the URLs as its arguments, detached from this process
    // (own session, no terminal, standard streams on /dev/null).
    static bool launchApplication(const std::vector<URL>& urls, bool activates = true);
    static bool launchApplication(const std::string& executable, const std::vector<URL>& urls,
                                  bool activates);

    // Sends the URLs to the running instance, or starts the application with them.
    static bool openURLs(const std::vector<URL>& urls, const std::string& applicationIdentifier,
                         bool activates = true);

    // A request's payload, and the request in a payload. decodeRequest throws NSError for
    // a payload that is no request, no JSON object, names no kind, has a body that is no
    // object, or nests deeper than maximumRequestDepth.
    static std::string encodeRequest(const LaunchServicesRequest& request);
    static LaunchServicesRequest decodeRequest(std::string_view payload);
    static bool isRequest(std::string_view payload) { return !payload.empty() && payload.front() == '\0'; }

    using Answer = PropertyListValue::Dictionary;
    static constexpr const char* errorKey = "error";
    static Answer errorAnswer(const std::string& description) { return {{errorKey, description}}; }

    // Sends the request to the running instance and waits up to `answerTimeoutSeconds` of
    // real time for its answer. When none runs, the application is started first (with no
    // URLs) and given `launchTimeoutSeconds` to listen. Throws NSError (POSIX domain) when
    // no instance can be reached, or none answers in time or readably.
    static Answer sendRequest(const LaunchServicesRequest& request, const std::string& applicationIdentifier,
                              double answerTimeoutSeconds = 60, double launchTimeoutSeconds = 30);

    // How this process, as the running instance, serves requests of a kind: `handler` runs
    // on the main queue and answers once through `reply`, from any thread and at any later
    // time; a request that waits for its answer holds up no other connection. One handler
    // per kind, for the whole process; requests of other kinds get an error answer.
    using Reply = std::function<void(Answer)>;
    using RequestHandler = std::function<void(const PropertyListValue::Dictionary& body, Reply reply)>;
    static void setRequestHandler(const std::string& kind, RequestHandler handler);
};

// The running instance's end: accepts connections on a thread of its own, hands each
// message's URLs to `handler` on the main queue and requests to the handler of their kind.
class LaunchServicesListener {
public:
    using Handler = std::function<void(const std::vector<URL>&)>;
    // A message's URLs, and whether it asks the application to come forward.
    using OpenHandler = std::function<void(const std::vector<URL>& urls, bool activates)>;

    // Listens on the application's socket, replacing a stale one. `servedUser` is the one
    // user whose processes are served (this process's user); connections from any other
    // user are refused and logged. Nothing when the socket cannot be made.
    static std::unique_ptr<LaunchServicesListener> listen(const std::string& applicationIdentifier,
                                                          Handler handler,
                                                          std::optional<uid_t> servedUser = std::nullopt);
    static std::unique_ptr<LaunchServicesListener> listen(const std::string& applicationIdentifier,
                                                          OpenHandler handler,
                                                          std::optional<uid_t> servedUser = std::nullopt);
    ~LaunchServicesListener();
    LaunchServicesListener(const LaunchServicesListener&) = delete;
    LaunchServicesListener& operator=(const LaunchServicesListener&) = delete;

    const std::string& path() const { return _path; }

private:
    LaunchServicesListener(std::string path, int fd, int wakeFD[2], OpenHandler handler, uid_t servedUser);
    struct Connection;
    void acceptConnections();
    void serve(const std::shared_ptr<Connection>& connection);
    void serveRequest(const std::shared_ptr<Connection>& connection, std::string_view payload);

    std::string _path;
    int _listenFD;
    int _wakeFDs[2];
    OpenHandler _handler;
    uid_t _servedUser;
    std::thread _thread;
};

} // namespace platform
