/*
 * Runs a script control's source on a TNSVirtMachine that lives from Prepare to Close. Prepare
 * picks the language, creates the machine, installs the hooks, compiles the text and then adds the
 * control's named objects; Open runs the global code. The other calls are forwarded through vm(),
 * which throws while there is no machine. Prepared snippets travel in a wrapper that is checked
 * against the current machine before each run.
 */
#include "scriptengine/NSNativeRunner.h"

#include "scriptengine/NSDebugLink.h"
#include "scriptengine/NSPasLanguage.h"
#include "scriptengine/NSVbLanguage.h"
#include "scriptengine/NSWrappers.h"

namespace nc {

namespace {

// Carries the machine's prepared code through the general TNSPreparedCode interface; nativeCode
// unwraps it again.
class TNativePrepared final : public TNSPreparedCode {
public:
    explicit TNativePrepared(std::unique_ptr<TPreparedDynCode> code) : Code(std::move(code)) {}
    std::unique_ptr<TPreparedDynCode> Code;
};

// Prepared code runs only on the machine that prepared it: a control prepared anew has another,
// which may stand where the old one stood, so the identity tells, not the address.
const TPreparedDynCode& nativeCode(const TNSPreparedCode& prepared, const TNSVirtMachine& vm) {
    // The cast gives null for prepared code of another kind, which is then refused with the same
    // error as code from another machine.
    auto* p = dynamic_cast<const TNativePrepared*>(&prepared);
    if (!p || !p->Code || !vm.PreparedHere(*p->Code)) throw ENSScriptControl("The code was prepared for another script");
    return *p->Code;
}

}  // namespace

TNativeRunner::~TNativeRunner() {
    try {
        Close();
    } catch (...) {
        // The machine is gone either way.
    }
}

TNSVirtMachine& TNativeRunner::vm() const {
    if (!FVM) throw ENSScriptControl(kInvalidScriptControlState);
    return *FVM;
}

// The machine calls back through these for whatever needs the control or the object wrappers.
// Several capture this, so the runner must outlive the machine's use of them.
void TNativeRunner::setHooks() {
    if (FAddSrcInfo) {
        FVM->FOnFormatException = [this](TNSVirtMachine&, int line, int pos, std::exception_ptr e) {
            try {
                // An exception_ptr gives no direct access to its object; rethrowing it is the way
                // to reach the message.
                std::rethrow_exception(e);
            } catch (Exception& x) {
                x.SetMessage(TNSScriptControl::AddSourceSuffix(x.Message(), FSControl.Identity(), line, pos));
            } catch (...) {
                // Not one of ours: its text cannot carry a position.
            }
        };
    }
    FVM->FOnIsTest = [](TNSVirtMachine&, const Variant& obj, const Variant& type, bool& r) { IsOfType(obj, type, r); };
    FVM->FOnExceptionIsTest = [](TNSVirtMachine&, std::exception_ptr e, const Variant& type, bool& r) {
        IsObjectOfType(ExceptionToObject(e).Get(), type, r);
    };
    FVM->FOnVarToException = [](TNSVirtMachine&, const Variant& v, std::exception_ptr& r) {
        // The value may be a reference to a variable, so it is followed before its type is tested.
        // A null VDispatch passes the type test, but the cast then yields null and r stays empty.
        const Variant& d = v.Deref();
        // Only a native object can be raised; anything else leaves r empty ("Cannot raise nil").
        auto* w = d.VType == VT_DISPATCH ? dynamic_cast<TNSClassWrapper*>(d.VDispatch) : nullptr;
        if (w) r = ObjectToException(w->Value().Get());
    };
    FVM->FOnExceptionToVar = [](TNSVirtMachine&, std::exception_ptr e, Variant& r) {
        r = ObjectToVar(ExceptionToObject(e).Get());
    };
    FVM->FOnEventMake = [this](TNSVirtMachine&, const WideString& procName, Variant& r) {
        r = TNSEventWrapper::ToVar(FSControl.ScriptLink(), procName);
    };
    FVM->FOnNew = [](TNSVirtMachine&, const Variant& type, Variant* args, int argCount, Variant& r) {
        NewInstance(type, args, argCount, r);
    };
}

void TNativeRunner::Prepare(TRunnerDebugBase* debugger) {
    std::shared_ptr<INSLanguage> language;
    // Every language other than slPascal is run as VB.
    if (FSControl.Language() == slPascal)
        language = std::make_shared<TNSPasLanguage>(FSControl.PasHost);
    else
        language = std::make_shared<TNSVbLanguage>(FSControl.VbHost);
    FVM = std::make_unique<TNSVirtMachine>(std::move(language));
    try {
        const WideString text = FSControl.Source();
        if (debugger) {
            // A debugger of another kind gives null here, and the machine is then opened without
            // one.
            FRunnerDebug = dynamic_cast<TNativeRunnerDebugLink*>(debugger);
            FPasDebugger = FRunnerDebug ? FRunnerDebug->VMDebugger() : nullptr;
            if (FRunnerDebug) FRunnerDebug->Attach(FVM.get(), &FSControl);
        }
        // Has to precede Initialize, which already reports syntax errors through
        // FOnFormatException.
        setHooks();
        FVM->Initialize(text);
        // External objects can be added only after Initialize; the machine refuses them while
        // uninitialized.
        AddNamedObjectsToEngine(FSControl);
        if (IDispatch* holder = FSControl.NamedValuesHolder()) FVM->AddExternObject(holder, kNamedValuesHolderName, true);
        if (debugger && FSControl.Debugger()) SetBreakpoints(FSControl, *FSControl.Debugger());
    } catch (...) {
        // A failed Prepare leaves no half-built machine: the debug link is detached, and later
        // calls get the invalid state error from vm().
        Close();
        throw;
    }
}

// The machine accepts this once after Initialize; a second Open throws. FPasDebugger is null when
// nothing debugs.
void TNativeRunner::Open() { vm().Open(FPasDebugger); }

void TNativeRunner::Close() {
    if (!FVM) return;
    // Moving the machine out first makes vm() throw from here on and a repeated Close do nothing.
    // The local destroys the machine on leaving, even if its Close throws.
    std::unique_ptr<TNSVirtMachine> machine = std::move(FVM);
    // The link lets go while the machine still exists, before closing discards its code.
    if (FRunnerDebug) FRunnerDebug->Detach(machine.get());
    FRunnerDebug = nullptr;
    FPasDebugger = nullptr;
    machine->Close();
}

void TNativeRunner::AddNamedObjectToEngine(const TNamedItem& item) {
    const Variant& v = item.Value->Deref();
    // A value that is not an object is passed on as a null object under its name.
    vm().AddExternObject(v.VType == VT_DISPATCH ? v.VDispatch : nullptr, item.Name, item.PubMembers);
}

Variant TNativeRunner::RunProc(const WideString& name) { return vm().RunProc(name); }

Variant TNativeRunner::RunProc(const WideString& name, std::span<const Variant> args) {
    return vm().RunProc(name, args);
}

Variant TNativeRunner::ReadVar(const WideString& name) { return vm().ReadVar(name); }

void TNativeRunner::WriteVar(const WideString& name, const Variant& value) { vm().WriteVar(name, value); }

std::unique_ptr<TNSPreparedCode> TNativeRunner::PrepareExpr(const WideString& expr) {
    return std::make_unique<TNativePrepared>(vm().PrepareExpr(expr));
}

std::unique_ptr<TNSPreparedCode> TNativeRunner::PrepareStmt(const WideString& stmt) {
    return std::make_unique<TNativePrepared>(vm().PrepareStmt(stmt));
}

// The identity check comes first, so code kept across a Close and a new Prepare raises an error
// instead of running on the new machine.
Variant TNativeRunner::Eval(const TNSPreparedCode& prepared) { return vm().Eval(nativeCode(prepared, vm())); }

Variant TNativeRunner::Eval(const WideString& expr) { return vm().Eval(expr); }

void TNativeRunner::ExecStmt(const TNSPreparedCode& prepared) { vm().ExecStmt(nativeCode(prepared, vm())); }

void TNativeRunner::ExecStmt(const WideString& stmt) { vm().ExecStmt(stmt); }

ComPtr<IDispatch> TNativeRunner::GetCodeObject() { return vm().GetCodeObject(); }

// The machine holds only enabled breakpoints. Enabling one reports whether the machine accepted
// the line; disabling one takes it out of the machine yet reports it valid, without asking about
// the line; removing one reports false.
void TNativeRunner::AdjustBreakpoint(int line, bool enabled, bool remove, bool& isValid) {
    if (remove) {
        isValid = false;
        vm().RemoveBreakpoint(line);
    } else if (enabled) {
        isValid = vm().SetBreakpoint(line);
    } else {
        isValid = true;
        vm().RemoveBreakpoint(line);
    }
}

}  // namespace nc
