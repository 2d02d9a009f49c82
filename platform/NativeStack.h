#pragma once
// The calling thread's own stack, for code that recurses on what it is given (nested script calls,
// nested arrays): how far it may go before the thread's stack runs out.
#include <cstddef>

namespace nc {

// The lowest address the calling thread's stack may reach with reserve bytes kept free; null when the
// thread's stack is unknown.
const char* NativeStackLimit(size_t reserve);

// Where the calling code is on its thread's stack, to compare with NativeStackLimit: its frame, not a
// local's address, which AddressSanitizer's check of use after return moves to a stack of its own.
[[gnu::always_inline]] inline const char* NativeStackHere() {
    return static_cast<const char*>(__builtin_frame_address(0));
}

}  // namespace nc
