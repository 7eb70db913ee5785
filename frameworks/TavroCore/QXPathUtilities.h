#pragma once

#include <Foundation/URL.h>

#include <string>
#include <string_view>

struct QXPathUtilities {
    // The engine's own scratch folder (created on first use); the application deletes and
    // re-creates it at launch and deletes it on termination.
    static URL temporaryDirectoryURL();

    // Whether a link names a file that can be fetched as it is: an http, https or file link
    // whose extension is that of a media, image, subtitle or archive file.
    static bool isDirectFile(const URL& url);

    // One safe path component made from a name a server or a link gave: no "/", no NUL or
    // other control characters, never "." or "..", never hidden, at most 255 bytes.
    // `fallback` stands in for a name with nothing left.
    static std::string sanitizedFileName(std::string_view name, std::string_view fallback = "download");

    // "name.ext" numbered as "name 2.ext", "name 3.ext", …; number 1 is the name itself.
    static std::string numberedFileName(std::string_view name, int number);
};
