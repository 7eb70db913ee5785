/*
 * Stores a URL as one string and derives its components from that string on demand, so there is no
 * parsed state to keep in step. Incoming text passes through cleaned(), then split() and, where it
 * has an authority, a libcurl check. Accessors split the stored string again; host, port, user and
 * password are read through libcurl. The methods that edit a path split, change the path and
 * compose() the parts back without repeating the check, so what they insert must already be
 * encoded.
 */
#include <Foundation/URL.h>

#include <cctype>
#include <curl/curl.h>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace {

// A URL split into its RFC 3986 parts, each as written.
struct Parts {
    std::string scheme;
    bool hasAuthority = false;
    std::string authority;
    std::string path;
    // A query that is present but empty keeps its "?" when composed; an absent one adds nothing.
    // The fragment works the same way.
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    std::string compose() const {
        std::string s;
        if (!scheme.empty())
            s += scheme + ":";
        if (hasAuthority)
            s += "//" + authority;
        s += path;
        if (query)
            s += "?" + *query;
        if (fragment)
            s += "#" + *fragment;
        return s;
    }
};

// Length of a valid "scheme:" prefix without the colon, or 0.
std::size_t schemeLength(std::string_view s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0])))
        return 0;
    for (std::size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == ':')
            return i;
        // A "/" before the first colon ends the scan here, so "a/b:c" has no scheme and is a
        // relative reference.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return 0;
    }
    return 0;
}

Parts split(std::string_view s) {
    Parts parts;
    if (auto n = schemeLength(s)) {
        parts.scheme = std::string(s.substr(0, n));
        s.remove_prefix(n + 1);
    }
    if (auto hash = s.find('#'); hash != std::string_view::npos) {
        parts.fragment = std::string(s.substr(hash + 1));
        s = s.substr(0, hash);
    }
    if (auto question = s.find('?'); question != std::string_view::npos) {
        parts.query = std::string(s.substr(question + 1));
        s = s.substr(0, question);
    }
    if (s.starts_with("//")) {
        parts.hasAuthority = true;
        s.remove_prefix(2);
        auto slash = s.find('/');
        parts.authority = std::string(s.substr(0, slash));
        s = slash == std::string_view::npos ? std::string_view() : s.substr(slash);
    }
    parts.path = std::string(s);
    return parts;
}

bool isHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Checks the characters of URL text and escapes the ones a URL may not hold as they
// are; nothing for whitespace, control characters and broken escapes.
std::optional<std::string> cleaned(std::string_view text) {
    static constexpr std::string_view escaped = "\"<>\\^`{|}";
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // The authority (after "scheme://") is left to libcurl's host checks.
    std::size_t authorityStart = std::string_view::npos, authorityEnd = std::string_view::npos;
    if (auto n = schemeLength(text); n && text.substr(n + 1).starts_with("//")) {
        // Skips "://". Without an authority both bounds stay npos, and no index counts as inside
        // it.
        authorityStart = n + 3;
        authorityEnd = text.find_first_of("/?#", authorityStart);
        if (authorityEnd == std::string_view::npos)
            authorityEnd = text.size();
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c <= 0x20 || c == 0x7f)
            return std::nullopt;
        if (c == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])))
            return std::nullopt;
        bool inAuthority = i >= authorityStart && i < authorityEnd;
        // "%" is not in the list, so escapes already present are kept and cleaning a text twice
        // gives the same result. The relative fromString() needs this, as it passes cleaned text
        // on to the other overload.
        if (!inAuthority && (c >= 0x80 || escaped.find(static_cast<char>(c)) != std::string_view::npos)) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

