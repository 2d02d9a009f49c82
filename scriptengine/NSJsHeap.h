#pragma once
// What the JScript runner's parts share: the heap of one script control (its memory, the values that
// cross between automation and the engine, the native objects script values hold), the proxies that
// show dispatch objects to scripts, and the guard every call from the engine runs under.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/automation/AutomationErrors.h"
#include "platform/automation/SafeArray.h"
#include "platform/automation/Variants.h"
#include "scriptengine/NSActiveXRunner.h"
#include "scriptengine/duktape/DukHooks.h"

namespace nc {

namespace js {

inline constexpr int kMaxArgs = 64;
inline constexpr const char* kAborted = "Script execution has been aborted.";
inline constexpr const char* kNotCaught = "Exception thrown and not caught";
// The file name the engine gives the script's own code, by which its frames are told from ours.
inline constexpr const char* kScriptFileName = "script";

// Hidden keys: invisible to scripts, and a proxy passes them to its target.
inline constexpr const char* kObjKey = DUK_HIDDEN_SYMBOL("ncObj");        // pointer to a THeapObject
inline constexpr const char* kTargetKey = DUK_HIDDEN_SYMBOL("ncTarget");  // the dispatch object's proxy target
inline constexpr const char* kIdKey = DUK_HIDDEN_SYMBOL("ncId");
inline constexpr const char* kFlagsKey = DUK_HIDDEN_SYMBOL("ncFlags");
inline constexpr const char* kNameKey = DUK_HIDDEN_SYMBOL("ncName");
inline constexpr const char* kFnCacheKey = DUK_HIDDEN_SYMBOL("ncFns");
// In the heap stash.
inline constexpr const char* kHandlerKey = "dispHandler";
inline constexpr const char* kRefsKey = "refs";
inline constexpr const char* kSafeArrayProtoKey = "safeArrayProto";
inline constexpr const char* kVBArrayProtoKey = "vbArrayProto";
inline constexpr const char* kEnumProtoKey = "enumProto";
inline constexpr const char* kProgramKey = "program";

// How many times every script was stopped; a heap made before the latest stop is stopped for good.
std::atomic<uint64_t>& abortAllCount();

// Strings: UTF-16 units <-> the engine's CESU-8.
std::string toCesu8(std::u16string_view s);
WideString fromCesu8(const char* p, size_t n);
void pushWide(duk_context* ctx, std::u16string_view s);
WideString getWide(duk_context* ctx, duk_idx_t idx);

// The thread's stack bound for calls that enter the engine or leave it.
bool nativeStackLow();

// Raises a script error (Error with the message and, when given, the number the script sees).
[[noreturn]] void throwError(duk_context* ctx, const std::string& message, HRESULT code = 0);
[[noreturn]] void throwInvokeError(duk_context* ctx, HRESULT hr, const EXCEPINFO& info);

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

}  // namespace js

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
        return js::abortAllCount().load(std::memory_order_relaxed) != abortEpoch_;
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
    // Whether the heap has room for that many more bytes.
    bool fits(size_t more) const;
    void installBuiltins();

    const uint64_t abortEpoch_ = js::abortAllCount().load();
    size_t used_ = 0;
    std::unordered_set<THeapObject*> objects_;
    uint32_t nextRef_ = 0;
    std::mutex dropsLock_;
    std::vector<uint32_t> drops_;
};

template <class F>
bool TJsHeap::Protected(F&& body) {
    FlushDrops();
    LastThrowLine = 0;
    duk_int_t rc = duk_safe_call(
        Ctx,
        [](duk_context* ctx, void* ud) -> duk_ret_t {
            return js::guarded(ctx, [&]() -> duk_ret_t {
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

namespace js {

inline TJsHeap& heapOf(duk_context* ctx) {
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

// Gives the object at idx the native object o, freed when the value is collected.
void attachObject(duk_context* ctx, duk_idx_t idx, THeapObject* o);
void pushStash(duk_context* ctx, const char* key);
// Calls a method of the object at idx without arguments; the result on the stack.
void callMethod(duk_context* ctx, duk_idx_t idx, const char* name);

}  // namespace js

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

// A host's safe array as a script holds it.
class TSafeArrayBox final : public THeapObject {
public:
    explicit TSafeArrayBox(Variant v) : Value(std::move(v)) {}
    Variant Value;
    SafeArray* Array() const { return Value.VArray; }
};

namespace js {

// The proxy of a dispatch object: calling it, and its handler's traps.
duk_ret_t callDefault(duk_context* ctx);
duk_ret_t trapGet(duk_context* ctx);
duk_ret_t trapSet(duk_context* ctx);
duk_ret_t trapHas(duk_context* ctx);
duk_ret_t trapDelete(duk_context* ctx);
// Global accessors of a published member: the getter and setter carry the proxy target
// (kTargetKey) and the name (kNameKey).
duk_ret_t globalGet(duk_context* ctx);
duk_ret_t globalSet(duk_context* ctx);

}  // namespace js

}  // namespace nc
