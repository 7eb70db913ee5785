#pragma once

#include <Foundation/URL.h>
#include <TavroCore/QXError.h>
#include <TavroCore/QXPreferences+TavroCore.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct sockaddr;

// One small GET into memory, for what the engine reads rather than downloads: pages it
// looks into, subtitle tracks, preview images, the playlists and segments of streams.
// Bounded in time and size; http, https and file only, redirects followed (to http and
// https only).
struct QXHTTPFetch {
    struct Options {
        std::size_t maximumBytes = 4 * 1024 * 1024;
        double timeout = 10;   // seconds for the whole request
        bool truncates = true; // a longer body is cut at maximumBytes, not refused
        std::optional<URL> referer;
        const std::atomic<bool>* cancelled = nullptr;
        // Asked with the content type (lower case, no parameters; empty when none) when the
        // body begins: false ends the request there, with the answer's headers only.
        std::function<bool(const std::string&)> wantsBody;
        // Cookies in libcurl's cookie-file form (QXCookies), sent only where they belong.
        std::vector<std::string> cookies;
        // A part of the resource, its first and last byte: the server may answer it (206)
        // or send the whole resource from the start (200).
        std::optional<std::pair<std::int64_t, std::int64_t>> byteRange;
        // Seconds without a byte after which the request gives up; 0 for the timeout alone.
        long stallTimeout = 0;
        // The schemes the link may have (libcurl's list form); redirects stay with http and https.
        std::string protocols = "http,https,file";
        // Asked with each address before a connection to it is opened: false refuses it.
        std::function<bool(const sockaddr&)> allowsAddress;
        // Connects directly, whatever proxy the environment names, so that allowsAddress
        // sees where the request really goes.
        bool bypassesProxies = false;
        // The proxy the request goes through in place of the environment's.
        std::optional<QXDownloadCenter::ProxyConfiguration> proxy;
        std::string userAgent = "Tavro/1.0";
    };
    struct Response {
        long status = 0;
        std::optional<std::string> contentType; // without parameters, lower case
        std::optional<std::string> charset;
        std::string body;
        bool truncated = false;
        bool bodySkipped = false;        // wantsBody said no
        std::optional<URL> effectiveURL; // after redirects
        // The final answer's headers, by lower-case name (the last of a repeated one).
        std::map<std::string, std::string> headers;
        std::optional<QXError> error; // the request failed (an HTTP error status included)
        // libcurl's result (a CURLcode), a write error where the body was cut short.
        int curlCode = 0;
        bool timedOut = false;
        bool refusedScheme = false;  // the link or a redirect had a scheme not in `protocols`
        bool refusedAddress = false; // allowsAddress refused where the request had to go
    };

    static Response get(const URL& url, const Options& options);
    static Response get(const URL& url) { return get(url, Options{}); }
};
