/*
 * Collects accessibility posts for tests: install() registers a recorder,
 * elementPostedNotification() appends to one list, and posts() and announcement() read from it.
 */
#include <testing/RecordingAssistiveTechnology.h>

namespace platform::testing {

std::optional<std::string> RecordingAssistiveTechnology::Post::announcement() const {
    auto it = userInfo.find(NSAccessibility::announcementKey);
    if (it == userInfo.end())
        return std::nullopt;
    // The pointer form of any_cast gives null instead of throwing when the value has another type,
    // a const char* for instance.
    if (auto* text = std::any_cast<std::string>(&it->second))
        return *text;
    return std::nullopt;
}

std::shared_ptr<RecordingAssistiveTechnology> RecordingAssistiveTechnology::install() {
    auto technology = std::make_shared<RecordingAssistiveTechnology>();
    NSAccessibility::setAssistiveTechnology(technology);
    return technology;
}

std::vector<RecordingAssistiveTechnology::Post>
RecordingAssistiveTechnology::posts(const std::string& notification) const {
    std::vector<Post> matching;
    for (const auto& post : _posts)
        if (post.notification == notification)
            matching.push_back(post);
    return matching;
}

void RecordingAssistiveTechnology::elementPostedNotification(const std::shared_ptr<NSObject>& element,
                                                             const std::string& notification,
                                                             const UserInfo& userInfo) {
    // The element is held weakly, so recording doesn't keep it alive; the raw pointer beside it
    // still tells which object posted, and is for comparing only.
    _posts.push_back({element, element.get(), notification, userInfo});
}

} // namespace platform::testing
