/*
 * Turns what a script does with a dispatch object into lookups and invocations on that object. The
 * proxy traps and the global accessors find the TDispBox behind a hidden key and pass the name to
 * Get, Put or Member, which resolve it to an id and a kind cached in the box. The kind decides
 * whether a read invokes at once or hands the script a function that invokes when called.
 * Arguments travel through TArgs and results come back through PushVariant. Code here that can
 * throw runs inside guarded, which raises its exceptions as script errors.
 */
#include "scriptengine/NSJsHeap.h"

namespace nc {

using namespace js;

namespace {

// Arguments of a call from the engine as DISPPARAMS (last argument first).
struct TArgs {
    // params points into cells and at named, so a TArgs must stay where it was built until the
    // Invoke using it returns.
    std::vector<Variant> cells;
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params;
    TArgs(TJsHeap& heap, duk_idx_t first, duk_idx_t count, const Variant* putValue = nullptr) {
        const size_t extra = putValue ? 1 : 0;
        cells.resize(size_t(count) + extra);
        // With three arguments the first lands in cells[2] and the last in cells[0]. A put value
        // moves them up by one, because automation expects the named argument ahead of the
        // positional ones.
        for (duk_idx_t i = 0; i < count; ++i) cells[size_t(count - 1 - i) + extra] = heap.ToVariant(first + i);
        if (putValue) cells[0] = *putValue;
        params = DISPPARAMS{cells.data(), putValue ? &named : nullptr, uint32_t(cells.size()), putValue ? 1u : 0u};
    }
};

}  // namespace

void TDispBox::loadInfo() {
    // Set before the work, so an object without usable type information is asked once. kinds_ then
    // stays empty and names that resolve become mkUnknown.
    infoLoaded_ = true;
    uint32_t count = 0;
    if (Failed(Obj->GetTypeInfoCount(&count)) || count == 0) return;
    if (Failed(Obj->GetTypeInfo(0, 0, info_.Out())) || !info_) return;
    const TYPEATTR* attr = nullptr;
    if (Failed(info_->GetTypeAttr(&attr)) || !attr) {
        info_.Reset();
        return;
    }
    struct TSeen {
        bool Method = false, Get = false, Put = false;
        int GetParams = 0;
    };
    // A property's getter and setter are separate functions with one memid, so the flags are
    // gathered per id before a kind is chosen.
    std::unordered_map<DISPID, TSeen> seen;
    for (uint32_t i = 0; i < attr->cFuncs; ++i) {
        const FUNCDESC* d = nullptr;
        if (Failed(info_->GetFuncDesc(i, &d)) || !d) continue;
        TSeen& s = seen[d->memid];
        if (d->invkind & DISPATCH_METHOD) s.Method = true;
        if (d->invkind & DISPATCH_PROPERTYGET) {
            s.Get = true;
            s.GetParams = d->cParams;
        }
        if (d->invkind & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) s.Put = true;
        info_->ReleaseFuncDesc(d);
    }
    info_->ReleaseTypeAttr(attr);
    // A getter outranks a method of the same id. A getter with one parameter gives mkIndexed, one
    // without gives mkProperty; an id with just a setter is mkProperty too, so reading it lets the
    // object answer.
    for (auto& [id, s] : seen)
        kinds_[id] = s.Get ? (s.GetParams > 0 ? mkIndexed : mkProperty) : s.Method ? mkMethod : mkProperty;
}

std::vector<WideString> TDispBox::Names() {
    if (!infoLoaded_) loadInfo();
    std::vector<WideString> names;
    // When loading failed kinds_ is empty, so the null info_ is not touched.
    for (auto& [id, kind] : kinds_) {
        WideString name;
        uint32_t n = 0;
        if (Succeeded(info_->GetNames(id, &name, 1, &n)) && n == 1) names.push_back(name);
    }
    return names;
}

// Answers are kept by exact spelling, failures included, so a name found missing stays missing for
// this box. The reference survives later insertions, since unordered_map does not move its
// elements.
const TDispBox::TMember& TDispBox::Member(const WideString& name) {
    auto it = members_.find(name.ToU16());
    if (it != members_.end()) return it->second;
    if (!infoLoaded_) loadInfo();
    TMember m;
    const char16_t* names[] = {name.Data()};
    if (Succeeded(Obj->GetIDsOfNames(IID_NULL, names, 1, 0, &m.Id))) {
        auto k = kinds_.find(m.Id);
        m.Kind = k != kinds_.end() ? k->second : mkUnknown;
    }
    return members_.emplace(name.ToU16(), m).first->second;
}

// Without failed, a failure raises a script error and does not return. With it, the caller gets
// the HRESULT and an empty result, and the details in info are dropped.
Variant TDispBox::Invoke(duk_context* ctx, DISPID id, uint16_t flags, DISPPARAMS& params, HRESULT* failed) {
    EXCEPINFO info;
    Variant result;
    // Holds the object through the call, even if code run by it releases the box.
    ComPtr<IDispatch> hold(Obj);
    HRESULT hr = Obj->Invoke(id, IID_NULL, 0, flags, &params, &result, &info, nullptr);
    if (Failed(hr)) {
        if (failed) {
            *failed = hr;
            return {};
        }
        throwInvokeError(ctx, hr, info);
    }
    if (failed) *failed = S_OK;
    return result;
}

namespace {

// Invokes a member of box with the call's arguments and pushes its result.
duk_ret_t invokeWithArgs(duk_context* ctx, TDispBox* box, DISPID id, uint16_t flags, duk_idx_t argc) {
    // argc was taken before the caller pushed its own values, so indexes 0 to argc - 1 are the
    // script's arguments. 64 pass, 65 raise the error.
    if (argc > kMaxArgs) throw EOleSysError("Too many parameters.", E_INVALIDARG);
    if (!box) throw Exception("Object required");
    TJsHeap& heap = heapOf(ctx);
    TArgs args(heap, 0, argc);
    heap.PushVariant(box->Invoke(ctx, id, flags, args.params));
    return 1;
}

// A member as a function: calling it invokes the member with the call's arguments.
duk_ret_t callMember(duk_context* ctx) {
    return guarded(ctx, [&]() -> duk_ret_t {
        const duk_idx_t argc = duk_get_top(ctx);
        duk_push_current_function(ctx);
        // Each read leaves its value on the stack, so the function slides from -1 to -2 to -3.
        duk_get_prop_string(ctx, -1, kIdKey);
        const DISPID id = DISPID(duk_get_int(ctx, -1));
        duk_get_prop_string(ctx, -2, kFlagsKey);
        const uint16_t flags = uint16_t(duk_get_uint(ctx, -1));
        duk_get_prop_string(ctx, -3, kTargetKey);
        return invokeWithArgs(ctx, objectOf<TDispBox>(ctx, -1), id, flags, argc);
    });
}

// toString and valueOf of an object that has no such members: its default value, or "[object]".
duk_ret_t defaultText(duk_context* ctx) {
    return guarded(ctx, [&]() -> duk_ret_t {
        TJsHeap& heap = heapOf(ctx);
        duk_push_current_function(ctx);
        duk_get_prop_string(ctx, -1, kTargetKey);
        TDispBox* box = objectOf<TDispBox>(ctx, -1);
        DISPPARAMS none{};
        HRESULT hr = S_OK;
        Variant r = box ? box->Invoke(ctx, DISPID_VALUE, DISPATCH_PROPERTYGET, none, &hr) : Variant();
        const Variant& v = r.Deref();
        // The engine's conversion needs a primitive, so a default value that is an object or array
        // becomes text as well.
        if (!box || Failed(hr) || v.VType == VT_DISPATCH || v.VType == VT_UNKNOWN || v.IsArray())
            duk_push_string(ctx, "[object]");
        else
            heap.PushVariant(v);
        return 1;
    });
}

// Pushes the function for a member of the object whose proxy target is at target, made once.
void pushMemberFunction(duk_context* ctx, duk_idx_t target, const WideString& name, DISPID id, uint16_t flags,
                        duk_c_function fn = callMember) {
    // Made absolute first, because the pushes below would shift a relative index such as -1.
    target = duk_normalize_index(ctx, target);
    // The cache sits on the target, so obj.f === obj.f holds. A cached function keeps the id and
    // flags it was first made with, whatever a later call passes.
    if (!duk_get_prop_string(ctx, target, kFnCacheKey)) {
        duk_pop(ctx);
        // No prototype, so a member called "constructor" is not confused with an inherited one.
        duk_push_bare_object(ctx);
        duk_dup_top(ctx);
        duk_put_prop_string(ctx, target, kFnCacheKey);
    }
    pushWide(ctx, name);
    if (duk_get_prop(ctx, -2) == 0 || !duk_is_function(ctx, -1)) {
        duk_pop(ctx);
        duk_push_c_function(ctx, fn, DUK_VARARGS);
        duk_push_int(ctx, id);
        duk_put_prop_string(ctx, -2, kIdKey);
        duk_push_uint(ctx, flags);
        duk_put_prop_string(ctx, -2, kFlagsKey);
        // This reference keeps the target and its box alive while a script holds just the
        // function.
        duk_dup(ctx, target);
        duk_put_prop_string(ctx, -2, kTargetKey);
        pushWide(ctx, name);
        duk_dup(ctx, -2);
        // The stack is cache, function, name, function, so -4 is the cache; one function remains
        // as the result.
        duk_put_prop(ctx, -4);
    }
    duk_remove(ctx, -2);
}

// Failures that suggest the member wants a call or arguments rather than a plain read.
bool isMethodAnswer(HRESULT hr) {
    return hr == DISP_E_MEMBERNOTFOUND || hr == DISP_E_BADPARAMCOUNT || hr == DISP_E_PARAMNOTOPTIONAL ||
           hr == DISP_E_TYPEMISMATCH;
}

}  // namespace

// Calling the object itself: its default member.
duk_ret_t js::callDefault(duk_context* ctx) {
    return guarded(ctx, [&]() -> duk_ret_t {
        const duk_idx_t argc = duk_get_top(ctx);
        duk_push_current_function(ctx);
        // The running function is the proxy target itself, so it carries the box.
        return invokeWithArgs(ctx, objectOf<TDispBox>(ctx, -1), DISPID_VALUE, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                              argc);
    });
}

// Leaves one value on the stack or raises.
void TDispBox::Get(TJsHeap& heap, duk_idx_t target, const WideString& name) {
    duk_context* ctx = heap.Ctx;
    const TMember& m = Member(name);
    switch (m.Kind) {
        case mkMissing:
            if (name.View() == u"toString" || name.View() == u"valueOf") {
                pushMemberFunction(ctx, target, name, DISPID_VALUE, DISPATCH_PROPERTYGET, defaultText);
                return;
            }
            duk_push_undefined(ctx);
            return;
        case mkMethod: pushMemberFunction(ctx, target, name, m.Id, DISPATCH_METHOD); return;
        // obj.Item(3) reads Item first and then calls what it got, so the index arrives with that
        // call.
        case mkIndexed: pushMemberFunction(ctx, target, name, m.Id, DISPATCH_PROPERTYGET); return;
        case mkProperty: {
            DISPPARAMS none{};
            heap.PushVariant(Invoke(ctx, m.Id, DISPATCH_PROPERTYGET, none));
            return;
        }
        case mkUnknown: {
            // Without type information: a property unless reading it says it is none.
            DISPPARAMS none{};
            HRESULT hr = S_OK;
            Variant r = Invoke(ctx, m.Id, DISPATCH_PROPERTYGET, none, &hr);
            if (Succeeded(hr)) {
                heap.PushVariant(r);
            } else if (isMethodAnswer(hr)) {
                // Later reads skip the trial and find the function cached below, which carries
                // both flags.
                members_[name.ToU16()].Kind = mkMethod;
                pushMemberFunction(ctx, target, name, m.Id, DISPATCH_METHOD | DISPATCH_PROPERTYGET);
            } else {
                // The trial read discarded the error details, so the read is repeated without
                // failed.
                DISPPARAMS again{};
                Invoke(ctx, m.Id, DISPATCH_PROPERTYGET, again);  // raises with the object's own text
                duk_push_undefined(ctx);
            }
            return;
        }
    }
}

void TDispBox::Put(TJsHeap& heap, const WideString& name, duk_idx_t value) {
    duk_context* ctx = heap.Ctx;
    const TMember& m = Member(name);
    if (m.Kind == mkMissing) throwError(ctx, OleErrorMessage(DISP_E_UNKNOWNNAME), DISP_E_UNKNOWNNAME);
    Variant v = heap.ToVariant(value);
    // For an object value both flags are set, leaving the object to choose between assigning by
    // value and by reference.
    const uint16_t flags = v.VType == VT_DISPATCH ? DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT;
    TArgs args(heap, 0, 0, &v);
    Invoke(ctx, m.Id, flags, args.params);
}

namespace {

TDispBox* boxOfTarget(duk_context* ctx, duk_idx_t idx) {
    TDispBox* box = objectOf<TDispBox>(ctx, idx);
    if (!box) throw Exception("Object required");
    return box;
}

// Pushes the target of a global accessor and gives its object and the name.
TDispBox* accessorTarget(duk_context* ctx, WideString& name) {
    duk_push_current_function(ctx);
    duk_get_prop_string(ctx, -1, kTargetKey);
    duk_get_prop_string(ctx, -2, kNameKey);
    name = getWide(ctx, -1);
    duk_pop(ctx);
    return boxOfTarget(ctx, -1);
}

}  // namespace

duk_ret_t js::trapGet(duk_context* ctx) {
    return guarded(ctx, [&]() -> duk_ret_t {
        // Symbols also count as strings for duk_is_string, hence the separate test.
        if (duk_is_symbol(ctx, 1) || !duk_is_string(ctx, 1)) {
            duk_push_undefined(ctx);
            return 1;
        }
        boxOfTarget(ctx, 0)->Get(heapOf(ctx), 0, getWide(ctx, 1));
        return 1;
    });
}

duk_ret_t js::trapSet(duk_context* ctx) {
    return guarded(ctx, [&]() -> duk_ret_t {
        if (duk_is_symbol(ctx, 1) || !duk_is_string(ctx, 1)) {
            // False reports a refused write: strict code gets a TypeError, other code carries on.
            duk_push_false(ctx);
            return 1;
        }
        boxOfTarget(ctx, 0)->Put(heapOf(ctx), getWide(ctx, 1), 2);
        duk_push_true(ctx);
        return 1;
    });
}

duk_ret_t js::trapHas(duk_context* ctx) {
    return guarded(ctx, [&]() -> duk_ret_t {
        // Looks the name up without invoking the member, so "in" does not run a getter.
        bool has = !duk_is_symbol(ctx, 1) && duk_is_string(ctx, 1) &&
                   boxOfTarget(ctx, 0)->Member(getWide(ctx, 1)).Kind != TDispBox::mkMissing;
        duk_push_boolean(ctx, has);
        return 1;
    });
}

duk_ret_t js::trapDelete(duk_context* ctx) {
    duk_push_false(ctx);
    return 1;
}

duk_ret_t js::globalGet(duk_context* ctx) {
    return guarded(ctx, [&]() -> duk_ret_t {
        WideString name;
        accessorTarget(ctx, name)->Get(heapOf(ctx), -1, name);
        return 1;
    });
}

duk_ret_t js::globalSet(duk_context* ctx) {
    return guarded(ctx, [&]() -> duk_ret_t {
        WideString name;
        // Index 0 is the value given to the setter; accessorTarget pushes above it.
        accessorTarget(ctx, name)->Put(heapOf(ctx), name, 0);
        return 0;
    });
}

}  // namespace nc
