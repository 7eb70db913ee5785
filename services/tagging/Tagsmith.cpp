/*
 * Turns a request into at most two tag writes on one file and replies with the outcome.
 */
#include <tagging/Tagsmith.h>

#include <tagging/FileLocks.h>
#include <tagging/QXTagLib.h>

namespace {

bool tag(const std::optional<std::string>& artist, const std::optional<URL>& coverURL,
         const std::optional<URL>& fileURL) {
    // Nothing to write counts as success, even without a file URL.
    if (!artist && !coverURL)
        return true;
    if (!fileURL)
        return false;
    // Held until return, so no other request that takes this lock comes between the cover and the
    // artist.
    auto held = FileLocks::shared()->lock(fileURL->path());
    QXTagLib tagLib(*fileURL);
    if (coverURL && !tagLib.addArtworkImageFromImageFileAtURL(*coverURL))
        return false;
    if (artist)
        return tagLib.setArtist(*artist);
    return true;
}

} // namespace

void Tagsmith::setArtist(const std::optional<std::string>& artist, const std::optional<URL>& coverURL,
                         const std::optional<URL>& fileURL, const std::function<void(bool)>& reply) {
    // Files here need no security-scoped access: the service runs as the client's user.
    bool result = tag(artist, coverURL, fileURL);
    if (reply)
        reply(result);
}
