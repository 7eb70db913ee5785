#pragma once

#include <Foundation/JSON.h>
#include <Foundation/PropertyList.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace platform {

// The wire between a browser and the program it starts for an extension (native
// messaging): on the program's standard input and output, each message is a 32-bit
// length in native byte order, then that many bytes of UTF-8 JSON.
//
// The browser sends occasions as events and answers the program's requests; the program
// sends requests (getters), answers to validations, messages for the page script and
// error replies. The whole vocabulary is written down beside the browser extension
// (share/webextension/PROTOCOL.md).
struct NativeMessaging {
    // Browsers send at most 1 MiB to a program; a longer frame means the stream is broken.
    static constexpr std::size_t maximumFrameSize = 1024 * 1024;
    // Deeper JSON is refused before it is read into values.
    static constexpr int maximumDepth = 64;

    struct WindowReference {
        std::int64_t window = 0;
        friend bool operator==(const WindowReference&, const WindowReference&) = default;
    };
    struct TabReference {
        std::int64_t tab = 0;
        friend bool operator==(const TabReference&, const TabReference&) = default;
    };
    // A document: the top frame of a tab unless it names another.
    struct PageReference {
        std::int64_t tab = 0;
        std::int64_t frame = 0;
        friend bool operator==(const PageReference&, const PageReference&) = default;
    };

    enum class EventKind {
        messageReceived,
        contextMenuItemSelected,
        toolbarItemClicked,
        validateContextMenuItem,
        validateToolbarItem,
    };
    struct Event {
        EventKind kind = EventKind::messageReceived;
        // The message's name or the menu command.
        std::string name;
        std::optional<PageReference> page;
        std::optional<WindowReference> window;
        std::optional<PropertyListValue::Dictionary> userInfo;
        // Validations carry the identifier their answer must name.
        std::optional<std::int64_t> id;
    };
    // The browser's answer to the program's request `id`.
    struct Reply {
        std::int64_t id = 0;
        JSON body;
    };
    using Incoming = std::variant<Event, Reply>;

    // Throws NSError (CocoaErrorDomain, 3840) for a frame that is no JSON object, of an
    // unknown type or event, or with a field of the wrong type. The identifier of the
    // event, when it has a readable one, is in `id` so that its error reply can name it.
    static Incoming decode(std::string_view frame, std::optional<std::int64_t>* id = nullptr);

    static JSON json(const WindowReference& window) { return {{"window", window.window}}; }
    static JSON json(const TabReference& tab) { return {{"tab", tab.tab}}; }
    static JSON json(const PageReference& page) { return {{"tab", page.tab}, {"frame", page.frame}}; }
    // References inside a reply; nothing for anything else.
    static std::optional<WindowReference> windowReference(const JSON& json);
    static std::optional<TabReference> tabReference(const JSON& json);
    static std::optional<PageReference> pageReference(const JSON& json);

    // The bytes of one frame.
    static std::string frame(std::string_view text);
    // The JSON text of a message, with invalid UTF-8 replaced.
    static std::string text(const JSON& message);

    // Reads frames one after another from a stream.
    class FrameReader {
    public:
        // Reads up to `count` bytes, fewer only at the end of the stream.
        using Read = std::function<std::size_t(char* buffer, std::size_t count)>;
        explicit FrameReader(Read read) : _read(std::move(read)) {}

        enum class Status { frame, ended, tooLarge };
        // `ended` also for a frame cut short by the end of the stream.
        Status next(std::string& frame);
        // The length the last header announced.
        std::uint32_t announcedSize() const { return _announced; }

    private:
        Read _read;
        std::uint32_t _announced = 0;
    };
};

} // namespace platform
