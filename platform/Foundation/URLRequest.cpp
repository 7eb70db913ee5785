/*
 * Looks up and edits header lists, and derives a response's MIME type, text encoding and expected
 * length from its headers. Requests and responses share one case-insensitive lookup, headerValue.
 * The response constructor stores the fields first and then parses them, since its own value()
 * reads the stored list.
 */
#include <Foundation/HTTPURLResponse.h>
#include <Foundation/URLRequest.h>

#include <Foundation/ASCII.h>

#include <algorithm>
#include <charconv>

namespace platform {

std::optional<std::string> headerValue(const HTTPHeaderFields& fields, std::string_view name) {
    std::optional<std::string> value;
    for (auto& [field, fieldValue] : fields) {
        if (!equalsIgnoringASCIICase(field, name))
            continue;
        if (value)
            *value += ", " + fieldValue;
        else
            value = fieldValue;
    }
    return value;
}

} // namespace platform

std::optional<std::string> URLRequest::value(std::string_view field) const {
    return platform::headerValue(allHTTPHeaderFields, field);
}

void URLRequest::setValue(std::optional<std::string> value, std::string_view field) {
    // All spellings of the name go first, so the new field lands at the end of the list, not in
    // its old place.
    std::erase_if(allHTTPHeaderFields,
                  [&](const auto& entry) { return platform::equalsIgnoringASCIICase(entry.first, field); });
    if (value)
        allHTTPHeaderFields.emplace_back(std::string(field), std::move(*value));
}

HTTPURLResponse::HTTPURLResponse(URL url, int statusCode, HTTPHeaderFields headerFields)
    : _url(std::move(url)), _statusCode(statusCode), _headerFields(std::move(headerFields)) {
    if (auto type = value("Content-Type")) {
        std::string_view rest = *type;
        // With no ";" the whole value is taken. 'Text/HTML; Charset="UTF-8"' gives the type
        // "text/html" and, from the loop below, the encoding "utf-8".
        auto essence = platform::asciiLowercased(platform::asciiTrimmed(rest.substr(0, rest.find(';'))));
        if (essence.find('/') != std::string::npos)
            _mimeType = essence;
        for (auto semicolon = rest.find(';'); semicolon != std::string_view::npos;
             semicolon = rest.find(';')) {
            // Drops everything up to and including the semicolon, so the loop header then finds
            // the one that ends this parameter.
            rest.remove_prefix(semicolon + 1);
            auto parameter = platform::asciiTrimmed(rest.substr(0, rest.find(';')));
            auto equals = parameter.find('=');
            if (equals == std::string_view::npos ||
                platform::asciiLowercased(platform::asciiTrimmed(parameter.substr(0, equals))) != "charset")
                continue;
            auto charset = platform::asciiTrimmed(parameter.substr(equals + 1));
            if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"')
                charset = charset.substr(1, charset.size() - 2);
            if (!charset.empty())
                _textEncodingName = platform::asciiLowercased(charset);
            // The first charset parameter decides, even when it is empty and sets nothing.
            break;
        }
    }
    // A repeated Content-Length counts only when every copy says the same.
    std::optional<std::int64_t> length;
    bool consistent = true;
    for (auto& [field, fieldValue] : _headerFields) {
        if (!platform::equalsIgnoringASCIICase(field, "Content-Length"))
            continue;
        auto text = platform::asciiTrimmed(fieldValue);
        std::int64_t parsed = -1;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
        // The number must fill the whole trimmed text: "12a", "-5", an empty value and one too big
        // for 64 bits all fail. Copies "10" and "10" agree; "10" and "12" do not, and no later
        // copy can restore consistency.
        if (error != std::errc() || end != text.data() + text.size() || parsed < 0 ||
            (length && *length != parsed))
            consistent = false;
        else
            length = parsed;
    }
    if (length && consistent)
        _expectedContentLength = *length;
}

std::optional<std::string> HTTPURLResponse::value(std::string_view field) const {
    return platform::headerValue(_headerFields, field);
}
