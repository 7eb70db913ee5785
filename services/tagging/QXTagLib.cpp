/*
 * Sends each request by file extension to an MP3 or MPEG-4 routine, which opens the file with
 * TagLib, works on the tag in memory and, when writing, saves as its last step. An early return
 * therefore leaves the file as it was. Covers pass between the routines as an Image, which is
 * independent of the container, so a cover read from one format can be written to the other.
 */
#include <tagging/QXTagLib.h>

#include <Foundation/Log.h>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tdebuglistener.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace {

enum class FileKind { unsupported, mp3, mpeg4 };

// The extension is compared in lower case: "MP3" gives mp3 and "M4A" gives mpeg4, while "m4b" or
// no extension at all is unsupported.
FileKind fileKind(const URL& url) {
    std::string extension = url.pathExtension();
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == "mp3")
        return FileKind::mp3;
    if (extension == "m4a" || extension == "mp4")
        return FileKind::mpeg4;
    return FileKind::unsupported;
}

// TagLib's own diagnostics go to the service's log instead of standard error.
class TagLibLogListener final : public TagLib::DebugListener {
public:
    void printMessage(const TagLib::String& message) override {
        std::string text = message.to8Bit(true);
        // Trailing line breaks are dropped, so "bad frame\n" is logged as "TagLib: bad frame".
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        NSLog("TagLib: " + text);
    }
};

// TagLib keeps a plain pointer to the listener, so the listener has to be static. The once_flag
// lets objects be constructed on several threads while the listener is set a single time.
void routeTagLibDebugOutput() {
    static std::once_flag once;
    std::call_once(once, [] {
        static TagLibLogListener listener;
        TagLib::setDebugListener(&listener);
    });
}

const TagLib::AudioProperties::ReadStyle readStyle = TagLib::AudioProperties::Average;

bool isPNG(const std::vector<char>& bytes) {
    static constexpr char signature[] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
    // The size is checked first, so that a file shorter than the eight signature bytes is never
    // read past its end.
    return bytes.size() >= sizeof signature &&
           std::equal(std::begin(signature), std::end(signature), bytes.begin());
}

// Appends to `bytes` and may leave a partial content there when a read fails, so the result has to
// be checked before the bytes are used.
bool readWholeFile(const std::string& path, std::vector<char>& bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal can interrupt the read before any data arrives; that is no error, and the read
        // is repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return true;
}

// The encoding is named because TagLib otherwise takes a std::string as Latin-1, which would
// garble non-ASCII names.
TagLib::String utf8String(const std::string& text) {
    return TagLib::String(text, TagLib::String::UTF8);
}

} // namespace

QXTagLib::QXTagLib(::URL url) : _URL(std::move(url)) {
    routeTagLibDebugOutput();
}

bool QXTagLib::addArtworkImageFromImageFileAtURL(const ::URL& imageURL) {
    std::vector<char> bytes;
    if (!readWholeFile(imageURL.path(), bytes) || bytes.empty()) {
        NSLog("[QXTagLib addArtworkImageFromImageFileAtURL:] - couldn't read image file: " +
              imageURL.absoluteString());
        return false;
    }
    Image image;
    image.mimeType = isPNG(bytes) ? "image/png" : "image/jpeg";
    // The length is passed explicitly because image data can contain zero bytes.
    image.data = TagLib::ByteVector(bytes.data(), static_cast<unsigned int>(bytes.size()));
    return _writeArtwork(&image, _URL);
}

// An unsupported extension is answered with false before any file is opened.
bool QXTagLib::setArtist(const std::string& artist) {
    switch (fileKind(_URL)) {
    case FileKind::mp3:
        return _setMP3Artist(artist);
    case FileKind::mpeg4:
        return _setM4AArtist(artist);
    case FileKind::unsupported:
        break;
    }
    return false;
}

// The cover is held in memory and the source file is closed again before the target is opened. The
// target's own extension chooses how it is written, so an MP3 cover can go into an M4A file.
bool QXTagLib::copyMetadataToFileAtURL(const ::URL& url) {
    Image image;
    if (!_readArtwork(&image))
        return false;
    return _writeArtwork(&image, url);
}

bool QXTagLib::_writeArtwork(const Image* image, const ::URL& url) {
    switch (fileKind(url)) {
    case FileKind::mp3:
        return _writeMP3Artwork(image, url);
    case FileKind::mpeg4:
        return _writeM4AArtwork(image, url);
    case FileKind::unsupported:
        break;
    }
    return false;
}

bool QXTagLib::_readArtwork(Image* image) {
    switch (fileKind(_URL)) {
    case FileKind::mp3:
        return _readMP3Artwork(image);
    case FileKind::mpeg4:
        return _readM4AArtwork(image);
    case FileKind::unsupported:
        break;
    }
    return false;
}

