/*
 * Holds complete User-Agent values as inline string constants. The parts that presets share are
 * macros, because adjacent string literals are joined at compile time; a preset then adds its own
 * version. The defaults at the end are copies of two presets, so changing which preset they name
 * changes the identity used by default.
 */
#pragma once

#include <string>

// The browser identities a request can present: the desktop and mobile defaults and the
// presets of well-known browsers by version.
namespace URLRequestUserAgent {

// These prefixes are joined to whatever follows, so each has to keep its trailing space. They are
// undefined again below so that they don't leak into including files.
#define QX_MAC "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) "
#define QX_WEBKIT "AppleWebKit/605.1.15 (KHTML, like Gecko) "
// The argument must be a string literal, since it is joined to its neighbours, and it is written
// with underscores, as in "16_6".
#define QX_IOS(v) "Mozilla/5.0 (iPhone; CPU iPhone OS " v " like Mac OS X) "

// Spelled out in full because its system and WebKit versions differ from those in the macros.
inline const std::string safari10macOS =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_12_6) AppleWebKit/603.3.8 (KHTML, like Gecko) Version/10.1.2 "
    "Safari/603.3.8";
inline const std::string safari12macOS = QX_MAC QX_WEBKIT "Version/12.1.2 Safari/605.1.15";
inline const std::string safari14macOS = QX_MAC QX_WEBKIT "Version/14.1.2 Safari/605.1.15";
inline const std::string safari16macOS = QX_MAC QX_WEBKIT "Version/16.6 Safari/605.1.15";
inline const std::string safari26macOS = QX_MAC QX_WEBKIT "Version/26.0 Safari/605.1.15";
// Only the system part comes from a macro here, as the WebKit version is older than the shared
// one.
inline const std::string safari8iOS =
    QX_IOS("8_4") "AppleWebKit/600.1.4 (KHTML, like Gecko) Version/8.0 Mobile/12H143 Safari/600.1.4";
inline const std::string safari11iOS = QX_IOS("11_4") QX_WEBKIT "Version/11.0 Mobile/15E148 Safari/604.1";
inline const std::string safari14iOS = QX_IOS("14_8") QX_WEBKIT "Version/14.1.2 Mobile/15E148 Safari/604.1";
inline const std::string safari16iOS = QX_IOS("16_6") QX_WEBKIT "Version/16.6 Mobile/15E148 Safari/604.1";
inline const std::string safari26iOS = QX_IOS("18_6") QX_WEBKIT "Version/26.0 Mobile/15E148 Safari/604.1";

// Only the browser version varies; the engine version is the same fixed number in both places.
#define QX_CHROME(v) QX_MAC "AppleWebKit/537.36 (KHTML, like Gecko) Chrome/" v " Safari/537.36"
inline const std::string chrome56macOS = QX_CHROME("56.0.2924.87");
inline const std::string chrome69macOS = QX_CHROME("69.0.3497.100");
inline const std::string chrome79macOS = QX_CHROME("79.0.3945.130");
inline const std::string chrome89macOS = QX_CHROME("89.0.4389.114");
inline const std::string chrome113macOS = QX_CHROME("113.0.0.0");
inline const std::string chrome140macOS = QX_CHROME("140.0.0.0");

// The version goes in twice: "54.0" gives "rv:54.0" and "Firefox/54.0". The system version is
// written with a dot here, so QX_MAC doesn't fit.
#define QX_FIREFOX(v) "Mozilla/5.0 (Macintosh; Intel Mac OS X 10.15; rv:" v ") Gecko/20100101 Firefox/" v
inline const std::string firefox54macOS = QX_FIREFOX("54.0");
inline const std::string firefox62macOS = QX_FIREFOX("62.0");
inline const std::string firefox109macOS = QX_FIREFOX("109.0");
inline const std::string firefox143macOS = QX_FIREFOX("143.0");

#undef QX_MAC
#undef QX_WEBKIT
#undef QX_IOS
#undef QX_CHROME
#undef QX_FIREFOX

// The desktop and mobile identities used when none is chosen.
inline const std::string defaultAgent = safari26macOS;
// Must stay below the preset it copies, because these strings are initialised in the order of
// their definitions.
inline const std::string defaultMobile = safari26iOS;

} // namespace URLRequestUserAgent
