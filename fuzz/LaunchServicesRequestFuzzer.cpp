// Any payload on the hand-off socket: the request decoder gives a request or its NSError,
// and what it gives encodes to a payload it reads back.
#include <AppKit/LaunchServices.h>
#include <Foundation/NSError.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string payload(reinterpret_cast<const char*>(data), size);
    // Most inputs are made requests, so the JSON behind the NUL byte is what gets explored.
    if (!payload.empty() && payload.front() == 'R')
        payload.front() = '\0';
    platform::LaunchServicesRequest request;
    try {
        request = platform::LaunchServices::decodeRequest(payload);
    } catch (const NSError&) {
        return 0;
    }
    if (request.kind.empty())
        std::abort();
    try {
        if (platform::LaunchServices::decodeRequest(platform::LaunchServices::encodeRequest(request)).kind !=
            request.kind)
            std::abort();
    } catch (const NSError&) {
        std::abort();
    }
    return 0;
}
