/*
 * Turns JPEG, PNG or WebP data into an image of RGBA pixels. imageWithData() refuses oversized
 * data, picks a decoder by the leading bytes and wraps the bitmap it returns. Each decoder reads
 * the header, checks the dimensions, and only then allocates the bitmap and decodes into it; a
 * null bitmap means that the data was refused.
 */
#include <AppKit/NSImage.h>

#include <png.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#include <cstring>

namespace {

bool startsWith(const Data& data, std::initializer_list<std::uint8_t> prefix, std::size_t offset = 0) {
    // This has to come first, since std::equal reads prefix.size() bytes from the offset with no
    // bound of its own.
    if (data.size() < offset + prefix.size())
        return false;
    return std::equal(prefix.begin(), prefix.end(), data.begin() + static_cast<std::ptrdiff_t>(offset));
}

bool isJPEG(const Data& data) {
    return startsWith(data, {0xFF, 0xD8, 0xFF});
}
bool isPNG(const Data& data) {
    return startsWith(data, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
}
bool isWebP(const Data& data) {
    // Bytes 4 to 7 hold the RIFF size, which varies by file, so they are not compared.
    return startsWith(data, {'R', 'I', 'F', 'F'}) && startsWith(data, {'W', 'E', 'B', 'P'}, 8);
}

// Whether a header's dimensions are worth allocating pixels for.
bool acceptableSize(std::uint64_t width, std::uint64_t height) {
    // Each side is bounded before the multiplication, so the product stays within 50,000,000
    // squared and cannot wrap in 64 bits. 10,000 × 5,000 is just accepted. A negative int from a
    // header converts to a huge value and is refused.
    return width > 0 && height > 0 && width <= NSImage::maximumPixelCount &&
           height <= NSImage::maximumPixelCount && width * height <= NSImage::maximumPixelCount;
}

std::shared_ptr<NSImageBitmap> makeBitmap(std::size_t width, std::size_t height) {
    auto bitmap = std::make_shared<NSImageBitmap>();
    bitmap->width = width;
    bitmap->height = height;
    bitmap->rgba.resize(width * height * 4);
    return bitmap;
}

std::shared_ptr<NSImageBitmap> decodeJPEG(const Data& data) {
    tjhandle handle = tjInitDecompress();
    if (!handle)
        return nullptr;
    std::shared_ptr<NSImageBitmap> bitmap;
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    auto* bytes = const_cast<unsigned char*>(data.data());
    auto size = static_cast<unsigned long>(data.size());
    // Four-colour JPEGs have no conversion to RGB in the library.
    if (tjDecompressHeader3(handle, bytes, size, &width, &height, &subsampling, &colorspace) == 0 &&
        colorspace != TJCS_CMYK && colorspace != TJCS_YCCK && acceptableSize(width, height)) {
        bitmap = makeBitmap(width, height);
        // A warning means damaged or truncated data: no half-grey pictures. Progressive
        // files with absurd numbers of scans are refused rather than decoded for minutes.
        if (tjDecompress2(handle, bytes, size, bitmap->rgba.data(), width, 0, height, TJPF_RGBA,
                          TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS) != 0)
            bitmap.reset();
    }
    // Refused and decoded files both come through here, so the handle is freed either way.
    tjDestroy(handle);
    return bitmap;
}

std::shared_ptr<NSImageBitmap> decodePNG(const Data& data) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size()))
        return nullptr;
    if (!acceptableSize(image.width, image.height)) {
        // After a successful begin, libpng holds state for the image until the read finishes, so
        // leaving early has to free it.
        png_image_free(&image);
        return nullptr;
    }
    // Set after the header is read, because that step fills in the file's own format; this asks
    // for RGBA whatever the file holds.
    image.format = PNG_FORMAT_RGBA;
    auto bitmap = makeBitmap(image.width, image.height);
    // A row stride of 0 means rows without padding, as NSImageBitmap expects.
    if (!png_image_finish_read(&image, nullptr, bitmap->rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return nullptr;
    }
    return bitmap;
}

std::shared_ptr<NSImageBitmap> decodeWebP(const Data& data) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data.data(), data.size(), &features) != VP8_STATUS_OK || features.has_animation ||
        !acceptableSize(features.width, features.height))
        return nullptr;
    auto bitmap = makeBitmap(features.width, features.height);
    if (!WebPDecodeRGBAInto(data.data(), data.size(), bitmap->rgba.data(), bitmap->rgba.size(),
                            static_cast<int>(bitmap->width * 4)))
        return nullptr;
    return bitmap;
}

} // namespace

std::shared_ptr<NSImage> NSImage::imageWithData(const Data& data) {
    if (data.size() > maximumDataSize)
        return nullptr;
    std::shared_ptr<NSImageBitmap> bitmap;
    if (isJPEG(data))
        bitmap = decodeJPEG(data);
    else if (isPNG(data))
        bitmap = decodePNG(data);
    else if (isWebP(data))
        bitmap = decodeWebP(data);
    // Also null when no signature matched.
    if (!bitmap)
        return nullptr;
    return std::make_shared<NSImage>(std::move(bitmap));
}
