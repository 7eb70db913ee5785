#pragma once

#include <string>
#include <string_view>

// The MD5 digest of the bytes of a text, in lower-case hexadecimal.
std::string md5Digest(std::string_view text);
