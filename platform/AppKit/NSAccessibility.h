#pragma once

#include <Foundation/NSObject.h>

#include <any>
#include <map>
#include <memory>
#include <string>

namespace platform {

// The assistive technology (a screen reader) that listens to the application: it hears
// the notifications the application posts and has an element in focus.
class AssistiveTechnology {
public:
    using UserInfo = std::map<std::string, std::any>;
    virtual ~AssistiveTechnology() = default;
    virtual void elementPostedNotification(const std::shared_ptr<NSObject>& element,
                                           const std::string& notification, const UserInfo& userInfo) = 0;
    virtual std::shared_ptr<NSObject> focusedElement() const = 0;
};

// Production: no assistive technology runs beside a headless program; nothing listens and
// nothing is in focus.
class NoAssistiveTechnology final : public AssistiveTechnology {
public:
    void elementPostedNotification(const std::shared_ptr<NSObject>&, const std::string&,
                                   const UserInfo&) override {}
    std::shared_ptr<NSObject> focusedElement() const override { return nullptr; }
};

} // namespace platform

// What the application tells assistive technologies.
struct NSAccessibility {
    using Notification = std::string;
    using Role = std::string;

    static inline const Role progressIndicatorRole{"AXProgressIndicator"};
    static inline const Role busyIndicatorRole{"AXBusyIndicator"};

    using UserInfo = platform::AssistiveTechnology::UserInfo;

    static inline const Notification announcementRequested{"AXAnnouncementRequested"};
    static inline const Notification titleChanged{"AXTitleChanged"};
    static inline const Notification valueChanged{"AXValueChanged"};
    static inline const Notification selectedChildrenChanged{"AXSelectedChildrenChanged"};

    // Keys of the user information: the text to speak (std::string) and its priority
    // (PriorityLevel).
    static inline const std::string announcementKey{"AXAnnouncementKey"};
    static inline const std::string priorityKey{"AXPriorityKey"};
    enum class PriorityLevel : int { low = 10, medium = 50, high = 90 };

    static void post(const std::shared_ptr<NSObject>& element, const Notification& notification,
                     const UserInfo& userInfo = {});

    static std::shared_ptr<platform::AssistiveTechnology> assistiveTechnology();
    static void setAssistiveTechnology(std::shared_ptr<platform::AssistiveTechnology> technology);
};
