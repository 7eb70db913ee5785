#pragma once

#include <AppKit/NSImage.h>
#include <Foundation/Data.h>

#include <memory>
#include <optional>

// The pixels of an image, and their encoding into an image file's bytes.
class NSBitmapImageRep {
public:
    enum class FileType { jpeg };
    struct Properties {
        // 0 (smallest file) to 1 (best quality); 0.75 when absent.
        std::optional<double> compressionFactor;
    };

    // The representation of an image with pixels; nothing for a named or drawn image.
    static std::shared_ptr<NSBitmapImageRep> imageRepWithImage(const NSImage& image);

    explicit NSBitmapImageRep(std::shared_ptr<const NSImageBitmap> bitmap);

    std::size_t pixelsWide() const { return _bitmap->width; }
    std::size_t pixelsHigh() const { return _bitmap->height; }

    // The image encoded as a file of that type; JPEG has no transparency, so transparent
    // pixels are laid on white. Nothing when the encoder fails.
    std::optional<Data> representation(FileType type, const Properties& properties = {}) const;

private:
    std::shared_ptr<const NSImageBitmap> _bitmap;
};
