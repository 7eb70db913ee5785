/*
 * Performs one blocking HTTP or file request with libcurl and turns its outcome into a Response
 * with at most one error. While curl_easy_perform runs, libcurl calls back on the same thread: the
 * headers come first, so the content type is known when the body begins, and the body is kept up
 * to a limit. A callback stops a transfer through its return value and may leave a flag beside it;
 * get reads these flags with the result code to tell a wanted stop from a failure.
 */
#include <TavroCore/QXHTTPFetch.h>

#include <QXCore/QXLocalizationCenter.h>
#include <QXCore/String+ASCII.h>

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <mutex>
#include <string_view>
#include <sys/socket.h>

namespace {

// Lent to the callbacks for the length of one get; it borrows the caller's options and get's local
// response, and owns neither.
struct Transfer {
    const QXHTTPFetch::Options* options = nullptr;
    QXHTTPFetch::Response* response = nullptr;
    std::optional<std::string> contentType;
    bool began = false;
    bool refusedAddress = false;
};

std::string bareType(const std::optional<std::string>& contentType);

size_t writeBody(char* data, size_t size, size_t count, void* context) {
    auto* t = static_cast<Transfer*>(context);
    size_t length = size * count;
    // Asked once, at the first bytes. libcurl passes on no body of a redirect it follows, so the
    // type is the final answer's.
    if (!t->began) {
        t->began = true;
        if (t->options->wantsBody && !t->options->wantsBody(bareType(t->contentType))) {
            t->response->bodySkipped = true;
            return 0;
        }
    }
    auto& body = t->response->body;
    // With a limit of 100 and 90 bytes kept, a block of 20 leaves room for 10: those are appended
    // and the transfer ends. A body of exactly 100 is not truncated. The comparison keeps the
    // unsigned subtraction from wrapping.
    std::size_t room = t->options->maximumBytes > body.size() ? t->options->maximumBytes - body.size() : 0;
    if (length > room) {
        body.append(data, room);
        t->response->truncated = true;
        return 0; // enough: ends the transfer
    }
    body.append(data, length);
    return length;
}

size_t readHeader(char* data, size_t size, size_t count, void* context) {
    auto* t = static_cast<Transfer*>(context);
    std::string_view line(data, size * count);
    // Every answer of a redirect chain starts afresh.
    if (line.substr(0, 5) == "HTTP/") {
        t->contentType.reset();
        t->response->headers.clear();
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        auto name = asciiLowercased(asciiTrimmed(line.substr(0, colon)));
        std::string value(asciiTrimmed(line.substr(colon + 1)));
        if (name == "content-type")
            t->contentType = value;
        // Lower-case names make lookups independent of the server's spelling; a header that comes
        // twice keeps its last value.
        t->response->headers[name] = std::move(value);
    }
    return size * count;
}

int progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(context);
    // A non-zero answer makes curl_easy_perform return CURLE_ABORTED_BY_CALLBACK. libcurl asks
    // about once a second even when no data flows, so a stalled transfer can be cancelled too.
    return t->options->cancelled && t->options->cancelled->load() ? 1 : 0;
}

// Where the connection goes is known only here, after the name was resolved.
curl_socket_t openSocket(void* context, curlsocktype purpose, curl_sockaddr* address) {
    auto* t = static_cast<Transfer*>(context);
    if (purpose == CURLSOCKTYPE_IPCXN && !t->options->allowsAddress(address->addr)) {
        t->refusedAddress = true;
        // libcurl takes this as a failed connection and may go on to the host's next address, so
        // the flag alone does not mean that the request failed.
        return CURL_SOCKET_BAD;
    }
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// "Text/HTML; charset=utf-8" gives "text/html"; without a ';' the whole value is used. A missing
// type gives an empty string.
std::string bareType(const std::optional<std::string>& contentType) {
    if (!contentType)
        return {};
    return asciiLowercased(asciiTrimmed(contentType->substr(0, contentType->find(';'))));
}

} // namespace

