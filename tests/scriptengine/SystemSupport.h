#pragma once
// A host for Pascal-like scripts that gives them the System unit, as a host that publishes native
// units does: the unit's members are global names (and `System.Name` reaches them too), `x is T`,
// `on E: T do`, `New` and `@P` / EventMake go through the wrapper conversions. Host.Fire(H, ...)
// calls an event handler object the script made. Used by the wrapper tests, nc_sysrun and the bench.
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/automation/DispatchTable.h"
#include "scriptengine/NSSystemWrappers.h"
#include "tests/scriptengine/PasSupport.h"

namespace nc::test {

inline constexpr GUID kIID_ISysHost{0x5E1F3A14, 0x2B4C, 0x4D6E, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8}};

// A native object a script raised, travelling as an exception.
using ENativeObject = ENSNativeObject;

// The script control of a test script: runs its procedures on the calling thread.
class TTestScriptControl : public TNSScriptControlBase {
public:
    explicit TTestScriptControl(TNSVirtMachine& vm) : vm_(&vm) {}
    Variant RunProc(const WideString& name, std::span<const Variant> args) override {
        if (!vm_) NSWrapperError("Object has been destroyed.");
        return vm_->RunProc(name, args);
    }
    void Detach() { vm_ = nullptr; }

private:
    TNSVirtMachine* vm_;
};

// Host.Fire(Handler, Args...): calls the script procedure behind an event handler object.
class TSysHost : public TDispatchObject {
public:
    TSysHost() : TDispatchObject(Table()) {}
    void Fire(TDispCall& call) {
        TNSDispWrapper* w = call.ArgCount() > 0 ? VarToWrapper(call.Arg(0), false) : nullptr;
        auto* handler = dynamic_cast<TNSScriptHandlerWrapper*>(w);
        if (!handler) throw Exception("Fire needs an event handler");
        std::vector<Variant> args;
        for (uint32_t i = 1; i < call.ArgCount(); ++i) args.push_back(call.Arg(i));
        Variant r = handler->Call(args);
        if (call.ResultWanted()) call.Result() = std::move(r);
    }
    static const TDispatchTable& Table() {
        static const TDispatchTable t(kIID_ISysHost, {DispMethod<&TSysHost::Fire>("Fire", 1)},
                                      TDispTableOptions{u"Host", E_FAIL, true});
        return t;
    }
};

struct TSysScript : TPasScript {
    std::shared_ptr<TTestScriptControl> Control;
    ComPtr<TSysHost> Host = MakeCom<TSysHost>();

    explicit TSysScript(bool echo = false) : TPasScript(echo), Control(std::make_shared<TTestScriptControl>(*VM)) {
        auto isTest = VM->FOnIsTest;
        VM->FOnIsTest = [isTest](TNSVirtMachine& vm, const Variant& obj, const Variant& type, bool& r) {
            if (IsWrapper(type))
                IsOfType(obj, type, r);
            else
                isTest(vm, obj, type, r);
        };
        auto excTest = VM->FOnExceptionIsTest;
        VM->FOnExceptionIsTest = [excTest](TNSVirtMachine& vm, std::exception_ptr e, const Variant& type, bool& r) {
            if (!IsWrapper(type)) return excTest(vm, e, type, r);
            try {
                std::rethrow_exception(e);
            } catch (const ENativeObject& x) {
                IsObjectOfType(x.Object.Get(), type, r);
            } catch (...) {
                r = false;
            }
        };
        auto toException = VM->FOnVarToException;
        VM->FOnVarToException = [toException](TNSVirtMachine& vm, const Variant& v, std::exception_ptr& e) {
            const Variant& d = v.Deref();
            auto* w = d.VType == VT_DISPATCH ? dynamic_cast<TNSClassWrapper*>(d.VDispatch) : nullptr;
            if (w) {
                if (TObjectRef<TObject> obj = w->Value()) e = std::make_exception_ptr(ENativeObject(std::move(obj)));
                return;
            }
            toException(vm, v, e);
        };
        auto toVar = VM->FOnExceptionToVar;
        VM->FOnExceptionToVar = [toVar](TNSVirtMachine& vm, std::exception_ptr e, Variant& out) {
            try {
                std::rethrow_exception(e);
            } catch (const ENativeObject& x) {
                out = ObjectToVar(x.Object.Get());
            } catch (...) {
                toVar(vm, e, out);
            }
        };
        VM->FOnNew = [](TNSVirtMachine&, const Variant& type, Variant* args, int argCount, Variant& result) {
            NewInstance(type, args, argCount, result);
        };
        VM->FOnEventMake = [this](TNSVirtMachine&, const WideString& name, Variant& result) {
            result = TNSEventWrapper::ToVar(Control, name);
        };
        BeforeOpen = [this] {
            Variant unit = System_sw::ToVar(*Control);
            VM->AddExternObject(unit.VDispatch, u"System", true);
            VM->AddExternObject(Host.Get(), u"Host", false);
            if (AddMore) AddMore();
        };
    }
    ~TSysScript() {
        VM->Close();
        Control->Detach();
    }
    // Further host objects, added before the script runs.
    std::function<void()> AddMore;
    // Adds a native object under a name.
    void AddObject(TObject* obj, const char16_t* name) {
        Variant v = ObjectToVar(obj);
        VM->AddExternObject(v.VDispatch, name, false);
    }

    static bool IsWrapper(const Variant& v) {
        const Variant& d = v.Deref();
        return d.VType == VT_DISPATCH && dynamic_cast<TNSDispWrapper*>(d.VDispatch) != nullptr;
    }
};

}  // namespace nc::test
