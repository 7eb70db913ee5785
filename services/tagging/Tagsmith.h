#pragma once

#include <tagging/TagsmithProtocol.h>

// The exported object of one connection: handles each request with a fresh QXTagLib and
// keeps nothing between requests.
class Tagsmith final : public TagsmithProtocol {
public:
    // The service's bundle identifier, which names its socket.
    static constexpr const char* serviceName = "com.quarnby.Tagsmith";

    // Writes the cover first, then the artist (each a save of its own); a failed cover
    // leaves the artist unwritten. The reply is called exactly once, before this returns.
    void setArtist(const std::optional<std::string>& artist, const std::optional<URL>& coverURL,
                   const std::optional<URL>& fileURL, const std::function<void(bool)>& reply) override;
};
