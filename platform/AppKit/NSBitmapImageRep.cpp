/*
 * Encodes an image's RGBA pixels as JPEG through the TurboJPEG library. The pixels are first
 * flattened onto white into a packed RGB buffer, which the compressor then reads.
 */
#include <AppKit/NSBitmapImageRep.h>

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <vector>

std::shared_ptr<NSBitmapImageRep> NSBitmapImageRep::imageRepWithImage(const NSImage& image) {
    if (!image.bitmap())
        return nullptr;
    return std::make_shared<NSBitmapImageRep>(image.bitmap());
}

NSBitmapImageRep::NSBitmapImageRep(std::shared_ptr<const NSImageBitmap> bitmap)
    : _bitmap(std::move(bitmap)) {}

namespace {

std::vector<unsigned char> onWhite(const NSImageBitmap& bitmap) {
    std::vector<unsigned char> rgb(bitmap.width * bitmap.height * 3);
    for (std::size_t i = 0, n = bitmap.width * bitmap.height; i < n; ++i) {
        unsigned alpha = bitmap.rgba[i * 4 + 3];
        // Blends each channel with white by its alpha; the added 127 rounds to the nearest value.
        // Black at alpha 128 gives (0 + 255 * 127 + 127) / 255 = 127.
        for (int c = 0; c < 3; ++c)
            rgb[i * 3 + c] = static_cast<unsigned char>(
                (bitmap.rgba[i * 4 + c] * alpha + 255 * (255 - alpha) + 127) / 255);
    }
    return rgb;
}

} // namespace

std::optional<Data> NSBitmapImageRep::representation(FileType, const Properties& properties) const {
    if (_bitmap->width == 0 || _bitmap->height == 0)
        return std::nullopt;
    double factor = std::clamp(properties.compressionFactor.value_or(0.75), 0.0, 1.0);
    // TurboJPEG takes qualities from 1 to 100: a factor of 0.75 becomes 75, and 0 is raised to 1.
    int quality = std::max(1, static_cast<int>(std::lround(factor * 100)));
    auto rgb = onWhite(*_bitmap);
    tjhandle handle = tjInitCompress();
    if (!handle)
        return std::nullopt;
    // Starting from null lets TurboJPEG allocate the output, so it must be released with tjFree,
    // after the bytes are copied into data.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    int failed =
        tjCompress2(handle, rgb.data(), static_cast<int>(_bitmap->width), 0,
                    static_cast<int>(_bitmap->height), TJPF_RGB, &jpeg, &size, TJSAMP_420, quality, 0);
    std::optional<Data> data;
    if (failed == 0)
        data = Data(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    return data;
}
