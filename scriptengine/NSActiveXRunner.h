#pragma once
// TActiveXRunner: runs a script control's JScript (slJScript, .js files) on the Duktape engine, with
// the host objects the native languages get: named object items as globals (their members as global
// names when published), the control's values by their bare names through the named-values holder,
// and the script's global functions and variables to others through its code object.
//
//   control.SetLanguage(slJScript);
//   control.SetSource(u"var n = 0;\nfunction Main() { n++; NC.Debug.WriteLn('hi ' + Count); }");
//   control.AddOrSetValue(u"Count", Variant(3));
//   control.Open(true);      // Prepare compiles the program; Open runs its global code
//   control.RunProc(u"Main");
//
// Values cross as automation values: a dispatch object becomes a script object whose reads, writes
// and calls go to GetIDsOfNames/Invoke (a method or a property by its type information; calling the
// object reaches its default member); Empty and Null are undefined and null; strings pass code unit by
// code unit (lone surrogates too); dates are Date objects in local time; a safe array is an opaque
// value that `new VBArray(a)` opens; `new Enumerator(c)` walks a collection; `new ActiveXObject(id)`
// asks the host, as the Pascal-like CreateOleObject does.
//
// Errors read "message" with the source suffix of the control (0-based line of the innermost script
// frame, position 0: the engine has no columns). Each control has a heap of its own, bounded by
// TNSJsHost::HeapLimitBytes; a heap is used only on the thread that prepared it (other threads get
// RPC_E_WRONG_THREAD from its objects). AbortAll (any thread) makes every running script fail with
// "Script execution has been aborted.".
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "scriptengine/NSSctScripter.h"

namespace nc {

// What .js scripts ask of their host.
struct TNSJsHost {
    // new ActiveXObject(progId); none: "Automation server can't create object".
    std::function<ComPtr<IDispatch>(const WideString& progId, bool active)> CreateObject;
    // The bound of one script's heap: a script that needs more fails with "alloc failed".
    size_t HeapLimitBytes = size_t(256) << 20;
    // An error the engine cannot go on from; the process ends with exit code 1 once this returns.
    std::function<void(const std::string& message)> Fatal;
};

// The last error of a script, shared by its runner and the objects through which others call it.
class TAXScriptErrorHolder {
public:
    TAXScriptErrorHolder(uint64_t source, bool addSrcInfo) : FSource(source), FAddSrcInfo(addSrcInfo) {}
    struct TScriptError {
        std::string Description;
        int Line = 0;  // 0-based
        int Pos = 0;   // 0-based
        HRESULT Code = E_FAIL;
    };
    void SetError(TScriptError error) { FLastError = std::move(error), FHasError = true; }
    void ClearScriptError() { FHasError = false; }
    bool HasError() const { return FHasError; }
    // The recorded error's text (with the source suffix when asked); false when none is recorded.
    bool FormatScriptError(std::string& msg) const;
    // Raises the recorded error (forgotten) as an EOleSysError with its code; nothing when none.
    void CheckScriptError();

private:
    uint64_t FSource;
    bool FAddSrcInfo;
    bool FHasError = false;
    TScriptError FLastError;
};

// A prepared expression or statement: its text only, evaluated when run.
class TAXDynCode final : public TNSPreparedCode {
public:
    explicit TAXDynCode(WideString text) : FText(std::move(text)) {}
    WideString FText;
};

class TJsHeap;

class TActiveXRunner final : public TRunnerBase {
public:
    TActiveXRunner(TNSScriptControl& control, bool addSrcInfo);
    ~TActiveXRunner() override;

    TNSScriptLangKind GetLangKind() override { return slkActiveX; }
    void Prepare(TRunnerDebugBase* debugger) override;
    void Open() override;
    void Close() override;
    void AddNamedObjectToEngine(const TNamedItem& item) override;
    Variant RunProc(const WideString& name) override;
    Variant RunProc(const WideString& name, std::span<const Variant> args) override;
    Variant ReadVar(const WideString& name) override;
    void WriteVar(const WideString& name, const Variant& value) override;
    std::unique_ptr<TNSPreparedCode> PrepareExpr(const WideString& expr) override;
    std::unique_ptr<TNSPreparedCode> PrepareStmt(const WideString& stmt) override;
    Variant Eval(const TNSPreparedCode& prepared) override;
    Variant Eval(const WideString& expr) override;
    void ExecStmt(const TNSPreparedCode& prepared) override;
    void ExecStmt(const WideString& stmt) override;
    ComPtr<IDispatch> GetCodeObject() override;
    void AdjustBreakpoint(int line, bool enabled, bool remove, bool& isValid) override;

    // Every script running on any heap of the process fails at its next check (a watchdog's stop).
    static void AbortAll();

private:
    TJsHeap& heap() const;
    DISPID lookup(const WideString& name);
    Variant invoke(DISPID id, uint16_t flags, std::span<const Variant> args, bool put);
    Variant evaluate(const WideString& text, bool isExpr);

    std::shared_ptr<TAXScriptErrorHolder> FErrorHolder;
    std::shared_ptr<TJsHeap> FHeap;
    ComPtr<IDispatch> FCodeObject;  // TAXCodeObject
    ComPtr<IDispatch> FOrigin;      // the global object as the engine's dispatch object
};

}  // namespace nc
