#pragma once
// TNativeRunner: runs a script control's script on the byte-code machine, in the Pascal-like
// language (slPascal) or the VB-like one (slNativeVb, and slVBScript, which runs on it here). It owns
// the machine from Prepare to Close, hands the control's named items and values holder to it, and
// forwards every runner operation to it. The machine's questions about native values (is an object
// of a class, does a raised exception match a handler's class, which exception a raised value stands
// for and back, a procedure as an event handler, a new object of a class) are answered by the native
// wrappers (NSWrappers.h). Used on the control's thread; the machine's own rules on threads hold for
// what the script does.
#include <memory>

#include "scriptengine/NSSctScripter.h"
#include "scriptengine/NSVirtMachine.h"

namespace nc {

class TNativeRunner final : public TRunnerBase {
public:
    TNativeRunner(TNSScriptControl& control, bool addSrcInfo) : TRunnerBase(control, addSrcInfo) {}
    ~TNativeRunner() override;

    TNSScriptLangKind GetLangKind() override { return slkNative; }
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

    // The machine between Prepare and Close.
    TNSVirtMachine* VM() const { return FVM.get(); }

private:
    TNSVirtMachine& vm() const;
    void setHooks();

    std::unique_ptr<TNSVirtMachine> FVM;
    TNativeRunnerDebugLink* FRunnerDebug = nullptr;
    TNSVMDebugger* FPasDebugger = nullptr;
};

}  // namespace nc
