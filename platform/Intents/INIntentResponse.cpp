/*
 * Restores a response's activity from an archive and names the standard response codes. Decoding
 * is lenient: an unusable activity leaves the response without one instead of failing.
 */
#include <Intents/INIntentResponse.h>

#include <array>

INIntentResponse::INIntentResponse(const NSCoder& coder) {
    auto activity = coder.decodeObject("userActivity");
    if (!activity || !activity->dictionaryValue())
        return;
    const auto& values = *activity->dictionaryValue();
    auto type = values.find("activityType");
    // The type is required to construct the activity, whereas the web page below is optional.
    if (type == values.end() || !type->second.stringValue())
        return;
    NSUserActivity decoded(*type->second.stringValue());
    if (auto page = values.find("webpageURL"); page != values.end() && page->second.stringValue())
        decoded.setWebpageURL(URL::fromString(*page->second.stringValue()));
    _userActivity = std::move(decoded);
}

std::optional<std::string> INCustomIntentResponseCodeName(std::int64_t rawValue) {
    // The position is the raw value, so reordering the names would change what each code means.
    static const std::array<const char*, 7> names = {"unspecified",
                                                     "ready",
                                                     "continueInApp",
                                                     "inProgress",
                                                     "success",
                                                     "failure",
                                                     "failureRequiringAppLaunch"};
    // Tested while still signed, before the cast to an index: 6 gives the last name, while -1 and
    // 7 give nothing.
    if (rawValue < 0 || rawValue >= static_cast<std::int64_t>(names.size()))
        return std::nullopt;
    return names[static_cast<std::size_t>(rawValue)];
}
