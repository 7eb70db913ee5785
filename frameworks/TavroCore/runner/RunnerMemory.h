#pragma once

#include <cstddef>

// Blocks that carry their size in front, so that the bytes in use are always known: the
// script's heap and the page's tree are kept within their limits with them.
struct RunnerMemory {
    std::size_t used = 0;

    // Nothing when the system has no memory left.
    void* allocate(std::size_t size);
    // Nothing, with the block left as it was, when the system has no memory left.
    void* reallocate(void* pointer, std::size_t size);
    void free(void* pointer);
    static std::size_t sizeOf(const void* pointer);
};
