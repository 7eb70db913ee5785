/*
 * Translates between the bytes of the native messaging stream and typed values. FrameReader cuts
 * the stream into frames, and decode() turns one frame into an Event or a Reply, throwing an
 * NSError when a field the message needs is missing or of the wrong type. In the other direction,
 * text() serialises a message and frame() puts its length in front. The small helpers at the top
 * treat an absent field and a JSON null alike, so the decoding code has a single case for "not
 * given".
 */
#include <SafariServices/NativeMessaging.h>

#include <Foundation/BoundedJSON.h>
#include <Foundation/NSError.h>

#include <cstring>

namespace platform {

namespace {

NSError unreadable(const std::string& why) {
    return NSError(NSError::CocoaErrorDomain, 3840, "The message cannot be read: " + why + ".");
}

const JSON* field(const JSON& object, const char* name) {
    auto found = object.find(name);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

// A number written with a fraction, such as 3.0, is not an integer here and gives nothing.
std::optional<std::int64_t> integer(const JSON* value) {
    if (!value || !value->is_number_integer())
        return std::nullopt;
    return value->get<std::int64_t>();
}

// The result refers into `object`, so it is valid only while that JSON value lives and is not
// moved from.
const std::string& requiredString(const JSON& object, const char* name) {
    auto* value = field(object, name);
    if (!value || !value->is_string())
        throw unreadable(std::string("its “") + name + "” is no text");
    return value->get_ref<const std::string&>();
}

// `read` is one of the public reference parsers; its empty result and a missing field both end in
// the same error, for example: its “page” names no page.
template <class Reference>
Reference requiredReference(const JSON& object, const char* name,
                            std::optional<Reference> (*read)(const JSON&)) {
    auto* value = field(object, name);
    auto reference = value ? read(*value) : std::nullopt;
    if (!reference)
        throw unreadable(std::string("its “") + name + "” names no " + name);
    return *reference;
}

NativeMessaging::EventKind eventKind(const std::string& name) {
    using Kind = NativeMessaging::EventKind;
    if (name == "messageReceived")
        return Kind::messageReceived;
    if (name == "contextMenuItemSelected")
        return Kind::contextMenuItemSelected;
    if (name == "toolbarItemClicked")
        return Kind::toolbarItemClicked;
    if (name == "validateContextMenuItem")
        return Kind::validateContextMenuItem;
    if (name == "validateToolbarItem")
        return Kind::validateToolbarItem;
    throw unreadable("there is no event “" + name + "”");
}

} // namespace

std::optional<NativeMessaging::WindowReference> NativeMessaging::windowReference(const JSON& json) {
    if (!json.is_object())
        return std::nullopt;
    auto window = integer(field(json, "window"));
    return window ? std::optional(WindowReference{*window}) : std::nullopt;
}

std::optional<NativeMessaging::TabReference> NativeMessaging::tabReference(const JSON& json) {
    if (!json.is_object())
        return std::nullopt;
    auto tab = integer(field(json, "tab"));
    return tab ? std::optional(TabReference{*tab}) : std::nullopt;
}

// {"tab": 7} gives tab 7 with frame 0, the top frame. A frame that is present but not an integer
// refuses the whole reference, so a bad value is not mistaken for the top frame.
std::optional<NativeMessaging::PageReference> NativeMessaging::pageReference(const JSON& json) {
    auto tab = tabReference(json);
    if (!tab)
        return std::nullopt;
    auto* frame = field(json, "frame");
    if (frame && !frame->is_number_integer())
        return std::nullopt;
    return PageReference{tab->tab, frame ? frame->get<std::int64_t>() : 0};
}

NativeMessaging::Incoming NativeMessaging::decode(std::string_view frame, std::optional<std::int64_t>* id) {
    auto message = boundedJSONObject(frame, maximumDepth, "message");
    auto identifier = integer(field(message, "id"));
    // Stored before the remaining checks, because any of them may throw and the caller's error
    // reply should still name the message.
    if (id)
        *id = identifier;
    const auto& type = requiredString(message, "type");
    if (type == "reply") {
        if (!identifier)
            throw unreadable("its “id” is no integer");
        // The whole message becomes the body, with its "type" and "id" still in it.
        return Reply{*identifier, std::move(message)};
    }
    if (type != "event")
        throw unreadable("there is no message type “" + type + "”");

    Event event;
    event.kind = eventKind(requiredString(message, "event"));
    switch (event.kind) {
    case EventKind::messageReceived:
    case EventKind::contextMenuItemSelected:
    case EventKind::validateContextMenuItem: {
        // The text sits under "name" for a message from a page and under "command" for the two
        // context menu events; both end up in event.name.
        event.name = requiredString(message, event.kind == EventKind::messageReceived ? "name" : "command");
        event.page = requiredReference<PageReference>(message, "page", &pageReference);
        if (auto* userInfo = field(message, "userInfo")) {
            if (!userInfo->is_object())
                throw unreadable("its “userInfo” is no object");
            auto value = propertyListFromJSON(*userInfo);
            // An object that cannot be converted to a property list gives an empty dictionary,
            // while an absent "userInfo" leaves the optional empty.
            event.userInfo = value && value->dictionaryValue() ? *value->dictionaryValue()
                                                               : PropertyListValue::Dictionary{};
        }
        break;
    }
    case EventKind::toolbarItemClicked:
    case EventKind::validateToolbarItem:
        event.window = requiredReference<WindowReference>(message, "window", &windowReference);
        break;
    }
    // Only validations expect an answer, so only they must have an identifier; the other events
    // are accepted without one.
    if (event.kind == EventKind::validateContextMenuItem || event.kind == EventKind::validateToolbarItem) {
        if (!identifier)
            throw unreadable("its “id” is no integer");
        event.id = identifier;
    }
    return event;
}

// The text "{}" becomes six bytes: four for the length 2 in the machine's byte order, then the two
// characters.
std::string NativeMessaging::frame(std::string_view text) {
    auto length = static_cast<std::uint32_t>(text.size());
    std::string bytes(sizeof length, '\0');
    std::memcpy(bytes.data(), &length, sizeof length);
    bytes.append(text);
    return bytes;
}

std::string NativeMessaging::text(const JSON& message) {
    // Compact output without line breaks. The replace handler matters because the default one
    // throws on invalid UTF-8.
    return message.dump(-1, ' ', false, JSON::error_handler_t::replace);
}

NativeMessaging::FrameReader::Status NativeMessaging::FrameReader::next(std::string& frame) {
    char header[sizeof(std::uint32_t)];
    if (_read(header, sizeof header) != sizeof header)
        return Status::ended;
    // Kept in the member even when the frame is refused, so that announcedSize() can report the
    // length.
    std::memcpy(&_announced, header, sizeof header);
    // Checked before the buffer grows, so a wrong header cannot cause a huge allocation. A length
    // of 1048576 still passes, 1048577 does not. The body stays unread, so the stream is no longer
    // at a frame boundary afterwards.
    if (_announced > maximumFrameSize)
        return Status::tooLarge;
    frame.assign(_announced, '\0');
    // A length of zero is a valid, empty frame and needs no second read.
    if (_announced > 0 && _read(frame.data(), _announced) != _announced)
        return Status::ended;
    return Status::frame;
}

} // namespace platform
