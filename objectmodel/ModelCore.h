#pragma once
// What every object of the automation object model shares: the core (the two service proxies, the
// write procedures, the designer flag, the clock, the script chooser and the thread that made it),
// the base of the model's objects, and the error helpers of the unit NCObjects.
//
// Ownership: the root and every object made from it hold a counted reference to the core; the core
// refers to no object. So a child a script keeps after the root is gone still reaches the services,
// and no counted reference runs in a circle. The objects take no locks: the thread that made the
// core owns it, and a call from another thread fails (RPC_E_WRONG_THREAD, as an apartment refuses a
// call that was not marshalled). Every member may block on the database server's web services.
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "model/generated/Records.h"
#include "objectmodel/generated/NCObjectsLib.h"
#include "platform/automation/AutomationErrors.h"
#include "platform/automation/DualObject.h"

namespace nc {

class NCDataService_ClientProxy;
class NCControlService_ClientProxy;

// The code of a failure reported as an OLE error when no OLE error lies beneath it.
inline constexpr HRESULT OleErrorCode = HRESULT(0x80001000u);

// The wall clock and the waits of the model (System's dates and Sleep, the waits for macros and
// scripts). Tests give a clock whose Sleep moves its time on instead of waiting.
class TModelClock {
public:
    virtual ~TModelClock() = default;
    virtual TDateTime NowUTC();
    virtual void Sleep(int64_t milliSeconds);
};

// Lets a person choose a script of the database server's scripts folder (System.OpenScript): True
// with the script's path below that folder, or False when nobody chose (cancelled, or no person
// there to ask). A host sets one; without one OpenScript answers False at once.
using TScriptChooser = std::function<bool(NCDataService_ClientProxy& DBServer, std::string& FileName)>;

class TModelCore {
public:
    // A method reference and a plain procedure; a host gives one or none.
    using TWriteProc = std::function<void(const WideString& text)>;
    using TWriteProc2 = void (*)(const WideString& text);

    // Without a clock, the system's.
    TModelCore(TWriteProc writeProc, TWriteProc2 writeProc2, std::shared_ptr<TModelClock> clock = nullptr);
    ~TModelCore();
    TModelCore(const TModelCore&) = delete;
    TModelCore& operator=(const TModelCore&) = delete;

    // The proxies, made on first use for the current address (GetDBServerAddress).
    NCDataService_ClientProxy& DBServer();
    NCControlService_ClientProxy& ControlServer();
    // Points both services at another host: a host name, an IPv4 address or a bracketed IPv6
    // literal; the port, scheme and credentials return to their defaults and both proxies are made
    // anew on their next use. Refused in designer mode and for any other text; nothing changes then.
    void SetServer(const std::string& host);

    bool InDesigner() const { return FInDesigner; }
    void SetInDesigner(bool value) { FInDesigner = value; }
    const TWriteProc& WriteProc() const { return FWriteProc; }
    TWriteProc2 WriteProc2() const { return FWriteProc2; }
    TModelClock& Clock() const { return *clock_; }
    const TScriptChooser& ScriptChooser() const { return FScriptChooser; }
    void SetScriptChooser(TScriptChooser chooser) { FScriptChooser = std::move(chooser); }

    // The first group whose description equals name without regard to case; "Could not find a
    // group named "%s"" when there is none.
    DB_Group FindGroupByName(const std::string& name);

    // False on any other thread than the one that made the core.
    bool OnOwnerThread() const { return std::this_thread::get_id() == owner_; }
    // Raises EOleSysError RPC_E_WRONG_THREAD on another thread.
    void CheckThread() const;

private:
    TWriteProc FWriteProc;
    TWriteProc2 FWriteProc2;
    bool FInDesigner = false;
    std::unique_ptr<NCDataService_ClientProxy> FDBServer;
    std::unique_ptr<NCControlService_ClientProxy> FControlServer;
    std::shared_ptr<TModelClock> clock_;
    TScriptChooser FScriptChooser;
    std::thread::id owner_;
};

using TModelCorePtr = std::shared_ptr<TModelCore>;

// A host name (letters, digits and hyphens in dot-separated labels), an IPv4 address or an IPv6
// literal in brackets: what may stand for the host in a URL.
bool IsValidServerName(std::string_view host);

// Asks finished every 100 ms of the clock, the first time after the first pause, without a time
// limit, until it says the run (of a macro or a script) has ended; the run's success.
bool WaitUntilFinished(TModelClock& clock, const std::function<bool(bool& success)>& finished);

// Raises an OLE system error with E's message: E's own code and help context when E is one,
// else 0x80001000 and 0.
[[noreturn]] void RaiseAsOleError(const std::exception& E);
// "Property is read-only".
[[noreturn]] void RaiseReadOnlyProperty();
// "Index out of bounds" unless Low <= Index <= High.
void CheckIndexBounds(int64_t Index, int64_t Low, int64_t High);

// The base of every object of the model: a dual object of interface I that holds the core and
// answers calls only on the core's thread.
template <class I>
class TModelObject : public TDualObject<I> {
public:
    explicit TModelObject(TModelCorePtr core) : core_(std::move(core)) {}

    HRESULT Invoke(DISPID dispId, const GUID& riid, LCID lcid, uint16_t flags, DISPPARAMS* params, Variant* result,
                   EXCEPINFO* excepInfo, uint32_t* argErr) noexcept override {
        if (!core_->OnOwnerThread()) return RPC_E_WRONG_THREAD;
        return TDualObject<I>::Invoke(dispId, riid, lcid, flags, params, result, excepInfo, argErr);
    }

    TModelCore& Core() const { return *core_; }
    const TModelCorePtr& CorePtr() const { return core_; }

private:
    TModelCorePtr core_;
};

// The child object in field, made of class T with the core on first read and kept.
template <class T, class I>
ComPtr<I> ModelChild(ComPtr<I>& field, const TModelCorePtr& core) {
    if (!field) field = ComPtr<I>(MakeCom<T>(core).Get());
    return field;
}

// A dual interface pointer as the Variant a script receives.
template <class I>
Variant DispatchVariant(const ComPtr<I>& p) {
    return Variant(static_cast<IDispatch*>(p.Get()));
}

}  // namespace nc
