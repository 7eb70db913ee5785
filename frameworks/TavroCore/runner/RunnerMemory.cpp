/*
 * Wraps malloc so that each block is preceded by a header holding its requested size, and callers
 * see only the address behind it. `used` is the sum of those sizes without the headers, and the
 * three methods keep it in step. Pointers must therefore come from this code and go back to it.
 */
#include "RunnerMemory.h"

#include <cstdlib>
#include <cstring>

namespace {

// Keeps the blocks aligned as malloc's own.
constexpr std::size_t headerSize = 16;

unsigned char* blockOf(const void* pointer) {
    return const_cast<unsigned char*>(static_cast<const unsigned char*>(pointer)) - headerSize;
}

} // namespace

void* RunnerMemory::allocate(std::size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(headerSize + size));
    if (!block)
        return nullptr;
    std::memcpy(block, &size, sizeof size);
    used += size;
    return block + headerSize;
}

void* RunnerMemory::reallocate(void* pointer, std::size_t size) {
    if (!pointer)
        return allocate(size);
    // Read before realloc, which may release the old block along with its header.
    std::size_t old = sizeOf(pointer);
    auto* block = static_cast<unsigned char*>(std::realloc(blockOf(pointer), headerSize + size));
    if (!block)
        return nullptr;
    std::memcpy(block, &size, sizeof size);
    used = used - old + size;
    return block + headerSize;
}

void RunnerMemory::free(void* pointer) {
    if (!pointer)
        return;
    used -= sizeOf(pointer);
    std::free(blockOf(pointer));
}

std::size_t RunnerMemory::sizeOf(const void* pointer) {
    std::size_t size;
    std::memcpy(&size, blockOf(pointer), sizeof size);
    return size;
}
