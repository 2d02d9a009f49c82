#include "scriptengine/NSActiveXRunner.h"

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <fmt/printf.h>

#include "platform/DateTime.h"
#include "platform/automation/AutomationErrors.h"
#include "platform/automation/SafeArray.h"
#include "platform/automation/Variants.h"
#include "scriptengine/NSThreads.h"
#include "scriptengine/duktape/DukHooks.h"

namespace nc {

namespace {

constexpr int kMaxArgs = 64;
const char* const kAborted = "Script execution has been aborted.";
const char* const kNotCaught = "Exception thrown and not caught";
// The file name the engine gives the script's own code, by which its frames are told from ours.
const char* const kScriptFileName = "script";

// Hidden keys: invisible to scripts, and a proxy passes them to its target.
const char* const kObjKey = DUK_HIDDEN_SYMBOL("ncObj");        // pointer to a THeapObject
const char* const kTargetKey = DUK_HIDDEN_SYMBOL("ncTarget");  // the dispatch object's proxy target
const char* const kIdKey = DUK_HIDDEN_SYMBOL("ncId");
const char* const kFlagsKey = DUK_HIDDEN_SYMBOL("ncFlags");
const char* const kNameKey = DUK_HIDDEN_SYMBOL("ncName");
const char* const kFnCacheKey = DUK_HIDDEN_SYMBOL("ncFns");
// In the heap stash.
const char* const kHandlerKey = "dispHandler";
const char* const kRefsKey = "refs";
const char* const kSafeArrayProtoKey = "safeArrayProto";
const char* const kVBArrayProtoKey = "vbArrayProto";
const char* const kEnumProtoKey = "enumProto";
const char* const kProgramKey = "program";

// How many times every script was stopped; a heap made before the latest stop is stopped for good.
std::atomic<uint64_t>& abortAllCount() {
    static std::atomic<uint64_t> count{0};
    return count;
}

// ---- strings: UTF-16 units <-> the engine's CESU-8 ----

std::string toCesu8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char16_t c : s) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Sequences the engine may hold beyond CESU-8 (four-byte forms) become surrogate pairs; bytes that
// form no character become U+FFFD.
WideString fromCesu8(const char* p, size_t n) {
    std::u16string out;
    out.reserve(n);
    const auto* b = reinterpret_cast<const uint8_t*>(p);
    size_t i = 0;
    auto cont = [&](size_t k) { return i + k < n && (b[i + k] & 0xC0) == 0x80; };
    while (i < n) {
        uint8_t c = b[i];
        if (c < 0x80) {
            out += char16_t(c);
            ++i;
        } else if ((c & 0xE0) == 0xC0 && cont(1)) {
            out += char16_t(((c & 0x1F) << 6) | (b[i + 1] & 0x3F));
            i += 2;
        } else if ((c & 0xF0) == 0xE0 && cont(1) && cont(2)) {
            out += char16_t(((c & 0x0F) << 12) | ((b[i + 1] & 0x3F) << 6) | (b[i + 2] & 0x3F));
            i += 3;
        } else if ((c & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
            uint32_t cp = (uint32_t(c & 0x07) << 18) | (uint32_t(b[i + 1] & 0x3F) << 12) |
                          (uint32_t(b[i + 2] & 0x3F) << 6) | (b[i + 3] & 0x3F);
            if (cp >= 0x10000 && cp <= 0x10FFFF) {
                cp -= 0x10000;
                out += char16_t(0xD800 | (cp >> 10));
                out += char16_t(0xDC00 | (cp & 0x3FF));
            } else {
                out += u'\uFFFD';
            }
            i += 4;
        } else {
            out += u'\uFFFD';
            ++i;
        }
    }
    return WideString(out);
}

void pushWide(duk_context* ctx, std::u16string_view s) {
    std::string b = toCesu8(s);
    duk_push_lstring(ctx, b.data(), b.size());
}

WideString getWide(duk_context* ctx, duk_idx_t idx) {
    duk_size_t n = 0;
    const char* p = duk_get_lstring(ctx, idx, &n);
    return p ? fromCesu8(p, n) : WideString();
}

// The thread's stack bound for calls that enter the engine or leave it.
bool nativeStackLow() {
    thread_local const char* limit = NativeStackLimit(NSLimits().NativeStackReserve);
    char here;
    return limit && &here < limit;
}

// Raises a script error (Error with the message and, when given, the number the script sees).
[[noreturn]] void throwError(duk_context* ctx, const std::string& message, HRESULT code = 0) {
    duk_push_error_object(ctx, DUK_ERR_ERROR, "%s", message.c_str());
    if (code) {
        duk_push_number(ctx, double(code));
        duk_put_prop_string(ctx, -2, "number");
    }
    duk_throw(ctx);
    __builtin_unreachable();  // the engine unwinds by exception
}

// Runs f (our C++ inside a call from the engine) turning our exceptions into script errors: the
// engine's own unwinding (not a std::exception) passes through untouched.
template <class F>
duk_ret_t guarded(duk_context* ctx, F&& f) {
    std::string message;
    HRESULT code = 0;
    try {
        if (nativeStackLow()) {
            message = "stack overflow";
        } else {
            return f();
        }
    } catch (const EOleSysError& e) {
        message = e.Message();
        code = e.ErrorCode();
    } catch (const std::exception& e) {
        message = e.what();
    }
    throwError(ctx, message, code);
}

[[noreturn]] void throwInvokeError(duk_context* ctx, HRESULT hr, const EXCEPINFO& info) {
    if (hr == DISP_E_EXCEPTION) {
        HRESULT code = info.scode ? info.scode : hr;
        std::string message = info.bstrDescription.ToUtf8();
        if (message.empty()) message = OleErrorMessage(code);
        throwError(ctx, message, code);
    }
    throwError(ctx, OleErrorMessage(hr), hr);
}

}  // namespace

// ---- the heap ----

class TJsHeap;

// A native object a script value holds: freed by the value's finalizer or with the heap.
class THeapObject {
public:
    virtual ~THeapObject() = default;
};

inline constexpr GUID IID_IJsObjectRef{0x6B1F2D3A, 0x57C4, 0x4E0B, {0x9A, 0x21, 0x3C, 0x7E, 0x55, 0x10, 0xB8, 0x42}};

class IJsObjectRef : public IUnknown {
public:
    static constexpr const GUID& IID = IID_IJsObjectRef;
    virtual TJsHeap* Heap() = 0;
    virtual uint32_t RefId() = 0;

protected:
    ~IJsObjectRef() = default;
};

class TJsHeap final : public TDukHeapHooks {
public:
    TJsHeap(TNSScriptControl& control, std::shared_ptr<TAXScriptErrorHolder> errors, std::shared_ptr<TNSJsHost> host)
        : Errors(std::move(errors)), Host(host ? std::move(host) : std::make_shared<TNSJsHost>()),
          Identity(control.Identity()), Thread(std::this_thread::get_id()) {}
    ~TJsHeap() { Destroy(); }

    bool DukTimedOut() noexcept override {
        return abortAllCount().load(std::memory_order_relaxed) != abortEpoch_;
    }

