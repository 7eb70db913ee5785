#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct URLQueryItem {
    std::string name;
    std::optional<std::string> value;
    friend bool operator==(const URLQueryItem&, const URLQueryItem&) = default;
};

// An absolute URL (its authority checked with libcurl's URL API) or a file URL. The text is
// kept as given, except that bytes no URL may hold (non-ASCII, quotes, braces) are
// percent-encoded outside the host. Value type; equality and hashing are by the absolute string.
class URL {
public:
    // Nothing for text that is not an absolute URL with a scheme (spaces, empty text,
    // a bare word, a malformed host or port).
    static std::optional<URL> fromString(std::string_view string);
    // Resolves a relative reference against a base URL, as a browser does.
    static std::optional<URL> fromString(std::string_view string, const URL& relativeTo);
    // A file URL for a path; a relative path is taken from the current directory.
    static URL fileURL(std::string_view path, bool isDirectory = false);

    const std::string& absoluteString() const { return _absoluteString; }
    std::string scheme() const; // lower case
    std::optional<std::string> host() const;
    std::optional<int> port() const;
    std::optional<std::string> user() const;
    std::optional<std::string> password() const;
    std::string path() const;                 // percent-decoded, no trailing "/"; "/" for "http://h"
    std::optional<std::string> query() const; // as written (percent-encoded)
    std::optional<std::string> fragment() const;
    // Decoded, "+" kept as written; "a&b=" gives {a, nothing} and {b, ""}.
    std::vector<URLQueryItem> queryItems() const;
    bool isFileURL() const { return scheme() == "file"; }

    std::vector<std::string> pathComponents() const; // "/" first for absolute paths
    std::string lastPathComponent() const;
    std::string pathExtension() const;
    URL appendingPathComponent(std::string_view component, bool isDirectory = false) const;
    URL deletingLastPathComponent() const;
    URL appendingPathExtension(std::string_view extension) const;
    URL deletingPathExtension() const;
    bool hasDirectoryPath() const;
    // A file URL with every symbolic link of its existing part resolved and "." and ".."
    // removed; other URLs as they are.
    URL resolvingSymlinksInPath() const;

    friend bool operator==(const URL& a, const URL& b) { return a._absoluteString == b._absoluteString; }
    friend bool operator<(const URL& a, const URL& b) { return a._absoluteString < b._absoluteString; }

    // Percent-encoding: ASCII letters, digits and the characters in `allowed` stay, every
    // other byte becomes %XX. Decoding leaves a "%" that starts no valid escape as it is.
    static std::string percentEncode(std::string_view text, std::string_view allowed);
    static std::string percentDecode(std::string_view text);
    static constexpr std::string_view pathAllowedCharacters = "-._~!$&'()*+,;=:@/";
    static constexpr std::string_view queryAllowedCharacters = "-._~!$&'()*+,;=:@/?";
    // For a name or value inside a query: "&", "=", "+" and "#" are escaped.
    static constexpr std::string_view queryItemAllowedCharacters = "-._~!$'()*,;:@/?";

private:
    explicit URL(std::string absolute) : _absoluteString(std::move(absolute)) {}
    std::string _absoluteString;
};

template <> struct std::hash<URL> {
    std::size_t operator()(const URL& url) const noexcept {
        return std::hash<std::string>()(url.absoluteString());
    }
};
