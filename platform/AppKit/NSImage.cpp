#include <AppKit/NSImage.h>

#include <Foundation/Bundle.h>
#include <Foundation/MainThread.h>

#include <map>
#include <set>

std::shared_ptr<NSImage> NSImage::imageWithSize(NSSize size, bool flipped, DrawingHandler handler) {
    return std::make_shared<NSImage>(size, flipped, std::move(handler));
}

std::shared_ptr<NSImage> NSImage::imageNamed(const std::string& name) {
    static std::map<std::string, std::shared_ptr<NSImage>> named;
    if (auto found = named.find(name); found != named.end())
        return found->second;
    std::shared_ptr<NSImage> image;
    if (name == applicationIconName)
        image = std::make_shared<NSImage>(NSSize{256, 256}, false, nullptr, name,
                                          Bundle::main()->urlForResource("AppIcon", "png"));
    else if (auto url = Bundle::main()->urlForResource(name, "png"))
        image = std::make_shared<NSImage>(NSSize{256, 256}, false, nullptr, name, *url);
    if (image)
        named.emplace(name, image);
    return image;
}

std::shared_ptr<NSImage>
NSImage::imageWithSystemSymbolName(const std::string& name,
                                   std::optional<std::string> accessibilityDescription) {
    auto image = std::make_shared<NSImage>(NSSize{16, 16}, false, nullptr);
    image->_symbolName = name;
    image->_accessibilityDescription = std::move(accessibilityDescription);
    image->_template = true;
    return image;
}

bool NSImage::isSystemSymbolName(const std::string& name) {
    // The part of the system's symbol set that the application draws with.
    static const std::set<std::string, std::less<>> names{"arrow.down.circle",
                                                          "arrow.clockwise",
                                                          "arrow.up.forward.app",
                                                          "bookmark",
                                                          "captions.bubble",
                                                          "chevron.left",
                                                          "chevron.right",
                                                          "ellipsis.circle",
                                                          "exclamationmark.arrow.triangle.2.circlepath",
                                                          "exclamationmark.triangle",
                                                          "gearshape",
                                                          "line.3.horizontal.decrease",
                                                          "link",
                                                          "magnifyingglass",
                                                          "pause",
                                                          "pause.fill",
                                                          "photo",
                                                          "play",
                                                          "play.fill",
                                                          "questionmark.circle",
                                                          "sidebar.left",
                                                          "speaker.slash",
                                                          "speaker.wave.3",
                                                          "square.and.arrow.down",
                                                          "trash",
                                                          "xmark.circle"};
    return names.contains(name);
}

NSImage::NSImage(NSSize size, bool flipped, DrawingHandler handler, std::string name,
                 std::optional<URL> fileURL)
    : _size(size), _flipped(flipped), _handler(std::move(handler)), _name(std::move(name)),
      _fileURL(std::move(fileURL)) {}

NSImage::NSImage(std::shared_ptr<const NSImageBitmap> bitmap)
    : _size{static_cast<CGFloat>(bitmap->width), static_cast<CGFloat>(bitmap->height)},
      _bitmap(std::move(bitmap)) {}

void NSImage::drawInRect(NSRect rect) const {
    if (auto context = NSGraphicsContext::current())
        context->record(NSDrawingCommand::drawnImage(rect, shared_from_this()));
}

std::vector<NSDrawingCommand> NSImage::recordedDrawing() const {
    if (!_handler)
        return {};
    return NSRecordDrawing(_size, _flipped, [this] { _handler(NSRect{NSPoint{}, _size}); });
}
