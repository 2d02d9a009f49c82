/*
 * Adds reserve to the low end of the stack in use, giving null when the stack is no larger than
 * reserve.
 */
#include "platform/NativeStack.h"

#include <pthread.h>

#include "platform/Fiber.h"

namespace nc {

const char* NativeStackLimit(size_t reserve) {
    // Asked first, because pthread_getattr_np describes the thread's stack, not the fiber's.
    if (const TFiber* fiber = TFiber::Current())
        return fiber->StackSize() <= reserve ? nullptr : fiber->StackLow() + reserve;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return nullptr;
    void* addr = nullptr;
    size_t size = 0;
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    if (!addr || size <= reserve) return nullptr;
    return static_cast<const char*>(addr) + reserve;
}

}  // namespace nc
