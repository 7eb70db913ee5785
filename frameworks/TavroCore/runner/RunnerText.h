#pragma once

#include <string>
#include <string_view>

// The interpreter keeps strings as CESU-8: a character beyond U+FFFF is two encoded
// surrogates, as ECMAScript sees it. Text crosses between that form and UTF-8 here; what
// reads as neither (a lone surrogate, a broken sequence) becomes U+FFFD.
std::string cesu8FromUTF8(std::string_view utf8);
std::string utf8FromCESU8(std::string_view cesu8);
