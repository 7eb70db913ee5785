/*
 * Delivers notifications to observers that it holds only weakly. Both forms of addObserver end in
 * add(), which stores a Registration; post() collects the matches under the mutex, releases it,
 * then calls each one directly or through its queue. Registrations are shared, so one that is
 * removed meanwhile survives until the delivery is over, and its atomic flag tells that delivery
 * to skip it. Posting, adding and removing all sweep out registrations whose observer is gone.
 */
#include <Foundation/NotificationCenter.h>

#include <Foundation/DispatchQueue.h>

namespace {
// What the block form's token is: only its identity and lifetime matter.
struct ObserverToken {};
} // namespace

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed, so threads may still post while the process exits.
    static auto* center = new NotificationCenter();
    return *center;
}

void NotificationCenter::post(const NSNotificationName& name, std::shared_ptr<void> object,
                              std::map<std::string, std::any> userInfo) {
    post(NSNotification{name, std::move(object), std::move(userInfo)});
}

void NotificationCenter::post(const NSNotification& notification) {
    // Observers kept alive for the delivery, taken under the lock and told without it.
    std::vector<std::pair<std::shared_ptr<Registration>, std::shared_ptr<const void>>> matching;
    {
        std::lock_guard lock(_mutex);
        // One pass drops the dead registrations and collects the matches, which keep the order in
        // which they were added.
        std::erase_if(_registrations, [&](const std::shared_ptr<Registration>& registration) {
            auto observer = registration->observer.lock();
            if (!observer) {
                registration->removed = true;
                return true;
            }
            // An empty name and a null sender are wildcards. The sender is compared by address and
            // never dereferenced.
            if ((registration->name.empty() || registration->name == notification.name) &&
                (!registration->object || registration->object == notification.object.get()))
                matching.emplace_back(registration, std::move(observer));
            return false;
        });
    }
    for (auto& [registration, observer] : matching) {
        // An observer told earlier in this loop may have removed this one.
        if (registration->removed)
            continue;
        if (!registration->queue) {
            registration->call(notification);
            continue;
        }
        // The block keeps the registration and a copy of the notification, but not the observer.
        // An observer that dies or is removed before the queue gets here is therefore not called.
        registration->queue->async([registration = registration, notification] {
            if (!registration->removed && !registration->observer.expired())
                registration->call(notification);
        });
    }
}

std::shared_ptr<void> NotificationCenter::addObserver(const NSNotificationName& name,
                                                      const std::shared_ptr<void>& object,
                                                      DispatchQueue* queue,
                                                      std::function<void(const NSNotification&)> block) {
    // The registration holds the token weakly, so a caller who discards the returned pointer ends
    // the registration at once.
    auto token = std::make_shared<ObserverToken>();
    add(token.get(), std::weak_ptr<const void>(token), name, object.get(), std::move(block), queue);
    return token;
}

void NotificationCenter::add(const void* key, std::weak_ptr<const void> observer,
                             const NSNotificationName& name, const void* object,
                             std::function<void(const NSNotification&)> call, DispatchQueue* queue) {
    auto registration = std::make_shared<Registration>();
    registration->observerKey = key;
    registration->observer = std::move(observer);
    registration->name = name;
    registration->object = object;
    registration->call = std::move(call);
    registration->queue = queue;
    std::lock_guard lock(_mutex);
    std::erase_if(_registrations,
                  [](const std::shared_ptr<Registration>& r) { return r->observer.expired(); });
    _registrations.push_back(std::move(registration));
}

void NotificationCenter::removeObserver(const void* observer) {
    std::lock_guard lock(_mutex);
    std::erase_if(_registrations, [&](const std::shared_ptr<Registration>& r) {
        if (r->observerKey != observer && !r->observer.expired())
            return false;
        r->removed = true;
        return true;
    });
}

void NotificationCenter::removeObserver(const void* observer, const NSNotificationName& name) {
    std::lock_guard lock(_mutex);
    std::erase_if(_registrations, [&](const std::shared_ptr<Registration>& r) {
        // Kept only if the key or the name differs and the observer still lives. An empty name is
        // no wildcard here: it matches only registrations made with an empty name.
        if ((r->observerKey != observer || r->name != name) && !r->observer.expired())
            return false;
        r->removed = true;
        return true;
    });
}

void NotificationCenter::removeObserver(const void* observer, const NSNotificationName& name,
                                        const void* object) {
    std::lock_guard lock(_mutex);
    std::erase_if(_registrations, [&](const std::shared_ptr<Registration>& r) {
        // Likewise, a null sender matches only registrations made for every sender.
        if ((r->observerKey != observer || r->name != name || r->object != object) && !r->observer.expired())
            return false;
        r->removed = true;
        return true;
    });
}
