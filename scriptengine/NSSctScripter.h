#pragma once
// TNSScriptControl: what a host runs one script through. It holds the script's text and language,
// the host's objects and values the script may use (named items, keyed by their upper-case name),
// and a runner that does the language's work (TRunnerBase; the native runner, NSNativeRunner.h,
// for the languages of the byte-code machine).
//
//   TNSScriptControl c;
//   c.SetLanguage(slPascal);
//   c.SetSource(u"procedure Main; begin Total := Total + 1 end;");
//   c.AddOrSetValue(u"Total", Variant(1));
//   c.AddObject(u"NC", Variant(root), false);
//   c.Open(true);                 // prepares first: compiles, hands every item to the machine
//   c.RunProc(u"Main");
//   c.TryReadValue(u"Total", v);  // 2: the script's assignment lands in the item
//
// States: ssInactive --Prepare--> ssPrepared --Open--> ssActive; Close leads back to ssInactive and
// keeps the items unless asked. Each operation checks the state it needs ("Invalid script control
// state"). Errors that arise in a script carry a source suffix naming the control, the line and the
// position ("...\r\nSource: $1f [line: 3, pos: 7]"); ExtractScriptErrorPosition takes it apart.
//
// A control is used from one thread, the one that made it; only the list of live controls, which
// names the control an error arose in, is shared (under its own lock).
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Exception.h"
#include "platform/automation/ComObject.h"
#include "scriptengine/NSDebuggedControl.h"

namespace nc {

struct TNSJsHost;
struct TNSPasHost;
struct TNSVbHost;
struct TNSEventPropInfo;
class TComponent;
class TNSEventWrapperClass;
class TNSScriptControlBase;
class TNSScriptEventHandler;
class TNSUnitWrapperClass;
class TObject;
class TNativeRunnerDebugLink;
class TNSVMDebugger;
class TNSVirtMachine;

enum TNSScriptLanguage : uint8_t { slVBScript, slJScript, slPerl, slRexx, slTCL, slPython, slLua, slPascal, slNativeVb };
enum TNSScriptControlState : uint8_t { ssInactive, ssPrepared, ssActive };

// The engine identifier of a language: "VBScript", "JScript" ... "Pascal", "NativeVb".
const char* ScriptLanguageProgId(TNSScriptLanguage language);
// What runs a language here. VBScript runs on the engine's own VB-like language, so it is native
// like Pascal; JScript runs on the JavaScript engine (the Active Scripting runner); the other
// Active Scripting languages have no engine on this platform.
TNSScriptLangKind ScriptLanguageKind(TNSScriptLanguage language);

extern const char* const kInvalidScriptControlState;  // "Invalid script control state"
// The item name under which the runners give the engine the named-values holder.
inline constexpr const char16_t* kNamedValuesHolderName = u"NSVALHLDR_AC3E_247A909A71EC";

// A host object or value the script sees by name.
struct TNamedItem {
    enum TKind : uint8_t { nikObject, nikValue };
    TKind Kind = nikValue;
    WideString UppName;  // the key
    WideString Name;     // as given
    // The object (VT_DISPATCH) or the value. Shared, because the holder refers to a value's storage.
    std::shared_ptr<Variant> Value = std::make_shared<Variant>();
    bool PubMembers = false;  // an object's members are global names of the script
};

// The value items as one dispatch object whose members are their names: a script reads and assigns
// the host's values by their bare names. IDs are given from 1 in the order names are first set.
class TNamedValuesHolder final : public TComObject, public IDispatch {
public:
    HRESULT QueryInterface(const GUID& iid, void** out) noexcept override;
    uint32_t AddRef() noexcept override { return ComAddRef(); }
    uint32_t Release() noexcept override { return ComRelease(); }
    HRESULT GetTypeInfoCount(uint32_t* count) noexcept override;
    HRESULT GetTypeInfo(uint32_t index, LCID lcid, ITypeInfo** info) noexcept override;
    HRESULT GetIDsOfNames(const GUID& riid, const char16_t* const* names, uint32_t cNames, LCID lcid,
                          DISPID* ids) noexcept override;
    HRESULT Invoke(DISPID dispId, const GUID& riid, LCID lcid, uint16_t flags, DISPPARAMS* params, Variant* result,
                   EXCEPINFO* excepInfo, uint32_t* argErr) noexcept override;

