#pragma once

#include <Foundation/URL.h>

#include <optional>
#include <string>
#include <string_view>

// The two URLs of the application's own scheme that carry a link to it from another
// process. The application hands both, whole, to the engine, which unwraps them.
struct HandOffURL {
    static constexpr const char* browserHost = "QXOpenLink";
    static constexpr const char* version = "1.2";
    static constexpr const char* sharePrefix = "tavro://QXOpenURL?url=";

    // tavro://QXOpenLink?url=LINK&version=1.2[&postprocessing=VALUE][&cookies=COOKIES], each
    // item encoded as a query component. The cookies go in only when `passCookies` is on
    // and there are some. Nothing when no URL results.
    static std::optional<URL> browserURL(std::string_view link, std::string_view cookies,
                                         const std::optional<std::string>& postprocessing, bool passCookies);

    // The prefix, then the shared link encoded with the query characters of RFC 3986: its
    // "&", "=" and "?" stay literal, so a reader takes everything after the first "url=".
    // Nothing, with a line in the log, when the text does not parse.
    static std::optional<URL> shareURL(const URL& shared);
};
