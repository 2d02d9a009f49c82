/*
 * Runs a script control's JScript in a Duktape heap of its own and offers its globals to others as
 * a dispatch object. Prepare builds the heap, compiles the source into a function kept in the
 * heap's stash, publishes the host's objects and values, and wraps the global object; Open then
 * calls that function. RunProc, ReadVar and WriteVar go through the wrapped global object by name
 * and DISPID, while Eval and ExecStmt compile their text directly in the heap. Script errors meet
 * in one shared holder, which is cleared before a run and turned into an EOleSysError after it.
 */
#include "scriptengine/NSActiveXRunner.h"

#include <fmt/printf.h>

#include "scriptengine/NSJsHeap.h"

namespace nc {

using namespace js;

// ---- the code object ----

namespace {

// The object through which other scripts and the host call the script's global functions and
// variables: the engine's global object, with an error of the script written into the caller's
// exception information with this script's position.
class TAXCodeObject final : public TComObject, public IDispatch {
public:
    TAXCodeObject(std::shared_ptr<TAXScriptErrorHolder> holder, ComPtr<IDispatch> origin)
        : FErrorHolder(std::move(holder)), FOrigin(std::move(origin)) {}
    // Answers IUnknown and IDispatch itself, so that a caller's Invoke passes through the error
    // handling below. Other interfaces come from the engine's object, and calls made through them
    // bypass this wrapper.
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
        // An error left by an earlier call would otherwise be reported as this call's.
        FErrorHolder->ClearScriptError();
        HRESULT hr = FOrigin->Invoke(dispId, riid, lcid, flags, params, result, excepInfo, argErr);
        // A recorded script error outranks whatever hr says. Without an excepInfo there is nowhere
        // to put the text, so the caller gets hr alone and the error stays in the holder.
        if (FErrorHolder->HasError() && excepInfo) {
            // Building the text allocates, and an exception leaving a noexcept method would end
            // the process.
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
    // Forgotten before the throw, so one script error is raised once and does not surface again at
    // the next check.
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

// Touches no heap, only an atomic counter, so it needs neither a live runner nor a heap's own
// thread.
void TActiveXRunner::AbortAll() { abortAllCount().fetch_add(1); }

// The gate to the heap: a missing or destroyed heap is reported as a wrong control state, and only
// a live one is asked about its thread. Call it before using FHeap or FOrigin.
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
            // Names are claimed without regard to case, across all objects published in this heap:
            // after "Count", a later "COUNT" is skipped and the first object keeps the name. The
            // property itself is defined with the spelling given.
            std::u16string key = WideUpperCase(name.View());
            if (!heap.GlobalNames.insert(key).second) continue;
            pushWide(ctx, name.View());
            // The getter must be pushed before the setter: duk_def_prop expects key, getter and
            // setter in that order on the stack. Each function carries the target object and the
            // member name as its own properties, so the same two C functions serve all the names.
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
    // Refused before anything is built, so a failed request for debugging leaves the runner as it
    // was.
    if (debugger || FSControl.Debugger()) throw EOleSysError("Script engine does not support debugging.", E_NOTIMPL);
    try {
        auto heap = std::make_shared<TJsHeap>(FSControl, FErrorHolder, FSControl.JsHost);
        heap->Self = heap;
        if (!heap->Create())
            throw EOleSysError(fmt::sprintf("Can't create script engine '%s'", ScriptLanguageProgId(FSControl.Language())),
                               E_OUTOFMEMORY);
        // Must be set before the named objects are added, because AddNamedObjectToEngine reaches
        // the heap through heap(). It also lets the Close below destroy the heap if a later step
        // fails.
        FHeap = heap;
        const std::string source = toCesu8(FSControl.Source().View());
        FErrorHolder->ClearScriptError();
        bool ok = heap->Protected([&] {
            duk_context* ctx = heap->Ctx;
            duk_push_string(ctx, kScriptFileName);
            duk_compile_lstring_filename(ctx, 0, source.data(), source.size());
            // The stash keeps the compiled function alive for Open and out of the script's reach.
            // With the stash on top, index -2 is the function just compiled.
            duk_push_heap_stash(ctx);
            duk_dup(ctx, -2);
            duk_put_prop_string(ctx, -2, kProgramKey);
        });
        if (!ok) FErrorHolder->CheckScriptError();
        AddNamedObjectsToEngine(FSControl);
        // The values holder: the control's values by their bare names.
        if (IDispatch* holder = FSControl.NamedValuesHolder()) {
            std::vector<WideString> names;
            // Only plain values go through the holder; object items become globals of their own in
            // AddNamedObjectToEngine.
            for (const auto& item : FSControl.NamedItems())
                if (item->Kind == TNamedItem::nikValue) names.push_back(item->Name);
            defineGlobals(*heap, holder, names);
        }
        heap->Protected([&] {
            duk_push_global_object(heap->Ctx);
            FOrigin = ComPtr<IDispatch>(heap->ToVariant(-1).VDispatch);
        });
        FErrorHolder->CheckScriptError();
        // Others get the wrapper, which reports errors in EXCEPINFO. The runner keeps calling
        // FOrigin directly and raises the holder's error as a C++ exception.
        FCodeObject = ComPtr<IDispatch>(new TAXCodeObject(FErrorHolder, FOrigin));
    } catch (...) {
        // No half-prepared runner remains: after this, heap() refuses further calls until a new
        // Prepare succeeds.
        Close();
        throw;
    }
}

void TActiveXRunner::Open() {
    TJsHeap& h = heap();
    // Values added since Prepare.
    if (IDispatch* holder = FSControl.NamedValuesHolder()) {
        std::vector<WideString> names;
        // Names already defined are left out here, so that an Open with nothing new builds no
        // proxy at all.
        for (const auto& item : FSControl.NamedItems())
            if (item->Kind == TNamedItem::nikValue && !h.GlobalNames.count(WideUpperCase(item->Name.View())))
                names.push_back(item->Name);
        if (!names.empty()) defineGlobals(h, holder, names);
    }
    FErrorHolder->ClearScriptError();
    h.Protected([&] {
        // The compiled program stays in the stash, so another Open runs the same code again in the
        // same heap without compiling it.
        pushStash(h.Ctx, kProgramKey);
        duk_call(h.Ctx, 0);
    });
    FErrorHolder->CheckScriptError();
}

// Safe to repeat, as Prepare's failure path and the destructor both call it. The dispatch
// references go first, while the heap they belong to still exists.
void TActiveXRunner::Close() {
    FCodeObject.Reset();
    FOrigin.Reset();
    if (FHeap) {
        // Moved out before Destroy, so that a call coming back into the runner meanwhile finds no
        // heap and is refused by heap().
        std::shared_ptr<TJsHeap> heap = std::move(FHeap);
        heap->Destroy();
    }
}

void TActiveXRunner::AddNamedObjectToEngine(const TNamedItem& item) {
    TJsHeap& h = heap();
    const Variant& v = item.Value->Deref();
    // A published item must hold a non-null dispatch object; a plain value or a null object is a
    // type mismatch.
    IDispatch* obj = v.VType == VT_DISPATCH ? v.VDispatch : nullptr;
    if (!obj) throw EOleSysError(OleErrorMessage(DISP_E_TYPEMISMATCH), DISP_E_TYPEMISMATCH);
    FErrorHolder->ClearScriptError();
    h.Protected([&] {
        duk_context* ctx = h.Ctx;
        duk_push_global_object(ctx);
        pushWide(ctx, item.Name.View());
        h.PushDispatch(obj);
        // The stack is global object, name, value, which puts the global object at -3. The
        // property is writable, so a script's assignment replaces the global and does not reach
        // the host's object.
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
    // Called only for its checks: after Close, FOrigin is null and must not be reached.
    heap();
    DISPID id = DISPID_UNKNOWN;
    const char16_t* names[] = {name.Data()};
    HRESULT hr = FOrigin->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    if (Failed(hr)) throw EOleSysError(OleErrorMessage(hr), hr);
    return id;
}

Variant TActiveXRunner::invoke(DISPID id, uint16_t flags, std::span<const Variant> args, bool put) {
    // DISPPARAMS lists arguments last first: a call with (1, 2, 3) passes the cells 3, 2, 1.
    std::vector<Variant> cells(args.rbegin(), args.rend());
    // Automation requires the new value of a property put to be a named argument with this DISPID;
    // it is the single cell WriteVar passes.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{cells.data(), put ? &named : nullptr, uint32_t(cells.size()), put ? 1u : 0u};
    EXCEPINFO info;
    Variant result;
    FErrorHolder->ClearScriptError();
    HRESULT hr = FOrigin->Invoke(id, IID_NULL, 0, flags, &params, put ? nullptr : &result, &info, nullptr);
    if (Failed(hr)) {
        // The script's own error, with its message and position, is preferred; the bare HRESULT
        // and EXCEPINFO serve only when none was recorded.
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
    // Nothing is compiled here, so a syntax error in the text appears only when it is evaluated.
    return std::make_unique<TAXDynCode>(expr);
}

std::unique_ptr<TNSPreparedCode> TActiveXRunner::PrepareStmt(const WideString& stmt) {
    return std::make_unique<TAXDynCode>(stmt);
}

namespace {
const TAXDynCode& dynCode(const TNSPreparedCode& prepared) {
    // Checks the kind of the prepared code, not its owner: a TAXDynCode holds text alone and can
    // run in any runner of this class.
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
        // Compiled as eval code, the text leaves the value of its last statement on the stack, for
        // statements as well as expressions. isExpr only decides whether that value is converted;
        // otherwise, or after a failure, the result stays empty.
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

// No line can hold a breakpoint, in keeping with Prepare's refusal of a debugger.
void TActiveXRunner::AdjustBreakpoint(int, bool, bool, bool& isValid) { isValid = false; }

}  // namespace nc
