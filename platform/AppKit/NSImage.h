#pragma once

#include <AppKit/NSGraphicsContext.h>
#include <Foundation/URL.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// An image: a resource file of the bundle found by name, or a drawing handler that draws
// it on demand. Drawing an image records it (not its pixels) in the current context;
// recordedDrawing() shows what a handler draws.
class NSImage : public std::enable_shared_from_this<NSImage> {
public:
    // The name of the application's own icon.
    static inline const std::string applicationIconName = "NSApplicationIcon";

    // Draws the image into the rectangle it is given; answers whether it succeeded.
    using DrawingHandler = std::function<bool(NSRect destinationRect)>;

    static std::shared_ptr<NSImage> imageWithSize(NSSize size, bool flipped, DrawingHandler handler);
    // The application icon by applicationIconName, else "<name>.png" among the main
    // bundle's resources; nothing when there is no such resource. Named images are kept.
    static std::shared_ptr<NSImage> imageNamed(const std::string& name);

    NSImage(NSSize size, bool flipped, DrawingHandler handler, std::string name = {},
            std::optional<URL> fileURL = std::nullopt);

    const std::string& name() const { return _name; }
    NSSize size() const { return _size; }
    bool isFlipped() const { return _flipped; }
    const std::optional<URL>& fileURL() const { return _fileURL; }
    bool hasDrawingHandler() const { return static_cast<bool>(_handler); }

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
};
