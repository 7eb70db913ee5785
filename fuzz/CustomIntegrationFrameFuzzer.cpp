// Any bytes from either side of the custom-integration runner's pipes, split anywhere: the
// reader hands out only frames that encode back to the bytes they came from, buffers no
// more than one frame's worth, and once it fails it stays failed.
#include <TavroCore/runner/CustomIntegrationFrames.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    constexpr std::size_t bound = 4096;
    // The first byte chooses how the rest is split into reads.
    std::size_t step = data[0] % 16 + 1;
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    CustomIntegrationFrameReader reader(bound);
    std::string consumed;
    for (std::size_t i = 0; i < bytes.size(); i += step) {
        reader.append(bytes.substr(i, step));
        while (auto frame = reader.next()) {
            auto encoded = frame->encoded();
            if (encoded.size() - 4 > bound || bytes.substr(consumed.size(), encoded.size()) != encoded)
                std::abort();
            consumed += encoded;
        }
        if (reader.failed()) {
            if (reader.next())
                std::abort();
            return 0;
        }
        if (reader.pendingBytes() > 4 + bound)
            std::abort();
    }
    if (consumed.size() + reader.pendingBytes() != bytes.size())
        std::abort();
    return 0;
}
