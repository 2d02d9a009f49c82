/*
 * Runs a script under a control that moves between inactive, prepared and active. Prepare creates
 * the native or ActiveX runner for the language and fills a dispatch object with the host's named
 * values; Open then starts the script, and Close takes everything back to inactive. The host's
 * calls check the state first and are then passed to the runner. Named items live in one ordered
 * list and one upper-cased index that share the same entries. Errors carry a text suffix with the
 * control's number and position, which the parser at the end turns back into a live control.
 */
#include "scriptengine/NSSctScripter.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include <fmt/printf.h>

#include "platform/SysUtils.h"
#include "platform/automation/AutomationErrors.h"
#include "scriptengine/NSActiveXRunner.h"
#include "scriptengine/NSNativeRunner.h"
#include "scriptengine/NSDebugLink.h"
#include "scriptengine/NSWrappers.h"

namespace nc {

const char* const kInvalidScriptControlState = "Invalid script control state";

namespace {

// The controls alive in the process, by identity: an error's suffix names its control by a number
// that is only taken back to a control while that control lives.
class TLiveControls {
public:
    static TLiveControls& Instance() {
        static TLiveControls live;
        return live;
    }
    uint64_t Add(TNSScriptControl* control) {
        std::lock_guard<std::mutex> lock(section_);
        // Numbers start at 1 and are not reused, so a number from an old error cannot match a
        // newer control, even one placed at the same address.
        uint64_t id = ++last_;
        controls_[id] = control;
        return id;
    }
    void Remove(uint64_t id) {
        std::lock_guard<std::mutex> lock(section_);
        controls_.erase(id);
    }
    // The lock covers the lookup alone: the returned pointer does not keep the control alive.
    TNSScriptControl* Find(uint64_t id) {
        std::lock_guard<std::mutex> lock(section_);
        auto it = controls_.find(id);
        return it == controls_.end() ? nullptr : it->second;
    }

private:
    std::mutex section_;
    uint64_t last_ = 0;
    std::unordered_map<uint64_t, TNSScriptControl*> controls_;
};

// Names are matched without regard to case because both the control's index and the holder use
// this key; GetIDsOfNames upper-cases in the same way, and the two must stay alike.
std::u16string keyOf(const WideString& name) { return WideUpperCase(name.View()); }

// The control as the wrappers hold it, which scripts may keep past the control: the control
// detaches it when it goes, and a call through it then raises. A control and its scripts run on one
// thread, so a call never runs while the control goes; the atomic pointer only keeps a stray read
// from another thread from being a data race. It keeps nothing alive.
class TControlLink final : public TNSScriptControlBase {
public:
    explicit TControlLink(TNSScriptControl* control) : control_(control) {}
    Variant RunProc(const WideString& name, std::span<const Variant> args) override {
        // Loaded once, so the null check and the call below use the same pointer.
        TNSScriptControl* c = control_.load(std::memory_order_acquire);
        if (!c) NSWrapperError("Object has been destroyed.");
        return c->RunProc(name, args);
    }
    void Detach() { control_.store(nullptr, std::memory_order_release); }

private:
    std::atomic<TNSScriptControl*> control_;
};

// The format must contain exactly one %s, which receives the name as UTF-8.
[[noreturn]] void raiseOle(const char* format, const WideString& name) {
    throw EOleSysError(fmt::sprintf(format, name.ToUtf8()), E_FAIL);
}

}  // namespace

const char* ScriptLanguageProgId(TNSScriptLanguage language) {
    // Indexed by the enum's value, so the order here has to follow TNSScriptLanguage; a value
    // above slNativeVb gives an empty string.
    static const char* const ids[] = {"VBScript", "JScript",    "PerlScript", "ObjectREXXScript", "TclScript",
                                      "Python",   "LuaScript", "Pascal",     "NativeVb"};
    return language <= slNativeVb ? ids[language] : "";
}

TNSScriptLangKind ScriptLanguageKind(TNSScriptLanguage language) {
    // VBScript counts as native, next to Pascal and NativeVb. Being slkActiveX does not mean a
    // language can run: createRunner accepts only JScript of that kind.
    return language == slPascal || language == slNativeVb || language == slVBScript ? slkNative : slkActiveX;
}

// ---- the named-values holder ----

HRESULT TNamedValuesHolder::QueryInterface(const GUID& iid, void** out) noexcept {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
        *out = static_cast<IDispatch*>(this);
        // The caller receives a reference of its own and must release it, as COM requires.
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT TNamedValuesHolder::GetTypeInfoCount(uint32_t* count) noexcept {
    if (count) *count = 0;
    return S_OK;
}

HRESULT TNamedValuesHolder::GetTypeInfo(uint32_t, LCID, ITypeInfo** info) noexcept {
    if (info) *info = nullptr;
    return E_NOTIMPL;
}

HRESULT TNamedValuesHolder::GetIDsOfNames(const GUID&, const char16_t* const* names, uint32_t cNames, LCID,
                                          DISPID* ids) noexcept {
    // One name is looked up, names[0]; the further names COM allows are argument names, which
    // plain values do not have.
    if (cNames == 0 || !names || !ids) return E_INVALIDARG;
    try {
        auto it = ids_.find(WideUpperCase(names[0]));
        if (it != ids_.end()) {
            ids[0] = it->second;
            return S_OK;
        }
    } catch (...) {
        // The method is noexcept, so a failed allocation while building the key has to become a
        // result code here instead of ending the process.
        return E_OUTOFMEMORY;
    }
    for (uint32_t i = 0; i < cNames; ++i) ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
}

HRESULT TNamedValuesHolder::Invoke(DISPID dispId, const GUID&, LCID, uint16_t flags, DISPPARAMS* params,
                                   Variant* result, EXCEPINFO*, uint32_t*) noexcept {
    // An id is an index into byId_. Zero and negative ids are refused before the cast to size_t,
    // which would turn a negative id into a huge index.
    if (dispId < 1 || size_t(dispId) >= byId_.size()) return DISP_E_MEMBERNOTFOUND;
    const uint32_t argCount = params ? params->cArgs : 0;
    try {
        Variant& value = *byId_[size_t(dispId)];
        // The read is tested first: a call that carries both the method and the property-get flag
        // is answered as a read. A call with neither a get nor a put flag falls through to
        // DISP_E_TYPEMISMATCH.
        if (flags & DISPATCH_PROPERTYGET) {
            if (argCount != 0) return DISP_E_BADPARAMCOUNT;
            if (result) *result = value;
            return S_OK;
        }
        if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
            if (argCount != 1) return DISP_E_BADPARAMCOUNT;
            // This writes into the Variant shared with the control's named item, so a value
            // assigned by the script is what TryReadValue returns afterwards.
            value = params->rgvarg[0].Deref();
            return S_OK;
        }
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    return DISP_E_TYPEMISMATCH;
}

void TNamedValuesHolder::SetValue(const WideString& name, std::shared_ptr<Variant> valueRef) {
    std::u16string key = keyOf(name);
    auto it = ids_.find(key);
    if (it != ids_.end()) {
        // A known name keeps its id and only changes the Variant behind it, so ids that a script
        // has already looked up stay valid.
        byId_[size_t(it->second)] = std::move(valueRef);
        return;
    }
    // The id is the slot that the push_back below fills, so it must be taken first: with 3 slots
    // in use the new name gets id 3. SetValue and Invoke rely on ids_ and byId_ growing together.
    ids_.emplace(std::move(key), DISPID(byId_.size()));
    byId_.push_back(std::move(valueRef));
}

// ---- runners and debuggers ----

void TRunnerBase::AddNamedObjectsToEngine(TNSScriptControl& control) {
    // Named values are left out here because they reach the script through the holder that Prepare
    // fills.
    for (const auto& item : control.NamedItems())
        if (item->Kind == TNamedItem::nikObject) AddNamedObjectToEngine(*item);
}

void TRunnerBase::SetBreakpoints(TNSScriptControl& control, TNSScriptDebugLink& debugger) {
    // The debugger holds the breakpoints and picks those of the control's module; the runner is
    // passed along as the receiver that sets them.
    debugger.ApplyBreakpoints(control, *this);
}

// ---- the control ----

TNSScriptControl::TNSScriptControl()
    : TNSDebuggedControl(*this),
      identity_(TLiveControls::Instance().Add(this)),
      link_(std::make_shared<TControlLink>(this)) {
    // Derived from language_; SetLanguage updates the two together, and they must not drift apart.
    langKind_ = ScriptLanguageKind(language_);
}

TNSScriptControl::~TNSScriptControl() {
    // A prepared control is closed too: its machine would otherwise stay until the process ends.
    try {
        // This runs for a control that was never prepared as well; Close then skips the runner but
        // still clears the event handlers and calls AfterClose.
        Close(false, true);
    } catch (...) {
        // Destruction goes on; the runner is gone either way.
    }
    // The link may outlive the control in a script's hands, so it is cut before the members go.
    // The cast holds because the constructor always makes link_ a TControlLink.
    static_cast<TControlLink&>(*link_).Detach();
    link_->ClearEventHandlers();
    TLiveControls::Instance().Remove(identity_);
    if (debugger_) debugger_->DetachScript(*this, debugModule_);
}

TNSScriptControl* TNSScriptControl::FindLive(uint64_t identity) { return TLiveControls::Instance().Find(identity); }

std::string TNSScriptControl::AddSourceSuffix(const std::string& message, uint64_t identity, int line, int pos) {
    // A message whose last '[' is followed by "line:" already has its suffix and is returned as it
    // is, so an error passing through several levels keeps the position given first.
    size_t open = message.rfind('[');
    if (open != std::string::npos && message.find("line:", open) != std::string::npos) return message;
    return fmt::sprintf("%s\r\nSource: $%x [line: %d, pos: %d]", message, identity, line, pos);
}

void TNSScriptControl::checkState(std::initializer_list<TNSScriptControlState> allowed) const {
    if (std::find(allowed.begin(), allowed.end(), state_) == allowed.end())
        throw ENSScriptControl(kInvalidScriptControlState);
}

void TNSScriptControl::checkDebuggerKinds(TNSScriptDebugLink* debugger, TNSScriptLanguage language) const {
    // Raising is left to the debugger. Callers ask before they change a field, so a refusal leaves
    // the control as it was.
    if (debugger) debugger->CheckScriptKind(*this, ScriptLanguageKind(language));
}

void TNSScriptControl::SetLanguage(TNSScriptLanguage language) {
    checkState({ssInactive});
    checkDebuggerKinds(debugger_, language);
    language_ = language;
    langKind_ = ScriptLanguageKind(language);
}

void TNSScriptControl::SetSource(const WideString& source) {
    checkState({ssInactive});
    source_ = source;
}

void TNSScriptControl::SetExceptionSourceInfo(bool value) {
    // The flag is handed to the runner when it is created, so a later change would not reach it;
    // hence the inactive state is required.
    checkState({ssInactive});
    exceptionSourceInfo_ = value;
}

void TNSScriptControl::SetDebugger(TNSScriptDebugLink* debugger) {
    // Comes before the state check, so setting the same debugger again is accepted while the
    // script runs.
    if (debugger == debugger_) return;
    checkState({ssInactive});
    checkDebuggerKinds(debugger, language_);
    // Both checks have passed by now, so a refused debugger leaves the old one attached.
    // DetachScript and AttachScript take debugModule_ by reference and keep it in line with the
    // current debugger.
    if (debugger_) debugger_->DetachScript(*this, debugModule_);
    debugger_ = debugger;
    if (!debugger_) return;
    debugger_->AttachScript(*this, debugName_, debugModule_);
    if (!debugName_.empty()) debugger_->NotifyDebugNameChanged(*this);
}

void TNSScriptControl::SetDebugName(const std::string& name) {
    // No state is required: a running control may be renamed. Without a debugger the name is just
    // kept, and SetDebugger passes it on when one is attached.
    debugName_ = name;
    if (!debugger_) return;
    debugger_->RenameScript(name, debugModule_);
    debugger_->NotifyDebugNameChanged(*this);
}

std::unique_ptr<TRunnerBase> TNSScriptControl::createRunner() {
    // VBScript takes this branch too, since ScriptLanguageKind maps it to the native kind.
    if (ScriptLanguageKind(language_) == slkNative)
        return std::make_unique<TNativeRunner>(*this, exceptionSourceInfo_);
    if (language_ == slJScript) return std::make_unique<TActiveXRunner>(*this, exceptionSourceInfo_);
    // No other Active Scripting engines on this platform.
    throw ENSScriptControl(fmt::sprintf("Can't create script engine '%s'", ScriptLanguageProgId(language_)));
}

void TNSScriptControl::Prepare() {
    checkState({ssInactive});
    // Called while the control is still inactive and before the runner exists, so the handler may
    // still change the language or source and add objects. An exception from it leaves nothing to
    // undo.
    if (BeforePrepare) BeforePrepare(*this);
    try {
        runner_ = createRunner();
        // A second pointer to the same runner, which owns nothing; it has to be cleared wherever
        // runner_ is given up.
        runnerBreakpoints_ = runner_.get();
        TRunnerDebugBase* debugPart = debugger_ ? debugger_->RunnerDebug() : nullptr;
        holder_ = MakeCom<TNamedValuesHolder>();
        // The holder receives the items' own shared Variants instead of copies, so later changes
        // from the host or the script are seen on both sides. It is filled before the runner
        // prepares.
        for (const auto& item : items_)
            if (item->Kind == TNamedItem::nikValue) holder_->SetValue(item->Name, item->Value);
        runner_->Prepare(debugPart);
        codeObject_ = runner_->GetCodeObject();
    } catch (...) {
        // state_ is still ssInactive at this point, so after dropping the partly built pieces the
        // control can be prepared again.
        runner_.reset();
        runnerBreakpoints_ = nullptr;
        codeObject_.Reset();
        holder_.Reset();
        throw;
    }
    state_ = ssPrepared;
}

void TNSScriptControl::Open(bool closeOnRuntimeError) {
    checkState({ssInactive, ssPrepared});
    if (state_ == ssInactive) Prepare();
    // The control is prepared but not yet active here: an object added by the handler goes
    // straight to the runner, while RunProc or Eval would raise.
    if (BeforeOpen) BeforeOpen(*this);
    // Set before the runner opens, so that calls into the control made during runner_->Open pass
    // their ssActive check.
    state_ = ssActive;
    try {
        runner_->Open();
    } catch (...) {
        // Without closeOnRuntimeError the control stays active with its runner after the error,
        // and the caller has to close it. Either way the error is passed on.
        if (closeOnRuntimeError) Close(false, true);
        throw;
    }
}

void TNSScriptControl::Close(bool clearObjects, bool clearEventHandlers) {
    if (state_ != ssInactive) {
        // The state goes back first: a runner that fails to close is gone all the same.
        state_ = ssInactive;
        // Held in a local so that the runner is destroyed on leaving this block even if its Close
        // raises, with runner_ already null.
        std::unique_ptr<TRunnerBase> runner = std::move(runner_);
        runnerBreakpoints_ = nullptr;
        // The control's reference to the code object is released before the runner that supplied
        // it closes.
        codeObject_.Reset();
        runner->Close();
        holder_.Reset();
    }
    // ClearObjects demands the inactive state, so it has to come after the block above.
    if (clearObjects) ClearObjects();
    if (clearEventHandlers) ClearEventHandlers();
    // Fires on every Close that gets this far, also when the control was inactive already.
    if (AfterClose) AfterClose(*this);
}

void TNSScriptControl::SetActive(bool value) {
    if (value == Active()) return;
    if (value)
        Open(true);
    else
        Close(false, true);
}

// The pointer belongs to the control's lists and is valid until the item is removed; null means
// the name is unknown.
TNamedItem* TNSScriptControl::find(const WideString& name) const {
    auto it = byKey_.find(keyOf(name));
    return it == byKey_.end() ? nullptr : it->second.get();
}

void TNSScriptControl::AddObject(const WideString& name, const Variant& obj, bool publishMembers) {
    // Objects and values share one set of names, so an object cannot take a value's name either,
    // nor a name that differs only in case.
    if (find(name)) raiseOle("Object or value named '%s' already exists.", name);
    const Variant& d = obj.Deref();
    // A null dispatch pointer is refused as well, not just a Variant of another type.
    if (d.VType != VT_DISPATCH || !d.VDispatch) throw EOleSysError(OleErrorMessage(DISP_E_TYPEMISMATCH), DISP_E_TYPEMISMATCH);
    auto item = std::make_shared<TNamedItem>();
    item->Kind = TNamedItem::nikObject;
    item->UppName = WideString(keyOf(name));
    item->Name = name;
    *item->Value = d;
    item->PubMembers = publishMembers;
    // Both containers share one item: items_ keeps the order of adding, byKey_ serves the lookup.
    // They must be changed together, as RemoveObject and ClearObjects do.
    items_.push_back(item);
    byKey_.emplace(item->UppName.ToU16(), item);
    // A prepared or active runner is told at once, since it would otherwise miss an object added
    // after its preparation.
    if (state_ != ssInactive) runner_->AddNamedObjectToEngine(*item);
}

void TNSScriptControl::AddOrSetValue(const WideString& name, const Variant& value) {
    TNamedItem* item = find(name);
    // A value may be overwritten but an object may not, so AddOrSetValue never changes an item's
    // kind.
    if (item && item->Kind == TNamedItem::nikObject) raiseOle("Value named item required. '%s' is an object.", name);
    if (!item) {
        auto made = std::make_shared<TNamedItem>();
        made->Kind = TNamedItem::nikValue;
        made->UppName = WideString(keyOf(name));
        made->Name = name;
        items_.push_back(made);
        byKey_.emplace(made->UppName.ToU16(), made);
        item = made.get();
    }
    *item->Value = value.Deref();
    // The holder exists once Prepare has made it. For a name it already knows, this call stores
    // the same shared Variant again; it matters for a name added while the script is prepared or
    // active.
    if (holder_) holder_->SetValue(item->Name, item->Value);
}

bool TNSScriptControl::TryReadValue(const WideString& name, Variant& result) const {
    // Cleared first, so the result is empty when the name is missing or belongs to an object.
    result.Clear();
    TNamedItem* item = find(name);
    if (!item || item->Kind != TNamedItem::nikValue) return false;
    result = *item->Value;
    return true;
}

void TNSScriptControl::RemoveObject(const WideString& name) {
    checkState({ssInactive});
    auto it = byKey_.find(keyOf(name));
    if (it == byKey_.end()) return;
    // The list is cleaned first because it compares with it->second, which the erase of the index
    // entry below invalidates. An unknown name has already returned quietly.
    items_.erase(std::remove(items_.begin(), items_.end(), it->second), items_.end());
    byKey_.erase(it);
}

void TNSScriptControl::ClearObjects() {
    checkState({ssInactive});
    items_.clear();
    byKey_.clear();
}

void TNSScriptControl::AddChildren(const TComponent& owner, bool publishMembers) {
    // Components without a name are skipped. A name already in use raises from AddObject, and the
    // components added before it stay added.
    for (TComponent* c : owner.Components())
        if (!c->Name.empty()) AddObject(WideString::FromUtf8(c->Name), ObjectToVar(c), publishMembers);
}

ComPtr<IDispatch> TNSScriptControl::GetUnitInstance(const TNSUnitWrapperClass& unit) {
    Variant v = link_->UnitInstance(unit);
    return ComPtr<IDispatch>(v.VDispatch);
}

void TNSScriptControl::AddUnit(const TNSUnitWrapperClass& unit, bool publishMembers) {
    AddObject(unit.GetUnitName(), Variant(GetUnitInstance(unit).Get()), publishMembers);
}

void TNSScriptControl::AddUnits(std::span<const TNSUnitWrapperClass* const> units, bool publishMembers) {
    // Units are added as ordinary named objects, so adding one unit twice raises for its name and
    // leaves the earlier units of the list in place.
    for (const TNSUnitWrapperClass* u : units) AddUnit(*u, publishMembers);
}

void TNSScriptControl::AddAllUnits(bool publishMembers) { AddUnits(GetUnitWrappers(), publishMembers); }

TNSScriptEventHandler& TNSScriptControl::GetEventHandler(const WideString& procName,
                                                         const TNSEventWrapperClass& type) {
    return link_->GetEventHandler(procName, type);
}

void TNSScriptControl::HookEvent(TObject& instance, const TNSEventPropInfo& prop, const WideString& procName) {
    // The event's type selects the wrapper class, so the handler fits the property's signature;
    // the handler itself comes from the link, and ClearEventHandlers drops it there.
    const TNSEventWrapperClass& type = GetEventWrapperClass(*prop.EventType);
    prop.SetHandler(instance, GetEventHandler(procName, type).GetHandler());
}

void TNSScriptControl::HookEvent(TObject& instance, const WideString& propName, const WideString& procName) {
    const TNSEventPropInfo* prop = FindEventProperty(instance.ClassType(), propName.View());
    // Raised before any handler is made, so a misspelt property name leaves nothing behind.
    if (!prop) throw ENSScriptControl(fmt::sprintf("Property not found: %s", propName.ToUtf8()));
    HookEvent(instance, *prop, procName);
}

void TNSScriptControl::ClearEventHandlers() { link_->ClearEventHandlers(); }

ComPtr<IDispatch> TNSScriptControl::GetCodeObject() {
    // Prepare fetches the code object, so it can be had before Open has run the script.
    checkState({ssPrepared, ssActive});
    return codeObject_;
}

Variant TNSScriptControl::GetScript() {
    checkState({ssPrepared, ssActive});
    return Variant(codeObject_.Get());
}

Variant TNSScriptControl::RunProc(const WideString& name) {
    // Running procedures, reading or writing variables and evaluating need an open script; a
    // control that is merely prepared is refused.
    checkState({ssActive});
    return runner_->RunProc(name);
}

Variant TNSScriptControl::RunProc(const WideString& name, std::span<const Variant> args) {
    checkState({ssActive});
    return runner_->RunProc(name, args);
}

Variant TNSScriptControl::ReadVar(const WideString& name) {
    checkState({ssActive});
    return runner_->ReadVar(name);
}

void TNSScriptControl::WriteVar(const WideString& name, const Variant& value) {
    checkState({ssActive});
    runner_->WriteVar(name, value);
}

Variant TNSScriptControl::Eval(const WideString& expression) {
    checkState({ssActive});
    return runner_->Eval(expression);
}

Variant TNSScriptControl::Eval(const TNSPreparedCode& prepared) {
    checkState({ssActive});
    return runner_->Eval(prepared);
}

void TNSScriptControl::ExecuteStatement(const WideString& statement) {
    checkState({ssActive});
    runner_->ExecStmt(statement);
}

void TNSScriptControl::ExecuteStatement(const TNSPreparedCode& prepared) {
    checkState({ssActive});
    runner_->ExecStmt(prepared);
}

std::unique_ptr<TNSPreparedCode> TNSScriptControl::PrepareExpr(const WideString& expression) {
    // Compiling an expression or statement ahead needs just a prepared control, while running the
    // result through Eval or ExecuteStatement needs an active one.
    checkState({ssPrepared, ssActive});
    return runner_->PrepareExpr(expression);
}

std::unique_ptr<TNSPreparedCode> TNSScriptControl::PrepareStmt(const WideString& statement) {
    checkState({ssPrepared, ssActive});
    return runner_->PrepareStmt(statement);
}

// ---- the source suffix ----

namespace {

// Reads the suffix's parts from the end of a text, each after blanks, CR and LF.
class TBackReader {
public:
    // Reading goes backwards because the message in front of the suffix may itself contain
    // brackets, digits or "line:". end_ is one past the last unread character; a part that matches
    // moves it left, a part that fails leaves it behind the blanks it skipped.
    explicit TBackReader(std::string_view s) : s_(s), end_(s.size()) {}
    size_t End() const { return end_; }
    bool Literal(std::string_view lit) {
        skip();
        if (end_ < lit.size() || s_.substr(end_ - lit.size(), lit.size()) != lit) return false;
        end_ -= lit.size();
        return true;
    }
    // A decimal number of at most 9 digits, with an optional minus sign.
    bool Decimal(int& value) {
        skip();
        size_t b = end_;
        while (b > 0 && isDigit(s_[b - 1])) --b;
        // Nine digits are at most 999999999, which fits an int, so the sum below cannot overflow.
        if (b == end_ || end_ - b > 9) return false;
        value = 0;
        for (size_t i = b; i < end_; ++i) value = value * 10 + (s_[i] - '0');
        // The sign stands left of the digits and is therefore met last; "-1" reads as 1 and is
        // then negated.
        if (b > 0 && s_[b - 1] == '-') {
            value = -value;
            --b;
        }
        end_ = b;
        return true;
    }
    // A hexadecimal number of at most 16 digits.
    bool Hex(uint64_t& value) {
        skip();
        size_t b = end_;
        while (b > 0 && isHex(s_[b - 1])) --b;
        // Sixteen digits fill the 64 bits of the value exactly, so no digit is shifted out.
        if (b == end_ || end_ - b > 16) return false;
        value = 0;
        for (size_t i = b; i < end_; ++i) {
            char c = s_[i];
            // OR with 0x20 turns 'A'..'F' into lower case: 'F' becomes 'f' and gives 15. "1a"
            // gives 1 * 16 + 10 = 26.
            value = value * 16 + uint64_t(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        }
        end_ = b;
        return true;
    }

private:
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static bool isHex(char c) { return isDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
    void skip() {
        while (end_ > 0 && (s_[end_ - 1] == ' ' || s_[end_ - 1] == '\r' || s_[end_ - 1] == '\n')) --end_;
    }
    std::string_view s_;
    size_t end_;
};

}  // namespace

bool ExtractScriptErrorPosition(const std::string& Msg, std::string& Text, TNSScriptControl*& Source, int& Line,
                                int& Pos) {
    // The outputs get their failure values first, so a false result leaves an empty text, a null
    // source and -1 for line and position.
    Text.clear();
    Source = nullptr;
    Line = Pos = -1;
    // Parsing fills locals, and the outputs are set only after the whole suffix has matched and
    // its control was found.
    TBackReader r(Msg);
    int line = 0, pos = 0;
    uint64_t identity = 0;
    // The parts stand in the reverse order of AddSourceSuffix's format. For "Bad", CR LF, "Source:
    // $1a [line: 4, pos: 7]" this reads 7, then 4, then 26, and ends just before "Source:".
    if (!r.Literal("]") || !r.Decimal(pos) || !r.Literal("pos:") || !r.Literal(",") || !r.Decimal(line) ||
        !r.Literal("line:") || !r.Literal("[") || !r.Hex(identity) || !r.Literal("$") || !r.Literal("Source:"))
        return false;
    TNSScriptControl* control = TNSScriptControl::FindLive(identity);
    // A well-formed suffix whose control is gone counts as no position, and the caller gets no
    // stripped text.
    if (!control) return false;
    // Everything before "Source:" is the message; the loop below removes the line break that
    // AddSourceSuffix put between them, leaving "Bad" in the example.
    size_t end = r.End();
    while (end > 0 && (Msg[end - 1] == ' ' || Msg[end - 1] == '\r' || Msg[end - 1] == '\n')) --end;
    Text = Msg.substr(0, end);
    Source = control;
    Line = line;
    Pos = pos;
    return true;
}

}  // namespace nc