    bool Create();
    void Destroy();
    bool Alive() const { return Ctx != nullptr; }
    bool OnThread() const { return std::this_thread::get_id() == Thread; }

    void Track(THeapObject* o) { objects_.insert(o); }
    bool Owns(THeapObject* o) const { return objects_.count(o) != 0; }
    void Forget(THeapObject* o) {
        if (objects_.erase(o)) delete o;
    }

    // Script values that dispatch objects of ours refer to, by number.
    uint32_t AddRef(duk_idx_t idx);
    void PushRef(uint32_t id);
    // Any thread; dropped on the heap's thread at its next entry.
    void DropRef(uint32_t id);
    void FlushDrops();

    // Runs body in a protected call; false with the error recorded in Errors when it failed.
    template <class F>
    bool Protected(F&& body);

    // The error value at idx as the runner reports it.
    TAXScriptErrorHolder::TScriptError TakeError(duk_idx_t idx);

    // Pushes a value as the script sees it, and back.
    void PushVariant(const Variant& v);
    Variant ToVariant(duk_idx_t idx);
    void PushDispatch(IDispatch* d);
    // The global names of the values holder and the published members defined so far.
    std::unordered_set<std::u16string> GlobalNames;

    duk_context* Ctx = nullptr;
    std::shared_ptr<TAXScriptErrorHolder> Errors;
    std::shared_ptr<TNSJsHost> Host;
    uint64_t Identity;
    std::thread::id Thread;
    int LastThrowLine = 0;  // 1-based; 0: unknown
    std::weak_ptr<TJsHeap> Self;

private:
    static void* alloc(void* udata, duk_size_t size);
    static void* realloc(void* udata, void* ptr, duk_size_t size);
    static void free(void* udata, void* ptr);
    static void fatal(void* udata, const char* msg);
    void installBuiltins();

    const uint64_t abortEpoch_ = abortAllCount().load();
    size_t used_ = 0;
    std::unordered_set<THeapObject*> objects_;
    uint32_t nextRef_ = 0;
    std::mutex dropsLock_;
    std::vector<uint32_t> drops_;
};

namespace {

TJsHeap& heapOf(duk_context* ctx) {
    duk_memory_functions f;
    duk_get_memory_functions(ctx, &f);
    return *static_cast<TJsHeap*>(static_cast<TDukHeapHooks*>(f.udata));
}

// The native object behind a script value's hidden pointer (null when it has none or it is gone).
// Only pointers the heap handed out count, whatever a script managed to put under the key.
template <class T>
T* objectOf(duk_context* ctx, duk_idx_t idx) {
    if (!duk_is_object(ctx, idx)) return nullptr;
    duk_get_prop_string(ctx, idx, kObjKey);
    void* p = duk_get_pointer(ctx, -1);
    duk_pop(ctx);
    auto* o = static_cast<THeapObject*>(p);
    return o && heapOf(ctx).Owns(o) ? dynamic_cast<T*>(o) : nullptr;
}

duk_ret_t finalizeObject(duk_context* ctx) {
    duk_get_prop_string(ctx, 0, kObjKey);
    void* p = duk_get_pointer(ctx, -1);
    duk_pop(ctx);
    if (p) {
        duk_push_pointer(ctx, nullptr);
        duk_put_prop_string(ctx, 0, kObjKey);
        heapOf(ctx).Forget(static_cast<THeapObject*>(p));
    }
    return 0;
}

// Gives the object at idx the native object o, freed when the value is collected.
void attachObject(duk_context* ctx, duk_idx_t idx, THeapObject* o) {
    idx = duk_normalize_index(ctx, idx);
    duk_push_pointer(ctx, o);
    duk_put_prop_string(ctx, idx, kObjKey);
    duk_push_c_function(ctx, finalizeObject, 2);
    duk_set_finalizer(ctx, idx);
}

void pushStash(duk_context* ctx, const char* key) {
    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, key);
    duk_remove(ctx, -2);
}

// Calls a method of the object at idx without arguments; the result on the stack.
void callMethod(duk_context* ctx, duk_idx_t idx, const char* name) {
    idx = duk_normalize_index(ctx, idx);
    duk_push_string(ctx, name);
    duk_call_prop(ctx, idx, 0);
}

// Arguments of a call from the engine as DISPPARAMS (last argument first).
struct TArgs {
    std::vector<Variant> cells;
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params;
    TArgs(TJsHeap& heap, duk_idx_t first, duk_idx_t count, const Variant* putValue = nullptr) {
        const size_t extra = putValue ? 1 : 0;
        cells.resize(size_t(count) + extra);
        for (duk_idx_t i = 0; i < count; ++i) cells[size_t(count - 1 - i) + extra] = heap.ToVariant(first + i);
        if (putValue) cells[0] = *putValue;
        params = DISPPARAMS{cells.data(), putValue ? &named : nullptr, uint32_t(cells.size()), putValue ? 1u : 0u};
    }
};

}  // namespace

// ---- host objects in scripts ----

// A dispatch object as a script sees it: a proxy whose target (a native function, so that the
// object can be called) holds this; reads, writes and calls go to GetIDsOfNames and Invoke.
class TDispBox final : public THeapObject {
public:
    explicit TDispBox(IDispatch* d) : Obj(d) {}
    enum TKind : uint8_t { mkMissing, mkMethod, mkIndexed, mkProperty, mkUnknown };
    struct TMember {
        DISPID Id = DISPID_UNKNOWN;
        TKind Kind = mkMissing;
    };
    const TMember& Member(const WideString& name);
    // Pushes what reading the member gives; target is the proxy target's index.
    void Get(TJsHeap& heap, duk_idx_t target, const WideString& name);
    void Put(TJsHeap& heap, const WideString& name, duk_idx_t value);
    Variant Invoke(duk_context* ctx, DISPID id, uint16_t flags, DISPPARAMS& params, HRESULT* failed = nullptr);
    // The member's names from the type information (empty without it).
    std::vector<WideString> Names();

    ComPtr<IDispatch> Obj;

private:
    void loadInfo();
    bool infoLoaded_ = false;
    ComPtr<ITypeInfo> info_;
    std::unordered_map<DISPID, TKind> kinds_;
    std::unordered_map<std::u16string, TMember> members_;
};

void TDispBox::loadInfo() {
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
    for (auto& [id, s] : seen)
        kinds_[id] = s.Get ? (s.GetParams > 0 ? mkIndexed : mkProperty) : s.Method ? mkMethod : mkProperty;
}

std::vector<WideString> TDispBox::Names() {
    if (!infoLoaded_) loadInfo();
    std::vector<WideString> names;
    for (auto& [id, kind] : kinds_) {
        WideString name;
        uint32_t n = 0;
        if (Succeeded(info_->GetNames(id, &name, 1, &n)) && n == 1) names.push_back(name);
    }
    return names;
}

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

