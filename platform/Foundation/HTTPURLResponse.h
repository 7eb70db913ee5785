#pragma once

#include <Foundation/URLRequest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A server's answer to an HTTP request: the URL it answered for, the status and the
// header fields. Value type.
class HTTPURLResponse {
public:
    HTTPURLResponse(URL url, int statusCode, HTTPHeaderFields headerFields);

    const URL& url() const { return _url; }
    int statusCode() const { return _statusCode; }
    const HTTPHeaderFields& allHeaderFields() const { return _headerFields; }
    // The field's value; repeated fields are joined with ", ".
    std::optional<std::string> value(std::string_view field) const;
    // The Content-Type without parameters, lower case.
    const std::optional<std::string>& mimeType() const { return _mimeType; }
    // The Content-Type's charset, lower case.
    const std::optional<std::string>& textEncodingName() const { return _textEncodingName; }
    // The Content-Length; -1 when the server gave none.
    std::int64_t expectedContentLength() const { return _expectedContentLength; }

    friend bool operator==(const HTTPURLResponse&, const HTTPURLResponse&) = default;

private:
    URL _url;
    int _statusCode;
    HTTPHeaderFields _headerFields;
    std::optional<std::string> _mimeType;
    std::optional<std::string> _textEncodingName;
    std::int64_t _expectedContentLength = -1;
};
