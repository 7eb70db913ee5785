/*
 * Checks decoding and encoding of images against a known pattern. Helpers turn that pattern into
 * PNG, JPEG or WebP with the real codecs, or forge headers that claim huge sizes, and the tests
 * pass the bytes to NSImage::imageWithData. Good data must give back the pattern's pixels within a
 * tolerance per format, and bad data must be refused without a large allocation, which is watched
 * through the sanitizer's hooks where they exist. The last test goes the other way, from an image
 * through NSBitmapImageRep to JPEG and back.
 */
#include <AppKit/NSBitmapImageRep.h>
#include <AppKit/NSImage.h>
#include <Foundation/FileManager.h>
#include <Foundation/URL.h>

#include <gtest/gtest.h>
#include <png.h>
#include <turbojpeg.h>
#include <webp/encode.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// The sanitizer runtime tells about every allocation; absent from builds without it.
extern "C" int
__sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, std::size_t),
                                          void (*freeHook)(const volatile void*)) __attribute__((weak));

namespace {

// Atomic because the hook runs on whichever thread allocates.
std::atomic<std::size_t> largestAllocation = 0;

// Raises the maximum without a lock. A failed exchange reloads seen, so the loop ends once this
// size is stored or another thread has stored one at least as large. Nothing in here may allocate,
// or the hook would call itself.
void recordAllocation(const volatile void*, std::size_t size) {
    auto seen = largestAllocation.load();
    while (size > seen && !largestAllocation.compare_exchange_weak(seen, size)) {
    }
}
// Frees do not matter for the largest single request, but the hooks are installed as a pair.
void ignoreFree(const volatile void*) {}

// A picture that shows misplaced rows or swapped channels: red rises left to right, green
// top to bottom, blue is constant; alpha as asked.
NSImageBitmap pattern(std::size_t width, std::size_t height, std::uint8_t alpha = 255) {
    NSImageBitmap bitmap{width, height, std::vector<std::uint8_t>(width * height * 4)};
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x) {
            auto* p = &bitmap.rgba[(y * width + x) * 4];
            // Scaled so that the last column gives 255; in a width of 64, x = 40 gives 40 * 255 /
            // 63 = 161. Width and height must be at least 2, as 1 would divide by zero.
            p[0] = static_cast<std::uint8_t>(x * 255 / (width - 1));
            p[1] = static_cast<std::uint8_t>(y * 255 / (height - 1));
            p[2] = 96;
            p[3] = alpha;
        }
    return bitmap;
}

Data pngData(const NSImageBitmap& bitmap) {
    png_image image;
    // libpng expects the fields not set below, its opaque pointer among them, to be zero.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(bitmap.width);
    image.height = static_cast<png_uint_32>(bitmap.height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With no buffer this call only works out the size; the second call writes. A row stride of 0
    // means rows without padding.
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, bitmap.rgba.data(), 0, nullptr));
    Data data(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, data.data(), &size, 0, bitmap.rgba.data(), 0, nullptr));
    data.resize(size);
    return data;
}

Data jpegData(const NSImageBitmap& bitmap) {
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // A null output pointer lets TurboJPEG allocate the buffer, which is copied and then freed
    // with its own tjFree. Full chroma resolution and quality 95 keep the loss small enough for
    // the tolerance in the test.
    EXPECT_EQ(tjCompress2(handle, bitmap.rgba.data(), static_cast<int>(bitmap.width), 0,
                          static_cast<int>(bitmap.height), TJPF_RGBA, &out, &size, TJSAMP_444, 95, 0),
              0);
    Data data(out, out + size);
    tjFree(out);
    tjDestroy(handle);
    return data;
}

Data webpData(const NSImageBitmap& bitmap, bool lossless) {
    std::uint8_t* out = nullptr;
    int stride = static_cast<int>(bitmap.width * 4);
    auto size = lossless ? WebPEncodeLosslessRGBA(bitmap.rgba.data(), static_cast<int>(bitmap.width),
                                                  static_cast<int>(bitmap.height), stride, &out)
                         : WebPEncodeRGBA(bitmap.rgba.data(), static_cast<int>(bitmap.width),
                                          static_cast<int>(bitmap.height), stride, 95, &out);
    // The WebP encoders report failure as size 0.
    EXPECT_GT(size, 0u);
    Data data(out, out + size);
    WebPFree(out);
    return data;
}