    void SetValue(const WideString& name, std::shared_ptr<Variant> valueRef);

private:
    std::unordered_map<std::u16string, DISPID> ids_;
    std::vector<std::shared_ptr<Variant>> byId_{nullptr};  // ID 0 is reserved
};

// An expression or statement a runner prepared once to run many times.
class TNSPreparedCode {
public:
    virtual ~TNSPreparedCode() = default;
};

class TNSScriptControl;
class TRunnerDebugBase;

// What a control asks of its language's engine (and its debugger, of its breakpoints).
class TRunnerBase : public TRunnerBreakpoints {
public:
    TRunnerBase(TNSScriptControl& control, bool addSrcInfo) : FSControl(control), FAddSrcInfo(addSrcInfo) {}
    virtual ~TRunnerBase() = default;
    TRunnerBase(const TRunnerBase&) = delete;
    TRunnerBase& operator=(const TRunnerBase&) = delete;

    virtual TNSScriptLangKind GetLangKind() = 0;
    // Compiles or parses the control's source.
    virtual void Prepare(TRunnerDebugBase* debugger) = 0;
    // Starts the script: its global code runs.
    virtual void Open() = 0;
    // Stops and releases the engine; safe twice.
    virtual void Close() = 0;
    virtual void AddNamedObjectToEngine(const TNamedItem& item) = 0;
    virtual Variant RunProc(const WideString& name) = 0;
    virtual Variant RunProc(const WideString& name, std::span<const Variant> args) = 0;
    virtual Variant ReadVar(const WideString& name) = 0;
    virtual void WriteVar(const WideString& name, const Variant& value) = 0;
    virtual std::unique_ptr<TNSPreparedCode> PrepareExpr(const WideString& expr) = 0;
    virtual std::unique_ptr<TNSPreparedCode> PrepareStmt(const WideString& stmt) = 0;
    virtual Variant Eval(const TNSPreparedCode& prepared) = 0;
    virtual Variant Eval(const WideString& expr) = 0;
    virtual void ExecStmt(const TNSPreparedCode& prepared) = 0;
    virtual void ExecStmt(const WideString& stmt) = 0;
    virtual ComPtr<IDispatch> GetCodeObject() = 0;

    // Every object item of the control.
    void AddNamedObjectsToEngine(TNSScriptControl& control);
    // The debugger's breakpoints of the control's module.
    void SetBreakpoints(TNSScriptControl& control, TNSScriptDebugLink& debugger);

protected:
    TNSScriptControl& FSControl;
    const bool FAddSrcInfo;
};

class TNSScriptControl : public TNSDebuggedControl {
public:
    TNSScriptControl();
    ~TNSScriptControl();
    TNSScriptControl(const TNSScriptControl&) = delete;
    TNSScriptControl& operator=(const TNSScriptControl&) = delete;

    // A number that names this control among the live ones; never given twice in a process.
    uint64_t Identity() const { return identity_; }
    TNSScriptControlState State() const { return state_; }

    TNSScriptLanguage Language() const { return language_; }
    void SetLanguage(TNSScriptLanguage language);
    const WideString& Source() const { return source_; }
    void SetSource(const WideString& source);
    bool ExceptionSourceInfo() const { return exceptionSourceInfo_; }
    void SetExceptionSourceInfo(bool value);
    // The debugger (a TNSScriptDebugger) to attach to, none: null; the name of the module whose
    // breakpoints apply. Read back through TNSDebuggedControl.
    void SetDebugger(TNSScriptDebugLink* debugger);
    void SetDebugName(const std::string& name);

    // What the native languages' built-ins ask of the host (dialogs, CreateOleObject); none: the
    // languages' defaults. Read at Prepare.
    std::shared_ptr<TNSPasHost> PasHost;
    std::shared_ptr<TNSVbHost> VbHost;
    // What .js scripts ask of the host (ActiveXObject, the heap's bound); none: the defaults.
    std::shared_ptr<TNSJsHost> JsHost;
    // The control as the native wrappers know it: what a script procedure's reference, an event
    // handler and a unit instance hold. It outlives the control only as a husk whose procedures
    // answer "Object has been destroyed.".
    const std::shared_ptr<TNSScriptControlBase>& ScriptLink() const { return link_; }

    std::function<void(TNSScriptControl&)> BeforePrepare, BeforeOpen, AfterClose;

    void Prepare();
    void Open(bool closeOnRuntimeError);
    void Close(bool clearObjects, bool clearEventHandlers);
    bool Active() const { return state_ == ssActive; }
    void SetActive(bool value);

