#include "scriptengine/NSJsHeap.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "scriptengine/NSThreads.h"

namespace nc {

namespace js {

std::atomic<uint64_t>& abortAllCount() {
    static std::atomic<uint64_t> count{0};
    return count;
}

// The thread's stack bound for calls that enter the engine or leave it.
bool nativeStackLow() {
    thread_local const char* limit = NativeStackLimit(NSLimits().NativeStackReserve);
    return limit && NativeStackHere() < limit;
}

// Raises a script error (Error with the message and, when given, the number the script sees).
[[noreturn]] void throwError(duk_context* ctx, const std::string& message, HRESULT code) {
    duk_push_error_object(ctx, DUK_ERR_ERROR, "%s", message.c_str());
    if (code) {
        duk_push_number(ctx, double(code));
        duk_put_prop_string(ctx, -2, "number");
    }
    duk_throw(ctx);
    __builtin_unreachable();  // the engine unwinds by exception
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

namespace {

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

}  // namespace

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

}  // namespace js

using namespace js;

namespace {
constexpr size_t kHeader = 16;  // the block's size, kept in front of it (max_align_t apart)
// Beyond the heap's bound, for the error that reports it: on a heap full to the last byte the engine
// could not build its "alloc failed" and would throw a fixed error without message or line instead.
constexpr size_t kErrorReserve = 256 * 1024;
}

bool TJsHeap::fits(size_t more) const {
    const size_t limit = Host->HeapLimitBytes;
    if (more <= limit - std::min(used_, limit)) return true;
    if (!Ctx || !nc_duk_creating_error(Ctx)) return false;
    return more <= limit + kErrorReserve - std::min(used_, limit + kErrorReserve);
}

void* TJsHeap::alloc(void* udata, duk_size_t size) {
    auto& h = *static_cast<TJsHeap*>(static_cast<TDukHeapHooks*>(udata));
    if (!h.fits(size)) return nullptr;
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
    if (size > old && !h.fits(size - old)) return nullptr;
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

}  // namespace nc