QXHTTPFetch::Response QXHTTPFetch::get(const URL& url, const Options& options) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    Response response;
    Transfer transfer{&options, &response, std::nullopt};
    CURL* h = curl_easy_init();
    if (!h) {
        response.error = QXError{QXError::ErrorType::unknown, Localized("The request could not be made.")};
        return response;
    }
    curl_easy_setopt(h, CURLOPT_URL, url.absoluteString().c_str());
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, options.protocols.c_str());
    // Redirects are held to http and https whatever `protocols` allows the first URL, so a server
    // cannot lead the request to a local file.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Seconds become milliseconds: 30 gives 30000 for the whole transfer and 10000 for connecting,
    // 2.5 gives 2500 for both.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout * 1000));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min(options.timeout, 10.0) * 1000));
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_USERAGENT, options.userAgent.c_str());
    // openSocket calls the predicate without a check, so it is installed only when there is one.
    if (options.allowsAddress) {
        curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &openSocket);
        curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &transfer);
    }
    std::string proxy;
    if (options.bypassesProxies) {
        curl_easy_setopt(h, CURLOPT_PROXY, "");
    } else if (options.proxy) {
        using Type = QXDownloadCenter::ProxyConfiguration::ProxyType;
        const auto& p = *options.proxy;
        proxy = p.host + ":" + std::to_string(p.port);
        curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
        curl_easy_setopt(h, CURLOPT_PROXYTYPE,
                         p.type == Type::socks5  ? static_cast<long>(CURLPROXY_SOCKS5_HOSTNAME)
                         : p.type == Type::https ? static_cast<long>(CURLPROXY_HTTPS)
                                                 : static_cast<long>(CURLPROXY_HTTP));
        if (p.credentials) {
            curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, p.credentials->user.c_str());
            curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, p.credentials->password.c_str());
        }
    }
    if (options.referer)
        curl_easy_setopt(h, CURLOPT_REFERER, options.referer->absoluteString().c_str());
    std::string range;
    // Both ends are inclusive: 0 and 499 ask for 500 bytes.
    if (options.byteRange) {
        range = std::to_string(options.byteRange->first) + "-" + std::to_string(options.byteRange->second);
        curl_easy_setopt(h, CURLOPT_RANGE, range.c_str());
    }
    // Less than 1 byte a second for this long ends the transfer as CURLE_OPERATION_TIMEDOUT, so
    // `timedOut` covers a stall as well.
    if (options.stallTimeout > 0) {
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, options.stallTimeout);
    }
    for (const auto& line : options.cookies)
        curl_easy_setopt(h, CURLOPT_COOKIELIST, line.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &writeBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &readHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    // Without this libcurl never calls progress, and `cancelled` would go unread.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    CURLcode rc = curl_easy_perform(h);
    response.curlCode = static_cast<int>(rc);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    char* effective = nullptr;
    // The string belongs to the handle, so it is parsed before the cleanup.
    if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        response.effectiveURL = URL::fromString(effective);
    curl_easy_cleanup(h);

    if (transfer.contentType) {
        auto value = *transfer.contentType;
        auto semicolon = value.find(';');
        response.contentType = asciiLowercased(asciiTrimmed(value.substr(0, semicolon)));
        if (semicolon != std::string::npos) {
            auto parameters = asciiLowercased(value.substr(semicolon + 1));
            // For parameters of charset="utf-8"; x=1 the cut at the next ';' leaves "utf-8" in its
            // quotes, which are then removed.
            if (auto at = parameters.find("charset="); at != std::string::npos) {
                std::string charset(asciiTrimmed(parameters.substr(at + 8)));
                charset = charset.substr(0, charset.find(';'));
                charset.erase(std::remove(charset.begin(), charset.end(), '"'), charset.end());
                response.charset = charset;
            }
        }
    }
    response.timedOut = rc == CURLE_OPERATION_TIMEDOUT;
    response.refusedScheme = rc == CURLE_UNSUPPORTED_PROTOCOL;
    // One address may be refused and the next accepted; only a connection that failed in the end
    // counts.
    response.refusedAddress = transfer.refusedAddress && rc == CURLE_COULDNT_CONNECT;
    bool cutShort = (response.truncated || response.bodySkipped) && rc == CURLE_WRITE_ERROR;
    // A cut the caller accepts gets no error for itself but still reaches the status test below,
    // so a truncated 404 is reported.
    if (cutShort && !options.truncates) {
        response.error = QXError{QXError::ErrorType::httpError, Localized("The server sent too much.")};
    } else if (rc == CURLE_ABORTED_BY_CALLBACK) {
        response.error = QXError{QXError::ErrorType::cancelled, Localized("The download was cancelled.")};
    } else if (rc != CURLE_OK && !cutShort) {
        auto type =
            rc == CURLE_OPERATION_TIMEDOUT || rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST
                ? QXError::ErrorType::network
            : rc == CURLE_FILE_COULDNT_READ_FILE ? QXError::ErrorType::fileNotFound
                                                 : QXError::ErrorType::network;
        response.error = QXError{type, fmt::format("{} ({})", Localized("The server could not be reached."),
                                                   curl_easy_strerror(rc))};
    } else if (!url.isFileURL() && response.status >= 400) {
        auto type = response.status == 404 || response.status == 410   ? QXError::ErrorType::fileNotFound
                    : response.status == 401 || response.status == 403 ? QXError::ErrorType::accessDenied
                                                                       : QXError::ErrorType::httpError;
        response.error =
            QXError{type, fmt::format("{} (HTTP {})", Localized("The server answered with an error."),
                                      response.status)};
    }
    return response;
}
