/*
 * Makes images from a handler, a resource name or a symbol name, and records their drawing.
 * imageNamed() keeps a file's URL and reads only its header for the size; it decodes no pixels.
 * drawInRect() puts a reference to the image into the current context, whereas recordedDrawing()
 * runs the handler in a context of its own.
 */
#include <AppKit/NSImage.h>

#include <Foundation/Bundle.h>
#include <Foundation/MainThread.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>

namespace {

// The pixel size a PNG file's header gives; none for another or a damaged file.
std::optional<NSSize> pngSize(const URL& file) {
    std::ifstream in(file.path(), std::ios::binary);
    // Holds the 8-byte signature, the first chunk's length and type at 4 bytes each, then the
    // width at offset 16 and the height at 20.
    std::array<unsigned char, 24> header{};
    // Fails for a file that cannot be opened as well as for one shorter than 24 bytes.
    if (!in.read(reinterpret_cast<char*>(header.data()), header.size()))
        return std::nullopt;
    static constexpr std::array<unsigned char, 8> signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (!std::equal(signature.begin(), signature.end(), header.begin()))
        return std::nullopt;
    // PNG integers are big-endian: bytes 00 00 01 00 give 256. Each byte is widened to unsigned
    // before the shift, so a high top byte cannot run into the sign bit of an int.
    auto big = [&](std::size_t at) {
        return (std::uint32_t{header[at]} << 24) | (std::uint32_t{header[at + 1]} << 16) |
               (std::uint32_t{header[at + 2]} << 8) | std::uint32_t{header[at + 3]};
    };
    auto width = big(16), height = big(20);
    if (width == 0 || height == 0)
        return std::nullopt;
    return NSSize{static_cast<CGFloat>(width), static_cast<CGFloat>(height)};
}

} // namespace

std::shared_ptr<NSImage> NSImage::imageWithSize(NSSize size, bool flipped, DrawingHandler handler) {
    return std::make_shared<NSImage>(size, flipped, std::move(handler));
}

std::shared_ptr<NSImage> NSImage::imageNamed(const std::string& name) {
    // Lasts for the whole run, so later callers share the same object: a setTemplate() on a named
    // image is seen by everyone who holds it.
    static std::map<std::string, std::shared_ptr<NSImage>> named;
    if (auto found = named.find(name); found != named.end())
        return found->second;
    std::shared_ptr<NSImage> image;
    // The icon gets an image object whether or not its resource is found; any other name without a
    // resource yields null.
    if (name == applicationIconName)
        image = std::make_shared<NSImage>(NSSize{256, 256}, false, nullptr, name,
                                          Bundle::main()->urlForResource("AppIcon", "png"));
    else if (auto url = Bundle::main()->urlForResource(name, "png"))
        // A resource takes the size of its pixels, as a single-resolution asset does.
        image =
            std::make_shared<NSImage>(pngSize(*url).value_or(NSSize{256, 256}), false, nullptr, name, *url);
    // A miss is not stored, so a later call with that name asks the bundle again.
    if (image)
        named.emplace(name, image);
    return image;
}

std::shared_ptr<NSImage>
NSImage::imageWithSystemSymbolName(const std::string& name,
                                   std::optional<std::string> accessibilityDescription) {
    // Each call makes a new object, unlike imageNamed(), so changing one symbol image does not
    // affect another. The name is stored unchecked; isSystemSymbolName() is the separate test for
    // it. With no handler, recordedDrawing() returns an empty list.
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
    // The match is exact: "photo" is found, "photo.fill" is not.
    return names.contains(name);
}

NSImage::NSImage(NSSize size, bool flipped, DrawingHandler handler, std::string name,
                 std::optional<URL> fileURL)
    : _size(size), _flipped(flipped), _handler(std::move(handler)), _name(std::move(name)),
      _fileURL(std::move(fileURL)) {}

// The bitmap must not be null. Its dimensions are read before it is moved from, because _size is
// declared ahead of _bitmap and members are initialised in declaration order.
NSImage::NSImage(std::shared_ptr<const NSImageBitmap> bitmap)
    : _size{static_cast<CGFloat>(bitmap->width), static_cast<CGFloat>(bitmap->height)},
      _bitmap(std::move(bitmap)) {}

void NSImage::drawInRect(NSRect rect) const {
    // shared_from_this() throws unless a shared_ptr owns the image. The command then shares that
    // ownership, which keeps the image alive as long as the command.
    if (auto context = NSGraphicsContext::current())
        context->record(NSDrawingCommand::drawnImage(rect, shared_from_this()));
}

std::vector<NSDrawingCommand> NSImage::recordedDrawing() const {
    if (!_handler)
        return {};
    // The new context starts with default state, so the caller's colours and transform do not
    // reach the handler. The handler's success flag is not passed on.
    return NSRecordDrawing(_size, _flipped, [this] { _handler(NSRect{NSPoint{}, _size}); });
}
