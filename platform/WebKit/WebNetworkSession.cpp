/*
 * Fetches http and https resources with libcurl on one session thread and keeps the cookies in a
 * file. start and cancel only queue work and wake that thread; run takes the queues, lets libcurl
 * work and hands each ended transfer to finish, which either sends a redirect out again as a new
 * hop or reports the result. The request's callbacks therefore run on the session thread, and a
 * slow one holds up the other loads. Transfers and cookie functions reach one cookie jar through a
 * libcurl share object, whichever thread they run on.
 */
#include <WebKit/WebNetworkSession.h>

#include <Foundation/ASCII.h>
#include <Foundation/Data.h>
#include <Foundation/FileManager.h>
#include <Foundation/Log.h>
#include <Foundation/Paths.h>
#include <Foundation/URLError.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <curl/curl.h>
#include <deque>
#include <fmt/format.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace platform {

namespace {

// Ten redirects are followed; an eleventh ends the request with an error.
constexpr int maximumRedirects = 10;
// This limits both the requests begun per origin in enqueue and the connections that libcurl opens
// per host.
constexpr long maximumConnectionsPerHost = 6;
// A redirect's own body is read only this far.
constexpr std::size_t maximumRedirectBody = 64 * 1024;
// While transfers keep running, changed cookies are written about this often; once none is running
// they are written without the wait.
constexpr auto cookieSaveInterval = std::chrono::seconds(1);

bool isRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Only failures of the transfer itself come here. An HTTP status such as 404 is a successful
// transfer whose response carries the status, and a body that onBody cut short is sorted out by
// finish beforehand.
NSError errorForCurl(CURLcode code) {
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
        return URLError::make(URLError::unsupportedURL, "The URL’s scheme is not supported.");
    case CURLE_URL_MALFORMAT:
        return URLError::make(URLError::badURL, "The URL is not valid.");
    case CURLE_COULDNT_RESOLVE_HOST:
        return URLError::make(URLError::cannotFindHost,
                              "A server with the specified hostname could not be found.");
    case CURLE_COULDNT_CONNECT:
        return URLError::make(URLError::cannotConnectToHost, "Could not connect to the server.");
    case CURLE_OPERATION_TIMEDOUT:
        return URLError::make(URLError::timedOut, "The request timed out.");
    // A certificate that fails verification is told apart from the other TLS failures below, so
    // the caller can name the cause.
    case CURLE_PEER_FAILED_VERIFICATION:
        return URLError::make(URLError::serverCertificateUntrusted,
                              "The certificate for this server is invalid.");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
        return URLError::make(
            URLError::secureConnectionFailed,
            "An SSL error has occurred and a secure connection to the server cannot be made.");
    // These codes share one meaning for the caller: the connection was made but broke before the
    // answer was complete.
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return URLError::make(URLError::networkConnectionLost, "The network connection was lost.");
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
        return URLError::make(URLError::badServerResponse, "The server’s answer could not be read.");
    default:
        return URLError::make(URLError::unknown, curl_easy_strerror(code));
    }
}

std::string cookieFileFolder() {
    return Paths::dataRoot() + "/WebKit";
}

} // namespace

// Three locks divide the state: mutex for what callers queue, closeMutex for the sockets to close,
// cookieMutex for the cookie handle and file. No code here holds two of them at once. Under
// cookieMutex libcurl may take a share lock, so nothing that runs under a share lock may ask for
// cookieMutex.
struct WebNetworkSession::Impl {
    // One request in flight, over all its hops.
    struct Transfer {
        Group group = 0;
        Request request;
        Callbacks callbacks;
        // This is the request as sent on the first hop; the result carries it even when the answer
        // came from a redirected address.
        URLRequest firstRequest;
        URL url;
        int redirects = 0;
        CURL* easy = nullptr;
        curl_slist* headerList = nullptr;
        // The answer of this hop.
        long status = 0;
        HTTPHeaderFields headers;
        // decide can be reached from each piece of the body and again from finish; this flag makes
        // it act once per hop.
        bool decided = false;
        bool isRedirectHop = false;
        BodyPolicy policy = BodyPolicy::whole;
        std::optional<HTTPURLResponse> response;
        std::string body;
        std::uint64_t bytesReceived = 0;
        // When onBody ends a transfer, libcurl reports a write error; this flag lets finish take
        // that as success.
        bool stoppedOnPurpose = false;
        // Set only when a body that was wanted whole passed its maximum, not when just its first
        // bytes were asked for.
        bool truncated = false;
        // The libcurl callbacks are static and get only the transfer, so onHeader reaches the
        // session through this pointer.
        Impl* session = nullptr;
        std::string host; // where it counts against the connections of a host

