#pragma once

#include <XPC/NSXPCInterface.h>

#include <Foundation/URL.h>

#include <functional>
#include <optional>
#include <string>

// The one interface the tagging service exports: write an artist and a cover image into a
// media file, and reply whether that worked.
class TagsmithProtocol {
public:
    static constexpr const char* setArtistSelector =
        "setArtist:coverImageFromFileAtURL:toFileAtURL:withReply:";

    virtual ~TagsmithProtocol() = default;
    virtual void setArtist(const std::optional<std::string>& artist, const std::optional<URL>& coverURL,
                           const std::optional<URL>& fileURL, const std::function<void(bool)>& reply) = 0;

    // The protocol as connections carry it (for NSXPCInterface::interfaceWithProtocol).
    static NSXPCProtocol protocol();
};
