#pragma once
// How the built-ins of both languages read their arguments: the value an argument holds (through a
// reference), converted as the built-in needs it, the count checked against what it takes; the
// array an argument holds; and the random numbers of Random and Rnd.
#include <cstdint>
#include <random>

#include "platform/DateTime.h"
#include "platform/automation/SafeArray.h"
#include "platform/automation/Variants.h"
#include "scriptengine/NSByteCode.h"
#include "scriptengine/NSRuntime.h"

namespace nc::intrinsic {

inline const Variant& Arg(Variant* args, int i) { return args[i].Deref(); }
inline WideString Str(Variant* args, int i) { return VarToWideStr(Arg(args, i)); }
inline double Dbl(Variant* args, int i) { return VarToDouble(Arg(args, i)); }
inline int32_t Int(Variant* args, int i) { return VarToInt32(Arg(args, i)); }
inline TDateTime DateArg(Variant* args, int i) { return TDateTime(VarToDate(Arg(args, i))); }

// A call with fewer than lo or more than hi arguments is refused.
inline void Count(const TNSCall* call, int lo, int hi) {
    if (call->FArgCount < lo || call->FArgCount > hi) ENSVMRuntime::RaiseError(retInvalidParamCount);
}

// The array a value holds, directly or by reference; null for any other value.
inline SafeArray* ArrayOf(const Variant& v) {
    if ((v.VType & (VT_ARRAY | VT_BYREF)) == VT_ARRAY) return v.VArray;
    if ((v.VType & (VT_ARRAY | VT_BYREF)) == (VT_ARRAY | VT_BYREF)) return *static_cast<SafeArray**>(v.VByRef);
    return nullptr;
}

// Each thread's own generator, seeded from the system.
inline std::mt19937_64& Rng() {
    thread_local std::mt19937_64 rng{std::random_device{}()};
    return rng;
}

}  // namespace nc::intrinsic
