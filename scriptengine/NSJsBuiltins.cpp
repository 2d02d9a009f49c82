/*
 * Gives scripts the VBArray, Enumerator and ActiveXObject globals and notes the script line where
 * errors are thrown. installBuiltins has to run first: it puts the prototypes into the heap stash,
 * where the constructors look them up. A constructor attaches a heap-owned C++ object to a new
 * script object, and the methods get it back from this, raising a script error when this is of
 * another kind.
 */
#include <cmath>
#include <memory>

#include "scriptengine/NSJsHeap.h"

namespace nc {

using namespace js;

// ---- safe arrays, VBArray, Enumerator, ActiveXObject ----

namespace {

class TEnumState final : public THeapObject {
public:
    ComPtr<IEnumVARIANT> Enum;
    Variant Current;
    // Starts true, so an Enumerator made without a collection is already at its end.
    bool AtEnd = true;
    void Fetch() {
        // Next treats its slot as output only and would overwrite an old value without releasing
        // it, so the slot is emptied first.
        Current.Clear();
        uint32_t fetched = 0;
        AtEnd = !(Enum && Enum->Next(1, &Current, &fetched) == S_OK && fetched == 1);
        if (AtEnd) Current.Clear();
    }
};

// What a constructor gives back: a new object owned by the heap, wearing its prototype.
duk_ret_t pushTracked(duk_context* ctx, TJsHeap& heap, THeapObject* object, const char* protoKey) {
    // From here the heap owns object, so callers hand over a raw pointer and must not free it.
    heap.Track(object);
    duk_push_object(ctx);
    attachObject(ctx, -1, object);
    pushStash(ctx, protoKey);
    duk_set_prototype(ctx, -2);
    return 1;
}

[[noreturn]] void throwRange(duk_context* ctx) { throwError(ctx, "Subscript out of range", HRESULT(0x800A0009u)); }

TSafeArrayBox* arrayOfThis(duk_context* ctx) {
    duk_push_this(ctx);
    TSafeArrayBox* box = objectOf<TSafeArrayBox>(ctx, -1);
    duk_pop(ctx);
    if (!box) throwError(ctx, "VBArray expected", HRESULT(0x800A1395u));
    return box;
}

uint32_t dimensionArg(duk_context* ctx, const SafeArray* a) {
    double d = duk_is_undefined(ctx, 0) ? 1 : duk_to_number(ctx, 0);
    // A missing argument means dimension 1. The negated range test also catches NaN, for which
    // both comparisons are false: with two dimensions 1 and 2 pass, while 0, 3, 1.5 and NaN raise
    // the range error.
    if (!(d >= 1 && d <= a->DimCount()) || d != std::floor(d)) throwRange(ctx);
    return uint32_t(d);
}

duk_ret_t vbArrayConstruct(duk_context* ctx) {
    return guarded(ctx, [&]() -> duk_ret_t {
        if (!duk_is_constructor_call(ctx)) throwError(ctx, "VBArray expected", HRESULT(0x800A1395u));
        // A VBArray carries the same kind of box as a host's safe array, so either is accepted.
        TSafeArrayBox* source = objectOf<TSafeArrayBox>(ctx, 0);
        if (!source) throwError(ctx, "VBArray expected", HRESULT(0x800A1395u));
        return pushTracked(ctx, heapOf(ctx), new TSafeArrayBox(source->Value), kVBArrayProtoKey);
    });
}

duk_ret_t vbArrayDimensions(duk_context* ctx) {
    duk_push_uint(ctx, arrayOfThis(ctx)->Array()->DimCount());
    return 1;
}

duk_ret_t vbArrayLBound(duk_context* ctx) {
    const SafeArray* a = arrayOfThis(ctx)->Array();
    duk_push_int(ctx, a->LowBound(dimensionArg(ctx, a)));
    return 1;
}

duk_ret_t vbArrayUBound(duk_context* ctx) {
    const SafeArray* a = arrayOfThis(ctx)->Array();
    duk_push_int(ctx, a->HighBound(dimensionArg(ctx, a)));
    return 1;
}

duk_ret_t vbArrayGetItem(duk_context* ctx) {
    return guarded(ctx, [&]() -> duk_ret_t {
        const SafeArray* a = arrayOfThis(ctx)->Array();
        const duk_idx_t argc = duk_get_top(ctx);
        // getItem is registered with DUK_VARARGS, so the top of the stack is the real argument
        // count; one index per dimension is needed.
        if (uint32_t(argc) != a->DimCount()) throwRange(ctx);
        std::vector<int32_t> idx;
        for (duk_idx_t i = 0; i < argc; ++i) {
            double d = duk_to_number(ctx, i);
            const uint32_t dim = uint32_t(i) + 1;
            // Checked before the cast, which is undefined for NaN or a value beyond int32_t.
            // Fractions are cut off: with bounds 0 to 3, 2.7 reads element 2 and 3.5 is refused.
            if (!(d >= a->LowBound(dim) && d <= a->HighBound(dim))) throwRange(ctx);
            idx.push_back(int32_t(d));
        }
        heapOf(ctx).PushVariant(a->GetElement(idx));
        return 1;
    });
}

duk_ret_t vbArrayToArray(duk_context* ctx) {
    return guarded(ctx, [&]() -> duk_ret_t {
        const SafeArray* a = arrayOfThis(ctx)->Array();
        TJsHeap& heap = heapOf(ctx);
        duk_push_array(ctx);
        // The result is flat whatever the number of dimensions: bounds 0 to 1 by 0 to 2 give
        // indexes 0 to 5, and the lower bounds are lost.
        for (size_t i = 0; i < a->TotalCount(); ++i) {
            heap.PushVariant(a->GetElementAt(i));
            duk_put_prop_index(ctx, -2, duk_uarridx_t(i));
        }
        return 1;
    });
}

TEnumState* enumOfThis(duk_context* ctx) {
    duk_push_this(ctx);
    TEnumState* e = objectOf<TEnumState>(ctx, -1);
    duk_pop(ctx);
    if (!e) throwError(ctx, "Enumerator object expected", HRESULT(0x800A01B6u));
    return e;
}

duk_ret_t enumConstruct(duk_context* ctx) {
    return guarded(ctx, [&]() -> duk_ret_t {
        if (!duk_is_constructor_call(ctx)) throwError(ctx, "Enumerator object expected", HRESULT(0x800A01B6u));
        TJsHeap& heap = heapOf(ctx);
        auto state = std::make_unique<TEnumState>();
        if (!duk_is_undefined(ctx, 0)) {
            // c must stay alive while d is used, since d can refer into it.
            Variant c = heap.ToVariant(0);
            const Variant& d = c.Deref();
            if (d.VType != VT_DISPATCH || !d.VDispatch)
                throwError(ctx, "Object doesn't support this property or method", HRESULT(0x800A01B6u));
            try {
                state->Enum = GetEnumVariant(d.VDispatch);
            } catch (const std::exception&) {
                state->Enum.Reset();  // not a collection
            }
            if (!state->Enum) throwError(ctx, "Object doesn't support this property or method", HRESULT(0x800A01B6u));
            // Fetching ahead makes atEnd and item right before the first moveNext.
            state->Fetch();
        }
        return pushTracked(ctx, heap, state.release(), kEnumProtoKey);
    });
}

duk_ret_t enumAtEnd(duk_context* ctx) {
    duk_push_boolean(ctx, enumOfThis(ctx)->AtEnd);
    return 1;
}

duk_ret_t enumItem(duk_context* ctx) {
    return guarded(ctx, [&]() -> duk_ret_t {
        // Past the end Fetch has cleared Current, so an empty Variant is pushed.
        heapOf(ctx).PushVariant(enumOfThis(ctx)->Current);
        return 1;
    });
}

duk_ret_t enumMoveFirst(duk_context* ctx) {
    return guarded(ctx, [&]() -> duk_ret_t {
        TEnumState* e = enumOfThis(ctx);
        if (e->Enum) {
            // The arrow calls the enumerator's own Reset, which rewinds it; Enum.Reset() with a
            // dot would drop the pointer instead.
            e->Enum->Reset();
            e->Fetch();
        }
        return 0;
    });
}

duk_ret_t enumMoveNext(duk_context* ctx) {
    return guarded(ctx, [&]() -> duk_ret_t {
        TEnumState* e = enumOfThis(ctx);
        // At the end nothing is fetched, so further calls leave the state alone until moveFirst.
        if (!e->AtEnd) e->Fetch();
        return 0;
    });
}

duk_ret_t activeXObject(duk_context* ctx) {
    return guarded(ctx, [&]() -> duk_ret_t {
        TJsHeap& heap = heapOf(ctx);
        WideString progId = getWide(ctx, 0);
        if (!duk_is_string(ctx, 0)) progId = WideString::FromUtf8(duk_safe_to_string(ctx, 0));
        ComPtr<IDispatch> obj;
        if (heap.Host->CreateObject) obj = heap.Host->CreateObject(progId, false);
        if (!obj) throwError(ctx, "Automation server can't create object", HRESULT(0x800A01ADu));
        heap.PushDispatch(obj.Get());
        return 1;
    });
}

// Duktape.errThrow: notes the line of the innermost script frame of every error thrown.
duk_ret_t errThrow(duk_context* ctx) {
    TJsHeap& heap = heapOf(ctx);
    for (duk_int_t level = -2; level >= -64; --level) {
        duk_inspect_callstack_entry(ctx, level);
        if (duk_is_undefined(ctx, -1)) {
            duk_pop(ctx);
            break;
        }
        duk_get_prop_string(ctx, -1, "function");
        const bool script = duk_is_ecmascript_function(ctx, -1);
        duk_pop(ctx);
        if (script) {
            duk_get_prop_string(ctx, -1, "lineNumber");
            heap.LastThrowLine = duk_get_int(ctx, -1);
            duk_pop_2(ctx);
            break;
        }
        duk_pop(ctx);
    }
    // Duktape throws what this handler returns, so the value is passed on unchanged.
    duk_dup(ctx, 0);
    return 1;
}

void putFunction(duk_context* ctx, const char* name, duk_c_function fn, duk_idx_t nargs) {
    // With a fixed nargs Duktape fills missing arguments with undefined, which is why the
    // one-argument functions here read index 0 without checking the count.
    duk_push_c_function(ctx, fn, nargs);
    duk_put_prop_string(ctx, -2, name);
}

// With [global, constructor, prototype] on the stack: the prototype goes to the heap stash under
// protoKey (the constructors find it there) and to the constructor, the constructor to the global.
void putClass(duk_context* ctx, const char* protoKey, const char* name) {
    duk_push_heap_stash(ctx);
    // The prototype is duplicated because duk_put_prop_string pops the value it stores, and it is
    // stored twice.
    duk_dup(ctx, -2);
    duk_put_prop_string(ctx, -2, protoKey);
    duk_pop(ctx);
    duk_put_prop_string(ctx, -2, "prototype");
    duk_put_prop_string(ctx, -2, name);
}

}  // namespace

void TJsHeap::installBuiltins() {
    duk_context* ctx = Ctx;
    duk_push_heap_stash(ctx);
    // The handler of every dispatch object's proxy.
    duk_push_bare_object(ctx);
    putFunction(ctx, "get", trapGet, 3);
    putFunction(ctx, "set", trapSet, 4);
    putFunction(ctx, "has", trapHas, 2);
    putFunction(ctx, "deleteProperty", trapDelete, 2);
    duk_put_prop_string(ctx, -2, kHandlerKey);
    // A bare object inherits nothing, so a lookup in it finds only keys put there.
    duk_push_bare_object(ctx);
    duk_put_prop_string(ctx, -2, kRefsKey);
    // A host's safe array as it arrives: opaque until new VBArray opens it.
    duk_push_bare_object(ctx);
    duk_put_prop_string(ctx, -2, kSafeArrayProtoKey);
    duk_pop(ctx);

    duk_push_global_object(ctx);
    // VBArray
    duk_push_c_function(ctx, vbArrayConstruct, 1);
    duk_push_object(ctx);
    putFunction(ctx, "dimensions", vbArrayDimensions, 0);
    putFunction(ctx, "lbound", vbArrayLBound, 1);
    putFunction(ctx, "ubound", vbArrayUBound, 1);
    putFunction(ctx, "getItem", vbArrayGetItem, DUK_VARARGS);
    putFunction(ctx, "toArray", vbArrayToArray, 0);
    putClass(ctx, kVBArrayProtoKey, "VBArray");
    // Enumerator
    duk_push_c_function(ctx, enumConstruct, 1);
    duk_push_object(ctx);
    putFunction(ctx, "atEnd", enumAtEnd, 0);
    putFunction(ctx, "item", enumItem, 0);
    putFunction(ctx, "moveFirst", enumMoveFirst, 0);
    putFunction(ctx, "moveNext", enumMoveNext, 0);
    putClass(ctx, kEnumProtoKey, "Enumerator");
    // ActiveXObject
    putFunction(ctx, "ActiveXObject", activeXObject, 1);
    duk_pop(ctx);

    duk_get_global_string(ctx, "Duktape");
    putFunction(ctx, "errThrow", errThrow, 1);
    duk_pop(ctx);
}

}  // namespace nc