        explicit Transfer(Request r) : request(std::move(r)), url(request.url) {}
    };

    std::mutex mutex; // guards the queues and `stopping`
    std::deque<std::unique_ptr<Transfer>> starting;
    std::vector<Group> cancelling;
    bool stopping = false;

    // Only the session's thread touches these.
    CURLM* multi = nullptr;
    std::unordered_map<Transfer*, std::unique_ptr<Transfer>> running;
    // Beyond a host's connections, requests wait here rather than in libcurl, whose
    // pending list costs time in proportion to its length at every step.
    std::unordered_map<std::string, std::deque<std::unique_ptr<Transfer>>> waiting;
    // An origin's count includes exactly its transfers in running: begin adds one and ended takes
    // one away.
    std::unordered_map<std::string, long> runningPerHost;
    // Groups stay here for good, so a request started late for a cancelled group is dropped too. A
    // group number must therefore not be used again after its cancel.
    std::unordered_set<Group> cancelled;
    std::thread thread;

    // Sockets are closed on a thread of their own. A media answer stopped after its first
    // bytes leaves the server's send queue full of the rest of the file; the reset that the
    // close sends frees all of it, and over loopback that happens in the closing thread, at
    // a cost that would otherwise hold up every other load of the session.
    std::mutex closeMutex;
    std::condition_variable closeWake;
    std::vector<curl_socket_t> socketsToClose;
    bool closerStopping = false;
    std::thread closer;

    CURLSH* share = nullptr;
    // There is one lock for each kind of shared data, indexed by libcurl's own constant, so a DNS
    // lookup does not wait for the cookies.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> shareLocks;
    std::mutex cookieMutex; // guards `cookieHandle` and the file
    CURL* cookieHandle = nullptr;
    std::atomic<bool> cookiesChanged = false;
    // The text last read from or written to the file; an equal text is not written again.
    std::string lastSavedCookies;
    std::chrono::steady_clock::time_point lastCookieSave;

