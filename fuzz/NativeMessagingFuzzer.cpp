// Any bytes on the browser extension's standard input: read as frames one after another
// until the stream ends or a frame is too long, each frame decoded to a message or its
// NSError, as the program reads them.
#include <Foundation/NSError.h>
#include <SafariServices/NativeMessaging.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using platform::NativeMessaging;
    std::size_t at = 0;
    NativeMessaging::FrameReader reader([&](char* buffer, std::size_t count) {
        auto n = std::min(count, size - at);
        std::memcpy(buffer, data + at, n);
        at += n;
        return n;
    });
    std::string frame;
    for (;;) {
        auto status = reader.next(frame);
        if (status == NativeMessaging::FrameReader::Status::tooLarge &&
            reader.announcedSize() <= NativeMessaging::maximumFrameSize)
            std::abort();
        if (status != NativeMessaging::FrameReader::Status::frame)
            break;
        try {
            auto incoming = NativeMessaging::decode(frame);
            if (auto* event = std::get_if<NativeMessaging::Event>(&incoming)) {
                bool validation = event->kind == NativeMessaging::EventKind::validateContextMenuItem ||
                                  event->kind == NativeMessaging::EventKind::validateToolbarItem;
                if (validation != event->id.has_value() || (!event->page && !event->window))
                    std::abort();
            }
        } catch (const NSError&) {
        }
    }
    return 0;
}