// TagLib keeps an empty ID3v2 tag in memory for every valid MPEG file, so the tag is only
// taken when the file on disk has one; a file without one is never given one.
bool QXTagLib::_writeMP3Artwork(const Image* image, const ::URL& url) {
    TagLib::MPEG::File file(url.path().c_str(), true, readStyle);
    // The tag belongs to `file` and must not be used after it. Passing false tells TagLib not to
    // create a tag.
    TagLib::ID3v2::Tag* tag = file.isValid() && file.hasID3v2Tag() ? file.ID3v2Tag(false) : nullptr;
    if (!tag) {
        NSLog("[QXTagLib _writeMP3Artwork:] - couldn't output file: " + url.absoluteString());
        return false;
    }
    TagLib::ID3v2::AttachedPictureFrame* frame = nullptr;
    const TagLib::ID3v2::FrameList& frames = tag->frameList("APIC");
    if (!frames.isEmpty()) {
        // The first picture frame is overwritten in place, whatever kind of picture it holds, and
        // further ones are left alone. The cast gives null when TagLib holds the frame as another
        // class; then nothing is saved.
        frame = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frames.front());
        if (!frame) {
            NSLog("[QXTagLib _writeMP3Artwork:] - couldn't output file: " + url.absoluteString());
            return false;
        }
    } else {
        frame = new TagLib::ID3v2::AttachedPictureFrame;
        // The tag takes ownership of the new frame, so it is not deleted here.
        tag->addFrame(frame);
    }
    frame->setPicture(image->data);
    frame->setMimeType(image->mimeType);
    return file.save();
}

bool QXTagLib::_writeM4AArtwork(const Image* image, const ::URL& url) {
    TagLib::MP4::File file(url.path().c_str(), true, readStyle);
    // Unlike in the MP3 routines, no tag has to be on disk: TagLib gives every valid MP4 file a
    // tag that can be filled.
    TagLib::MP4::Tag* tag = file.isValid() ? file.tag() : nullptr;
    if (!tag) {
        NSLog("[QXTagLib _writeM4AArtwork:] - couldn't output file: " + url.absoluteString());
        return false;
    }
    // Only the exact type "image/jpeg" is stored as JPEG; any other is stored as PNG.
    bool isJPEG = image->mimeType.data(TagLib::String::UTF8) == TagLib::ByteVector("image/jpeg");
    TagLib::MP4::CoverArt art(isJPEG ? TagLib::MP4::CoverArt::JPEG : TagLib::MP4::CoverArt::PNG, image->data);
    if (!tag->contains("covr")) {
        TagLib::MP4::CoverArtList list;
        list.append(art);
        tag->setItem("covr", list);
    } else {
        // The list is a copy, so it must be set again after the append. Existing covers stay in
        // front: a file with one cover ends up with two, the new one last.
        TagLib::MP4::CoverArtList list = tag->item("covr").toCoverArtList();
        list.append(art);
        tag->setItem("covr", list);
    }
    return file.save();
}

bool QXTagLib::_setMP3Artist(const std::string& artist) {
    TagLib::MPEG::File file(_URL.path().c_str(), true, readStyle);
    TagLib::ID3v2::Tag* tag = file.isValid() && file.hasID3v2Tag() ? file.ID3v2Tag(false) : nullptr;
    if (!tag) {
        NSLog("[QXTagLib _setMP3Artist:] - couldn't output file: " + _URL.absoluteString());
        return false;
    }
    // Changes the tag in memory only; the file on disk changes with save().
    static_cast<TagLib::Tag*>(tag)->setArtist(utf8String(artist));
    return file.save();
}

bool QXTagLib::_setM4AArtist(const std::string& artist) {
    TagLib::MP4::File file(_URL.path().c_str(), true, readStyle);
    TagLib::MP4::Tag* tag = file.isValid() ? file.tag() : nullptr;
    if (!tag) {
        NSLog("[QXTagLib _setM4AArtist:] - couldn't output file: " + _URL.absoluteString());
        return false;
    }
    static_cast<TagLib::Tag*>(tag)->setArtist(utf8String(artist));
    return file.save();
}

bool QXTagLib::_readMP3Artwork(Image* image) {
    TagLib::MPEG::File file(_URL.path().c_str(), true, readStyle);
    TagLib::ID3v2::Tag* tag = file.isValid() && file.hasID3v2Tag() ? file.ID3v2Tag(false) : nullptr;
    if (!tag) {
        NSLog("[QXTagLib _readMP3Artwork:] - couldn't source file");
        return false;
    }
    const TagLib::ID3v2::FrameList& frames = tag->frameList("APIC");
    // Covers both a tag without pictures and a first picture frame that TagLib holds as another
    // class; later frames are not tried.
    auto* frame =
        frames.isEmpty() ? nullptr : dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frames.front());
    if (!frame) {
        NSLog("[QXTagLib _readMP3Artwork:] - source doesn't contain any artwork.");
        return false;
    }
    image->mimeType = frame->mimeType();
    image->data = frame->picture();
    return true;
}

bool QXTagLib::_readM4AArtwork(Image* image) {
    TagLib::MP4::File file(_URL.path().c_str(), true, readStyle);
    TagLib::MP4::Tag* tag = file.isValid() ? file.tag() : nullptr;
    if (!tag) {
        NSLog("[QXTagLib _readM4AArtwork:] - couldn't input file");
        return false;
    }
    TagLib::MP4::CoverArtList covers;
    if (tag->contains("covr"))
        covers = tag->item("covr").toCoverArtList();
    // Catches a missing "covr" item as well as one that holds no covers.
    if (covers.isEmpty()) {
        NSLog("[QXTagLib _readM4AArtwork:] - source doesn't contain any artwork.");
        return false;
    }
    const TagLib::MP4::CoverArt& art = covers.front();
    // PNG keeps its type and every other format is reported as "image/jpeg".
    image->mimeType = art.format() == TagLib::MP4::CoverArt::PNG ? "image/png" : "image/jpeg";
    image->data = art.data();
    return true;
}