std::uint32_t crc32(const std::uint8_t* bytes, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        // Takes the checksum PNG uses bit by bit. Subtracting the low bit from 0 gives all ones or
        // all zeros, so the polynomial is applied only when that bit is set.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// PNG stores its numbers with the high byte first: 100000 becomes 00 01 86 A0.
void appendBigEndian(Data& data, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        data.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The start of a PNG file that claims the size: header and the start of its pixel data.
Data pngHeader(std::uint32_t width, std::uint32_t height) {
    Data data{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Data chunk{'I', 'H', 'D', 'R'};
    appendBigEndian(chunk, width);
    appendBigEndian(chunk, height);
    // Eight bits per channel, RGBA, then the standard compression and filter methods and no
    // interlacing.
    chunk.insert(chunk.end(), {8, 6, 0, 0, 0});
    // The length counts only the 13 data bytes, not the four of the chunk type, while the checksum
    // below covers both.
    appendBigEndian(data, 13);
    data.insert(data.end(), chunk.begin(), chunk.end());
    appendBigEndian(data, crc32(chunk.data(), chunk.size()));
    Data idat{'I', 'D', 'A', 'T', 0x78, 0x9C, 0x00, 0x00};
    appendBigEndian(data, 4);
    data.insert(data.end(), idat.begin(), idat.end());
    appendBigEndian(data, crc32(idat.data(), idat.size()));
    return data;
}

// A real JPEG whose frame header is rewritten to claim the size.
Data jpegClaiming(std::uint16_t width, std::uint16_t height) {
    auto data = jpegData(pattern(16, 16));
    // Looks for the baseline frame header. After the two marker bytes come two of length and one
    // of precision, so the height is at offset 5 and the width at 7. The loop bound keeps all four
    // writes inside the data.
    for (std::size_t i = 0; i + 9 < data.size(); ++i)
        if (data[i] == 0xFF && data[i + 1] == 0xC0) {
            data[i + 5] = height >> 8, data[i + 6] = height & 0xFF;
            data[i + 7] = width >> 8, data[i + 8] = width & 0xFF;
            return data;
        }
    ADD_FAILURE() << "no frame header";
    return data;
}

// A lossless WebP whose header is rewritten to claim the largest size the format has.
Data webpClaimingLargest() {
    auto data = webpData(pattern(4, 4), true);
    // Twelve bytes of RIFF header and eight of chunk header come before this signature byte of the
    // lossless format.
    EXPECT_EQ(data[20], 0x2F);
    // The next 28 bits hold width - 1 and height - 1, 14 bits each. All ones means 16383 + 1 =
    // 16384 both ways; the last four bits are set with an OR to keep the flags above them.
    data[21] = 0xFF, data[22] = 0xFF, data[23] = 0xFF;
    data[24] |= 0x0F;
    return data;
}

Data half(Data data) {
    data.resize(data.size() / 2);
    return data;
}

TEST(NSImageData, DecodesJPEGPNGAndWebPIntoRGBAOfThePixelSize) {
    auto source = pattern(64, 40);
    struct Case {
        const char* name;
        Data data;
        int tolerance;
    };
    // Lossless formats must match exactly, while the lossy ones may differ by a few levels per
    // channel.
    std::vector<Case> cases = {{"JPEG", jpegData(source), 12},
                               {"PNG", pngData(source), 0},
                               {"lossless WebP", webpData(source, true), 0},
                               {"lossy WebP", webpData(source, false), 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = NSImage::imageWithData(c.data);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), (NSSize{64, 40}));
        ASSERT_TRUE(image->bitmap());
        const auto& bitmap = *image->bitmap();
        ASSERT_EQ(bitmap.rgba.size(), 64u * 40 * 4);
        // Three corners and an inner point are enough to show flipped rows or swapped axes: at (0,
        // 39) green is 255, but it would be 0 upside down.
        for (auto [x, y] :
             std::vector<std::pair<std::size_t, std::size_t>>{{0, 0}, {63, 0}, {0, 39}, {40, 20}}) {
            const auto* got = &bitmap.rgba[(y * 64 + x) * 4];
            const auto* want = &source.rgba[(y * 64 + x) * 4];
            for (int channel = 0; channel < 4; ++channel)
                EXPECT_NEAR(got[channel], want[channel], c.tolerance)
                    << x << "," << y << " channel " << channel;
        }
    }

    // Transparency survives where the format has it.
    auto translucent = NSImage::imageWithData(pngData(pattern(8, 8, 40)));
    ASSERT_TRUE(translucent);
    EXPECT_EQ(translucent->bitmap()->rgba[3], 40);
}

TEST(NSImageData, RefusesDamagedOversizedAndForeignDataWithoutAllocatingItsPixels) {
    auto source = pattern(64, 40);
    Data oversized = pngData(source);
    // Begins with a whole, valid PNG and is one byte over the limit, so its length is the reason
    // to refuse it.
    oversized.resize(NSImage::maximumDataSize + 1);
    struct Case {
        const char* name;
        Data data;
    };
    // The inputs are built before the hooks go in, so their own allocations are not counted.
    std::vector<Case> cases = {
        {"empty", {}},
        {"text", dataFromString("<html>not an image</html>")},
        {"GIF", dataFromString("GIF89a\x01\x00\x01\x00")},
        {"truncated JPEG", half(jpegData(source))},
        {"truncated PNG", half(pngData(source))},
        {"truncated WebP", half(webpData(source, false))},
        {"over 16 MiB", oversized},
        {"PNG header of 100,000 x 100,000", pngHeader(100000, 100000)},
        {"PNG header of 50,010,000 pixels", pngHeader(10002, 5000)},
        {"JPEG header of 65,535 x 65,535", jpegClaiming(65535, 65535)},
        {"WebP header of 16,384 x 16,384", webpClaimingLargest()},
    };
    // The weak symbol is null without the sanitizer runtime; then only the refusals are checked.
    bool watching = __sanitizer_install_malloc_and_free_hooks != nullptr;
    if (watching)
        __sanitizer_install_malloc_and_free_hooks(recordAllocation, ignoreFree);
    for (const auto& c : cases) {
        largestAllocation = 0;
        EXPECT_FALSE(NSImage::imageWithData(c.data)) << c.name;
        // Far below the pixels a claimed size would need (200 MB and more).
        if (watching) {
            // Leaves room for a copy of the largest input, just over 16 MiB. The smallest claimed
            // size, 10002 x 5000 at four bytes a pixel, would need 200,040,000 bytes.
            EXPECT_LT(largestAllocation.load(), 32u * 1024 * 1024) << c.name;
        }
    }
    if (watching)
        __sanitizer_install_malloc_and_free_hooks(nullptr, nullptr);

    // Just inside the limits is decoded.
    EXPECT_TRUE(NSImage::imageWithData(pngData(pattern(2, 2))));
}

TEST(NSBitmapImageRep, AThumbnailRoundTripsThroughJPEGData) {
    auto image = NSImage::imageWithData(pngData(pattern(48, 30)));
    ASSERT_TRUE(image);
    auto rep = NSBitmapImageRep::imageRepWithImage(*image);
    ASSERT_TRUE(rep);
    // The same picture at two factors shows that the setting reaches the encoder: the lower one
    // must give fewer bytes.
    auto small = rep->representation(NSBitmapImageRep::FileType::jpeg, {.compressionFactor = 0.1});
    auto good = rep->representation(NSBitmapImageRep::FileType::jpeg, {.compressionFactor = 0.95});
    ASSERT_TRUE(small && good);
    EXPECT_LT(small->size(), good->size());

    // As a thumbnail file: written atomically, read back whole.
    auto thumbnail = URL::fileURL(std::string(std::getenv("TAVRO_HOME")) + "/thumbnail.jpg");
    writeData(*good, thumbnail);
    auto decoded = NSImage::imageWithData(dataContentsOfURL(thumbnail));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), image->size());
    const auto& before = image->bitmap()->rgba;
    const auto& after = decoded->bitmap()->rgba;
    // The largest difference in any channel of any pixel, so one misplaced row would be enough to
    // fail.
    int worst = 0;
    for (std::size_t i = 0; i < before.size(); ++i)
        worst = std::max(worst, std::abs(int(before[i]) - int(after[i])));
    EXPECT_LE(worst, 24);

    // JPEG has no alpha: a transparent picture comes back white.
    auto clear = NSImage::imageWithData(pngData(pattern(8, 8, 0)));
    // No properties are passed here, so this also covers encoding with the defaults. The limit of
    // 250 leaves a little room for JPEG loss, and alpha must come back opaque.
    auto white = NSImage::imageWithData(
        *NSBitmapImageRep::imageRepWithImage(*clear)->representation(NSBitmapImageRep::FileType::jpeg));
    ASSERT_TRUE(white);
    for (int channel = 0; channel < 4; ++channel)
        EXPECT_GE(white->bitmap()->rgba[channel], 250);

    // Drawn and named images have no pixels to encode.
    auto drawn = NSImage::imageWithSize({10, 10}, false, [](NSRect) { return true; });
    // This image has a drawing handler instead of a bitmap, so there is no representation to get.
    EXPECT_FALSE(NSBitmapImageRep::imageRepWithImage(*drawn));
}

} // namespace
