#pragma once

#include <tagging/Image.h>

#include <Foundation/URL.h>

#include <string>

// Edits the tags of one media file with TagLib: the ID3v2 tag of an MP3 file, the item
// list of an M4A or MP4 file, chosen by the file's extension alone. Every call opens the
// file afresh (and the writing ones save it); nothing is kept between calls. Failures are
// logged and answered with false.
class QXTagLib {
public:
    explicit QXTagLib(::URL url);

    const ::URL& URL() const { return _URL; }

    // Reads the whole image file and writes it as the cover. A PNG file (by its signature)
    // is labelled "image/png", anything else "image/jpeg"; an image file that cannot be
    // read, or is empty, is answered false and no cover is written.
    bool addArtworkImageFromImageFileAtURL(const ::URL& imageURL);
    bool setArtist(const std::string& artist);
    // Copies this file's first cover into the other file.
    bool copyMetadataToFileAtURL(const ::URL& url);

    bool _writeArtwork(const Image* image, const ::URL& url);
    bool _readArtwork(Image* image);
    bool _writeMP3Artwork(const Image* image, const ::URL& url);
    bool _writeM4AArtwork(const Image* image, const ::URL& url);
    bool _setMP3Artist(const std::string& artist);
    bool _setM4AArtist(const std::string& artist);
    bool _readMP3Artwork(Image* image);
    bool _readM4AArtwork(Image* image);

private:
    ::URL _URL;
};
