/*
 * Turns native objects, classes, records, units and events into automation objects and back, and
 * keeps the registries that say which wrapper class serves which native class. ObjectToVar finds
 * the wrapper class by walking the class chain, then takes the object's wrapper from the map in
 * TWrapperByObject. A script call ends in a wrapper's InvokeItem, which fills a TNSInvokeTarget
 * and runs the member's routine. The registries are reached through one atomic pointer, so a
 * TNSRegistries must be installed before classes are registered or objects converted. Where the
 * object map's lock and a wrapper's value lock are both needed, the map's is taken first.
 */
#include "scriptengine/NSWrappers.h"

#include <fmt/printf.h>

#include <unordered_map>

#include "platform/automation/AutomationErrors.h"
#include "platform/automation/Variants.h"

namespace nc {

// The root of the class chain: its null parent ends the upward walks of FindClassWrapper and
// FindEventProperty. The function-local static gives one address, which matters because the
// registries are keyed by the address of the class info.
const TNSClassInfo& TObject::StaticClass() {
    static const TNSClassInfo info{"TObject", nullptr, sizeof(TObject), detail::NativeFactory<TObject>()};
    return info;
}

namespace {

// A member declared without a wrapper type is reported as a plain Variant.
VARTYPE TypeCode(const TNSTypeWrapperClass* type) { return type ? type->GetVarType() : VT_VARIANT; }

// One class object serves every metatype wrapper, whatever type it stands for; the members come
// from the described type's table, which the wrapper's constructor takes.
const TNSDispWrapperClass& MetatypeWrapperClass() {
    static const TNSDispWrapperClass c("TNSMetatypeWrapper", nullptr);
    return c;
}

const TNSDispWrapperClass& ScriptHandlerWrapperClass() {
    static const TNSDispWrapperClass c("TNSScriptHandlerWrapper", nullptr);
    return c;
}

// A script procedure's reference has one member, the default: a call with any arguments.
class THandlerDispInfo final : public TNSAbstractDispInfo {
public:
    // ParamCount 0 together with iiaOptParams makes the lower limit 0, so a call with 0, 1 or 5
    // arguments passes the count check alike.
    THandlerDispInfo() {
        FCall.InvokeFlags = DISPATCH_METHOD;
        FCall.Attrs = iiaOptParams;
        FCall.ParamCount = 0;
        FCall.Derive();
    }
    // No name resolves: the member is reached by its identifier alone, and GetItem gives the same
    // item for whatever index is asked.
    int FindName(std::u16string_view, bool) const override { return -1; }
    const TNSInvokeItem& GetItem(int) const override { return FCall; }
    int GetCount() const override { return 1; }

private:
    TNSInvokeItem FCall;
};

// A plain counter that orders nothing else, hence the relaxed operations on it.
std::atomic<size_t> liveMetatypes{0};

}  // namespace

// The registries of one engine. Separate locks: classes are looked up on every wrapping, the
// others seldom.
struct TNSRegistries::TState {
    // Guards Units and Classes.
    std::mutex Lock;
    std::vector<const TNSUnitWrapperClass*> Units;
    // Keyed by the address of the class info; the wrapper classes are pointed at, not owned.
    std::unordered_map<const TNSClassInfo*, const TNSClassWrapperClass*> Classes;
    // Event properties by class, and event wrappers by method type.
    std::mutex EventLock;
    std::unordered_map<const TNSClassInfo*, std::vector<const TNSEventPropInfo*>> EventProperties;
    std::unordered_map<const TNSEventTypeInfo*, const TNSEventWrapperClass*> EventWrappers;
    // The classes of platform exceptions by class name; nodes: names and classes stay put.
    std::mutex ExceptionLock;
    std::unordered_map<std::string, TNSClassInfo> ExceptionClasses;
    // Type objects by type, one reference each.
    std::mutex MetatypeLock;
    std::unordered_map<const TNSTypeWrapperClass*, ComPtr<IDispatch>> Metatypes;
    // Never changed after construction, so it is read without a lock.
    const THandlerDispInfo HandlerInfo;
    // Last: gone first, while what its wrappers might reach still stands.
    TWrapperByObject Objects;
};

namespace {

// Constant-initialized, so code that runs during static initialization already reads a proper null
// here.
constinit std::atomic<TNSRegistries::TState*> installed{nullptr};

// Raises when no engine is installed; code that must not throw uses TWrapperByObject::Installed
// instead. The acquire load pairs with the exchange in the TNSRegistries constructor, so the state
// is seen fully built. The reference is good only while that TNSRegistries lives.
TNSRegistries::TState& Registries() {
    TNSRegistries::TState* r = installed.load(std::memory_order_acquire);
    if (!r) NSWrapperError("The script engine is not running.");
    return *r;
}

// The class of a platform exception, by its class name: made once per name and engine.
const TNSClassInfo* ExceptionClassNamed(const std::string& name) {
    // The base's own name maps to the base itself; otherwise a second class of the same name would
    // appear below it.
    const TNSClassInfo& base = TNSExceptionObject::ExceptionClass();
    if (name == base.Name) return &base;
    TNSRegistries::TState& r = Registries();
    std::lock_guard guard(r.ExceptionLock);
    auto [it, made] =
        r.ExceptionClasses.try_emplace(name, TNSClassInfo{nullptr, &base, sizeof(TNSExceptionObject), nullptr});
    // The name can be set only after insertion: it must point at the map's own key, since the
    // caller's string may be gone soon.
    if (made) it->second.Name = it->first.c_str();
    return &it->second;
}

const Variant& Plain(const Variant& v) { return v.Deref(); }

// Empty, Null and a null object reference all count as nothing, also when they sit behind a
// reference.
bool HoldsNothing(const Variant& v) {
    const Variant& d = v.Deref();
    return d.VType == VT_EMPTY || d.VType == VT_NULL || (d.VType == VT_DISPATCH && !d.VDispatch);
}

}  // namespace

// Type wrapper data and its adders

void TNSTypeWrapperData::AddField(std::u16string_view name, TNSInvokeProc proc, const TNSTypeWrapperClass* type) {
    // The flags say: not default, not hidden, not class-level; no parameters; writable and
    // readable.
    AddPropertyItem(name, proc, false, false, false, 0, true, true, TypeCode(type));
}

void TNSTypeWrapperData::AddClassField(std::u16string_view name, TNSInvokeProc proc,
                                       const TNSTypeWrapperClass* type) {
    AddPropertyItem(name, proc, false, false, true, 0, true, true, TypeCode(type));
}

// A class-level, read-only property. The code of a given type wins; varType is used only when type
// is null.
void TNSTypeWrapperData::AddConstant(std::u16string_view name, TNSInvokeProc proc, const TNSTypeWrapperClass* type,
                                     VARTYPE varType) {
    AddPropertyItem(name, proc, false, false, true, 0, false, true, type ? type->GetVarType() : varType);
}

// In this general form a constructor is filed as a class-level method that returns an object. The
// class version below goes through AddConstructorItem instead, and NewInstance accepts only an
// item marked iiaConstructor.
void TNSTypeWrapperData::AddConstructor(std::u16string_view name, TNSInvokeProc proc, int paramsCount,
                                        bool optional) {
    AddMethodItem(name, proc, false, true, optional, VT_DISPATCH, paramsCount);
}

void TNSTypeWrapperData::AddProcedure(std::u16string_view name, TNSInvokeProc proc, int paramsCount, bool optional) {
    AddMethodItem(name, proc, false, false, optional, -1, paramsCount);
}

void TNSTypeWrapperData::AddFunction(std::u16string_view name, TNSInvokeProc proc,
                                     const TNSTypeWrapperClass* resultType, int paramsCount, bool optional) {
    AddMethodItem(name, proc, false, false, optional, TypeCode(resultType), paramsCount);
}

void TNSTypeWrapperData::AddClassProcedure(std::u16string_view name, TNSInvokeProc proc, int paramsCount,
                                           bool optional) {
    AddMethodItem(name, proc, false, true, optional, -1, paramsCount);
}

void TNSTypeWrapperData::AddClassFunction(std::u16string_view name, TNSInvokeProc proc,
                                          const TNSTypeWrapperClass* resultType, int paramsCount, bool optional) {
    AddMethodItem(name, proc, false, true, optional, TypeCode(resultType), paramsCount);
}

// Mind the order of the flags: AddPropertyItem takes writable before readable, the reverse of the
// parameters here, and both are bool, so a swap would compile unnoticed.
void TNSTypeWrapperData::AddProperty(std::u16string_view name, TNSInvokeProc proc, const TNSTypeWrapperClass* type,
                                     bool readable, bool writable, int paramsCount, bool isProtected,
                                     bool isDefault) {
    AddPropertyItem(name, proc, isDefault, isProtected, false, paramsCount, writable, readable, TypeCode(type));
}

void TNSTypeWrapperData::AddClassProperty(std::u16string_view name, TNSInvokeProc proc,
                                          const TNSTypeWrapperClass* type, bool readable, bool writable,
                                          int paramsCount, bool isProtected) {
    AddPropertyItem(name, proc, false, isProtected, true, paramsCount, writable, readable, TypeCode(type));
}

void TNSClassWrapperData::AddConstructor(std::u16string_view name, TNSInvokeProc proc, int paramsCount,
                                         bool optional) {
    AddConstructorItem(name, proc, paramsCount, optional);
}

// Only notes the wish. The parent's item is copied later, in
// TNSClassWrapperClass::InitWrapperData, once the class's own members stand in the table.
void TNSClassWrapperData::AddPropertyRedecl(std::u16string_view name, bool isDefault) {
    FRedecls.push_back({std::u16string(name), isDefault});
}

// The protected flag is dropped on purpose of the signature: false is passed on, so a record
// property is not hidden however it was declared.
void TNSRecordWrapperData::AddProperty(std::u16string_view name, TNSInvokeProc proc, const TNSTypeWrapperClass* type,
                                       bool readable, bool writable, int paramsCount, bool, bool isDefault) {
    TNSTypeWrapperData::AddProperty(name, proc, type, readable, writable, paramsCount, false, isDefault);
}

// FValues is kept larger than what is in use, so FCount and not its size tells how many values
// there are. Starting from nothing the storage grows to 2 (1 * 3 / 2 + 1), then to 5 when the
// third value arrives, then to 10.
void TNSUnitEnumerators::Add(int32_t value) {
    if (size_t(FCount) >= FValues.size()) FValues.resize(size_t(FCount + 1) * 3 / 2 + 1);
    FValues[size_t(FCount++)] = value;
}

// Unlike a type's constants, those of a unit are not class-level: TNSUnitWrapper::InvokeItem
// treats all members alike and hands each the wrapper.
void TNSUnitWrapperData::AddConstant(std::u16string_view name, TNSInvokeProc proc, const TNSTypeWrapperClass* type,
                                     VARTYPE varType) {
    AddPropertyItem(name, proc, false, false, false, 0, false, true, type ? type->GetVarType() : varType);
}

void TNSUnitWrapperData::AddProcedure(std::u16string_view name, TNSInvokeProc proc, int paramsCount, bool optional) {
    AddMethodItem(name, proc, false, false, optional, -1, paramsCount);
}

void TNSUnitWrapperData::AddFunction(std::u16string_view name, TNSInvokeProc proc,
                                     const TNSTypeWrapperClass* resultType, int paramsCount, bool optional) {
    AddMethodItem(name, proc, false, false, optional, TypeCode(resultType), paramsCount);
}

void TNSUnitWrapperData::AddVariable(std::u16string_view name, TNSInvokeProc proc, const TNSTypeWrapperClass* type) {
    AddPropertyItem(name, proc, false, false, false, 0, true, true, TypeCode(type));
}

// The type's name becomes a read-only property of the unit. Enumerations are also remembered in
// FFoundEnums, because their enumerators may be added only after the last ordinary member; see
// InitWrapperData.
void TNSUnitWrapperData::AddType(const TNSTypeWrapperClass& wrapperClass, TNSInvokeProc proc) {
    AddPropertyItem(wrapperClass.GetTypeName().View(), proc, false, false, false, 0, false, true,
                    wrapperClass.GetVarType());
    if (auto* e = dynamic_cast<const TNSEnumWrapperClass*>(&wrapperClass)) FFoundEnums.push_back(e);
}

// Wrapper classes

Variant TNSTypeWrapperClass::GetMetatype() const {
    // Look up, build without the lock, then look up again while filing. Two threads may both build
    // an object for the same type, yet both return the same one.
    TNSRegistries::TState& r = Registries();
    {
        std::lock_guard guard(r.MetatypeLock);
        auto it = r.Metatypes.find(this);
        if (it != r.Metatypes.end()) return Variant(it->second.Get());
    }
    // Made outside the lock: building the member table may ask for other types' objects.
    ComPtr<TNSMetatypeWrapper> made(new TNSMetatypeWrapper(*this));
    // The thread that comes second gets the object already filed, and its own is released when
    // `made` goes out of scope.
    std::lock_guard guard(r.MetatypeLock);
    auto [it, _] = r.Metatypes.try_emplace(this, ComPtr<IDispatch>(made->AsDispatch()));  // the first made stays
    return Variant(it->second.Get());
}

// A type without class-level members of its own answers Empty, whatever is asked of it.
void TNSTypeWrapperClass::InvokeMeta(const TNSInvokeItem&, Variant*, Variant& result, bool, int) const {
    result.Clear();
}

// The new wrapper's count is zero, so the caller has to take the first reference at once, as
// Acquire does with a ComPtr.
TNSClassWrapper* TNSClassWrapperClass::CreateWrapper(TObject* value) const { return new TNSClassWrapper(*this, value); }

// Builds the table in three steps: copies of the parent's items, the class's own members, then
// redeclared properties. Asking for the parent's DispData fills the parent first, and so on up the
// chain, so ancestors need not have been used before.
void TNSClassWrapperClass::InitWrapperData(TNSWrapperData& d) const {
    auto& data = static_cast<TNSClassWrapperData&>(d);
    const TNSClassWrapperClass* parent = ParentClassWrapper();
    const TNSDispInfo* parentInfo = parent ? &parent->DispData().FDispInfo : nullptr;
    // Starts at 1 because item 0 is the default member: from a parent with 4 items, items 1 to 3
    // are copied.
    if (parentInfo)  // inherited members first, in their order; the default item is made anew
        for (int i = 1; i < parentInfo->GetCount(); ++i) data.FDispInfo.AddCopy(parentInfo->GetItem(i), false, false);
    AddMembers(data);
    if (!parentInfo) return;
    // A redeclaration makes an inherited property visible or the default. The search therefore
    // includes hidden items, and the copy is made with unhide set. The test for an index above 0
    // passes over both an unknown name (-1) and the default item (0).
    for (const TNSClassWrapperData::TRedecl& r : data.FRedecls) {
        int index = parentInfo->FindName(r.Name, true);
        if (index > 0) data.FDispInfo.AddCopy(parentInfo->GetItem(index), true, r.IsDefault);
    }
}

// Runs a member on the class with no object at hand: Object and Wrapper stay null in the target.
// An item without a routine answers Empty.
void TNSClassWrapperClass::InvokeMeta(const TNSInvokeItem& item, Variant* args, Variant& result, bool isGet,
                                      int argCount) const {
    result.Clear();
    if (!item.InvokeProc) return;
    TNSInvokeTarget t;
    t.Class = GetObjectClass();
    result = item.InvokeProc(t, args, argCount, isGet);
}

WideString TNSClassWrapperClass::GetTypeName() const {
    const TNSClassInfo* c = GetObjectClass();
    return c ? WideString::FromUtf8(c->Name) : WideString();
}

// Goes through the class registry, so the result may be the type object of the nearest registered
// ancestor, or a nil object when no class in the chain is registered.
Variant TNSMetaclassWrapperClass::GetMetatype() const { return ClassToVar(GetClass()); }

// The target stays entirely empty; a null Wrapper is how a record's routine can tell a class-level
// call from one on an instance.
void TNSRecordWrapperClass::InvokeMeta(const TNSInvokeItem& item, Variant* args, Variant& result, bool isGet,
                                       int argCount) const {
    result.Clear();
    if (!item.InvokeProc) return;
    TNSInvokeTarget t;
    result = item.InvokeProc(t, args, argCount, isGet);
}

// Unit wrappers were given a plain pointer to this control and can be held by others past its end,
// so each is detached before the control goes.
TNSScriptControlBase::~TNSScriptControlBase() {
    for (auto& [cls, obj] : FUnits)
        if (auto* u = dynamic_cast<TNSUnitWrapper*>(obj.Get())) u->DetachScriptControl();
}

// One wrapper per unit and control, made on first request. Search and creation share one hold of
// the lock, so two threads asking at once cannot end up with two instances of a unit.
Variant TNSScriptControlBase::UnitInstance(const TNSUnitWrapperClass& unit) {
    std::lock_guard guard(FUnitsLock);
    for (auto& [cls, obj] : FUnits)
        if (cls == &unit) return Variant(obj.Get());
    ComPtr<TNSUnitWrapper> w = unit.Create(this);
    FUnits.emplace_back(&unit, ComPtr<IDispatch>(w->AsDispatch()));
    return Variant(w->AsDispatch());
}

ComPtr<TNSUnitWrapper> TNSUnitWrapperClass::Create(TNSScriptControlBase* scriptControl) const {
    return ComPtr<TNSUnitWrapper>(new TNSUnitWrapper(*this, scriptControl));
}

// Lays the table out in two parts: ordinary members first, then one item per enumerator of the
// enumerations found. Nothing may be added after the enumerators, since InvokeItem finds their
// values by position alone.
void TNSUnitWrapperClass::InitWrapperData(TNSWrapperData& d) const {
    auto& data = static_cast<TNSUnitWrapperData&>(d);
    AddMembers(data);
    // Item 0 comes into being with the first real item. A unit with no other members still has a
    // count of 0 here, yet its first enumerator lands at index 1; the minimum of 1 makes that map
    // to value 0.
    data.FNonEnumCount = std::max(1, data.FDispInfo.GetCount());
    for (const TNSEnumWrapperClass* e : data.FFoundEnums)
        for (const TNSEnumerator& v : e->GetEnumerators()) {
            // A nameless enumerator is skipped before both lists are touched, which keeps items
            // and values in step.
            if (!v.Name || !*v.Name) continue;
            // No routine is given: the value is read from FEnumerators.
            data.AddPropertyItem(v.Name, nullptr, false, false, false, 0, false, true, VT_I4);
            data.FEnumerators.Add(v.Value);
        }
}

// Wrapper objects

TNSMetatypeWrapper::TNSMetatypeWrapper(const TNSTypeWrapperClass& type)
    : TNSDispWrapper(MetatypeWrapperClass()), FType(type), FDispInfo(type.DispData().FDispInfo) {
    // Taking the type's FDispInfo above has by now filled the member table of that type, if this
    // was its first use.
    liveMetatypes.fetch_add(1, std::memory_order_relaxed);
}

TNSMetatypeWrapper::~TNSMetatypeWrapper() { liveMetatypes.fetch_sub(1, std::memory_order_relaxed); }

size_t TNSMetatypeWrapper::LiveCount() { return liveMetatypes.load(std::memory_order_relaxed); }

// Shows only the class-level part of the type's table; instance members and the default item are
// answered with -1. The index is that of the original table, so it needs no translation when the
// item is fetched.
int TNSMetatypeDispInfo::FindName(std::u16string_view name, bool includeHidden) const {
    int index = FOriginalInfo.FindName(name, includeHidden);
    return index > 0 && FOriginalInfo.GetItem(index).Has(iiaMetaMember) ? index : -1;
}

void TNSMetatypeWrapper::InvokeItem(const TNSInvokeItem& item, Variant* args, Variant& result, bool isGet,
                                    int argCount) {
    FType.InvokeMeta(item, args, result, isGet, argCount);
}

// A counted object is kept alive by a reference, and FHolds records that one is owed back. One
// that is not counted is merely pointed at, and TWrapperByObject clears the pointer when the
// object is destroyed.
TNSClassWrapper::TNSClassWrapper(const TNSClassWrapperClass& cls, TObject* value) : TNSTypeWrapper(cls), FValue(value) {
    if (value && value->IsCounted()) {
        value->AddRef();
        FHolds = true;
    }
}

TNSClassWrapper::~TNSClassWrapper() {
    TObject* v = FValue.load(std::memory_order_acquire);
    if (!v) return;
    // The map entry goes before the reference. Release may destroy the object, after which its
    // address could be reused and must not lead to this wrapper. Installed may give null, when the
    // engine is already gone.
    if (TWrapperByObject* objects = TWrapperByObject::Installed()) objects->Remove(v, this);
    if (FHolds) v->Release();
}

// Reads the pointer and takes the reference under one lock. Otherwise DropValue on another thread
// could give up the last reference between the two steps.
TObjectRef<TObject> TNSClassWrapper::Value() const {
    std::lock_guard guard(FValueLock);
    return TObjectRef<TObject>(FValue.load(std::memory_order_acquire));
}

// Cuts the wrapper off from its object; later calls of its members raise "Object has been
// destroyed." A second call finds a null value and does nothing.
void TNSClassWrapper::DropValue() {
    TObject* v;
    bool held;
    {
        // Only the pointer and the flag are taken under the value lock. Remove locks the map, and
        // elsewhere the map's lock is held while Forget takes this one, so keeping it here could
        // deadlock. Release may also lead back into Forget through the destruction callback.
        std::lock_guard guard(FValueLock);
        v = FValue.exchange(nullptr, std::memory_order_acq_rel);
        held = std::exchange(FHolds, false);
    }
    if (!v) return;
    if (TWrapperByObject* objects = TWrapperByObject::Installed()) objects->Remove(v, this);
    if (held) v->Release();
}

void TNSClassWrapper::InvokeItem(const TNSInvokeItem& item, Variant* args, Variant& result, bool isGet,
                                 int argCount) {
    result.Clear();
    TObjectRef<TObject> v = Value();  // held for the call: a Free inside it cannot pull the object away
    // Checked before the routine is looked at, so a member of a destroyed object raises even if it
    // has no routine.
    if (!v) NSWrapperError("Object has been destroyed.");
    if (!item.InvokeProc) return;
    TNSInvokeTarget t;
    t.Wrapper = this;
    // A class-level member called on an object gets the object's actual class, which may be a
    // descendant of the class this wrapper was registered for.
    if (item.Has(iiaMetaMember))
        t.Class = &v->ClassType();
    else
        t.Object = v.Get();
    result = item.InvokeProc(t, args, argCount, isGet);
}

void TNSRecordWrapper::InvokeItem(const TNSInvokeItem& item, Variant* args, Variant& result, bool isGet,
                                  int argCount) {
    result.Clear();
    if (!item.InvokeProc) return;
    TNSInvokeTarget t;
    // Class-level members get the same empty target as through the type object; see
    // TNSRecordWrapperClass::InvokeMeta.
    if (!item.Has(iiaMetaMember)) t.Wrapper = this;
    result = item.InvokeProc(t, args, argCount, isGet);
}

TNSScriptHandlerWrapper::TNSScriptHandlerWrapper(std::weak_ptr<TNSScriptControlBase> scriptControl,
                                                 WideString procName)
    : TNSDispWrapper(ScriptHandlerWrapperClass()),
      FScriptControl(std::move(scriptControl)),
      FProcName(std::move(procName)) {}

// The control is held weakly, so a stored procedure reference does not keep it alive. The locked
// pointer keeps it in being until RunProc returns.
Variant TNSScriptHandlerWrapper::Call(std::span<const Variant> args) const {
    std::shared_ptr<TNSScriptControlBase> control = FScriptControl.lock();
    if (!control) NSWrapperError("Object has been destroyed.");
    return control->RunProc(FProcName, args);
}

HRESULT TNSScriptHandlerWrapper::Invoke(DISPID dispId, const GUID& riid, LCID lcid, uint16_t flags,
                                        DISPPARAMS* params, Variant* result, EXCEPINFO* excepInfo,
                                        uint32_t* argErr) noexcept {
    // The single item takes method calls only, while a script may also read the default value. So
    // flags 2 (get) or 3 (method or get) become 1 (method); a property write goes on unchanged.
    if (dispId == DISPID_VALUE && (flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) flags = DISPATCH_METHOD;
    return TNSDispWrapper::Invoke(dispId, riid, lcid, flags, params, result, excepInfo, argErr);
}

// The one-item table sits in the installed registries and is shared by all handler wrappers.
const TNSAbstractDispInfo& TNSScriptHandlerWrapper::GetDispInfo() const { return Registries().HandlerInfo; }

void TNSScriptHandlerWrapper::InvokeItem(const TNSInvokeItem&, Variant* args, Variant& result, bool, int argCount) {
    result = Call({args, size_t(argCount)});
}

// The returned method captures copies and weak references, not the handler itself, so it may be
// kept longer than the handler.
TNSMethod TNSScriptEventHandler::GetHandler() const {
    return [alive = std::weak_ptr<const bool>(FAlive), owner = FOwner, name = FProcName](std::span<Variant> args) {
        // Once the handler is dropped, for instance by ClearEventHandlers, the event is ignored
        // silently. A handler still alive whose control has gone raises instead, which is why this
        // test comes first.
        if (alive.expired()) return;
        std::shared_ptr<TNSScriptControlBase> control = owner.lock();
        if (!control) NSWrapperError("Object has been destroyed.");
        control->RunProc(name, args);
    };
}

std::unique_ptr<TNSScriptEventHandler> TNSEventWrapperClass::NewScriptHandler(std::weak_ptr<TNSScriptControlBase> owner,
                                                                              WideString procName) const {
    return std::make_unique<TNSScriptEventHandler>(std::move(owner), std::move(procName), *this);
}

// One handler per procedure name and event type, with names compared without case: "OnClick" and
// "ONCLICK" share one. The handlers are held by unique_ptr, so the returned reference survives
// growth of the list and ends with ClearEventHandlers.
TNSScriptEventHandler& TNSScriptControlBase::GetEventHandler(const WideString& procName,
                                                             const TNSEventWrapperClass& type) {
    std::lock_guard guard(FHandlersLock);
    const std::u16string key = WideUpperCase(procName.View());
    for (auto& h : FEventHandlers)
        if (&h->EventType() == &type && WideUpperCase(h->ProcName().View()) == key) return *h;
    // weak_from_this gives a usable reference only if the control is owned by a shared_ptr.
    FEventHandlers.push_back(type.NewScriptHandler(weak_from_this(), procName));
    return *FEventHandlers.back();
}

void TNSScriptControlBase::ClearEventHandlers() {
    // Declared before the guard and so destroyed after it: the handlers are deleted once the lock
    // has been released.
    std::vector<std::unique_ptr<TNSScriptEventHandler>> gone;
    std::lock_guard guard(FHandlersLock);
    gone.swap(FEventHandlers);
}

size_t TNSScriptControlBase::EventHandlerCount() {
    std::lock_guard guard(FHandlersLock);
    return FEventHandlers.size();
}

Variant MethodToVar(const TNSMethod& method, const TNSEventWrapperClass& type) {
    if (!method) return NilObject();
    ComPtr<TNSEventWrapper> w(new TNSEventWrapper(type, method));
    return Variant(w->AsDispatch());
}

// Nothing gives an empty method. A wrapped native method is unwrapped, and a script procedure
// becomes a method that runs it through its control.
TNSMethod VarToMethod(const Variant& v, const TNSEventWrapperClass& type) {
    // Must come before VarToWrapper, which with allowNil false raises on such values.
    if (HoldsNothing(v)) return {};
    TNSDispWrapper* w = VarToWrapper(v, false);
    if (auto* m = dynamic_cast<TNSEventWrapper*>(w)) {
        // Event types are told apart by the address of their wrapper class; a method of another
        // type is refused, not converted.
        if (&m->TypeClass() != &type) VarCastError();
        return m->FValue;
    }
    auto* h = dynamic_cast<TNSScriptHandlerWrapper*>(w);
    if (!h) VarCastError();
    std::shared_ptr<TNSScriptControlBase> control = h->ScriptControl().lock();
    if (!control) NSWrapperError("Object has been destroyed.");
    return control->GetEventHandler(h->ProcName(), type).GetHandler();
}

// Components

TComponent::TComponent(TComponent* owner) : FOwner(owner) {
    // The owner keeps plain pointers, so each component has to strike itself off in its
    // destructor.
    if (FOwner) FOwner->FComponents.push_back(this);
}

TComponent::~TComponent() {
    // Owned components are not deleted here, only left without an owner, so that their destructors
    // do not reach into this one's list.
    for (TComponent* c : FComponents) c->FOwner = nullptr;
    if (FOwner) std::erase(FOwner->FComponents, this);
}

// Exceptions as native objects

const TNSClassInfo& TNSExceptionObject::ExceptionClass() {
    // Has no factory, unlike TObject: an exception object needs an exception to be made from.
    static const TNSClassInfo info{"Exception", &TObject::StaticClass(), sizeof(TNSExceptionObject), nullptr};
    return info;
}

// Rethrowing is how the type behind an exception_ptr is learned. Exceptions derived from
// std::exception get a class by their class name; anything else gets the base class. The pointer
// must not be null, which ExceptionToObject checks beforehand.
TNSExceptionObject::TNSExceptionObject(std::exception_ptr e) : FException(std::move(e)), FClass(nullptr) {
    try {
        std::rethrow_exception(FException);
    } catch (const std::exception& x) {
        FClass = ExceptionClassNamed(ExceptionClassName(x));
    } catch (...) {
        FClass = &ExceptionClass();
    }
}

// The object must not be null. The base is initialized before the member, so the class name is
// read before obj is moved from.
ENSNativeObject::ENSNativeObject(TObjectRef<TObject> obj)
    : Exception(obj->ClassType().Name), Object(std::move(obj)) {}

// A native object that was raised comes back as itself; any other exception is wrapped in a new
// TNSExceptionObject. With ObjectToException this makes the round trip keep identity in both
// directions. A null pointer gives an empty reference.
TObjectRef<TObject> ExceptionToObject(std::exception_ptr e) {
    if (!e) return {};
    try {
        std::rethrow_exception(e);
    } catch (const ENSNativeObject& x) {
        return x.Object;
    } catch (...) {
        return TObjectRef<TObject>(NewObject<TNSExceptionObject>(e));
    }
}

std::exception_ptr ObjectToException(TObject* object) {
    if (!object) return {};
    // An exception a handler received is raised as itself, so the machine knows it again.
    if (auto* x = dynamic_cast<TNSExceptionObject*>(object)) return x->FException;
    // Any other object travels inside an ENSNativeObject, whose reference is there to hold it
    // while the exception is under way.
    return std::make_exception_ptr(ENSNativeObject(TObjectRef<TObject>(object)));
}

Variant TNSEventWrapper::ToVar(const std::shared_ptr<TNSScriptControlBase>& scriptControl, const WideString& procName) {
    ComPtr<TNSScriptHandlerWrapper> w(new TNSScriptHandlerWrapper(scriptControl, procName));
    return Variant(w->AsDispatch());
}

void TNSUnitWrapper::InvokeItem(const TNSInvokeItem& item, Variant* args, Variant& result, bool isGet,
                                int argCount) {
    result.Clear();
    const TNSUnitWrapperData& data = UnitClass().UnitData();
    // With FNonEnumCount 7, index 9 reads enumerator value 2. This test must precede the one for a
    // routine, since enumerators have none and would otherwise answer Empty.
    if (item.Index >= data.FNonEnumCount) {
        result = Variant::Int32(data.FEnumerators.GetValues(item.Index - data.FNonEnumCount));
        return;
    }
    if (!item.InvokeProc) return;
    TNSInvokeTarget t;
    t.Wrapper = this;
    result = item.InvokeProc(t, args, argCount, isGet);
}

Variant TNSUnitWrapper::TypeToVar(const TNSTypeWrapperClass* wrapperClass) {
    return wrapperClass ? wrapperClass->GetMetatype() : NilObject();
}

// Registries

TNSRegistries::TNSRegistries()
    : FState(std::make_unique<TState>()),
      FReplaced(installed.exchange(FState.get(), std::memory_order_acq_rel)),
      FReplacedHook(TGC::SetCallback(&TWrapperByObject::Destroyed, &FState->Objects)) {}

// Puts back what the constructor replaced, so nested registries must end in the reverse order of
// their making. The body runs before FState is destroyed: while the state is torn down, Installed
// already gives the earlier registries or null.
TNSRegistries::~TNSRegistries() {
    installed.store(FReplaced, std::memory_order_release);
    TGC::SetCallback(FReplacedHook.Callback, FReplacedHook.Context);
}

void RegisterUnitWrapper(const TNSUnitWrapperClass& unit) {
    TNSRegistries::TState& r = Registries();
    std::lock_guard guard(r.Lock);
    // Registering a unit again changes nothing, and the order of first registration is kept.
    if (std::find(r.Units.begin(), r.Units.end(), &unit) == r.Units.end()) r.Units.push_back(&unit);
}

// Returns a copy, so the caller can walk the list without holding the lock.
std::vector<const TNSUnitWrapperClass*> GetUnitWrappers() {
    TNSRegistries::TState& r = Registries();
    std::lock_guard guard(r.Lock);
    return r.Units;
}

void RegisterClassWrapper(const TNSClassWrapperClass& wrapper) {
    TNSRegistries::TState& r = Registries();
    std::lock_guard guard(r.Lock);
    r.Classes.emplace(wrapper.GetObjectClass(), &wrapper);  // the first filed stays
}

// Gives the wrapper class of the nearest registered ancestor. If only A of the chain C, B, A is
// registered, a C is served by A's wrapper class. Null when the chain has none, or when
// objectClass itself is null.
const TNSClassWrapperClass* FindClassWrapper(const TNSClassInfo* objectClass) {
    TNSRegistries::TState& r = Registries();
    std::lock_guard guard(r.Lock);
    for (const TNSClassInfo* c = objectClass; c; c = c->Parent) {
        auto it = r.Classes.find(c);
        if (it != r.Classes.end()) return it->second;
    }
    return nullptr;
}

void RegisterEventWrapper(const TNSEventWrapperClass& wrapper) {
    TNSRegistries::TState& r = Registries();
    std::lock_guard guard(r.EventLock);
    r.EventWrappers.emplace(&wrapper.EventType(), &wrapper);
}

// A type that was not registered raises, so callers need no null check.
const TNSEventWrapperClass& GetEventWrapperClass(const TNSEventTypeInfo& type) {
    TNSRegistries::TState& r = Registries();
    {
        std::lock_guard guard(r.EventLock);
        auto it = r.EventWrappers.find(&type);
        if (it != r.EventWrappers.end()) return *it->second;
    }
    NSWrapperError(fmt::sprintf("Event type %s is not registered.", type.Name));
}

// Stores only the addresses: both the class and the property info must outlive the registries.
// Repeats are not filtered; the lookup returns the first match.
void RegisterEventProperty(const TNSClassInfo& cls, const TNSEventPropInfo& prop) {
    TNSRegistries::TState& r = Registries();
    std::lock_guard guard(r.EventLock);
    r.EventProperties[&cls].push_back(&prop);
}

// Compares names without case and goes from the class upward, so a descendant's property hides one
// of the same name in an ancestor. A class with no entry of its own does not end the walk.
const TNSEventPropInfo* FindEventProperty(const TNSClassInfo& cls, std::u16string_view name) {
    const std::u16string key = WideUpperCase(name);
    TNSRegistries::TState& r = Registries();
    std::lock_guard guard(r.EventLock);
    for (const TNSClassInfo* c = &cls; c; c = c->Parent) {
        auto it = r.EventProperties.find(c);
        if (it == r.EventProperties.end()) continue;
        for (const TNSEventPropInfo* p : it->second)
            if (WideUpperCase(WideString::FromUtf8(p->Name).View()) == key) return p;
    }
    return nullptr;
}

TWrapperByObject& TWrapperByObject::Instance() { return Registries().Objects; }

// For destructors and other code that must get by without an engine: null instead of an exception.
TWrapperByObject* TWrapperByObject::Installed() noexcept {
    TNSRegistries::TState* r = installed.load(std::memory_order_acquire);
    return r ? &r->Objects : nullptr;
}

// After this no callback would tell the wrappers that an object is gone, so those without a
// reference give up their pointers now.
TWrapperByObject::~TWrapperByObject() {
    std::lock_guard guard(FLock);
    for (auto& [obj, w] : FMap) Forget(*w, obj);
}

// Called with FLock held. Only a pointer without a reference is cleared; a wrapper that holds its
// object keeps it and gives the reference back itself. The address is compared because the value
// may have been dropped meanwhile.
void TWrapperByObject::Forget(TNSClassWrapper& w, const TNSNativeObject* obj) {
    std::lock_guard valueGuard(w.FValueLock);
    TObject* v = w.FValue.load();
    if (v && static_cast<const TNSNativeObject*>(v) == obj && !w.FHolds)
        w.FValue.store(nullptr, std::memory_order_release);
}

// Gives an object the same wrapper as long as one lives, so repeated conversions yield the same
// automation object. The map owns no reference. Its plain pointer can still be examined here
// because a dying wrapper must pass through Remove, which waits for FLock, before its memory goes.
// wrapperClass matters only when a new wrapper is made.
ComPtr<TNSClassWrapper> TWrapperByObject::Acquire(TObject* object, const TNSClassWrapperClass& wrapperClass) {
    std::lock_guard guard(FLock);
    auto it = FMap.find(static_cast<const TNSNativeObject*>(object));
    if (it != FMap.end() && it->second->TryAddRef()) {
        // Attach takes over the reference that TryAddRef has just added.
        ComPtr<TNSClassWrapper> w = ComPtr<TNSClassWrapper>::Attach(it->second);
        return w;
    }
    ComPtr<TNSClassWrapper> w(wrapperClass.CreateWrapper(object));
    FMap[static_cast<const TNSNativeObject*>(object)] = w.Get();  // replaces an entry whose wrapper is on its way out
    // Asks for the Destroyed callback, without which an object that is not counted would leave a
    // dangling pointer behind.
    TGC::Watch(object);
    return w;
}

// Never makes a wrapper; one whose count has reached zero is treated as absent.
ComPtr<TNSClassWrapper> TWrapperByObject::Find(const TObject* object) {
    std::lock_guard guard(FLock);
    auto it = FMap.find(static_cast<const TNSNativeObject*>(object));
    if (it == FMap.end() || !it->second->TryAddRef()) return {};
    return ComPtr<TNSClassWrapper>::Attach(it->second);
}

void TWrapperByObject::Remove(const TObject* object, const TNSClassWrapper* wrapper) {
    std::lock_guard guard(FLock);
    auto it = FMap.find(static_cast<const TNSNativeObject*>(object));
    // Acquire may have put a newer wrapper in this place while the old one was being destroyed, so
    // only the caller's own entry is erased.
    if (it != FMap.end() && it->second == wrapper) FMap.erase(it);
}

size_t TWrapperByObject::Count() {
    std::lock_guard guard(FLock);
    return FMap.size();
}

// A watched object is being destroyed (its TObject part already gone): its wrapper forgets it.
void TWrapperByObject::Destroyed(void* self, TNSNativeObject* obj) {
    // The context is the map given to TGC::SetCallback. The object is used only as an address
    // here, and its entry is erased so that a later object at the same address gets a wrapper of
    // its own.
    auto* r = static_cast<TWrapperByObject*>(self);
    std::lock_guard guard(r->FLock);
    auto it = r->FMap.find(obj);
    if (it == r->FMap.end()) return;
    Forget(*it->second, obj);
    r->FMap.erase(it);
}

// Conversions

Variant NilObject() { return Variant(static_cast<IDispatch*>(nullptr)); }

Variant WrapperToVar(TNSDispWrapper* wrapper) { return wrapper ? Variant(wrapper->AsDispatch()) : NilObject(); }

// The result is a borrowed pointer, good while the Variant keeps its reference. Nil values give
// null if allowNil is set and a cast error otherwise.
TNSDispWrapper* VarToWrapper(const Variant& v, bool allowNil) {
    const Variant& d = Plain(v);
    if (d.VType == VT_EMPTY || d.VType == VT_NULL || (d.VType == VT_DISPATCH && !d.VDispatch)) {
        if (allowNil) return nullptr;
        VarCastError();
    }
    if (d.VType != VT_DISPATCH) VarCastError();
    auto* w = dynamic_cast<TNSDispWrapper*>(d.VDispatch);  // by its C++ type, not by what it answers
    if (!w) VarCastError();
    return w;
}

// An object with no registered class in its chain raises a cast error, whereas ClassToVar answers
// nil in that case.
Variant ObjectToVar(TObject* object) {
    if (!object) return NilObject();
    const TNSClassWrapperClass* cls = FindClassWrapper(&object->ClassType());
    if (!cls) VarCastError();
    ComPtr<TNSClassWrapper> w = TWrapperByObject::Instance().Acquire(object, *cls);
    return Variant(w->AsDispatch());
}

TObject* VarToObject(const Variant& v, const TNSClassInfo* cls) {
    TNSDispWrapper* w = VarToWrapper(v, true);
    if (!w) return nullptr;
    auto* cw = dynamic_cast<TNSClassWrapper*>(w);
    if (!cw) VarCastError();
    // No reference is taken, and a wrapper whose object is gone gives null, the same as nil,
    // without raising.
    TObject* o = cw->RawValue();
    if (o && cls && !o->ClassType().InheritsFrom(cls)) VarCastError();
    return o;
}

Variant ClassToVar(const TNSClassInfo* cls) {
    if (!cls) return NilObject();
    const TNSClassWrapperClass* w = FindClassWrapper(cls);
    return w ? w->GetMetatype() : NilObject();
}

const TNSClassInfo* VarToClass(const Variant& v, const TNSClassInfo* cls) {
    const TNSTypeWrapperClass* t = VarToWrapperType(v, true);
    if (!t) return nullptr;
    auto* cw = dynamic_cast<const TNSClassWrapperClass*>(t);
    if (!cw) VarCastError();
    const TNSClassInfo* c = cw->GetObjectClass();
    // A wrapper class without a native class fails as soon as a particular class is demanded.
    if (cls && (!c || !c->InheritsFrom(cls))) VarCastError();
    return c;
}

const TNSTypeWrapperClass* VarToWrapperType(const Variant& v, bool allowNil) {
    TNSDispWrapper* w = VarToWrapper(v, allowNil);
    if (!w) return nullptr;
    auto* m = dynamic_cast<TNSMetatypeWrapper*>(w);
    if (!m) VarCastError();
    return &m->FType;
}

Variant RecordToVar(TNSRecordWrapper* wrapper) { return WrapperToVar(wrapper); }

TNSRecordWrapper* VarToRecord(const TNSRecordWrapperClass& cls, const Variant& v) {
    auto* r = dynamic_cast<TNSRecordWrapper*>(VarToWrapper(v, false));
    // Records must match exactly; no ancestor is accepted. Nil has already raised in VarToWrapper.
    if (!r || &r->WrapperClass() != &cls) VarCastError();
    return r;
}

// Nothing as the type gives False. For a record type the value must be a record, so nil raises;
// for a class type nil simply gives False. Records are compared exactly, classes by inheritance.
void IsOfType(const Variant& v, const Variant& type, bool& result) {
    result = false;
    if (HoldsNothing(type)) return;
    const TNSTypeWrapperClass* t = VarToWrapperType(type, false);
    if (auto* rc = dynamic_cast<const TNSRecordWrapperClass*>(t)) {
        auto* r = dynamic_cast<TNSRecordWrapper*>(VarToWrapper(v, false));
        if (!r) VarCastError();
        result = &r->WrapperClass() == rc;
        return;
    }
    auto* cc = dynamic_cast<const TNSClassWrapperClass*>(t);
    if (!cc) VarCastError();
    TObject* o = VarToObject(v, nullptr);
    result = o && o->ClassType().InheritsFrom(cc->GetObjectClass());
}

void IsObjectOfType(const TObject* object, const Variant& type, bool& result) {
    result = false;
    if (HoldsNothing(type)) return;
    // Raises for a type that is not a class, so a record type is an error here and not False.
    const TNSClassInfo* c = VarToClass(type, nullptr);
    result = object && c && object->ClassType().InheritsFrom(c);
}

void NewInstance(const Variant& type, Variant* args, int argCount, Variant& result) {
    const TNSTypeWrapperClass* t = VarToWrapperType(type, false);
    if (dynamic_cast<const TNSRecordWrapperClass*>(t)) {
        if (argCount != 0) ArgCountError("New");
        NewRecord(type, result);
        return;
    }
    // For types that are neither record nor class, result is left as the caller passed it.
    if (!dynamic_cast<const TNSClassWrapperClass*>(t)) return;
    const TNSDispInfo& info = t->DispData().FDispInfo;
    int index = info.FindName(u"CREATE", false);
    // Index 0 is the default member and -1 an unknown name; neither will do. An ordinary method
    // that happens to have this name is refused too.
    if (index <= 0 || !info.GetItem(index).Has(iiaConstructor)) NSWrapperError("No constructor found.");
    const TNSInvokeItem& item = info.GetItem(index);
    // The exact count passes, and so does any count from MinParamCount up, which is in reach only
    // with optional parameters: a constructor with 1 parameter and the optional mark accepts 1, 2
    // or 5 arguments but not 0.
    if (argCount != item.ParamCount && argCount < item.MinParamCount) ArgCountError("New");
    t->InvokeMeta(item, args, result, true, argCount);
}

void NewRecord(const Variant& type, Variant& result) {
    const TNSTypeWrapperClass* t = VarToWrapperType(type, false);
    if (!dynamic_cast<const TNSRecordWrapperClass*>(t)) VarCastError();
    ComPtr<TNSTypeWrapper> r = t->Create();
    result = WrapperToVar(r.Get());
}

// The result is a separate record made by Clone, so it does not share the wrapper of the source.
void CopyRecord(const Variant& v, Variant& result) {
    auto* r = dynamic_cast<TNSRecordWrapper*>(VarToWrapper(v, false));
    if (!r) VarCastError();
    ComPtr<TNSRecordWrapper> c = r->Clone();
    result = WrapperToVar(c.Get());
}

// The empty set is a Byte while the other operations give an Int32; MaskOf reads both.
Variant SetEmpty() { return Variant::Byte(0); }

namespace {
// The ordinal is reduced to 0..31 to keep the shift in range: element 3 gives 8, and element 33
// gives 2, the same bit as element 1.
uint32_t ElemBit(const Variant& elem) { return uint32_t(1) << (uint32_t(VarToInt32(elem.Deref())) & 31); }
// Read as 64 bits, then cut to 32, so a set with its top bit on is accepted both as a negative
// Int32 and as a large positive number.
uint32_t MaskOf(const Variant& set) { return uint32_t(VarToInt64(set.Deref())); }
}  // namespace

// Adding element 5 to the set 3 (elements 0 and 1) gives 35; adding one already present leaves the
// mask as it was.
void SetAddElem(Variant& set, const Variant& elem) { set = Variant::Int32(int32_t(MaskOf(set) | ElemBit(elem))); }

void SetRemoveElem(Variant& set, const Variant& elem) {
    set = Variant::Int32(int32_t(MaskOf(set) & ~ElemBit(elem)));
}

bool SetIn(const Variant& elem, const Variant& set) { return (MaskOf(set) & ElemBit(elem)) != 0; }

// Elements 1 and 3 give 2 | 8 = 10. Repeated elements collapse into one bit, and a count of 0
// gives an Int32 0.
Variant SetMake(const Variant* elems, int count) {
    uint32_t m = 0;
    for (int i = 0; i < count; ++i) m |= ElemBit(elems[i]);
    return Variant::Int32(int32_t(m));
}

// Does not return. The code passed along lets the caller tell a wrong count from the general
// failure code that NSWrapperError uses by default.
void ArgCountError(const std::string& name) {
    NSWrapperError(fmt::sprintf("Wrong argument count. Method or property called: %s", name), DISP_E_BADPARAMCOUNT);
}

}  // namespace nc
