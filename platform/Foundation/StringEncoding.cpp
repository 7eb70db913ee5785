/*
 * Turns bytes of unknown encoding into UTF-8 text and reads whole files that way.
 * stringWithContentsOfURL() opens and checks the file, reads it under a size limit and passes the
 * bytes to stringByDecodingData(). That one goes by a byte order mark if there is one, then tries
 * strict UTF-8 and finally falls back to Latin-1. As the fallback accepts all bytes, decoding can
 * fail only for input that starts with a mark.
 */
#include <Foundation/StringEncoding.h>

#include <Foundation/FileManager.h>
#include <Foundation/URL.h>

#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// Strict check: the lead byte gives the length, then the continuation bytes are gathered into the
// code point so that its value can be tested too. Empty input is valid.
bool isValidUTF8(std::string_view bytes) {
    std::size_t i = 0, n = bytes.size();
    while (i < n) {
        auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        char32_t cp;
        // C0 and C1 are left out because they could only start overlong forms of ASCII characters.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off at the end is invalid; this also keeps the loop below inside the
        // buffer.
        if (n - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            auto d = static_cast<unsigned char>(bytes[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Refuses values that needed fewer bytes, surrogates and values above the Unicode range.
        // E0 80 AF decodes to 0x2F, below 0x800, and fails; F4 90 80 80 gives 0x110000 and fails
        // as well.
        if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// Does not check its argument, so callers must pass a valid code point and no surrogate. For
// U+20AC the third branch appends E2 82 AC.
void appendUTF8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace platform

namespace {

// Converts UTF-16 without its mark. An odd number of bytes or an unpaired surrogate fails the
// whole text; nothing is replaced or skipped.
std::optional<std::string> decodeUTF16(std::string_view bytes, bool littleEndian) {
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(bytes.size());
    auto unit = [&](std::size_t i) -> char16_t {
        auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char16_t>(littleEndian ? (b << 8 | a) : (a << 8 | b));
    };
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        char32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            // The low surrogate takes the bytes i + 2 and i + 3, so the latter must still be
            // inside.
            if (i + 3 >= bytes.size())
                return std::nullopt;
            char32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF)
                return std::nullopt;
            // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            // The extra step of `i` then skips the low half.
            u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::nullopt;
        }
        platform::appendUTF8(out, u);
    }
    return out;
}

std::string decodeLatin1(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    // Latin-1 bytes equal their code points, so E9 becomes C3 A9. Without the cast a signed char
    // would be extended to a huge code point.
    for (char c : bytes)
        platform::appendUTF8(out, static_cast<unsigned char>(c));
    return out;
}

std::string displayName(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Closes the descriptor on every way out of the reader, including the throws; the negative value
// of a failed open is left alone.
struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

// Returns UTF-8 text without the mark, or nothing when marked input does not match its mark.
// `usedEncoding` is written only on success.
std::optional<std::string> stringByDecodingData(std::string_view bytes, StringEncoding* usedEncoding) {
    auto report = [&](StringEncoding e) {
        if (usedEncoding)
            *usedEncoding = e;
    };
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
        if (!platform::isValidUTF8(bytes))
            return std::nullopt;
        report(StringEncoding::utf8);
        return std::string(bytes);
    }
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        bool littleEndian = bytes[0] == '\xFF';
        auto text = decodeUTF16(bytes.substr(2), littleEndian);
        if (text)
            report(littleEndian ? StringEncoding::utf16LittleEndian : StringEncoding::utf16BigEndian);
        return text;
    }
    // Has to come before Latin-1, which would accept these bytes too and turn each accented letter
    // into two characters. Pure ASCII and empty input are reported as UTF-8.
    if (platform::isValidUTF8(bytes)) {
        report(StringEncoding::utf8);
        return std::string(bytes);
    }
    report(StringEncoding::isoLatin1);
    return decodeLatin1(bytes);
}

// Each failure is thrown as an NSError. The limit applies to the bytes in the file, not to the
// decoded text, which can be longer: Latin-1 bytes from 0x80 up become two.
std::string stringWithContentsOfURL(const URL& url, std::size_t maxBytes, StringEncoding* usedEncoding) {
    if (!url.isFileURL())
        throw NSError(NSError::CocoaErrorDomain, 262,
                      fmt::format("The URL “{}” is not a file URL.", url.absoluteString()));
    std::string path = url.path();
    // Non-blocking, so that opening a FIFO cannot hang; only regular files are read.
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0)
        throw platform::fileReadError(path, errno);
    struct stat info {};
    // Asks the open descriptor rather than the path, so the type and size belong to the file that
    // is read even if the path is replaced meanwhile.
    if (::fstat(file.fd, &info) != 0)
        throw platform::fileReadError(path, errno);
    if (!S_ISREG(info.st_mode))
        throw NSError(NSError::CocoaErrorDomain, 256,
                      fmt::format("The file “{}” couldn’t be opened because it is not a regular file.",
                                  displayName(path)));
    auto tooLarge = [&] {
        return NSError(NSError::CocoaErrorDomain, 263,
                       fmt::format("The file “{}” couldn’t be opened because it is larger than {} bytes.",
                                   displayName(path), maxBytes));
    };
    // Refuses a large file before reading it, and bounds the reservation below.
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes)
        throw tooLarge();
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        if (n < 0) {
            // A signal interrupted the read before it delivered data, so it is simply repeated.
            if (errno == EINTR)
                continue;
            throw platform::fileReadError(path, errno);
        }
        if (n == 0)
            break;
        // The file may grow while it is read.
        if (bytes.size() + static_cast<std::size_t>(n) > maxBytes)
            throw tooLarge();
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    auto text = stringByDecodingData(bytes, usedEncoding);
    if (!text)
        throw NSError(NSError::CocoaErrorDomain, 261,
                      fmt::format("The file “{}” couldn’t be opened using its text encoding.", displayName(path)));
    // The text sits inside an optional, so returning it without the move would copy the whole
    // string.
    return std::move(*text);
}

// Same reading, but the reason for a failure is dropped. Exceptions other than NSError, such as
// running out of memory, still reach the caller.
std::optional<std::string> stringWithContentsOfFile(const std::string& path, std::size_t maxBytes,
                                                    StringEncoding* usedEncoding) {
    try {
        return stringWithContentsOfURL(URL::fileURL(path), maxBytes, usedEncoding);
    } catch (const NSError&) {
        return std::nullopt;
    }
}