Variant TDispBox::Invoke(duk_context* ctx, DISPID id, uint16_t flags, DISPPARAMS& params, HRESULT* failed) {
    EXCEPINFO info;
    Variant result;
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
        duk_get_prop_string(ctx, -1, kIdKey);
        const DISPID id = DISPID(duk_get_int(ctx, -1));
        duk_get_prop_string(ctx, -2, kFlagsKey);
        const uint16_t flags = uint16_t(duk_get_uint(ctx, -1));
        duk_get_prop_string(ctx, -3, kTargetKey);
        return invokeWithArgs(ctx, objectOf<TDispBox>(ctx, -1), id, flags, argc);
    });
}

// Calling the object itself: its default member.
duk_ret_t callDefault(duk_context* ctx) {
    return guarded(ctx, [&]() -> duk_ret_t {
        const duk_idx_t argc = duk_get_top(ctx);
        duk_push_current_function(ctx);
        return invokeWithArgs(ctx, objectOf<TDispBox>(ctx, -1), DISPID_VALUE, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                              argc);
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
    target = duk_normalize_index(ctx, target);
    if (!duk_get_prop_string(ctx, target, kFnCacheKey)) {
        duk_pop(ctx);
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
        duk_dup(ctx, target);
        duk_put_prop_string(ctx, -2, kTargetKey);
        pushWide(ctx, name);
        duk_dup(ctx, -2);
        duk_put_prop(ctx, -4);
    }
    duk_remove(ctx, -2);
}

bool isMethodAnswer(HRESULT hr) {
    return hr == DISP_E_MEMBERNOTFOUND || hr == DISP_E_BADPARAMCOUNT || hr == DISP_E_PARAMNOTOPTIONAL ||
           hr == DISP_E_TYPEMISMATCH;
}

}  // namespace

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
                members_[name.ToU16()].Kind = mkMethod;
                pushMemberFunction(ctx, target, name, m.Id, DISPATCH_METHOD | DISPATCH_PROPERTYGET);
            } else {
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

duk_ret_t trapGet(duk_context* ctx) {
    return guarded(ctx, [&]() -> duk_ret_t {
        if (duk_is_symbol(ctx, 1) || !duk_is_string(ctx, 1)) {
            duk_push_undefined(ctx);
            return 1;
        }
        boxOfTarget(ctx, 0)->Get(heapOf(ctx), 0, getWide(ctx, 1));
        return 1;
    });
}

duk_ret_t trapSet(duk_context* ctx) {
    return guarded(ctx, [&]() -> duk_ret_t {
        if (duk_is_symbol(ctx, 1) || !duk_is_string(ctx, 1)) {
            duk_push_false(ctx);
            return 1;
        }
        boxOfTarget(ctx, 0)->Put(heapOf(ctx), getWide(ctx, 1), 2);
        duk_push_true(ctx);
        return 1;
    });
}

duk_ret_t trapHas(duk_context* ctx) {
    return guarded(ctx, [&]() -> duk_ret_t {
        bool has = !duk_is_symbol(ctx, 1) && duk_is_string(ctx, 1) &&
                   boxOfTarget(ctx, 0)->Member(getWide(ctx, 1)).Kind != TDispBox::mkMissing;
        duk_push_boolean(ctx, has);
        return 1;
    });
}

duk_ret_t trapDelete(duk_context* ctx) {
    duk_push_false(ctx);
    return 1;
}

// Global accessors of a published member: the getter and setter carry the proxy target and the name.
// Pushes the target and gives its object and the name.
TDispBox* accessorTarget(duk_context* ctx, WideString& name) {
    duk_push_current_function(ctx);
    duk_get_prop_string(ctx, -1, kTargetKey);
    duk_get_prop_string(ctx, -2, kNameKey);
    name = getWide(ctx, -1);
    duk_pop(ctx);
    return boxOfTarget(ctx, -1);
}

duk_ret_t globalGet(duk_context* ctx) {
    return guarded(ctx, [&]() -> duk_ret_t {
        WideString name;
        accessorTarget(ctx, name)->Get(heapOf(ctx), -1, name);
        return 1;
    });
}

duk_ret_t globalSet(duk_context* ctx) {
    return guarded(ctx, [&]() -> duk_ret_t {
        WideString name;
        accessorTarget(ctx, name)->Put(heapOf(ctx), name, 0);
        return 0;
    });
}

// ---- safe arrays, VBArray, Enumerator, ActiveXObject ----

class TSafeArrayBox final : public THeapObject {
public:
    explicit TSafeArrayBox(Variant v) : Value(std::move(v)) {}
    Variant Value;
    SafeArray* Array() const { return Value.VArray; }
};

class TEnumState final : public THeapObject {
public:
    ComPtr<IEnumVARIANT> Enum;
    Variant Current;
    bool AtEnd = true;
    void Fetch() {
        Current.Clear();
        uint32_t fetched = 0;
        AtEnd = !(Enum && Enum->Next(1, &Current, &fetched) == S_OK && fetched == 1);
        if (AtEnd) Current.Clear();
    }
};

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
    if (!(d >= 1 && d <= a->DimCount()) || d != std::floor(d)) throwRange(ctx);
    return uint32_t(d);
}

duk_ret_t vbArrayConstruct(duk_context* ctx) {
    return guarded(ctx, [&]() -> duk_ret_t {
        if (!duk_is_constructor_call(ctx)) throwError(ctx, "VBArray expected", HRESULT(0x800A1395u));
        TSafeArrayBox* source = objectOf<TSafeArrayBox>(ctx, 0);
        if (!source) throwError(ctx, "VBArray expected", HRESULT(0x800A1395u));
        TJsHeap& heap = heapOf(ctx);
        auto* box = new TSafeArrayBox(source->Value);
        heap.Track(box);
        duk_push_object(ctx);
        attachObject(ctx, -1, box);
        pushStash(ctx, kVBArrayProtoKey);
        duk_set_prototype(ctx, -2);
        return 1;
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
        if (uint32_t(argc) != a->DimCount()) throwRange(ctx);
        std::vector<int32_t> idx;
        for (duk_idx_t i = 0; i < argc; ++i) {
            double d = duk_to_number(ctx, i);
            const uint32_t dim = uint32_t(i) + 1;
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
            state->Fetch();
        }
        TEnumState* e = state.release();
        heap.Track(e);
        duk_push_object(ctx);
        attachObject(ctx, -1, e);
        pushStash(ctx, kEnumProtoKey);
        duk_set_prototype(ctx, -2);
        return 1;
    });
}

duk_ret_t enumAtEnd(duk_context* ctx) {
    duk_push_boolean(ctx, enumOfThis(ctx)->AtEnd);
    return 1;
}

duk_ret_t enumItem(duk_context* ctx) {
    return guarded(ctx, [&]() -> duk_ret_t {
        heapOf(ctx).PushVariant(enumOfThis(ctx)->Current);
        return 1;
    });
}

duk_ret_t enumMoveFirst(duk_context* ctx) {
    return guarded(ctx, [&]() -> duk_ret_t {
        TEnumState* e = enumOfThis(ctx);
        if (e->Enum) {
            e->Enum->Reset();
            e->Fetch();
        }
        return 0;
    });
}

