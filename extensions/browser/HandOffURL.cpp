/*
 * Builds both hand-off URLs, each in its own way: browserURL leaves the encoding to URLComponents,
 * while shareURL encodes the text itself and parses the result.
 */
#include "HandOffURL.h"

#include <Foundation/URLComponents.h>
#include <QXCore/QXLog.h>

std::optional<URL> HandOffURL::browserURL(std::string_view link, std::string_view cookies,
                                          const std::optional<std::string>& postprocessing,
                                          bool passCookies) {
    URLComponents components;
    components.scheme = "tavro";
    components.host = browserHost;
    std::vector<URLQueryItem> items;
    items.reserve(2);
    items.push_back({"url", std::string(link)});
    items.push_back({"version", version});
    // An empty value still adds the item, unlike empty cookies, which are left out.
    if (postprocessing)
        items.push_back({"postprocessing", *postprocessing});
    if (passCookies && !cookies.empty())
        items.push_back({"cookies", std::string(cookies)});
    components.queryItems = std::move(items);
    return components.url();
}

std::optional<URL> HandOffURL::shareURL(const URL& shared) {
    // A "%20" already in the link becomes "%2520", so decoding once gives back the link as it was
    // shared.
    auto text = sharePrefix + URL::percentEncode(shared.absoluteString(), URL::queryAllowedCharacters);
    auto url = URL::fromString(text);
    if (!url)
        QXLog("Can't create URL from '{}'", text);
    return url;
}
