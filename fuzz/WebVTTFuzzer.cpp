// Any bytes as subtitles: the converter takes exactly what reads as WebVTT, and what it
// writes is well-formed UTF-8 that reads back as SubRip.
#include <Foundation/StringEncoding.h>
#include <TavroCore/QXWebVTTConverter.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using Format = QXWebVTTConverter::Format;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto srt = QXWebVTTConverter::srtFromWebVTT(bytes);
    if (srt.has_value() != (QXWebVTTConverter::detectedFormat(bytes) == Format::webVTT))
        std::abort();
    if (!srt)
        return 0;
    if (!platform::isValidUTF8(*srt))
        std::abort();
    if (!srt->empty() && (!srt->starts_with("1\n") || !srt->ends_with("\n\n") ||
                          QXWebVTTConverter::detectedFormat(*srt) != Format::subRip))
        std::abort();
    return 0;
}
