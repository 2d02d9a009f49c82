#pragma once
// TNativeRunner: runs a script control's script on the byte-code machine, in the Pascal-like
// language (slPascal) or the VB-like one (slNativeVb, and slVBScript, which runs on it here). It owns
// the machine from Prepare to Close, hands the control's named items and values holder to it, and
// forwards every runner operation to it. Used on the control's thread; the machine's own rules on
// threads hold for what the script does.
#include <memory>

#include "scriptengine/NSSctScripter.h"
#include "scriptengine/NSVirtMachine.h"

namespace nc {

// The seam through which a layer of native classes answers the machine's questions about them: is
// an object of a class, does a raised exception match a handler's class, which exception a raised
// value stands for and back, an event handler bound to a procedure, a new object of a class.
// Without it the machine's own errors answer.
class INSNativeWrappers {
public:
    virtual ~INSNativeWrappers() = default;
    virtual bool IsTest(const Variant& obj, const Variant& type) = 0;
    virtual bool ExceptionIsTest(std::exception_ptr e, const Variant& type) = 0;
    virtual std::exception_ptr VarToException(const Variant& v) = 0;
    virtual Variant ExceptionToVar(std::exception_ptr e) = 0;
    virtual Variant EventMake(TNSScriptControl& control, const WideString& procName) = 0;
    virtual Variant New(const Variant& type, Variant* args, int argCount) = 0;
};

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
    TNativeRunnerDebug* FRunnerDebug = nullptr;
    TNSVMDebugger* FPasDebugger = nullptr;
};

}  // namespace nc
