#pragma once

#include <AppKit/NSGraphicsContext.h>
#include <Foundation/Data.h>
#include <Foundation/URL.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Decoded pixels: 8-bit RGBA, not premultiplied, rows top to bottom without padding.
struct NSImageBitmap {
    std::size_t width = 0;
    std::size_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// An image: a resource file of the bundle found by name, a drawing handler that draws
// it on demand, or pixels decoded from JPEG, PNG or WebP data. Drawing an image records
// it (not its pixels) in the current context; recordedDrawing() shows what a handler draws.
class NSImage : public std::enable_shared_from_this<NSImage> {
public:
    // Limits on what imageWithData() decodes: images come from web pages.
    static constexpr std::size_t maximumDataSize = 16 * 1024 * 1024;
    static constexpr std::uint64_t maximumPixelCount = 50'000'000;

    // The name of the application's own icon.
    static inline const std::string applicationIconName = "NSApplicationIcon";

    // Draws the image into the rectangle it is given; answers whether it succeeded.
    using DrawingHandler = std::function<bool(NSRect destinationRect)>;

    static std::shared_ptr<NSImage> imageWithSize(NSSize size, bool flipped, DrawingHandler handler);
    // The application icon by applicationIconName, else "<name>.png" among the main
    // bundle's resources; nothing when there is no such resource. Named images are kept.
    static std::shared_ptr<NSImage> imageNamed(const std::string& name);
    // A JPEG, PNG or WebP still image decoded into memory; its size is its pixel size.
    // Nothing for any other data, damaged or truncated data, data over maximumDataSize,
    // and images over maximumPixelCount pixels, which are refused by their header alone.
    static std::shared_ptr<NSImage> imageWithData(const Data& data);
    // A symbol of the system's symbol set, by name: a named token that draws as itself.
    static std::shared_ptr<NSImage>
    imageWithSystemSymbolName(const std::string& name, std::optional<std::string> accessibilityDescription);
    // Whether the system's symbol set has a symbol of that name.
    static bool isSystemSymbolName(const std::string& name);

    NSImage(NSSize size, bool flipped, DrawingHandler handler, std::string name = {},
            std::optional<URL> fileURL = std::nullopt);
    explicit NSImage(std::shared_ptr<const NSImageBitmap> bitmap);

    const std::string& name() const { return _name; }
    NSSize size() const { return _size; }
    bool isFlipped() const { return _flipped; }
    const std::optional<URL>& fileURL() const { return _fileURL; }
    // The symbol's name, for a symbol image; empty otherwise.
    const std::string& symbolName() const { return _symbolName; }
    const std::optional<std::string>& accessibilityDescription() const { return _accessibilityDescription; }
    void setAccessibilityDescription(std::optional<std::string> text) {
        _accessibilityDescription = std::move(text);
    }
    // A template image is drawn in the tint of where it stands.
    bool isTemplate() const { return _template; }
    void setTemplate(bool isTemplate) { _template = isTemplate; }
    bool hasDrawingHandler() const { return static_cast<bool>(_handler); }
    // The decoded pixels; none for a named or drawn image.
    const std::shared_ptr<const NSImageBitmap>& bitmap() const { return _bitmap; }

    // Records the image, scaled into `rect`, in the current context.
    void drawInRect(NSRect rect) const;
    // What the drawing handler draws into (0, 0, size), in the image's own coordinates;
    // empty for an image from a file.
    std::vector<NSDrawingCommand> recordedDrawing() const;

private:
    NSSize _size;
    bool _flipped = false;
    DrawingHandler _handler;
    std::string _name;
    std::optional<URL> _fileURL;
    std::shared_ptr<const NSImageBitmap> _bitmap;
    std::string _symbolName;
    std::optional<std::string> _accessibilityDescription;
    bool _template = false;
};