duk_ret_t enumMoveNext(duk_context* ctx) {
    return guarded(ctx, [&]() -> duk_ret_t {
        TEnumState* e = enumOfThis(ctx);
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
    duk_dup(ctx, 0);
    return 1;
}

void putFunction(duk_context* ctx, const char* name, duk_c_function fn, duk_idx_t nargs) {
    duk_push_c_function(ctx, fn, nargs);
    duk_put_prop_string(ctx, -2, name);
}

}  // namespace

// ---- the heap's memory, builtins and values ----

namespace {
constexpr size_t kHeader = 16;  // the block's size, kept in front of it (max_align_t apart)
}

void* TJsHeap::alloc(void* udata, duk_size_t size) {
    auto& h = *static_cast<TJsHeap*>(static_cast<TDukHeapHooks*>(udata));
    if (size > h.Host->HeapLimitBytes - std::min(h.used_, h.Host->HeapLimitBytes)) return nullptr;
    auto* p = static_cast<char*>(std::malloc(size + kHeader));
    if (!p) return nullptr;
    std::memcpy(p, &size, sizeof size);
    h.used_ += size;
    return p + kHeader;
}

void* TJsHeap::realloc(void* udata, void* ptr, duk_size_t size) {
    if (!ptr) return alloc(udata, size);
    auto& h = *static_cast<TJsHeap*>(static_cast<TDukHeapHooks*>(udata));
    char* base = static_cast<char*>(ptr) - kHeader;
    size_t old = 0;
    std::memcpy(&old, base, sizeof old);
    if (size > old && size - old > h.Host->HeapLimitBytes - std::min(h.used_, h.Host->HeapLimitBytes)) return nullptr;
    auto* p = static_cast<char*>(std::realloc(base, size + kHeader));
    if (!p) return nullptr;
    std::memcpy(p, &size, sizeof size);
    h.used_ = h.used_ - old + size;
    return p + kHeader;
}

void TJsHeap::free(void* udata, void* ptr) {
    if (!ptr) return;
    auto& h = *static_cast<TJsHeap*>(static_cast<TDukHeapHooks*>(udata));
    char* base = static_cast<char*>(ptr) - kHeader;
    size_t old = 0;
    std::memcpy(&old, base, sizeof old);
    h.used_ -= old;
    std::free(base);
}

void TJsHeap::fatal(void* udata, const char* msg) {
    auto& h = *static_cast<TJsHeap*>(static_cast<TDukHeapHooks*>(udata));
    const std::string text = msg ? msg : "fatal error";
    try {
        if (h.Host->Fatal) h.Host->Fatal(text);
        else std::fprintf(stderr, "Line: 1, Char: 1: %s\r\n", text.c_str());
    } catch (...) {
        // Ending is all that is left.
    }
    std::fflush(nullptr);
    _exit(1);
}

bool TJsHeap::Create() {
    Ctx = duk_create_heap(alloc, realloc, free, static_cast<TDukHeapHooks*>(this), fatal);
    if (!Ctx) return false;
    struct TBody {
        TJsHeap* heap;
    } body{this};
    duk_int_t rc = duk_safe_call(
        Ctx,
        [](duk_context* ctx, void* ud) -> duk_ret_t {
            static_cast<TBody*>(ud)->heap->installBuiltins();
            (void)ctx;
            return 0;
        },
        &body, 0, 1);
    duk_pop(Ctx);
    if (rc != DUK_EXEC_SUCCESS) {
        Destroy();
        return false;
    }
    return true;
}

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
    duk_push_heap_stash(ctx);
    duk_dup(ctx, -2);
    duk_put_prop_string(ctx, -2, kVBArrayProtoKey);
    duk_pop(ctx);
    duk_put_prop_string(ctx, -2, "prototype");
    duk_put_prop_string(ctx, -2, "VBArray");
    // Enumerator
    duk_push_c_function(ctx, enumConstruct, 1);
    duk_push_object(ctx);
    putFunction(ctx, "atEnd", enumAtEnd, 0);
    putFunction(ctx, "item", enumItem, 0);
    putFunction(ctx, "moveFirst", enumMoveFirst, 0);
    putFunction(ctx, "moveNext", enumMoveNext, 0);
    duk_push_heap_stash(ctx);
    duk_dup(ctx, -2);
    duk_put_prop_string(ctx, -2, kEnumProtoKey);
    duk_pop(ctx);
    duk_put_prop_string(ctx, -2, "prototype");
    duk_put_prop_string(ctx, -2, "Enumerator");
    // ActiveXObject
    putFunction(ctx, "ActiveXObject", activeXObject, 1);
    duk_pop(ctx);

    duk_get_global_string(ctx, "Duktape");
    putFunction(ctx, "errThrow", errThrow, 1);
    duk_pop(ctx);
}

void TJsHeap::Destroy() {
    if (!Ctx) return;
    duk_context* ctx = Ctx;
    duk_destroy_heap(ctx);
    Ctx = nullptr;
    for (THeapObject* o : objects_) delete o;
    objects_.clear();
}

uint32_t TJsHeap::AddRef(duk_idx_t idx) {
    idx = duk_normalize_index(Ctx, idx);
    const uint32_t id = ++nextRef_;
    pushStash(Ctx, kRefsKey);
    duk_dup(Ctx, idx);
    duk_put_prop_index(Ctx, -2, id);
    duk_pop(Ctx);
    return id;
}

void TJsHeap::PushRef(uint32_t id) {
    pushStash(Ctx, kRefsKey);
    duk_get_prop_index(Ctx, -1, id);
    duk_remove(Ctx, -2);
}

void TJsHeap::DropRef(uint32_t id) {
    std::lock_guard<std::mutex> lock(dropsLock_);
    drops_.push_back(id);
}

void TJsHeap::FlushDrops() {
    std::vector<uint32_t> ids;
    {
        std::lock_guard<std::mutex> lock(dropsLock_);
        ids.swap(drops_);
    }
    if (ids.empty() || !Ctx) return;
    pushStash(Ctx, kRefsKey);
    for (uint32_t id : ids) duk_del_prop_index(Ctx, -1, id);
    duk_pop(Ctx);
}

template <class F>
bool TJsHeap::Protected(F&& body) {
    FlushDrops();
    LastThrowLine = 0;
    duk_int_t rc = duk_safe_call(
        Ctx,
        [](duk_context* ctx, void* ud) -> duk_ret_t {
            return guarded(ctx, [&]() -> duk_ret_t {
                (*static_cast<std::remove_reference_t<F>*>(ud))();
                return 0;
            });
        },
        &body, 0, 1);
    if (rc != DUK_EXEC_SUCCESS) {
        Errors->SetError(TakeError(-1));
        duk_pop(Ctx);
        return false;
    }
    duk_pop(Ctx);
    return true;
}

namespace {

// The string form of the value at idx, or fallback when forming it raises.
std::string safeString(duk_context* ctx, duk_idx_t idx, const char* property, const std::string& fallback) {
    duk_dup(ctx, idx);
    struct TBody {
        const char* property;
    } body{property};
    duk_int_t rc = duk_safe_call(
        ctx,
        [](duk_context* c, void* ud) -> duk_ret_t {
            if (const char* p = static_cast<TBody*>(ud)->property) duk_get_prop_string(c, -1, p);
            duk_to_string(c, -1);
            return 1;
        },
        &body, 1, 1);
    std::string r = rc == DUK_EXEC_SUCCESS ? getWide(ctx, -1).ToUtf8() : fallback;
    duk_pop(ctx);
    return r;
}

}  // namespace

