#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// One element from each list in turn, in the lists' order; a list that is spent is
// skipped, so the longer lists' tails come last.
template <class T> std::vector<T> interlacedArrays(const std::vector<std::vector<T>>& arrays) {
    std::vector<T> merged;
    std::size_t total = 0, longest = 0;
    for (const auto& array : arrays) {
        total += array.size();
        longest = std::max(longest, array.size());
    }
    merged.reserve(total);
    for (std::size_t i = 0; i < longest; ++i)
        for (const auto& array : arrays)
            if (i < array.size())
                merged.push_back(array[i]);
    return merged;
}
