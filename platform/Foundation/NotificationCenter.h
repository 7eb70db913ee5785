#pragma once

#include <any>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

class DispatchQueue;

using NSNotificationName = std::string;

struct NSNotification {
    NSNotificationName name;
    std::shared_ptr<void> object;
    std::map<std::string, std::any> userInfo;
};

// The process's notification centre. Observers are held weakly: a registration whose
// observer object is gone is never called and is dropped. Observers are called on the
// posting thread (or on the queue given to a block registration), with no lock held, so
// they may add and remove registrations while being told.
class NotificationCenter {
public:
    static NotificationCenter& defaultCenter();

    void post(const NSNotification& notification);
    void post(const NSNotificationName& name, std::shared_ptr<void> object = nullptr,
              std::map<std::string, std::any> userInfo = {});

    // Selector style: calls `selector` on `observer` while the observer lives. An empty
    // name matches every name; a null object matches every sender. The selector is a
    // method of the observer's class (or a function taking the observer first), with the
    // notification or without it.
    template <class T, class Action>
    requires std::is_invocable_v<Action&, T&, const NSNotification&> || std::is_invocable_v<Action&, T&>
    void addObserver(const std::shared_ptr<T>& observer, Action selector, const NSNotificationName& name,
                     const std::shared_ptr<void>& object = nullptr) {
        std::weak_ptr<T> weak = observer;
        add(
            observer.get(), std::weak_ptr<const void>(observer), name, object.get(),
            [weak, selector](const NSNotification& n) mutable {
                auto strong = weak.lock();
                if (!strong)
                    return;
                if constexpr (std::is_invocable_v<Action&, T&, const NSNotification&>)
                    std::invoke(selector, *strong, n);
                else
                    std::invoke(selector, *strong);
            },
            nullptr);
    }

    // Block style: returns the registration token; the registration lives as long as the
    // token does (or until removeObserver(token)). A null queue calls on the posting thread.
    std::shared_ptr<void> addObserver(const NSNotificationName& name, const std::shared_ptr<void>& object,
                                      DispatchQueue* queue, std::function<void(const NSNotification&)> block);

    // Removes every registration of the observer (or token), or only those for a name.
    void removeObserver(const void* observer);
    void removeObserver(const void* observer, const NSNotificationName& name);
    // ... or only those for a name and a sender.
    void removeObserver(const void* observer, const NSNotificationName& name, const void* object);
    template <class T> void removeObserver(const std::shared_ptr<T>& observer) {
        removeObserver(observer.get());
    }

private:
    struct Registration {
        const void* observerKey;
        std::weak_ptr<const void> observer;
        NSNotificationName name;
        const void* object;
        std::function<void(const NSNotification&)> call;
        DispatchQueue* queue;
        // Set on removal, so that a delivery already under way skips it.
        std::atomic<bool> removed = false;
    };
    void add(const void* key, std::weak_ptr<const void> observer, const NSNotificationName& name,
             const void* object, std::function<void(const NSNotification&)> call, DispatchQueue* queue);

    std::mutex _mutex;
    std::vector<std::shared_ptr<Registration>> _registrations;
};