struct CurlURLFree {
    void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
using CurlURL = std::unique_ptr<CURLU, CurlURLFree>;

// Accept schemes libcurl does not support, allow an empty authority, and leave dot segments in the
// path as written.
constexpr unsigned int parseFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_NO_AUTHORITY | CURLU_PATH_AS_IS;

CurlURL curlParse(const std::string& text) {
    CurlURL h(curl_url());
    if (!h || curl_url_set(h.get(), CURLUPART_URL, text.c_str(), parseFlags) != CURLUE_OK)
        return nullptr;
    return h;
}

// Parses the whole URL again for one part. A part the URL lacks makes curl_url_get fail, which is
// reported as nothing.
std::optional<std::string> curlPart(const std::string& text, CURLUPart part, unsigned int flags) {
    auto h = curlParse(text);
    if (!h)
        return std::nullopt;
    char* value = nullptr;
    if (curl_url_get(h.get(), part, &value, flags) != CURLUE_OK || !value)
        return std::nullopt;
    // The string belongs to libcurl's allocator, so it is copied and then released with curl_free.
    std::string result = value;
    curl_free(value);
    return result;
}

// Compares exactly, so the scheme must already be in lower case.
bool needsHost(const std::string& scheme) {
    static const char* schemes[] = {"http", "https", "ftp", "ftps", "ws", "wss"};
    for (auto s : schemes)
        if (scheme == s)
            return true;
    return false;
}

std::string lowercased(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Moves segments from input to output and takes the last one back for each "..". For "/a/b/../c"
// the output grows to "/a/b", shrinks to "/a" and ends as "/a/c". With nothing left to take back,
// ".." is simply dropped, so the path never climbs above its root.
std::string removeDotSegments(std::string_view input) {
    std::string output;
    while (!input.empty()) {
        if (input.starts_with("../")) {
            input.remove_prefix(3);
        } else if (input.starts_with("./")) {
            input.remove_prefix(2);
        } else if (input.starts_with("/./")) {
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.starts_with("/../") || input == "/..") {
            // Leaves a "/" at the front of the input for the next segment; a final ".." therefore
            // ends in a slash, and "/a/b/.." becomes "/a/".
            input = input.size() == 3 ? std::string_view("/") : input.substr(3);
            auto slash = output.find_last_of('/');
            output.erase(slash == std::string::npos ? 0 : slash);
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            // A segment carries its own leading "/", so the search for the next one starts after
            // it. At least one character is taken per pass, which ends the loop.
            auto next = input.find('/', input.front() == '/' ? 1 : 0);
            auto segment = input.substr(0, next);
            output += segment;
            input.remove_prefix(segment.size());
        }
    }
    return output;
}

// Index of the last path component's first character in a path, ignoring one trailing "/".
std::size_t lastComponentStart(const std::string& path) {
    // Both "/a/b" and "/a/b/" give 3, the index of "b".
    std::string_view p = path;
    if (p.size() > 1 && p.back() == '/')
        p.remove_suffix(1);
    auto slash = p.find_last_of('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

} // namespace

std::optional<URL> URL::fromString(std::string_view string) {
    auto text = cleaned(string);
    if (!text || schemeLength(*text) == 0)
        return std::nullopt;
    // Without an authority, as in "mailto:a@b", the character and scheme checks are the only ones
    // made.
    auto parts = split(*text);
    if (parts.hasAuthority) {
        if (needsHost(lowercased(parts.scheme)) && parts.authority.empty())
            return std::nullopt;
        // Links come in runs of one site (a restored queue, a list): libcurl's check of the
        // authority, by far the costliest step, is made once for a run.
        thread_local std::string lastAccepted;
        std::string authority = parts.scheme + "://" + parts.authority;
        if (authority != lastAccepted) {
            if (!curlParse(*text))
                return std::nullopt;
            // Recorded only on success, so a refused authority is never remembered as accepted.
            lastAccepted = std::move(authority);
        }
    }
    return URL(std::move(*text));
}

std::optional<URL> URL::fromString(std::string_view string, const URL& relativeTo) {
    auto text = cleaned(string);
    if (!text)
        return std::nullopt;
    if (schemeLength(*text))
        return fromString(*text);
    auto base = split(relativeTo._absoluteString);
    auto reference = split(*text);
    Parts target;
    target.scheme = base.scheme;
    if (reference.hasAuthority) {
        target.hasAuthority = true;
        target.authority = reference.authority;
        target.path = removeDotSegments(reference.path);
        target.query = reference.query;
    } else {
        target.hasAuthority = base.hasAuthority;
        target.authority = base.authority;
        if (reference.path.empty()) {
            target.path = base.path;
            target.query = reference.query ? reference.query : base.query;
        } else {
            if (reference.path.front() == '/') {
                target.path = removeDotSegments(reference.path);
            } else {
                std::string merged;
                if (base.hasAuthority && base.path.empty())
                    merged = "/" + reference.path;
                else
                    merged = base.path.substr(0, base.path.find_last_of('/') + 1) + reference.path;
                target.path = removeDotSegments(merged);
            }
            target.query = reference.query;
        }
    }
    // The base's fragment is never inherited.
    target.fragment = reference.fragment;
    // The composed text goes through the full check, since the reference may have brought a new
    // authority.
    return fromString(target.compose());
}

URL URL::fileURL(std::string_view path, bool isDirectory) {
    std::string absolute(path);
    // An empty path becomes the current directory with a trailing "/".
    if (absolute.empty() || absolute.front() != '/') {
        std::string cwd(4096, '\0');
        if (::getcwd(cwd.data(), cwd.size()))
            cwd.resize(std::char_traits<char>::length(cwd.c_str()));
        else
            cwd = "/";
        if (cwd.back() != '/')
            cwd += '/';
        absolute = cwd + absolute;
    }
    if (isDirectory && absolute.back() != '/')
        absolute += '/';
    // The path is taken as raw text: a "%" in a file name becomes "%25", and path() turns it back.
    return URL("file://" + percentEncode(absolute, pathAllowedCharacters));
}

std::string URL::scheme() const {
    return lowercased(split(_absoluteString).scheme);
}

std::optional<std::string> URL::host() const {
    auto parts = split(_absoluteString);
    if (!parts.hasAuthority)
        return std::nullopt;
    auto host = curlPart(_absoluteString, CURLUPART_HOST, CURLU_URLDECODE);
    if (!host || host->empty())
        return std::nullopt;
    // libcurl returns an IPv6 host in its brackets; "[::1]" becomes "::1".
    if (host->size() >= 2 && host->front() == '[' && host->back() == ']')
        return host->substr(1, host->size() - 2);
    return host;
}

std::optional<int> URL::port() const {
    if (!split(_absoluteString).hasAuthority)
        return std::nullopt;
    auto port = curlPart(_absoluteString, CURLUPART_PORT, 0);
    if (!port)
        return std::nullopt;
    return std::stoi(*port);
}

std::optional<std::string> URL::user() const {
    if (!split(_absoluteString).hasAuthority)
        return std::nullopt;
    return curlPart(_absoluteString, CURLUPART_USER, CURLU_URLDECODE);
}

std::optional<std::string> URL::password() const {
    if (!split(_absoluteString).hasAuthority)
        return std::nullopt;
    return curlPart(_absoluteString, CURLUPART_PASSWORD, CURLU_URLDECODE);
}

std::string URL::path() const {
    auto parts = split(_absoluteString);
    auto path = percentDecode(parts.path);
    if (path.empty() && parts.hasAuthority)
        return "/";
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::optional<std::string> URL::query() const {
    return split(_absoluteString).query;
}

std::optional<std::string> URL::fragment() const {
    return split(_absoluteString).fragment;
}

std::vector<URLQueryItem> URL::queryItems() const {
    std::vector<URLQueryItem> items;
    auto query = this->query();
    if (!query)
        return items;
    std::string_view rest = *query;
    // Runs once per separator plus once, so empty pieces count too: "a&" gives "a" and an item
    // with an empty name.
    for (;;) {
        auto amp = rest.find('&');
        auto piece = rest.substr(0, amp);
        // Only the first "=" separates, so "a=b=c" has the value "b=c".
        auto equals = piece.find('=');
        if (equals == std::string_view::npos)
            items.push_back({percentDecode(piece), std::nullopt});
        else
            items.push_back(
                {percentDecode(piece.substr(0, equals)), percentDecode(piece.substr(equals + 1))});
        if (amp == std::string_view::npos)
            break;
        rest.remove_prefix(amp + 1);
    }
    return items;
}

std::vector<std::string> URL::pathComponents() const {
    auto parts = split(_absoluteString);
    std::string path = parts.path.empty() && parts.hasAuthority ? "/" : parts.path;
    std::vector<std::string> components;
    if (path.starts_with('/'))
        components.push_back("/");
    // Splits before decoding, so an escaped slash stays inside its component: "/a%2Fb" gives "/"
    // and "a/b". Empty pieces from doubled or trailing slashes are dropped.
    std::string_view rest = path;
    while (!rest.empty()) {
        auto slash = rest.find('/');
        auto piece = rest.substr(0, slash);
        if (!piece.empty())
            components.push_back(percentDecode(piece));
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    return components;
}

std::string URL::lastPathComponent() const {
    auto components = pathComponents();
    return components.empty() ? std::string() : components.back();
}

std::string URL::pathExtension() const {
    auto last = lastPathComponent();
    auto dot = last.find_last_of('.');
    // A leading dot marks no extension, nor does a trailing one: ".profile" and "a." have none,
    // while "a.tar.gz" has "gz".
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size() || last == "/")
        return {};
    return last.substr(dot + 1);
}

URL URL::appendingPathComponent(std::string_view component, bool isDirectory) const {
    auto parts = split(_absoluteString);
    if (parts.path.empty() && parts.hasAuthority)
        parts.path = "/";
    if (!parts.path.empty() && parts.path.back() != '/')
        parts.path += '/';
    parts.path += percentEncode(component, pathAllowedCharacters);
    if (isDirectory && parts.path.back() != '/')
        parts.path += '/';
    return URL(parts.compose());
}

URL URL::deletingLastPathComponent() const {
    auto parts = split(_absoluteString);
    if (parts.path.empty() || parts.path == "/")
        return *this;
    // Keeps the slash before the removed component, so "/a/b" and "/a/b/" both become "/a/".
    parts.path.erase(lastComponentStart(parts.path));
    return URL(parts.compose());
}

URL URL::appendingPathExtension(std::string_view extension) const {
    auto parts = split(_absoluteString);
    if (extension.empty() || parts.path.empty() || parts.path == "/")
        return *this;
    // The slash is set aside and put back, so "/a/" with "txt" becomes "/a.txt/".
    bool trailingSlash = parts.path.size() > 1 && parts.path.back() == '/';
    if (trailingSlash)
        parts.path.pop_back();
    // Has no "/", so an extension containing one is escaped instead of starting a new component.
    static constexpr std::string_view allowed = "-._~!$&'()*+,;=:@";
    parts.path += "." + percentEncode(extension, allowed);
    if (trailingSlash)
        parts.path += '/';
    return URL(parts.compose());
}

URL URL::deletingPathExtension() const {
    auto parts = split(_absoluteString);
    if (pathExtension().empty())
        return *this;
    bool trailingSlash = parts.path.size() > 1 && parts.path.back() == '/';
    if (trailingSlash)
        parts.path.pop_back();
    auto start = lastComponentStart(parts.path);
    auto dot = parts.path.find_last_of('.');
    // The dot is looked for in the encoded path and must lie inside the last component. In
    // "/a.b/c%2Etxt" the last literal dot is at 2 and the component starts at 5, so the directory
    // name is not cut.
    if (dot != std::string::npos && dot > start)
        parts.path.erase(dot);
    if (trailingSlash)
        parts.path += '/';
    return URL(parts.compose());
}

bool URL::hasDirectoryPath() const {
    auto parts = split(_absoluteString);
    return parts.path.ends_with('/') || (parts.path.empty() && parts.hasAuthority);
}

URL URL::resolvingSymlinksInPath() const {
    if (!isFileURL())
        return *this;
    std::error_code error;
    // The error_code overload reports failure instead of throwing, and the URL is then returned
    // unchanged.
    auto resolved = std::filesystem::weakly_canonical(path(), error);
    if (error || resolved.empty())
        return *this;
    // path() drops the trailing slash, so the directory mark is taken from this URL.
    return fileURL(resolved.string(), hasDirectoryPath());
}

// Expects raw text: with "%" not in `allowed`, encoding "%20" again gives "%2520".
std::string URL::percentEncode(std::string_view text, std::string_view allowed) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        // The ASCII test comes first because isalnum() depends on the locale for higher bytes.
        if (c < 0x80 && (std::isalnum(c) || allowed.find(ch) != std::string_view::npos)) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string URL::percentDecode(std::string_view text) {
    // Valid only for digits isHex() has accepted: "%4a" gives 4 * 16 + 10 = 74, the letter "J".
    auto value = [](char c) {
        return std::isdigit(static_cast<unsigned char>(c))
                   ? c - '0'
                   : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
            out += static_cast<char>(value(text[i + 1]) * 16 + value(text[i + 2]));
            // Steps over the two digits. Decoded output is not scanned again, so "%2541" gives
            // "%41".
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}