TAXScriptErrorHolder::TScriptError TJsHeap::TakeError(duk_idx_t idx) {
    idx = duk_normalize_index(Ctx, idx);
    TAXScriptErrorHolder::TScriptError e;
    int line = LastThrowLine;
    if (DukTimedOut()) {
        e.Description = kAborted;
    } else if (duk_is_error(Ctx, idx)) {
        e.Description = safeString(Ctx, idx, "message", kNotCaught);
        // A compile error names its line in its message: "... (line 2)" or "(line 2, end of input)".
        size_t at = e.Description.rfind(" (line ");
        if (duk_get_error_code(Ctx, idx) == DUK_ERR_SYNTAX_ERROR && at != std::string::npos &&
            e.Description.back() == ')') {
            line = std::atoi(e.Description.c_str() + at + 7);
            e.Description.erase(at);
        }
        if (duk_get_prop_string(Ctx, idx, "number") && duk_is_number(Ctx, -1)) {
            double n = duk_get_number(Ctx, -1);
            if (n < 0 && n >= -2147483648.0) e.Code = HRESULT(n);
        }
        duk_pop(Ctx);
    } else {
        e.Description = safeString(Ctx, idx, nullptr, kNotCaught);
    }
    e.Line = line > 0 ? line - 1 : 0;
    e.Pos = 0;
    return e;
}

void TJsHeap::PushDispatch(IDispatch* d) {
    duk_context* ctx = Ctx;
    if (!d) {
        duk_push_null(ctx);
        return;
    }
    // One of this heap's own values comes back as itself.
    if (ComPtr<IJsObjectRef> ref = ComPtr<IDispatch>(d).As<IJsObjectRef>()) {
        if (ref->Heap() == this) {
            PushRef(ref->RefId());
            return;
        }
    }
    auto* box = new TDispBox(d);
    Track(box);
    duk_push_c_function(ctx, callDefault, DUK_VARARGS);
    attachObject(ctx, -1, box);
    pushStash(ctx, kHandlerKey);
    duk_push_proxy(ctx, 0);
}

void TJsHeap::PushVariant(const Variant& value) {
    duk_context* ctx = Ctx;
    Variant copy;
    const Variant* pv = &value;
    if (value.IsByRef()) {
        VariantCopyInd(copy, value);
        pv = &copy;
    }
    const Variant& v = *pv;
    if (v.IsArray()) {
        auto* box = new TSafeArrayBox(v);
        Track(box);
        duk_push_object(ctx);
        attachObject(ctx, -1, box);
        pushStash(ctx, kSafeArrayProtoKey);
        duk_set_prototype(ctx, -2);
        return;
    }
    switch (v.VType) {
        case VT_EMPTY: duk_push_undefined(ctx); return;
        case VT_NULL: duk_push_null(ctx); return;
        case VT_I2: duk_push_int(ctx, v.VSmallInt); return;
        case VT_I4: duk_push_int(ctx, v.VInteger); return;
        case VT_R4: duk_push_number(ctx, v.VSingle); return;
        case VT_R8: duk_push_number(ctx, v.VDouble); return;
        case VT_CY: duk_push_number(ctx, double(v.VCurrency) / 10000.0); return;
        case VT_BOOL: duk_push_boolean(ctx, v.VBoolean != 0); return;
        case VT_I1: duk_push_int(ctx, v.VShortInt); return;
        case VT_UI1: duk_push_uint(ctx, v.VByte); return;
        case VT_UI2: duk_push_uint(ctx, v.VWord); return;
        case VT_UI4: duk_push_uint(ctx, v.VLongWord); return;
        case VT_I8: duk_push_number(ctx, double(v.VInt64)); return;
        case VT_UI8: duk_push_number(ctx, double(v.VUInt64)); return;
        case VT_BSTR: pushWide(ctx, v.StrView()); return;
        case VT_ERROR:
            if (v.VError == DISP_E_PARAMNOTFOUND) duk_push_undefined(ctx);
            else duk_push_int(ctx, v.VError);
            return;
        case VT_DATE: {
            TCivilDateTime c = DecodeDateTime(TDateTime{v.VDate});
            duk_get_global_string(ctx, "Date");
            // The constructor reads years 0 to 99 as 1900 to 1999: such a year is set afterwards.
            const bool early = c.Year >= 0 && c.Year < 100;
            for (int x : {early ? 2000 : c.Year, c.Month - 1, c.Day, c.Hour, c.Minute, c.Second, c.MilliSecond})
                duk_push_int(ctx, x);
            duk_new(ctx, 7);
            if (early) {
                duk_push_string(ctx, "setFullYear");
                duk_push_int(ctx, c.Year);
                duk_call_prop(ctx, -3, 1);
                duk_pop(ctx);
            }
            return;
        }
        case VT_DISPATCH: PushDispatch(v.VDispatch); return;
        case VT_UNKNOWN: {
            ComPtr<IDispatch> d = v.VUnknown ? ComPtr<IUnknown>(v.VUnknown).As<IDispatch>() : ComPtr<IDispatch>();
            PushDispatch(d.Get());
            return;
        }
        default: {
            Variant r;
            VarCast(r, v, VT_R8);
            duk_push_number(ctx, r.VDouble);
            return;
        }
    }
}

// ---- script values as dispatch objects ----

namespace {

// A script value for the host and other scripts. Names are looked up on the value (exactly, then
// without regard to case among its own names); a method call calls a function-valued property with
// the value as `this`; reading a property with arguments indexes its value; calling DISPID_VALUE
// calls the value itself. An error in the script is recorded and answered with DISP_E_EXCEPTION, its
// text carrying the source suffix of the script.
class TJsObjectDispatch final : public TComObject, public IDispatch, public IJsObjectRef {
public:
    TJsObjectDispatch(std::shared_ptr<TJsHeap> heap, uint32_t ref) : heap_(std::move(heap)), ref_(ref) {}
    ~TJsObjectDispatch() override {
        if (heap_->Alive()) heap_->DropRef(ref_);
    }

    HRESULT QueryInterface(const GUID& iid, void** out) noexcept override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IDispatch)
            *out = static_cast<IDispatch*>(this);
        else if (iid == IID_IJsObjectRef)
            *out = static_cast<IJsObjectRef*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        ComAddRef();
        return S_OK;
    }
    uint32_t AddRef() noexcept override { return ComAddRef(); }
    uint32_t Release() noexcept override { return ComRelease(); }
    TJsHeap* Heap() override { return heap_->Alive() ? heap_.get() : nullptr; }
    uint32_t RefId() override { return ref_; }

    HRESULT GetTypeInfoCount(uint32_t* count) noexcept override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo** info) noexcept override {
        if (info) *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(const GUID&, const char16_t* const* names, uint32_t cNames, LCID,
                          DISPID* ids) noexcept override;
    HRESULT Invoke(DISPID dispId, const GUID&, LCID, uint16_t flags, DISPPARAMS* params, Variant* result,
                   EXCEPINFO* excepInfo, uint32_t*) noexcept override;

private:
    HRESULT enter() const {
        if (!heap_->Alive()) return E_UNEXPECTED;
        if (!heap_->OnThread()) return RPC_E_WRONG_THREAD;
        return S_OK;
    }
    std::shared_ptr<TJsHeap> heap_;
    uint32_t ref_;
    std::vector<std::u16string> names_;  // DISPID i is names_[i - 1]
    std::unordered_map<std::u16string, DISPID> ids_;
};

