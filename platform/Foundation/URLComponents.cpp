/*
 * Assembles URL text from separate parts, encoding the query and path here, and hands it to
 * URL::fromString, which has the last word on whether the result is a URL.
 */
#include <Foundation/URLComponents.h>

std::optional<std::string> URLComponents::percentEncodedQuery() const {
    if (!queryItems)
        return std::nullopt;
    std::string query;
    for (const auto& item : *queryItems) {
        if (!query.empty())
            query += '&';
        query += URL::percentEncode(item.name, URL::queryItemAllowedCharacters);
        // An item without a value gives just "name"; one with an empty value gives "name=".
        if (item.value)
            query += '=' + URL::percentEncode(*item.value, URL::queryItemAllowedCharacters);
    }
    return query;
}

std::optional<URL> URLComponents::url() const {
    if (!scheme || scheme->empty())
        return std::nullopt;
    std::string text = *scheme + ":";
    if (host) {
        // Without the leading slash, the path's first segment would run into the host name.
        if (!path.empty() && path.front() != '/')
            return std::nullopt;
        text += "//" + *host;
    }
    text += URL::percentEncode(path, URL::pathAllowedCharacters);
    if (auto query = percentEncodedQuery())
        text += "?" + *query;
    return URL::fromString(text);
}
