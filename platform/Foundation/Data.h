/*
 * Converts between text and raw bytes one for one, without checking the encoding or stopping at
 * embedded zeros.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Raw bytes.
using Data = std::vector<std::uint8_t>;

inline Data dataFromString(std::string_view s) { return Data(s.begin(), s.end()); }
inline std::string stringFromData(const Data& d) { return std::string(d.begin(), d.end()); }