HRESULT TJsObjectDispatch::GetIDsOfNames(const GUID&, const char16_t* const* names, uint32_t cNames, LCID,
                                         DISPID* ids) noexcept {
    if (cNames == 0 || !names || !ids) return E_INVALIDARG;
    for (uint32_t i = 0; i < cNames; ++i) ids[i] = DISPID_UNKNOWN;
    if (HRESULT hr = enter(); Failed(hr)) return hr;
    try {
        std::u16string asked(names[0]);
        if (auto it = ids_.find(asked); it != ids_.end()) {
            ids[0] = it->second;
            return S_OK;
        }
        TJsHeap& heap = *heap_;
        std::u16string found;
        heap.Protected([&] {
            duk_context* ctx = heap.Ctx;
            heap.PushRef(ref_);
            pushWide(ctx, asked);
            if (duk_is_object(ctx, -2) && duk_has_prop(ctx, -2)) {
                found = asked;
            } else if (duk_is_object(ctx, -1)) {
                duk_enum(ctx, -1, DUK_ENUM_OWN_PROPERTIES_ONLY);
                while (duk_next(ctx, -1, 0)) {
                    WideString key = getWide(ctx, -1);
                    duk_pop(ctx);
                    if (WideSameText(key.View(), asked)) {
                        found = key.ToU16();
                        break;
                    }
                }
            }
        });
        heap.Errors->ClearScriptError();
        if (found.empty()) return DISP_E_UNKNOWNNAME;
        auto it = ids_.find(found);
        if (it == ids_.end()) {
            names_.push_back(found);
            it = ids_.emplace(found, DISPID(names_.size())).first;
        }
        ids_.emplace(asked, it->second);
        ids[0] = it->second;
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT TJsObjectDispatch::Invoke(DISPID dispId, const GUID&, LCID, uint16_t flags, DISPPARAMS* params,
                                  Variant* result, EXCEPINFO* excepInfo, uint32_t*) noexcept {
    if (HRESULT hr = enter(); Failed(hr)) return hr;
    if (dispId != DISPID_VALUE && (dispId < 1 || size_t(dispId) > names_.size())) return DISP_E_MEMBERNOTFOUND;
    const uint32_t argCount = params ? params->cArgs : 0;
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    if (put && argCount != 1) return DISP_E_BADPARAMCOUNT;
    if (argCount > uint32_t(kMaxArgs)) return DISP_E_BADPARAMCOUNT;
    try {
        if (nativeStackLow()) {
            if (excepInfo) {
                excepInfo->Clear();
                excepInfo->bstrDescription = u"stack overflow";
                excepInfo->scode = E_FAIL;
            }
            return DISP_E_EXCEPTION;
        }
        TJsHeap& heap = *heap_;
        heap.Errors->ClearScriptError();
        Variant out;
        bool ok = heap.Protected([&] {
            duk_context* ctx = heap.Ctx;
            heap.PushRef(ref_);  // [obj]
            const duk_idx_t obj = duk_get_top_index(ctx);
            if (put) {
                pushWide(ctx, names_[size_t(dispId) - 1]);
                heap.PushVariant(params->rgvarg[0]);
                duk_put_prop(ctx, obj);
                return;
            }
            if (dispId == DISPID_VALUE) {
                duk_dup(ctx, obj);
                duk_push_undefined(ctx);
            } else {
                pushWide(ctx, names_[size_t(dispId) - 1]);
                duk_get_prop(ctx, obj);
                duk_dup(ctx, obj);
            }
            // [obj value this]
            const bool call = duk_is_callable(ctx, -2) && ((flags & DISPATCH_METHOD) || argCount > 0);
            if (call) {
                for (uint32_t i = 0; i < argCount; ++i) heap.PushVariant(params->rgvarg[argCount - 1 - i]);
                duk_call_method(ctx, duk_idx_t(argCount));
            } else {
                duk_pop(ctx);
                if (argCount == 1 && duk_is_object(ctx, -1)) {
                    heap.PushVariant(params->rgvarg[0]);
                    duk_get_prop(ctx, -2);
                } else if (argCount > 0) {
                    throwError(ctx, OleErrorMessage(DISP_E_BADPARAMCOUNT), DISP_E_BADPARAMCOUNT);
                } else if (dispId == DISPID_VALUE && !(flags & DISPATCH_METHOD)) {
                    duk_to_primitive(ctx, -1, DUK_HINT_NONE);
                }
            }
            out = heap.ToVariant(-1);
        });
        if (!ok) {
            std::string message;
            heap.Errors->FormatScriptError(message);
            if (excepInfo) {
                excepInfo->Clear();
                excepInfo->bstrSource = u"JScript";
                excepInfo->bstrDescription = WideString::FromUtf8(message);
                excepInfo->scode = E_FAIL;
            }
            return DISP_E_EXCEPTION;
        }
        if (result) *result = std::move(out);
        return S_OK;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

}  // namespace

Variant TJsHeap::ToVariant(duk_idx_t idx) {
    duk_context* ctx = Ctx;
    idx = duk_normalize_index(ctx, idx);
    switch (duk_get_type(ctx, idx)) {
        case DUK_TYPE_NONE:
        case DUK_TYPE_UNDEFINED: return Variant();
        case DUK_TYPE_NULL: return Variant::Null();
        case DUK_TYPE_BOOLEAN: return Variant::Bool(duk_get_boolean(ctx, idx) != 0);
        case DUK_TYPE_NUMBER: {
            double d = duk_get_number(ctx, idx);
            if (d >= -2147483648.0 && d <= 2147483647.0 && d == std::floor(d) && !(d == 0 && std::signbit(d)))
                return Variant::Int32(int32_t(d));
            return Variant::Double(d);
        }
        case DUK_TYPE_STRING:
            if (duk_is_symbol(ctx, idx)) break;
            return Variant(getWide(ctx, idx));
        case DUK_TYPE_OBJECT: {
            if (THeapObject* o = objectOf<THeapObject>(ctx, idx)) {
                if (auto* box = dynamic_cast<TDispBox*>(o)) return Variant(box->Obj.Get());
                if (auto* arr = dynamic_cast<TSafeArrayBox*>(o)) return arr->Value;
            }
            duk_get_global_string(ctx, "Date");
            const bool date = duk_instanceof(ctx, idx, -1);
            duk_pop(ctx);
            if (date) {
                int parts[7];
                const char* getters[] = {"getFullYear", "getMonth",   "getDate",        "getHours",
                                         "getMinutes",  "getSeconds", "getMilliseconds"};
                for (int i = 0; i < 7; ++i) {
                    callMethod(ctx, idx, getters[i]);
                    double d = duk_get_number(ctx, -1);
                    duk_pop(ctx);
                    if (std::isnan(d)) return Variant::Null();
                    parts[i] = int(d);
                }
                TCivilDateTime c{parts[0], parts[1] + 1, parts[2], parts[3], parts[4], parts[5], parts[6]};
                try {
                    return Variant::Date(EncodeDateTime(c).Value);
                } catch (const std::exception&) {
                    return Variant::Null();  // beyond what a date value holds
                }
            }
            return Variant(static_cast<IDispatch*>(new TJsObjectDispatch(Self.lock(), AddRef(idx))));
        }
        case DUK_TYPE_LIGHTFUNC:
            return Variant(static_cast<IDispatch*>(new TJsObjectDispatch(Self.lock(), AddRef(idx))));
        default: break;
    }
    duk_dup(ctx, idx);
    duk_to_string(ctx, -1);
    Variant r(getWide(ctx, -1));
    duk_pop(ctx);
    return r;
}

// ---- the code object ----

namespace {

// The object through which other scripts and the host call the script's global functions and
// variables: the engine's global object, with an error of the script written into the caller's
// exception information with this script's position.
class TAXCodeObject final : public TComObject, public IDispatch {
public:
    TAXCodeObject(std::shared_ptr<TAXScriptErrorHolder> holder, ComPtr<IDispatch> origin)
        : FErrorHolder(std::move(holder)), FOrigin(std::move(origin)) {}
    HRESULT QueryInterface(const GUID& iid, void** out) noexcept override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IDispatch) {
            *out = static_cast<IDispatch*>(this);
            ComAddRef();
            return S_OK;
        }
        return FOrigin->QueryInterface(iid, out);
    }
    uint32_t AddRef() noexcept override { return ComAddRef(); }
    uint32_t Release() noexcept override { return ComRelease(); }
    HRESULT GetTypeInfoCount(uint32_t* count) noexcept override { return FOrigin->GetTypeInfoCount(count); }
    HRESULT GetTypeInfo(uint32_t index, LCID lcid, ITypeInfo** info) noexcept override {
        return FOrigin->GetTypeInfo(index, lcid, info);
    }
    HRESULT GetIDsOfNames(const GUID& riid, const char16_t* const* names, uint32_t cNames, LCID lcid,
                          DISPID* ids) noexcept override {
        return FOrigin->GetIDsOfNames(riid, names, cNames, lcid, ids);
    }
    HRESULT Invoke(DISPID dispId, const GUID& riid, LCID lcid, uint16_t flags, DISPPARAMS* params, Variant* result,
                   EXCEPINFO* excepInfo, uint32_t* argErr) noexcept override {
        FErrorHolder->ClearScriptError();
        HRESULT hr = FOrigin->Invoke(dispId, riid, lcid, flags, params, result, excepInfo, argErr);
        if (FErrorHolder->HasError() && excepInfo) {
            try {
                std::string message;
                FErrorHolder->FormatScriptError(message);
                excepInfo->bstrDescription = WideString::FromUtf8(message);
                excepInfo->scode = E_FAIL;
                return DISP_E_EXCEPTION;
            } catch (...) {
                return E_OUTOFMEMORY;
            }
        }
        return hr;
    }

private:
    std::shared_ptr<TAXScriptErrorHolder> FErrorHolder;
    ComPtr<IDispatch> FOrigin;
};

}  // namespace

// ---- the error holder ----

bool TAXScriptErrorHolder::FormatScriptError(std::string& msg) const {
    if (!FHasError) return false;
    msg = FLastError.Description;
    if (FAddSrcInfo) msg = TNSScriptControl::AddSourceSuffix(msg, FSource, FLastError.Line, FLastError.Pos);
    return true;
}

void TAXScriptErrorHolder::CheckScriptError() {
    std::string msg;
    if (!FormatScriptError(msg)) return;
    HRESULT code = FLastError.Code;
    FHasError = false;
    throw EOleSysError(msg, code);
}

// ---- the runner ----

TActiveXRunner::TActiveXRunner(TNSScriptControl& control, bool addSrcInfo)
    : TRunnerBase(control, addSrcInfo),
      FErrorHolder(std::make_shared<TAXScriptErrorHolder>(control.Identity(), addSrcInfo)) {}

TActiveXRunner::~TActiveXRunner() {
    try {
        Close();
    } catch (...) {
        // The heap is gone either way.
    }
}

void TActiveXRunner::AbortAll() { abortAllCount().fetch_add(1); }

TJsHeap& TActiveXRunner::heap() const {
    if (!FHeap || !FHeap->Alive()) throw ENSScriptControl(kInvalidScriptControlState);
    if (!FHeap->OnThread()) throw EOleSysError(OleErrorMessage(RPC_E_WRONG_THREAD), RPC_E_WRONG_THREAD);
    return *FHeap;
}

namespace {

// Defines the global accessors of a published object's members (or the values holder's names).
void defineGlobals(TJsHeap& heap, IDispatch* obj, const std::vector<WideString>& names) {
    heap.Protected([&] {
        duk_context* ctx = heap.Ctx;
        heap.PushDispatch(obj);
        const duk_idx_t proxy = duk_get_top_index(ctx);
        duk_push_global_object(ctx);
        const duk_idx_t global = duk_get_top_index(ctx);
        for (const WideString& name : names) {
            std::u16string key = WideUpperCase(name.View());
            if (!heap.GlobalNames.insert(key).second) continue;
            pushWide(ctx, name.View());
            for (duk_c_function fn : {globalGet, globalSet}) {
                duk_push_c_function(ctx, fn, fn == globalGet ? 0 : 1);
                duk_dup(ctx, proxy);  // hidden keys read through the proxy reach its target
                duk_put_prop_string(ctx, -2, kTargetKey);
                pushWide(ctx, name.View());
                duk_put_prop_string(ctx, -2, kNameKey);
            }
            duk_def_prop(ctx, global,
                         DUK_DEFPROP_HAVE_GETTER | DUK_DEFPROP_HAVE_SETTER | DUK_DEFPROP_SET_CONFIGURABLE |
                             DUK_DEFPROP_SET_ENUMERABLE | DUK_DEFPROP_FORCE);
        }
    });
    heap.Errors->CheckScriptError();
}

}  // namespace

void TActiveXRunner::Prepare(TRunnerDebugBase* debugger) {
    if (debugger || FSControl.Debugger()) throw EOleSysError("Script engine does not support debugging.", E_NOTIMPL);
    try {
        auto heap = std::make_shared<TJsHeap>(FSControl, FErrorHolder, FSControl.JsHost);
        heap->Self = heap;
        if (!heap->Create())
            throw EOleSysError(fmt::sprintf("Can't create script engine '%s'", ScriptLanguageProgId(FSControl.Language())),
                               E_OUTOFMEMORY);
        FHeap = heap;
        const std::string source = toCesu8(FSControl.Source().View());
        FErrorHolder->ClearScriptError();
        bool ok = heap->Protected([&] {
            duk_context* ctx = heap->Ctx;
            duk_push_string(ctx, kScriptFileName);
            duk_compile_lstring_filename(ctx, 0, source.data(), source.size());
            duk_push_heap_stash(ctx);
            duk_dup(ctx, -2);
            duk_put_prop_string(ctx, -2, kProgramKey);
        });
        if (!ok) FErrorHolder->CheckScriptError();
        AddNamedObjectsToEngine(FSControl);
        // The values holder: the control's values by their bare names.
        if (IDispatch* holder = FSControl.NamedValuesHolder()) {
            std::vector<WideString> names;
            for (const auto& item : FSControl.NamedItems())
                if (item->Kind == TNamedItem::nikValue) names.push_back(item->Name);
            defineGlobals(*heap, holder, names);
        }
        heap->Protected([&] {
            duk_push_global_object(heap->Ctx);
            FOrigin = ComPtr<IDispatch>(heap->ToVariant(-1).VDispatch);
        });
        FErrorHolder->CheckScriptError();
        FCodeObject = ComPtr<IDispatch>(new TAXCodeObject(FErrorHolder, FOrigin));
    } catch (...) {
        Close();
        throw;
    }
}

void TActiveXRunner::Open() {
    TJsHeap& h = heap();
    // Values added since Prepare.
    if (IDispatch* holder = FSControl.NamedValuesHolder()) {
        std::vector<WideString> names;
        for (const auto& item : FSControl.NamedItems())
            if (item->Kind == TNamedItem::nikValue && !h.GlobalNames.count(WideUpperCase(item->Name.View())))
                names.push_back(item->Name);
        if (!names.empty()) defineGlobals(h, holder, names);
    }
    FErrorHolder->ClearScriptError();
    h.Protected([&] {
        pushStash(h.Ctx, kProgramKey);
        duk_call(h.Ctx, 0);
    });
    FErrorHolder->CheckScriptError();
}

void TActiveXRunner::Close() {
    FCodeObject.Reset();
    FOrigin.Reset();
    if (FHeap) {
        std::shared_ptr<TJsHeap> heap = std::move(FHeap);
        heap->Destroy();
    }
}

void TActiveXRunner::AddNamedObjectToEngine(const TNamedItem& item) {
    TJsHeap& h = heap();
    const Variant& v = item.Value->Deref();
    IDispatch* obj = v.VType == VT_DISPATCH ? v.VDispatch : nullptr;
    if (!obj) throw EOleSysError(OleErrorMessage(DISP_E_TYPEMISMATCH), DISP_E_TYPEMISMATCH);
    FErrorHolder->ClearScriptError();
    h.Protected([&] {
        duk_context* ctx = h.Ctx;
        duk_push_global_object(ctx);
        pushWide(ctx, item.Name.View());
        h.PushDispatch(obj);
        duk_def_prop(ctx, -3, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_SET_WRITABLE | DUK_DEFPROP_SET_CONFIGURABLE |
                                  DUK_DEFPROP_SET_ENUMERABLE | DUK_DEFPROP_FORCE);
    });
    FErrorHolder->CheckScriptError();
    if (item.PubMembers) {
        ComPtr<IDispatch> hold(obj);
        TDispBox probe(obj);
        defineGlobals(h, obj, probe.Names());
    }
}

DISPID TActiveXRunner::lookup(const WideString& name) {
    heap();
    DISPID id = DISPID_UNKNOWN;
    const char16_t* names[] = {name.Data()};
    HRESULT hr = FOrigin->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    if (Failed(hr)) throw EOleSysError(OleErrorMessage(hr), hr);
    return id;
}

Variant TActiveXRunner::invoke(DISPID id, uint16_t flags, std::span<const Variant> args, bool put) {
    std::vector<Variant> cells(args.rbegin(), args.rend());
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{cells.data(), put ? &named : nullptr, uint32_t(cells.size()), put ? 1u : 0u};
    EXCEPINFO info;
    Variant result;
    FErrorHolder->ClearScriptError();
    HRESULT hr = FOrigin->Invoke(id, IID_NULL, 0, flags, &params, put ? nullptr : &result, &info, nullptr);
    if (Failed(hr)) {
        FErrorHolder->CheckScriptError();
        RaiseInvokeError(hr, info);
    }
    return result;
}

Variant TActiveXRunner::RunProc(const WideString& name) { return RunProc(name, {}); }

Variant TActiveXRunner::RunProc(const WideString& name, std::span<const Variant> args) {
    const DISPID id = lookup(name);
    if (args.size() > size_t(kMaxArgs)) throw EOleSysError("Too many parameters.", E_INVALIDARG);
    return invoke(id, DISPATCH_METHOD, args, false);
}

Variant TActiveXRunner::ReadVar(const WideString& name) {
    return invoke(lookup(name), DISPATCH_PROPERTYGET, {}, false);
}

void TActiveXRunner::WriteVar(const WideString& name, const Variant& value) {
    invoke(lookup(name), DISPATCH_PROPERTYPUT, std::span<const Variant>(&value, 1), true);
}

std::unique_ptr<TNSPreparedCode> TActiveXRunner::PrepareExpr(const WideString& expr) {
    return std::make_unique<TAXDynCode>(expr);
}

std::unique_ptr<TNSPreparedCode> TActiveXRunner::PrepareStmt(const WideString& stmt) {
    return std::make_unique<TAXDynCode>(stmt);
}

namespace {
const TAXDynCode& dynCode(const TNSPreparedCode& prepared) {
    auto* p = dynamic_cast<const TAXDynCode*>(&prepared);
    if (!p) throw ENSScriptControl("The code was prepared for another script");
    return *p;
}
}  // namespace

Variant TActiveXRunner::evaluate(const WideString& text, bool isExpr) {
    TJsHeap& h = heap();
    const std::string source = toCesu8(text.View());
    Variant out;
    FErrorHolder->ClearScriptError();
    bool ok = h.Protected([&] {
        duk_context* ctx = h.Ctx;
        duk_push_string(ctx, kScriptFileName);
        duk_compile_lstring_filename(ctx, DUK_COMPILE_EVAL, source.data(), source.size());
        duk_call(ctx, 0);
        if (isExpr) out = h.ToVariant(-1);
    });
    if (!ok) FErrorHolder->CheckScriptError();
    return out;
}

Variant TActiveXRunner::Eval(const TNSPreparedCode& prepared) { return Eval(dynCode(prepared).FText); }

Variant TActiveXRunner::Eval(const WideString& expr) { return evaluate(expr, true); }

void TActiveXRunner::ExecStmt(const TNSPreparedCode& prepared) { ExecStmt(dynCode(prepared).FText); }

void TActiveXRunner::ExecStmt(const WideString& stmt) { evaluate(stmt, false); }

ComPtr<IDispatch> TActiveXRunner::GetCodeObject() { return FCodeObject; }

void TActiveXRunner::AdjustBreakpoint(int, bool, bool, bool& isValid) { isValid = false; }

}  // namespace nc
