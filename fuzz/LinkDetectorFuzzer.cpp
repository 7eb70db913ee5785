// Any text: the link detector gives links inside the text, in order, each with a URL,
// and allURLs agrees with it.
#include <Foundation/NSDataDetector.h>
#include <Foundation/StringEncoding.h>
#include <TavroCore/String+URLs.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    static const NSDataDetector detector(NSTextCheckingResult::link);
    auto matches = detector.matches(text);
    std::size_t previousEnd = 0;
    for (auto& match : matches) {
        if (!match.url || match.range.length == 0 || match.range.location < previousEnd || match.range.end() > size)
            std::abort();
        previousEnd = match.range.end();
    }
    if (allURLs(text).size() != matches.size())
        std::abort();
    if (auto decoded = stringByDecodingData(text))
        (void)detector.matches(*decoded);
    return 0;
}
