#pragma once

#include <Foundation/JSON.h>

#include <string>
#include <string_view>

namespace platform {

// A JSON object read from outside, nested at most `maximumDepth` levels. Deeper values are
// dropped while parsing, so nothing recurses over them later. Throws NSError
// (CocoaErrorDomain, 3840) "The <what> cannot be read: …" for text that is no JSON, nests
// too deeply or is no object.
JSON boundedJSONObject(std::string_view text, int maximumDepth, const std::string& what);

} // namespace platform
