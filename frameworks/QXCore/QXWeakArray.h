#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

// A list of objects held weakly, in the order they were added. Released objects drop out
// by themselves. allObjects() hands out a snapshot of the live ones, so callers iterate
// with no lock held and may add or remove while they do.
template <class T> class QXWeakArray {
public:
    void add(const std::shared_ptr<T>& object) {
        if (!object)
            return;
        std::lock_guard lock(_mutex);
        prune();
        for (auto& weak : _objects)
            if (weak.lock() == object)
                return;
        _objects.push_back(object);
    }

    void remove(const T* object) {
        std::lock_guard lock(_mutex);
        std::erase_if(_objects, [object](const std::weak_ptr<T>& weak) {
            auto strong = weak.lock();
            return !strong || strong.get() == object;
        });
    }
    void remove(const std::shared_ptr<T>& object) { remove(object.get()); }

    bool contains(const T* object) const {
        std::lock_guard lock(_mutex);
        return std::any_of(_objects.begin(), _objects.end(),
                           [object](const std::weak_ptr<T>& weak) { return weak.lock().get() == object; });
    }

    std::vector<std::shared_ptr<T>> allObjects() const {
        std::lock_guard lock(_mutex);
        std::vector<std::shared_ptr<T>> live;
        live.reserve(_objects.size());
        for (auto& weak : _objects)
            if (auto strong = weak.lock())
                live.push_back(std::move(strong));
        return live;
    }

    std::size_t count() const { return allObjects().size(); }
    bool isEmpty() const { return count() == 0; }

    void removeAll() {
        std::lock_guard lock(_mutex);
        _objects.clear();
    }

private:
    void prune() {
        std::erase_if(_objects, [](const std::weak_ptr<T>& weak) { return weak.expired(); });
    }

    mutable std::mutex _mutex;
    std::vector<std::weak_ptr<T>> _objects;
};
