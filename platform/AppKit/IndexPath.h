#pragma once

#include <algorithm>
#include <compare>
#include <optional>
#include <set>
#include <utility>
#include <vector>

// The place of an item in a list: its section and its number in the section. Table rows
// are items of section 0.
struct IndexPath {
    long section = 0;
    long item = 0;

    static IndexPath forItem(long item, long section = 0) { return {section, item}; }
    friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

using IndexPathSet = std::set<IndexPath>;
using IndexSet = std::set<long>;
// Items moved from one place to another (places before, places after).
using IndexPathMoves = std::vector<std::pair<IndexPath, IndexPath>>;

namespace platform {

// Where a place moves when the items at `deleted` (places before the change) go: none for
// a deleted one, else earlier by the deleted items before it in its section.
inline std::optional<IndexPath> indexPathAfterDeleting(const IndexPath& path, const IndexPathSet& deleted) {
    if (deleted.contains(path))
        return std::nullopt;
    long before = 0;
    for (auto it = deleted.lower_bound({path.section, 0}); it != deleted.end() && *it < path; ++it)
        ++before;
    return IndexPath{path.section, path.item - before};
}

// Where a place moves when items come in at `inserted` (places after the change).
inline IndexPath indexPathAfterInserting(const IndexPath& path, const IndexPathSet& inserted) {
    long item = path.item;
    for (auto it = inserted.lower_bound({path.section, 0});
         it != inserted.end() && it->section == path.section; ++it)
        if (it->item <= item)
            ++item;
    return {path.section, item};
}

// The places after a batch of updates: deletions and the moves' origins by the places
// before, insertions and the moves' targets by the places after. A moved place goes where
// it was moved to.
inline IndexPathSet indexPathsAfterUpdates(const IndexPathSet& paths, const IndexPathSet& deleted,
                                           const IndexPathSet& inserted, const IndexPathMoves& moves = {}) {
    IndexPathSet gone = deleted, coming = inserted;
    for (const auto& [from, to] : moves) {
        gone.insert(from);
        coming.insert(to);
    }
    IndexPathSet after;
    for (const auto& path : paths) {
        auto move = std::find_if(moves.begin(), moves.end(), [&](const auto& m) { return m.first == path; });
        if (move != moves.end())
            after.insert(move->second);
        else if (auto kept = indexPathAfterDeleting(path, gone))
            after.insert(indexPathAfterInserting(*kept, coming));
    }
    return after;
}

inline IndexPathSet indexPathsOfRows(const IndexSet& rows) {
    IndexPathSet paths;
    for (long row : rows)
        paths.insert({0, row});
    return paths;
}

inline IndexSet rowsOfIndexPaths(const IndexPathSet& paths) {
    IndexSet rows;
    for (const auto& path : paths)
        rows.insert(path.item);
    return rows;
}

} // namespace platform
