#pragma once

#include <AppKit/NSAccessibility.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::testing {

// A screen reader in a test: the test puts an element in focus, and every notification
// the application posts is recorded.
class RecordingAssistiveTechnology final : public AssistiveTechnology {
public:
    struct Post {
        std::weak_ptr<NSObject> element;
        const NSObject* elementIdentity = nullptr;
        std::string notification;
        UserInfo userInfo;

        // The spoken text of an announcement, if the post carries one.
        std::optional<std::string> announcement() const;
    };

    // Creates the recorder and makes it the application's assistive technology.
    static std::shared_ptr<RecordingAssistiveTechnology> install();

    void focus(const std::shared_ptr<NSObject>& element) { _focused = element; }
    const std::vector<Post>& posts() const { return _posts; }
    // The posts of one notification, in order.
    std::vector<Post> posts(const std::string& notification) const;
    void clear() { _posts.clear(); }

    void elementPostedNotification(const std::shared_ptr<NSObject>& element, const std::string& notification,
                                   const UserInfo& userInfo) override;
    std::shared_ptr<NSObject> focusedElement() const override { return _focused.lock(); }

private:
    std::weak_ptr<NSObject> _focused;
    std::vector<Post> _posts;
};

} // namespace platform::testing
