/*
 * Narrows a buffer to the 2 MiB extents that lie wholly inside it and passes only those to
 * madvise, whose result is ignored.
 */
#include "platform/Memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace nc {

void AdviseHugePages(void* data, size_t size) {
    constexpr uintptr_t huge = uintptr_t(2) << 20;
    if (!data || size < 2 * huge) return;
    uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + huge - 1) & ~(huge - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(huge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace nc
