/*
 * Splits a browser's cookie string into tab-separated cookie-file lines bound to the link's host.
 * Unusable pairs are left out one by one, while a link without a usable host yields no lines.
 */
#include <TavroCore/QXCookies.h>

#include <QXCore/String+ASCII.h>

#include <cctype>
#include <string_view>

namespace {

// Tabs and line ends would break the line form apart.
bool isClean(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F)
            return false;
    return true;
}

} // namespace

std::vector<std::string> QXCookies::hostOnlyCookieLines(const URL& link, const std::string& cookieString) {
    std::vector<std::string> lines;
    auto host = link.host();
    if (!host || host->empty() || !isClean(*host))
        return lines;
    std::string domain(*host);
    for (auto& c : domain)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The secure flag keeps libcurl from sending cookies of an https link over plain HTTP.
    bool secure = link.scheme() == "https";
    std::string_view rest = cookieString;
    while (!rest.empty()) {
        auto semicolon = rest.find(';');
        auto pair = asciiTrimmed(rest.substr(0, semicolon));
        rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
        // The first equals sign divides the pair, so "a=b=c" gives the name "a" and the value
        // "b=c". An empty value is kept; a pair without a name is skipped.
        auto equals = pair.find('=');
        if (equals == std::string_view::npos || equals == 0)
            continue;
        auto name = asciiTrimmed(pair.substr(0, equals));
        auto value = asciiTrimmed(pair.substr(equals + 1));
        if (name.empty() || !isClean(name) || !isClean(value))
            continue;
        // domain, include subdomains, path, secure, expiry (0: this session), name, value
        lines.push_back(domain + "\tFALSE\t/\t" + (secure ? "TRUE" : "FALSE") + "\t0\t" + std::string(name) +
                        "\t" + std::string(value));
    }
    return lines;
}
