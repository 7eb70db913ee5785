#pragma once

#include <AppKit/IndexPath.h>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// What a list keeps of its elements (collection-view items, table rows): the ones made
// for the places in sight, and per reuse identifier the ones that left the sight and wait
// to be bound again. An element that waits keeps whatever it showed.
template <class Element> class VisibleElements {
public:
    using Retire = std::function<void(const Element&)>;

    const std::map<IndexPath, Element>& realized() const { return _realized; }
    const Element* at(const IndexPath& path) const {
        auto it = _realized.find(path);
        return it == _realized.end() ? nullptr : &it->second;
    }
    std::optional<IndexPath> indexPathOf(const std::function<bool(const Element&)>& matches) const {
        for (const auto& [path, element] : _realized)
            if (matches(element))
                return path;
        return std::nullopt;
    }

    // Brings the realized elements to the wanted places: those out of sight retire first,
    // then the missing ones are made, in order of place; `place` runs for every wanted one.
    void show(const IndexPathSet& wanted, const std::function<Element(const IndexPath&)>& make,
              const Retire& retire, const std::function<void(const IndexPath&, const Element&)>& place) {
        for (auto it = _realized.begin(); it != _realized.end();) {
            if (wanted.contains(it->first)) {
                ++it;
                continue;
            }
            auto element = std::move(it->second);
            it = _realized.erase(it);
            retire(element);
        }
        for (const auto& path : wanted) {
            auto it = _realized.find(path);
            if (it == _realized.end()) {
                auto element = make(path);
                if (!element)
                    continue;
                it = _realized.emplace(path, std::move(element)).first;
            }
            place(path, it->second);
        }
    }

    // After a batch of updates: deleted and reloaded places retire, moved ones go with
    // their items, the rest shift.
    void update(const IndexPathSet& deleted, const IndexPathSet& inserted, const IndexPathSet& reloaded,
                const IndexPathMoves& moves, const Retire& retire) {
        std::map<IndexPath, Element> after;
        for (auto& [path, element] : _realized) {
            auto kept = indexPathsAfterUpdates({path}, deleted, inserted, moves);
            if (kept.empty() || reloaded.contains(path))
                retire(element);
            else
                after.emplace(*kept.begin(), std::move(element));
        }
        _realized = std::move(after);
    }

    void retireAll(const Retire& retire) {
        auto all = std::move(_realized);
        _realized.clear();
        for (auto& [path, element] : all)
            retire(element);
    }

private:
    std::map<IndexPath, Element> _realized;
};

// Elements that wait to be used again, by reuse identifier, oldest first.
template <class Element> class ReuseQueues {
public:
    void push(const std::string& identifier, Element element) {
        _queues[identifier].push_back(std::move(element));
    }
    Element pop(const std::string& identifier) {
        auto it = _queues.find(identifier);
        if (it == _queues.end() || it->second.empty())
            return Element{};
        auto element = std::move(it->second.front());
        it->second.pop_front();
        return element;
    }
    std::size_t count(const std::string& identifier) const {
        auto it = _queues.find(identifier);
        return it == _queues.end() ? 0 : it->second.size();
    }
    std::size_t totalCount() const {
        std::size_t total = 0;
        for (const auto& [identifier, queue] : _queues)
            total += queue.size();
        return total;
    }

private:
    std::map<std::string, std::deque<Element>> _queues;
};

} // namespace platform
