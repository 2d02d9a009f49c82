#pragma once
// Memory advice for large buffers.
#include <cstddef>

namespace nc {

// Asks the kernel to back the whole 2 MiB extents of a large buffer with huge pages, before it is
// first written: one page fault per 2 MiB instead of one per 4 KiB where transparent huge pages are
// on "madvise" (Debian's default). Buffers under 4 MiB are left alone; so is everything when the
// kernel refuses.
void AdviseHugePages(void* data, size_t size);

}  // namespace nc