    Impl() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        share = curl_share_init();
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::lockShare);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::unlockShare);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        // This handle never makes a transfer. It is attached to the share so that cookies can be
        // listed and changed through it while the session thread uses other handles.
        cookieHandle = curl_easy_init();
        curl_easy_setopt(cookieHandle, CURLOPT_SHARE, share);
        curl_easy_setopt(cookieHandle, CURLOPT_COOKIEFILE, "");
        // The jar is filled before the session thread exists, so the first request already sends
        // the saved cookies.
        loadCookies();

        closer = std::thread([this] { closeSockets(); });
        multi = curl_multi_init();
        curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, maximumConnectionsPerHost);
        curl_multi_setopt(multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
        // The thread starts last, because run uses the multi handle at once and its transfers use
        // the share and the closing thread.
        thread = std::thread([this] { run(); });
    }

    // The order matters. Letting go of running transfers can close sockets, so the closing thread
    // must outlive the session thread. The cookies are saved last, when no transfer can change
    // them any more. A second call returns at once.
    void stop() {
        {
            std::lock_guard lock(mutex);
            if (stopping)
                return;
            stopping = true;
        }
        // Without this the thread could sit in its poll for up to a second before it sees the
        // flag.
        curl_multi_wakeup(multi);
        thread.join();
        {
            std::lock_guard lock(closeMutex);
            closerStopping = true;
        }
        closeWake.notify_one();
        closer.join();
        saveCookies(true);
    }

    // libcurl calls this in place of close, and 0 tells it that the socket is dealt with. Once the
    // closing thread has been told to stop it may already be gone, so the socket is then closed
    // right here.
    static int closeSocket(void* user, curl_socket_t socket) {
        auto& self = *static_cast<Impl*>(user);
        {
            std::lock_guard lock(self.closeMutex);
            if (!self.closerStopping) {
                self.socketsToClose.push_back(socket);
                self.closeWake.notify_one();
                return 0;
            }
        }
        return ::close(socket);
    }

    // The closing thread: until the session stops, and then whatever is left.
    void closeSockets() {
        std::unique_lock lock(closeMutex);
        for (;;) {
            closeWake.wait(lock, [this] { return closerStopping || !socketsToClose.empty(); });
            // The list is taken over under the lock and the sockets are closed outside it, so
            // closeSocket never waits for a slow close.
            std::vector<curl_socket_t> sockets;
            sockets.swap(socketsToClose);
            bool done = closerStopping;
            lock.unlock();
            for (auto socket : sockets)
                ::close(socket);
            lock.lock();
            // Sockets may have been added while the lock was open, so the list is checked again
            // before the thread ends.
            if (done && socketsToClose.empty())
                return;
        }
    }

    static void lockShare(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Impl*>(user)->shareLocks[data].lock();
    }
    static void unlockShare(CURL*, curl_lock_data data, void* user) {
        static_cast<Impl*>(user)->shareLocks[data].unlock();
    }

    // The session's thread.
    void run() {
        // Each round takes the queued work, lets libcurl do what it can without waiting, deals
        // with ended transfers, saves cookies when due, and then sleeps until a socket is ready, a
        // wake-up comes or the time runs out.
        for (;;) {
            std::deque<std::unique_ptr<Transfer>> toStart;
            std::vector<Group> toCancel;
            {
                std::lock_guard lock(mutex);
                if (stopping)
                    break;
                toStart.swap(starting);
                toCancel.swap(cancelling);
            }
            // Cancels go before starts. A request started and cancelled since the last round is
            // still in toStart and is caught by the check against cancelled; the other order would
            // send it out first.
            for (auto group : toCancel)
                cancelGroup(group);
            for (auto& transfer : toStart)
                if (!cancelled.contains(transfer->group))
                    enqueue(std::move(transfer));
            int stillRunning = 0;
            curl_multi_perform(multi, &stillRunning);
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
                if (message->msg != CURLMSG_DONE)
                    continue;
                // The handle's private pointer leads back to the transfer. The result code is
                // passed by value, since finish removes the handle and the message is not valid
                // after that.
                Transfer* transfer = nullptr;
                curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
                finish(transfer, message->data.result);
            }
            if (cookiesChanged &&
                (running.empty() || std::chrono::steady_clock::now() - lastCookieSave > cookieSaveInterval))
                saveCookies(false);
            // A wake-up sent just before this call is not lost: it makes the poll return at once.
            // With cookies unsaved the wait is shorter, so the save is not late when the network
            // is quiet.
            curl_multi_poll(multi, nullptr, 0, cookiesChanged ? 200 : 1000, nullptr);
        }
        // At the end, running and waiting requests are dropped without a call to completed.
        for (auto& [raw, transfer] : running)
            release(*transfer);
        running.clear();
        waiting.clear();
    }

    void enqueue(std::unique_ptr<Transfer> transfer) {
        // The origin is worked out at each hop, because a redirect may lead to another server.
        // With six requests running for an origin, the seventh waits until ended gives it a place.
        transfer->host = origin(transfer->url);
        if (runningPerHost[transfer->host] < maximumConnectionsPerHost)
            begin(std::move(transfer));
        else
            waiting[transfer->host].push_back(std::move(transfer));
    }

    // Frees a place of the host and gives it to the next request waiting there.
    void ended(const std::string& host) {
        if (--runningPerHost[host] <= 0)
            runningPerHost.erase(host);
        auto it = waiting.find(host);
        if (it == waiting.end())
            return;
        // front needs no check, because waiting never keeps an empty queue: the last request taken
        // removes the entry, here and in cancelGroup.
        auto next = std::move(it->second.front());
        it->second.pop_front();
        if (it->second.empty())
            waiting.erase(it);
        begin(std::move(next));
    }

    // Nothing is reported for the requests dropped here; their completed callback is never called.
    void cancelGroup(Group group) {
        cancelled.insert(group);
        // Waiting requests go first. Otherwise a place freed further down could be given to a
        // request of the very group being cancelled.
        for (auto& [host, queue] : waiting)
            std::erase_if(queue, [&](auto& transfer) { return transfer->group == group; });
        std::erase_if(waiting, [](auto& entry) { return entry.second.empty(); });
        std::vector<std::string> freed;
        for (auto it = running.begin(); it != running.end();) {
            if (it->second->group == group) {
                release(*it->second);
                // The origin is copied out because erasing the entry destroys the transfer that
                // holds it.
                freed.push_back(it->second->host);
                it = running.erase(it);
            } else {
                ++it;
            }
        }
        // ended may begin a waiting request and so insert into running, which could invalidate the
        // iterator of the loop above. That is why the places are freed only after it.
        for (auto& host : freed)
            ended(host);
    }

    // The handle leaves the multi handle before it is cleaned up, and the header list is freed
    // last because libcurl uses it without copying. Both pointers are cleared, so a second call
    // does nothing.
    void release(Transfer& transfer) {
        if (transfer.easy) {
            curl_multi_remove_handle(multi, transfer.easy);
            curl_easy_cleanup(transfer.easy);
            transfer.easy = nullptr;
        }
        curl_slist_free_all(transfer.headerList);
        transfer.headerList = nullptr;
    }

    // Starts one hop. A redirected transfer comes through here again, so what the last hop left of
    // its status, headers, response and body is cleared first.
    void begin(std::unique_ptr<Transfer> transfer) {
        auto& t = *transfer;
        t.session = this;
        t.status = 0;
        t.headers.clear();
        t.decided = false;
        t.isRedirectHop = false;
        t.response.reset();
        t.body.clear();
        t.stoppedOnPurpose = false;
        t.truncated = false;

        // This copy is only a record for the result; libcurl gets its headers separately below. A
        // header added in one place has to be added in the other, or the result will name a
        // request that was not sent.
        URLRequest sent(t.url);
        sent.setValue(t.request.userAgent, "User-Agent");
        sent.setValue(t.request.accept, "Accept");
        if (t.request.referrer)
            sent.setValue(t.request.referrer->absoluteString(), "Referer");
        if (t.request.asksRange)
            sent.setValue(std::string("bytes=0-"), "Range");
        if (t.redirects == 0)
            t.firstRequest = sent;

        t.easy = curl_easy_init();
        // libcurl copies the strings it is given, so these temporaries may end with the statement.
        // The header list is the exception and lives until release.
        curl_easy_setopt(t.easy, CURLOPT_URL, t.url.absoluteString().c_str());
        curl_easy_setopt(t.easy, CURLOPT_PRIVATE, &t);
        curl_easy_setopt(t.easy, CURLOPT_SHARE, share);
        curl_easy_setopt(t.easy, CURLOPT_COOKIEFILE, "");
        curl_easy_setopt(t.easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects are not left to libcurl: finish follows them, so that each hop is reported,
        // its scheme checked and its origin counted.
        curl_easy_setopt(t.easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(t.easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(t.easy, CURLOPT_SSL_VERIFYHOST, 2L);
        // No signals are used for timeouts, as libcurl runs outside the main thread here.
        curl_easy_setopt(t.easy, CURLOPT_NOSIGNAL, 1L);
        // A new request waits to learn whether a connection being set up can carry several at
        // once, rather than opening another straight away.
        curl_easy_setopt(t.easy, CURLOPT_PIPEWAIT, 1L);
        // There is no limit on the whole transfer, so a long download may go on. It fails when
        // connecting takes over 30 seconds, or when less than one byte a second arrives for 60
        // seconds; both come out as timedOut.
        curl_easy_setopt(t.easy, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
        curl_easy_setopt(t.easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(t.easy, CURLOPT_LOW_SPEED_TIME, 60L);
        curl_easy_setopt(t.easy, CURLOPT_CLOSESOCKETFUNCTION, &Impl::closeSocket);
        curl_easy_setopt(t.easy, CURLOPT_CLOSESOCKETDATA, this);
        // The agent goes out with every request; the caller has made sure it holds no line break.
        curl_easy_setopt(t.easy, CURLOPT_USERAGENT, t.request.userAgent.c_str());
        if (t.request.referrer)
            curl_easy_setopt(t.easy, CURLOPT_REFERER, t.request.referrer->absoluteString().c_str());
        // Media are asked for as they are stored, so that their first bytes are theirs.
        if (!t.request.asksRange)
            curl_easy_setopt(t.easy, CURLOPT_ACCEPT_ENCODING, "");
        t.headerList = curl_slist_append(t.headerList, ("Accept: " + t.request.accept).c_str());
        if (t.request.asksRange)
            t.headerList = curl_slist_append(t.headerList, "Range: bytes=0-");
        curl_easy_setopt(t.easy, CURLOPT_HTTPHEADER, t.headerList);
        curl_easy_setopt(t.easy, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
        curl_easy_setopt(t.easy, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(t.easy, CURLOPT_WRITEFUNCTION, &Impl::onBody);
        curl_easy_setopt(t.easy, CURLOPT_WRITEDATA, &t);
        curl_multi_add_handle(multi, t.easy);
        ++runningPerHost[t.host];
        // Moving the unique_ptr does not move the transfer, so the address given to libcurl as
        // private and callback data stays valid for as long as running holds it.
        running.emplace(&t, std::move(transfer));
    }

    // libcurl hands over one header line at a time, not NUL-terminated. Returning anything but the
    // full size would end the transfer, so a line without a usable colon is passed over.
    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
        auto& t = *static_cast<Transfer*>(user);
        std::string_view line(data, size * count);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.remove_suffix(1);
        // A status line begins a new answer, so headers of an interim one, such as a 100, are
        // thrown away. From "HTTP/1.1 200 OK" the three characters after the first space give 200.
        if (line.starts_with("HTTP/")) {
            t.headers.clear();
            auto space = line.find(' ');
            t.status = space == std::string_view::npos
                           ? 0
                           : std::atol(std::string(line.substr(space + 1, 3)).c_str());
        } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t') && !t.headers.empty()) {
            // A line that starts with a blank continues the value before it: "a" followed by a
            // line " b" becomes "a b".
            t.headers.back().second += ' ';
            t.headers.back().second += asciiTrimmed(line);
        } else if (auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
            auto name = line.substr(0, colon);
            t.headers.emplace_back(std::string(name), std::string(asciiTrimmed(line.substr(colon + 1))));
            // libcurl puts the cookie in the jar itself; the flag only tells run that the file is
            // due for saving.
            if (equalsIgnoringASCIICase(name, "Set-Cookie"))
                t.session->cookiesChanged = true;
        }
        return size * count;
    }

    // Called at the first byte of the body, or at the end when there is none.
    static void decide(Transfer& t) {
        if (t.decided)
            return;
        t.decided = true;
        HTTPURLResponse response(t.url, static_cast<int>(t.status), t.headers);
        // A redirect status without a Location has nowhere to go and is treated as an ordinary
        // answer. For a true redirect neither responded nor bodyPolicy is called, as its body is
        // not wanted.
        t.isRedirectHop = isRedirect(t.status) && response.value("Location");
        t.response = std::move(response);
        if (t.isRedirectHop)
            return;
        if (t.callbacks.responded)
            t.callbacks.responded(*t.response);
        // The body policy is asked for only now because it may depend on the response. Without a
        // function the whole body is taken.
        t.policy = t.request.bodyPolicy ? t.request.bodyPolicy(*t.response) : BodyPolicy::whole;
    }

    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
        auto& t = *static_cast<Transfer*>(user);
        std::size_t length = size * count;
        // The first piece of the body shows that the headers are complete, so the policy is
        // settled before anything is stored.
        decide(t);
        t.bytesReceived += length;
        if (t.isRedirectHop) {
            if (t.bytesReceived <= maximumRedirectBody)
                return length;
            t.stoppedOnPurpose = true;
            return 0;
        }
        bool firstBytesOnly = t.policy == BodyPolicy::firstBytes;
        std::size_t limit = firstBytesOnly ? t.request.firstBytes : t.request.maximumBodySize;
        // The inner min keeps the unsigned subtraction from going below zero. With a limit of 10,
        // 8 bytes held and 5 arriving, take is 2.
        std::size_t take = std::min(limit - std::min(limit, t.body.size()), length);
        t.body.append(data, take);
        // The two policies differ at the exact limit. First bytes stop as soon as the limit is
        // reached, with no need for more, while a whole body of exactly the maximum goes on and is
        // cut only if another byte follows.
        if (take == length && !(firstBytesOnly && t.body.size() >= limit))
            return length;
        // Enough: the transfer ends here, on purpose; returning less than was given stops it.
        t.stoppedOnPurpose = true;
        t.truncated = !firstBytesOnly;
        return 0;
    }

    // Settles one ended hop. The transfer leaves running first and is owned by this function from
    // then on; it is either queued again for its next hop or destroyed on return.
    void finish(Transfer* raw, CURLcode code) {
        auto it = running.find(raw);
        if (it == running.end())
            return;
        auto transfer = std::move(it->second);
        running.erase(it);
        auto& t = *transfer;
        // A write error counts as success only if onBody caused it by stopping on purpose.
        bool succeeded = code == CURLE_OK || (code == CURLE_WRITE_ERROR && t.stoppedOnPurpose);
        if (succeeded)
            decide(t);
        release(t);
        // The place is freed before callbacks run and before a redirect is queued again, so a
        // request already waiting for the origin goes ahead of the redirected one.
        ended(t.host);

        if (succeeded && t.isRedirectHop) {
            auto location = t.response->value("Location").value_or("");
            auto next = URL::fromString(location, t.url);
            std::optional<NSError> error;
            if (!next || (next->scheme() != "http" && next->scheme() != "https"))
                error = next ? unsupportedScheme(next->scheme())
                             : URLError::make(URLError::badServerResponse,
                                              "The server redirected to an invalid address.");
            else if (t.redirects >= maximumRedirects)
                error = URLError::make(URLError::httpTooManyRedirects, "Too many HTTP redirects.");
            // redirected is told before the URL changes, with the response of the old hop. The
            // function then returns without calling completed, which comes once, after the last
            // hop.
            if (!error) {
                if (t.callbacks.redirected)
                    t.callbacks.redirected(*t.response, *next);
                t.url = *next;
                ++t.redirects;
                enqueue(std::move(transfer));
                return;
            }
            // A redirect that cannot be followed completes with the first request and the error,
            // without a call to redirected.
            Result result;
            result.request = t.firstRequest;
            result.error = error;
            if (t.callbacks.completed)
                t.callbacks.completed(std::move(result));
            return;
        }

        Result result;
        result.request = t.firstRequest;
        result.bytesReceived = t.bytesReceived;
        if (succeeded) {
            result.response = t.response;
            // The body is whole only if the server ended it. One that was stopped, for its first
            // bytes or at the maximum, is not, and truncated tells the second case from the first.
            result.isWhole = !t.stoppedOnPurpose;
            result.truncated = t.truncated;
            result.body = std::move(t.body);
        } else {
            result.error = errorForCurl(code);
            // A transfer that broke after its body had begun still has its response; one that
            // failed earlier has none. The partial body is not passed on.
            result.response = t.response;
        }
        if (t.callbacks.completed)
            t.callbacks.completed(std::move(result));
    }

    // Cookies. The file is read once, at the start.
    void loadCookies() {
        std::lock_guard lock(cookieMutex);
        auto contents = FileManager::defaultManager()->contents(cookieFilePath());
        if (!contents)
            return;
        std::istringstream lines(stringFromData(*contents));
        std::string line;
        // Lines that cookieFromLine rejects, such as the heading and damaged ones, are skipped, so
        // one bad line does not cost the other cookies.
        while (std::getline(lines, line))
            if (cookieFromLine(line))
                curl_easy_setopt(cookieHandle, CURLOPT_COOKIELIST, line.c_str());
        lastSavedCookies = stringFromData(*contents);
    }

    // The caller must hold cookieMutex. libcurl gives one cookie per line, in the tab-separated
    // form of the file, as a list that has to be freed here.
    std::vector<std::string> cookieLines() {
        std::vector<std::string> lines;
        curl_slist* list = nullptr;
        curl_easy_getinfo(cookieHandle, CURLINFO_COOKIELIST, &list);
        for (auto* item = list; item; item = item->next)
            lines.emplace_back(item->data);
        curl_slist_free_all(list);
        return lines;
    }

    // Takes cookieMutex itself, so a caller must not hold it. With always false it does nothing
    // unless a Set-Cookie header has arrived since the last save.
    void saveCookies(bool always) {
        std::lock_guard lock(cookieMutex);
        if (!always && !cookiesChanged.exchange(false))
            return;
        // The flag is cleared before the jar is read, so a cookie arriving during the write raises
        // it again and leads to another save.
        cookiesChanged = false;
        lastCookieSave = std::chrono::steady_clock::now();
        std::string text = "# Netscape HTTP Cookie File\n";
        for (auto& line : cookieLines()) {
            auto cookie = cookieFromLine(line);
            // Cookies without a lasting date stay in the jar but not in the file, and so end with
            // the process.
            if (cookie && !cookie->isSessionOnly())
                text += line + "\n";
        }
        if (text == lastSavedCookies)
            return;
        try {
            auto folder = cookieFileFolder();
            // The folder may be there already. Only its last level is made, so the data root has
            // to exist. Folder and file are open to their owner alone, as cookies can stand for a
            // login.
            if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
                throw fileWriteError(folder, errno);
            writeFileAtomically(cookieFilePath(), dataFromString(text), 0600);
            // Updated only after a successful write, so after a failure the texts still differ and
            // the next save tries again.
            lastSavedCookies = std::move(text);
        } catch (const NSError& error) {
            NSLog(fmt::format("The cookie file could not be written: {}", error.localizedDescription()));
        }
    }

    static NSError unsupportedScheme(const std::string& scheme) {
        return URLError::make(URLError::unsupportedURL,
                              fmt::format("The URL scheme “{}” is not supported.", scheme));
    }
};

// The object is never deleted, so a call made late during exit still finds it. A request started
// after stop is queued but never sent, because the session thread has ended.
WebNetworkSession& WebNetworkSession::shared() {
    // Made once and ended when the process exits, after what is running was let go.
    static WebNetworkSession* session = [] {
        auto* made = new WebNetworkSession();
        std::atexit([] { shared()._impl->stop(); });
        return made;
    }();
    return *session;
}

// Numbers start at 1, while 0 is what a transfer holds before start gives it a group.
WebNetworkSession::Group WebNetworkSession::makeGroup() {
    static std::atomic<Group> next = 1;
    return next++;
}

WebNetworkSession::WebNetworkSession() : _impl(std::make_unique<Impl>()) {}

WebNetworkSession::~WebNetworkSession() = default;

// Returns at once, and failures too are told through completed. The lock is not held while
// callbacks run, so a callback may itself call start or cancel.
void WebNetworkSession::start(Group group, Request request, Callbacks callbacks) {
    auto transfer = std::make_unique<Impl::Transfer>(std::move(request));
    transfer->group = group;
    transfer->callbacks = std::move(callbacks);
    bool wasEmpty = false;
    {
        std::lock_guard lock(_impl->mutex);
        // If the queue already held something, the wake-up for it is still to be served, and the
        // thread will take this request along.
        wasEmpty = _impl->starting.empty();
        _impl->starting.push_back(std::move(transfer));
    }
    // The thread takes the whole queue at once: one wake-up serves a page's many requests.
    if (wasEmpty)
        curl_multi_wakeup(_impl->multi);
}

// Takes effect when the session thread next looks at its queues. Until then a callback of the
// group can still run, so the caller must be ready for one after this returns.
void WebNetworkSession::cancel(Group group) {
    {
        std::lock_guard lock(_impl->mutex);
        _impl->cancelling.push_back(group);
    }
    curl_multi_wakeup(_impl->multi);
}

std::vector<HTTPCookie> WebNetworkSession::cookies() {
    std::lock_guard lock(_impl->cookieMutex);
    std::vector<HTTPCookie> cookies;
    for (auto& line : _impl->cookieLines())
        if (auto cookie = cookieFromLine(line))
            cookies.push_back(std::move(*cookie));
    return cookies;
}

void WebNetworkSession::setCookie(const HTTPCookie& cookie) {
    auto line = cookieLine(cookie);
    // A cookie that cannot be written as one line is ignored without an error.
    if (line.empty())
        return;
    {
        // The lock ends with this block because saveCookies takes the same mutex, which cannot be
        // locked twice by one thread.
        std::lock_guard lock(_impl->cookieMutex);
        curl_easy_setopt(_impl->cookieHandle, CURLOPT_COOKIELIST, line.c_str());
    }
    _impl->saveCookies(true);
}

// libcurl has no call that removes a single cookie, so the jar is listed, emptied and filled again
// with all but the matching one.
void WebNetworkSession::deleteCookie(const HTTPCookie& cookie) {
    {
        std::lock_guard lock(_impl->cookieMutex);
        auto lines = _impl->cookieLines();
        curl_easy_setopt(_impl->cookieHandle, CURLOPT_COOKIELIST, "ALL");
        for (auto& line : lines) {
            auto kept = cookieFromLine(line);
            // Name, domain and path must all match exactly. ".example.com" and "example.com" are
            // different domains here, so the cookie is best passed as cookies() gave it.
            if (kept &&
                !(kept->name == cookie.name && kept->domain == cookie.domain && kept->path == cookie.path))
                curl_easy_setopt(_impl->cookieHandle, CURLOPT_COOKIELIST, line.c_str());
        }
    }
    _impl->saveCookies(true);
}

std::string WebNetworkSession::origin(const URL& url) {
    std::string_view text = url.absoluteString();
    auto schemeEnd = text.find("://");
    if (schemeEnd == std::string_view::npos)
        return asciiLowercased(text);
    auto authorityStart = schemeEnd + 3;
    // The authority ends at the first slash, question mark or hash; the user part is looked for
    // only before that, so an "@" in a path does no harm.
    auto authorityEnd = text.find_first_of("/?#", authorityStart);
    auto authority =
        text.substr(authorityStart, authorityEnd == std::string_view::npos ? std::string_view::npos
                                                                           : authorityEnd - authorityStart);
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    return asciiLowercased(text.substr(0, authorityStart)) + asciiLowercased(authority);
}

std::string WebNetworkSession::cookieFilePath() {
    return cookieFileFolder() + "/Cookies.txt";
}

std::string WebNetworkSession::cookieLine(const HTTPCookie& cookie) {
    // A tab would shift the fields and a line break would begin another cookie, so text holding
    // either is refused, not altered.
    auto clean = [](const std::string& text) {
        return std::none_of(text.begin(), text.end(),
                            [](char c) { return c == '\t' || c == '\n' || c == '\r' || c == '\0'; });
    };
    // A domain that begins with "#" would be read back as a comment.
    if (cookie.name.empty() || cookie.domain.empty() || !clean(cookie.name) || !clean(cookie.value) ||
        !clean(cookie.domain) || !clean(cookie.path) || cookie.domain.starts_with('#'))
        return {};
    long long expires = 0;
    // An expiry of 0 means a session cookie in this format. A date at or before 1970, say -5,
    // therefore becomes 1 and stays a date in the past.
    if (cookie.expiresDate)
        expires = std::max(1LL, static_cast<long long>(cookie.expiresDate->timeIntervalSince1970()));
    // The fields are domain, whether subdomains match, path, secure, expiry, name and value. A
    // leading dot on the domain decides the second field, and cookieFromLine reads it back the
    // same way.
    return fmt::format("{}{}\t{}\t{}\t{}\t{}\t{}\t{}", cookie.isHTTPOnly ? "#HttpOnly_" : "", cookie.domain,
                       cookie.domain.starts_with('.') ? "TRUE" : "FALSE",
                       cookie.path.empty() ? "/" : cookie.path, cookie.isSecure ? "TRUE" : "FALSE", expires,
                       cookie.name, cookie.value);
}

std::optional<HTTPCookie> WebNetworkSession::cookieFromLine(const std::string& line) {
    std::string_view text = line;
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    HTTPCookie cookie;
    // This prefix looks like a comment but marks a cookie kept from scripts, so it is tested
    // before the plain "#".
    if (text.starts_with("#HttpOnly_")) {
        cookie.isHTTPOnly = true;
        text.remove_prefix(10);
    } else if (text.starts_with('#')) {
        return std::nullopt;
    }
    std::vector<std::string_view> fields;
    // Empty fields are kept, so a cookie with an empty value still gives seven fields, the last
    // one empty.
    for (std::size_t start = 0;;) {
        auto tab = text.find('\t', start);
        fields.push_back(
            text.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos)
            break;
        start = tab + 1;
    }
    if (fields.size() != 7 || fields[0].empty() || fields[5].empty())
        return std::nullopt;
    cookie.domain = std::string(fields[0]);
    // The flag and the leading dot say the same thing. Adding a missing dot keeps the domain's
    // meaning when cookieLine, which looks only at the dot, writes the cookie again.
    if (fields[1] == "TRUE" && !cookie.domain.starts_with('.'))
        cookie.domain.insert(0, ".");
    cookie.path = std::string(fields[2]);
    cookie.isSecure = fields[3] == "TRUE";
    long long expires = std::atoll(std::string(fields[4]).c_str());
    // Zero, or text that is not a number, leaves the date unset.
    if (expires > 0)
        cookie.expiresDate = Date::fromTimeIntervalSince1970(static_cast<double>(expires));
    cookie.name = std::string(fields[5]);
    cookie.value = std::string(fields[6]);
    return cookie;
}

} // namespace platform