    // Object items need a dispatch interface in obj. Both raise EOleSysError E_FAIL on a name taken
    // by the other kind ("Object or value named '%s' already exists.", "Value named item required.
    // '%s' is an object.").
    void AddObject(const WideString& name, const Variant& obj, bool publishMembers);
    void AddOrSetValue(const WideString& name, const Variant& value);
    bool TryReadValue(const WideString& name, Variant& result) const;
    void RemoveObject(const WideString& name);
    void ClearObjects();

    // Native objects as named items. AddChildren: every named component the owner holds, under its
    // name. AddUnit: a unit wrapper's instance under its unit name; AddAllUnits: every registered
    // unit. GetUnitInstance: this control's one instance of a unit wrapper.
    void AddChildren(const TComponent& owner, bool publishMembers);
    void AddUnit(const TNSUnitWrapperClass& unit, bool publishMembers);
    void AddUnits(std::span<const TNSUnitWrapperClass* const> units, bool publishMembers);
    void AddAllUnits(bool publishMembers);
    ComPtr<IDispatch> GetUnitInstance(const TNSUnitWrapperClass& unit);
    // The handler of a procedure for events of one type, made on first request and kept.
    TNSScriptEventHandler& GetEventHandler(const WideString& procName, const TNSEventWrapperClass& type);
    // Sets an event property of a native object to call a procedure of this script; an unknown
    // property raises ENSScriptControl "Property not found: %s", an event type without a wrapper
    // "Event type %s is not registered.".
    void HookEvent(TObject& instance, const TNSEventPropInfo& prop, const WideString& procName);
    void HookEvent(TObject& instance, const WideString& propName, const WideString& procName);
    // Frees the handlers; the events hooked to them no longer run anything.
    void ClearEventHandlers();
    // The runner while prepared or active.
    TRunnerBase* Runner() const { return runner_.get(); }
    // Every item, in the order added.
    const std::vector<std::shared_ptr<TNamedItem>>& NamedItems() const { return items_; }
    // Built at Prepare; null while inactive.
    IDispatch* NamedValuesHolder() const { return holder_.Get(); }

    ComPtr<IDispatch> GetCodeObject();
    Variant GetScript();
    Variant RunProc(const WideString& name);
    Variant RunProc(const WideString& name, std::span<const Variant> args);
    Variant ReadVar(const WideString& name);
    void WriteVar(const WideString& name, const Variant& value);
    Variant Eval(const WideString& expression);
    Variant Eval(const TNSPreparedCode& prepared);
    void ExecuteStatement(const WideString& statement);
    void ExecuteStatement(const TNSPreparedCode& prepared);
    std::unique_ptr<TNSPreparedCode> PrepareExpr(const WideString& expression);
    std::unique_ptr<TNSPreparedCode> PrepareStmt(const WideString& statement);

    // The control that is live under that identity, or null.
    static TNSScriptControl* FindLive(uint64_t identity);
    // "%s\r\nSource: $%x [line: %d, pos: %d]" after the message, unless the message already ends
    // in a position (an inner script's, which is the one that counts).
    static std::string AddSourceSuffix(const std::string& message, uint64_t identity, int line, int pos);

private:
    void checkState(std::initializer_list<TNSScriptControlState> allowed) const;
    void checkDebuggerKinds(TNSScriptDebugLink* debugger, TNSScriptLanguage language) const;
    TNamedItem* find(const WideString& name) const;
    std::unique_ptr<TRunnerBase> createRunner();

    const uint64_t identity_;
    std::shared_ptr<TNSScriptControlBase> link_;
    TNSScriptControlState state_ = ssInactive;
    std::unique_ptr<TRunnerBase> runner_;
    ComPtr<IDispatch> codeObject_;
    ComPtr<TNamedValuesHolder> holder_;
    std::vector<std::shared_ptr<TNamedItem>> items_;
    std::unordered_map<std::u16string, std::shared_ptr<TNamedItem>> byKey_;
    WideString source_;
    TNSScriptLanguage language_ = slVBScript;
    bool exceptionSourceInfo_ = true;
};

// Takes the source suffix off a message: Text is the message before it (without trailing blanks,
// CR and LF), Source the live control it names, Line and Pos as the runner reported them. False,
// with Text empty, Source null and Line and Pos -1, when the suffix is missing or malformed or its
// control is no longer live.
bool ExtractScriptErrorPosition(const std::string& Msg, std::string& Text, TNSScriptControl*& Source, int& Line,
                                int& Pos);

}  // namespace nc
