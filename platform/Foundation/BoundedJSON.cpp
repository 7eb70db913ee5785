/*
 * Parses text into a JSON object while a parser callback drops whatever lies below the depth
 * limit, then turns each kind of failure into an NSError.
 */
#include <Foundation/BoundedJSON.h>

#include <Foundation/NSError.h>

namespace platform {

JSON boundedJSONObject(std::string_view text, int maximumDepth, const std::string& what) {
    bool tooDeep = false;
    JSON::parser_callback_t limit = [&tooDeep, maximumDepth](int depth, JSON::parse_event_t, JSON&) {
        if (depth > maximumDepth) {
            tooDeep = true;
            return false;
        }
        return true;
    };
    // The false turns parser exceptions off; malformed text comes back as a discarded value
    // instead.
    auto json = JSON::parse(text.begin(), text.end(), limit, false);
    auto fail = [&](const std::string& why) {
        return NSError(NSError::CocoaErrorDomain, 3840, "The " + what + " cannot be read: " + why + ".");
    };
    if (json.is_discarded())
        throw fail("it is no JSON text");
    // Dropping leaves a valid but incomplete value, so only the flag reveals it.
    if (tooDeep)
        throw fail("it nests too deeply");
    if (!json.is_object())
        throw fail("it is no JSON object");
    return json;
}

} // namespace platform
