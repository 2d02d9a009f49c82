#pragma once
// The kinds of native wrappers on the dispatch core (objects, class references, records,
// enumerations, units, type objects, event handlers and script procedures), the engine's
// registries that map native classes, objects and event types to wrappers, and the conversions
// between native values and Variants that wrapper routines and the machine's hooks use.
//
// The registries belong to the engine that runs (TNSEngine, NSEngine.h): it makes them when it
// starts and frees them, with the type objects they keep, when it ends.
//
// Native objects are TObjects: small C++ classes over TNSNativeObject, described at run time by a
// TNSClassInfo (name, parent, instance size, factory), which is what a class reference is. Objects
// made by NewObject are reference counted; a wrapper holds one reference, so a script never frees
// what another owner still holds: Free drops the script's hold and marks the wrapper destroyed.
// Objects that live by their owner alone (members, the stack) are watched instead: their destructor
// tells the object registry, which clears the wrapper, on whatever thread destroys them.
//
// Threads: the object registry is locked (destruction notices come from any thread); member tables
// are built under std::call_once; the other registries are filled when the engine starts. The
// engine starts before the first script thread and ends after the last one is joined.
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "scriptengine/NSNames.h"
#include "scriptengine/NSWrapperCore.h"

namespace nc {

class TObject;

template <class T>
class TObjectRef;

// A native class at run time.
struct TNSClassInfo {
    const char* Name;
    const TNSClassInfo* Parent;
    size_t InstanceSize;
    // A new counted instance; null for a class scripts cannot make (abstract, or without a plain
    // constructor).
    TObjectRef<TObject> (*Factory)();
    bool InheritsFrom(const TNSClassInfo* c) const {
        for (const TNSClassInfo* p = this; p; p = p->Parent)
            if (p == c) return true;
        return false;
    }
};

// The root of native classes that scripts may hold.
class TObject : public TNSNativeObject {
public:
    TObject() = default;
    TObject(const TObject&) : TNSNativeObject() {}
    TObject& operator=(const TObject&) { return *this; }
    ~TObject() override = default;

    static const TNSClassInfo& StaticClass();
    virtual const TNSClassInfo& ClassType() const { return StaticClass(); }

    // Counting, for objects made by NewObject; an uncounted object ignores it.
    bool IsCounted() const { return counted_; }
    void AddRef() const {
        if (counted_) refs_.fetch_add(1, std::memory_order_relaxed);
    }
    void Release() const {
        if (counted_ && refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    int32_t RefCount() const { return int32_t(refs_.load(std::memory_order_relaxed)); }

private:
    template <class T, class... A>
    friend TObjectRef<T> NewObject(A&&... args);
    bool counted_ = false;
    mutable std::atomic<uint32_t> refs_{0};
};

// An owning reference to a counted object (a plain pointer for an uncounted one).
template <class T>
class TObjectRef {
public:
    TObjectRef() = default;
    explicit TObjectRef(T* p) : p_(p) {
        if (p_) p_->AddRef();
    }
    TObjectRef(const TObjectRef& o) : TObjectRef(o.p_) {}
    TObjectRef(TObjectRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U>
    TObjectRef(TObjectRef<U> o) : p_(o.Detach()) {}  // NOLINT
    TObjectRef& operator=(TObjectRef o) {
        std::swap(p_, o.p_);
        return *this;
    }
    ~TObjectRef() {
        if (p_) p_->Release();
    }
    static TObjectRef Adopt(T* p) {
        TObjectRef r;
        r.p_ = p;
        return r;
    }
    T* Detach() { return std::exchange(p_, nullptr); }
    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

template <class T, class... A>
TObjectRef<T> NewObject(A&&... args) {
    T* p = new T(std::forward<A>(args)...);
    p->counted_ = true;
    p->refs_.store(1, std::memory_order_relaxed);
    return TObjectRef<T>::Adopt(p);
}

namespace detail {
template <class T>
TObjectRef<TObject> (*NativeFactory())() {
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
        return [] { return TObjectRef<TObject>(NewObject<T>()); };
    else
        return nullptr;
}
}  // namespace detail

// Declares a native class's run-time description: NC_NATIVE_CLASS(TThing, TObject) in its body.
#define NC_NATIVE_CLASS(Name, ParentName)                                                                     \
public:                                                                                                       \
    static const ::nc::TNSClassInfo& StaticClass() {                                                          \
        static const ::nc::TNSClassInfo info{#Name, &ParentName::StaticClass(), sizeof(Name),                 \
                                             ::nc::detail::NativeFactory<Name>()};                            \
        return info;                                                                                          \
    }                                                                                                         \
    const ::nc::TNSClassInfo& ClassType() const override { return StaticClass(); }

// The run-time library's other root classes.
class TInterfacedObject : public TObject {
    NC_NATIVE_CLASS(TInterfacedObject, TObject)
};
// An object that lives inside another (its controller) and answers for it.
class TAggregatedObject : public TObject {
    NC_NATIVE_CLASS(TAggregatedObject, TObject)
public:
    explicit TAggregatedObject(TObject* controller) : FController(controller) {}
    TObject* FController;
};
class TContainedObject : public TAggregatedObject {
    NC_NATIVE_CLASS(TContainedObject, TAggregatedObject)
public:
    using TAggregatedObject::TAggregatedObject;
};
class TCustomAttribute : public TObject {
    NC_NATIVE_CLASS(TCustomAttribute, TObject)
};

// A native object that others own by name: what a host hands to scripts as a group (AddChildren).
// The owner lists its components; it does not free them, and each leaves the list when it goes.
class TComponent : public TObject {
    NC_NATIVE_CLASS(TComponent, TObject)
public:
    explicit TComponent(TComponent* owner = nullptr);
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;
    ~TComponent() override;
    std::string Name;
    TComponent* Owner() const { return FOwner; }
    const std::vector<TComponent*>& Components() const { return FComponents; }

private:
    TComponent* FOwner;
    std::vector<TComponent*> FComponents;
};

// Native events. A handler is what a native object calls when the event happens, with the event's
// arguments as values (references where the handler may answer through them).
using TNSMethod = std::function<void(std::span<Variant> args)>;

// An event's method type.
struct TNSEventTypeInfo {
    const char* Name;
};

// An event property of a native class: its name, its method type and how it is set.
struct TNSEventPropInfo {
    const char* Name;
    const TNSEventTypeInfo* EventType;
    void (*SetHandler)(TObject& instance, TNSMethod handler);
};

// Files an event property of a class; FindEventProperty looks a name up (ignoring case) in the
// class and then in its ancestors.
void RegisterEventProperty(const TNSClassInfo& cls, const TNSEventPropInfo& prop);
const TNSEventPropInfo* FindEventProperty(const TNSClassInfo& cls, std::u16string_view name);

// A native exception that is not a native object of its own (the platform's errors), as the object
// a script handler receives: its class is named after the exception's class, under "Exception".
class TNSExceptionObject : public TObject {
public:
    explicit TNSExceptionObject(std::exception_ptr e);
    const TNSClassInfo& ClassType() const override { return *FClass; }
    static const TNSClassInfo& ExceptionClass();
    std::exception_ptr FException;

private:
    const TNSClassInfo* FClass;
};

// A native object a script raised, travelling as an exception.
class ENSNativeObject : public Exception {
public:
    explicit ENSNativeObject(TObjectRef<TObject> obj);
    std::string ClassName() const override { return Object->ClassType().Name; }
    TObjectRef<TObject> Object;
};

// What the machine's exception hooks convert through: the native object that stands for a raised
// exception (the raised object itself, or the exception as a TNSExceptionObject), and back.
TObjectRef<TObject> ExceptionToObject(std::exception_ptr e);
std::exception_ptr ObjectToException(TObject* object);

// Wrapper data of the kinds.

class TNSTypeWrapperClass;

class TNSTypeWrapperData : public TNSDispWrapperData {
public:
    using TNSDispWrapperData::TNSDispWrapperData;

    // What generated wrappers call in AddMembers; AType's GetVarType gives a member's type (nil:
    // Variant, or AVarType for constants).
    void AddField(std::u16string_view name, TNSInvokeProc proc, const TNSTypeWrapperClass* type);
    void AddClassField(std::u16string_view name, TNSInvokeProc proc, const TNSTypeWrapperClass* type);
    void AddConstant(std::u16string_view name, TNSInvokeProc proc, const TNSTypeWrapperClass* type, VARTYPE varType);
    // Records and other types: a class-level function answering the type.
    virtual void AddConstructor(std::u16string_view name, TNSInvokeProc proc, int paramsCount, bool optional);
    void AddProcedure(std::u16string_view name, TNSInvokeProc proc, int paramsCount, bool optional);
    void AddFunction(std::u16string_view name, TNSInvokeProc proc, const TNSTypeWrapperClass* resultType,
                     int paramsCount, bool optional);
    void AddClassProcedure(std::u16string_view name, TNSInvokeProc proc, int paramsCount, bool optional);
    void AddClassFunction(std::u16string_view name, TNSInvokeProc proc, const TNSTypeWrapperClass* resultType,
                          int paramsCount, bool optional);
    virtual void AddProperty(std::u16string_view name, TNSInvokeProc proc, const TNSTypeWrapperClass* type,
                             bool readable, bool writable, int paramsCount, bool isProtected, bool isDefault);
    void AddClassProperty(std::u16string_view name, TNSInvokeProc proc, const TNSTypeWrapperClass* type,
                          bool readable, bool writable, int paramsCount, bool isProtected);
};

class TNSClassWrapperData : public TNSTypeWrapperData {
public:
    using TNSTypeWrapperData::TNSTypeWrapperData;
    void AddConstructor(std::u16string_view name, TNSInvokeProc proc, int paramsCount, bool optional) override;
    // An inherited property made visible again (and the default member, when asked).
    void AddPropertyRedecl(std::u16string_view name, bool isDefault);
    struct TRedecl {
        std::u16string Name;
        bool IsDefault;
    };
    std::vector<TRedecl> FRedecls;
};

class TNSRecordWrapperData : public TNSTypeWrapperData {
public:
    using TNSTypeWrapperData::TNSTypeWrapperData;
    // A record has no protected members: AIsProtected is ignored.
    void AddProperty(std::u16string_view name, TNSInvokeProc proc, const TNSTypeWrapperClass* type, bool readable,
                     bool writable, int paramsCount, bool isProtected, bool isDefault) override;
};

class TNSUnitEnumerators {
public:
    void Add(int32_t value);
    void Clear() { FCount = 0; }
    int32_t GetValues(int index) const { return FValues[size_t(index)]; }
    int Count() const { return FCount; }

private:
    int FCount = 0;
    std::vector<int32_t> FValues;
};

class TNSEnumWrapperClass;

class TNSUnitWrapperData : public TNSDispWrapperData {
public:
    using TNSDispWrapperData::TNSDispWrapperData;
    void AddConstant(std::u16string_view name, TNSInvokeProc proc, const TNSTypeWrapperClass* type, VARTYPE varType);
    void AddProcedure(std::u16string_view name, TNSInvokeProc proc, int paramsCount, bool optional);
    void AddFunction(std::u16string_view name, TNSInvokeProc proc, const TNSTypeWrapperClass* resultType,
                     int paramsCount, bool optional);
    void AddVariable(std::u16string_view name, TNSInvokeProc proc, const TNSTypeWrapperClass* type);
    // A read-only member named by the type's name, answering its type object.
    void AddType(const TNSTypeWrapperClass& wrapperClass, TNSInvokeProc proc);

    std::vector<const TNSEnumWrapperClass*> FFoundEnums;
    TNSUnitEnumerators FEnumerators;
    int FNonEnumCount = 0;
};

// Wrapper classes of the kinds.

class TNSTypeWrapper;

class TNSTypeWrapperClass : public TNSDispWrapperClass {
public:
    using TNSDispWrapperClass::TNSDispWrapperClass;
    std::unique_ptr<TNSWrapperData> NewWrapperData() const override {
        return std::make_unique<TNSTypeWrapperData>(*this);
    }
    TNSTypeWrapperData& TypeData() const { return static_cast<TNSTypeWrapperData&>(*GetWrapperData()); }
    // The type object over this class: one per engine, made on first request.
    virtual Variant GetMetatype() const;
    // A class-level member; the base leaves the result unassigned.
    virtual void InvokeMeta(const TNSInvokeItem& item, Variant* args, Variant& result, bool isGet,
                            int argCount) const;
    virtual WideString GetTypeName() const { return {}; }
    virtual VARTYPE GetVarType() const { return VT_EMPTY; }
    // A new value of the type (records); null where the kind has none.
    virtual ComPtr<TNSTypeWrapper> Create() const { return {}; }
};

// A predefined type: its name and type code, nothing more.
class TNSPredTypeWrapperClass : public TNSTypeWrapperClass {
public:
    TNSPredTypeWrapperClass(const char* className, const char16_t* typeName, VARTYPE varType)
        : TNSTypeWrapperClass(className, nullptr), FTypeName(typeName), FVarType(varType) {}
    WideString GetTypeName() const override { return WideString(FTypeName); }
    VARTYPE GetVarType() const override { return FVarType; }

private:
    const char16_t* FTypeName;
    VARTYPE FVarType;
};

class TNSClassWrapper;

class TNSClassWrapperClass : public TNSTypeWrapperClass {
public:
    // objectClass: the class of the objects it wraps.
    TNSClassWrapperClass(const char* className, const TNSClassWrapperClass* parent, const TNSClassInfo* objectClass)
        : TNSTypeWrapperClass(className, parent), FObjectClass(objectClass) {}
    const TNSClassInfo* GetObjectClass() const { return FObjectClass; }
    virtual void AddMembers(TNSClassWrapperData&) const {}
    // A new wrapper of the object; ObjectToVar files it in the object registry.
    virtual TNSClassWrapper* CreateWrapper(TObject* value) const;

    std::unique_ptr<TNSWrapperData> NewWrapperData() const override {
        return std::make_unique<TNSClassWrapperData>(*this);
    }
    void InitWrapperData(TNSWrapperData& data) const override;
    void InvokeMeta(const TNSInvokeItem& item, Variant* args, Variant& result, bool isGet,
                    int argCount) const override;
    WideString GetTypeName() const override;
    VARTYPE GetVarType() const override { return VT_DISPATCH; }
    const TNSClassWrapperClass* ParentClassWrapper() const {
        return static_cast<const TNSClassWrapperClass*>(Parent());
    }

private:
    const TNSClassInfo* FObjectClass;
};

class TNSMetaclassWrapperClass : public TNSTypeWrapperClass {
public:
    // base: the class whose references it wraps.
    TNSMetaclassWrapperClass(const char* className, const char16_t* typeName, const TNSClassInfo* base)
        : TNSTypeWrapperClass(className, nullptr), FTypeName(typeName), FClass(base) {}
    const TNSClassInfo* GetClass() const { return FClass; }
    Variant GetMetatype() const override;
    WideString GetTypeName() const override { return WideString(FTypeName); }
    VARTYPE GetVarType() const override { return VT_DISPATCH; }

private:
    const char16_t* FTypeName;
    const TNSClassInfo* FClass;
};

class TNSRecordWrapper;

class TNSRecordWrapperClass : public TNSTypeWrapperClass {
public:
    TNSRecordWrapperClass(const char* className, const char16_t* typeName)
        : TNSTypeWrapperClass(className, nullptr), FTypeName(typeName) {}
    virtual void AddMembers(TNSRecordWrapperData&) const {}
    std::unique_ptr<TNSWrapperData> NewWrapperData() const override {
        return std::make_unique<TNSRecordWrapperData>(*this);
    }
    void InitWrapperData(TNSWrapperData& data) const override {
        AddMembers(static_cast<TNSRecordWrapperData&>(data));
    }
    void InvokeMeta(const TNSInvokeItem& item, Variant* args, Variant& result, bool isGet,
                    int argCount) const override;
    WideString GetTypeName() const override { return WideString(FTypeName); }
    VARTYPE GetVarType() const override { return VT_DISPATCH; }

private:
    const char16_t* FTypeName;
};

struct TNSEnumerator {
    const char16_t* Name;
    int32_t Value;
};

class TNSEnumWrapperClass : public TNSTypeWrapperClass {
public:
    // enumerators: the values, lowest ordinal first; they outlive the wrapper class.
    TNSEnumWrapperClass(const char* className, const char16_t* typeName, std::span<const TNSEnumerator> enumerators)
        : TNSTypeWrapperClass(className, nullptr), FTypeName(typeName), FEnumerators(enumerators) {}
    std::span<const TNSEnumerator> GetEnumerators() const { return FEnumerators; }
    WideString GetTypeName() const override { return WideString(FTypeName); }
    VARTYPE GetVarType() const override { return VT_I4; }

private:
    const char16_t* FTypeName;
    std::span<const TNSEnumerator> FEnumerators;
};

// What wrappers know of the script control that runs a script: its procedures by name, and one
// instance per unit wrapper.
class TNSFileSystem;
class TNSScriptControlBase : public std::enable_shared_from_this<TNSScriptControlBase> {
public:
    // Unit instances that outlive their control no longer reach it.
    virtual ~TNSScriptControlBase();
    virtual Variant RunProc(const WideString& name, std::span<const Variant> args) = 0;
    Variant UnitInstance(const class TNSUnitWrapperClass& unit);
    // The handler of the procedure for events of that wrapper's type (names compared ignoring
    // case), made on first request and kept until ClearEventHandlers.
    class TNSScriptEventHandler& GetEventHandler(const WideString& procName, const class TNSEventWrapperClass& type);
    void ClearEventHandlers();
    size_t EventHandlerCount();
    // Where the System unit's folder routines act; null: a file system over the process's folder.
    std::shared_ptr<TNSFileSystem> FileSystem;

private:
    std::mutex FUnitsLock;
    std::vector<std::pair<const TNSUnitWrapperClass*, ComPtr<IDispatch>>> FUnits;
    std::mutex FHandlersLock;
    std::vector<std::unique_ptr<TNSScriptEventHandler>> FEventHandlers;
};

// A script procedure as the handler of a native event type. The method it gives holds the handler
// and its script control weakly: once the handler is freed the event does nothing, and once the
// control is gone it answers "Object has been destroyed."; neither leaves dangling code in the object.
class TNSScriptEventHandler {
public:
    TNSScriptEventHandler(std::weak_ptr<TNSScriptControlBase> owner, WideString procName,
                          const TNSEventWrapperClass& type)
        : FOwner(std::move(owner)), FProcName(std::move(procName)), FType(type) {}
    virtual ~TNSScriptEventHandler() = default;
    const WideString& ProcName() const { return FProcName; }
    const TNSEventWrapperClass& EventType() const { return FType; }
    // What the event property is set to: runs the procedure with the event's arguments;
    // "Object has been destroyed." once the script control is gone.
    virtual TNSMethod GetHandler() const;

protected:
    std::weak_ptr<TNSScriptControlBase> FOwner;
    WideString FProcName;
    const TNSEventWrapperClass& FType;
    std::shared_ptr<const bool> FAlive = std::make_shared<const bool>(true);
};

class TNSUnitWrapper;

class TNSUnitWrapperClass : public TNSDispWrapperClass {
public:
    using TNSDispWrapperClass::TNSDispWrapperClass;
    virtual void AddMembers(TNSUnitWrapperData&) const {}
    virtual WideString GetUnitName() const { return {}; }
    virtual ComPtr<TNSUnitWrapper> Create(TNSScriptControlBase* scriptControl) const;
    std::unique_ptr<TNSWrapperData> NewWrapperData() const override {
        return std::make_unique<TNSUnitWrapperData>(*this);
    }
    void InitWrapperData(TNSWrapperData& data) const override;
    TNSUnitWrapperData& UnitData() const { return static_cast<TNSUnitWrapperData&>(*GetWrapperData()); }
};

// Wrapper objects of the kinds.

class TNSTypeWrapper : public TNSDispWrapper {
public:
    explicit TNSTypeWrapper(const TNSTypeWrapperClass& cls) : TNSDispWrapper(cls) {}
    const TNSTypeWrapperClass& TypeClass() const { return static_cast<const TNSTypeWrapperClass&>(FClass); }
};

// The type object's table: the original's items under the original ids, only class-level members
// found by name.
class TNSMetatypeDispInfo : public TNSAbstractDispInfo {
public:
    explicit TNSMetatypeDispInfo(const TNSAbstractDispInfo& original) : FOriginalInfo(original) {}
    int FindName(std::u16string_view name, bool includeHidden) const override;
    const TNSInvokeItem& GetItem(int index) const override { return FOriginalInfo.GetItem(index); }
    int GetCount() const override { return FOriginalInfo.GetCount(); }

private:
    const TNSAbstractDispInfo& FOriginalInfo;
};

// A type as a script value: constructors, class-level routines, fields, properties and constants.
class TNSMetatypeWrapper : public TNSDispWrapper {
public:
    explicit TNSMetatypeWrapper(const TNSTypeWrapperClass& type);
    ~TNSMetatypeWrapper() override;
    // Type objects in being, in every engine: what a leak check counts.
    static size_t LiveCount();
    const TNSAbstractDispInfo& GetDispInfo() const override { return FDispInfo; }
    void InvokeItem(const TNSInvokeItem& item, Variant* args, Variant& result, bool isGet, int argCount) override;
    const TNSTypeWrapperClass& FType;

private:
    TNSMetatypeDispInfo FDispInfo;
};

class TNSClassWrapper : public TNSTypeWrapper {
public:
    TNSClassWrapper(const TNSClassWrapperClass& cls, TObject* value);
    ~TNSClassWrapper() override;
    const TNSClassWrapperClass& ClassWrapperClass() const { return static_cast<const TNSClassWrapperClass&>(FClass); }
    void InvokeItem(const TNSInvokeItem& item, Variant* args, Variant& result, bool isGet, int argCount) override;

    // The object, held for the caller; null once it has been destroyed.
    TObjectRef<TObject> Value() const;
    TObject* RawValue() const { return FValue.load(std::memory_order_acquire); }
    // The script lets go of the object (Free, Destroy): the wrapper is destroyed from then on.
    void DropValue();

private:
    friend class TWrapperByObject;
    mutable std::mutex FValueLock;
    std::atomic<TObject*> FValue;
    bool FHolds = false;  // one reference of a counted object held
};

class TNSRecordWrapper : public TNSTypeWrapper {
public:
    using TNSTypeWrapper::TNSTypeWrapper;
    virtual ComPtr<TNSRecordWrapper> Clone() const = 0;
    void InvokeItem(const TNSInvokeItem& item, Variant* args, Variant& result, bool isGet, int argCount) override;
};

// A script procedure of a script control as an object; the control is held weakly. Its default
// member calls the procedure, so a script calls the reference like the procedure (F(3)).
class TNSScriptHandlerWrapper : public TNSDispWrapper {
public:
    TNSScriptHandlerWrapper(std::weak_ptr<TNSScriptControlBase> scriptControl, WideString procName);
    const WideString& ProcName() const { return FProcName; }
    const std::weak_ptr<TNSScriptControlBase>& ScriptControl() const { return FScriptControl; }
    // Runs the procedure; "Object has been destroyed." once its script control is gone.
    Variant Call(std::span<const Variant> args) const;
    // A call or a read with arguments of the default member runs the procedure (VB's F(3) reads it).
    HRESULT Invoke(DISPID dispId, const GUID& riid, LCID lcid, uint16_t flags, DISPPARAMS* params, Variant* result,
                   EXCEPINFO* excepInfo, uint32_t* argErr) noexcept override;
    const TNSAbstractDispInfo& GetDispInfo() const override;
    void InvokeItem(const TNSInvokeItem& item, Variant* args, Variant& result, bool isGet, int argCount) override;

private:
    std::weak_ptr<TNSScriptControlBase> FScriptControl;
    WideString FProcName;
};

class TNSEventWrapperClass;

// A native event handler as a script value (what reading an event property gives), so that a script
// can hand one object's handler to another; hooking native events to script procedures needs a
// registered event wrapper class for the event's method type.
class TNSEventWrapper : public TNSTypeWrapper {
public:
    TNSEventWrapper(const TNSEventWrapperClass& type, TNSMethod value);
    // A new handler object for the procedure of the script control.
    static Variant ToVar(const std::shared_ptr<TNSScriptControlBase>& scriptControl, const WideString& procName);
    TNSMethod FValue;
};

// The wrapper class of one event method type: it makes the script handlers of events of its type.
class TNSEventWrapperClass : public TNSTypeWrapperClass {
public:
    TNSEventWrapperClass(const char* className, const TNSEventTypeInfo& type)
        : TNSTypeWrapperClass(className, nullptr), FEventType(type) {}
    const TNSEventTypeInfo& EventType() const { return FEventType; }
    WideString GetTypeName() const override { return WideString::FromUtf8(FEventType.Name); }
    VARTYPE GetVarType() const override { return VT_DISPATCH; }
    // The script handler of a procedure for this type; the base passes the event's arguments on.
    virtual std::unique_ptr<TNSScriptEventHandler> NewScriptHandler(std::weak_ptr<TNSScriptControlBase> owner,
                                                                    WideString procName) const;

private:
    const TNSEventTypeInfo& FEventType;
};

// An event property's handler as a script value (the empty object reference for none), and back: a
// native handler of the same type gives itself, a script procedure's reference its control's
// handler for that type, nothing no handler; anything else is a type-cast error.
Variant MethodToVar(const TNSMethod& method, const TNSEventWrapperClass& type);
TNSMethod VarToMethod(const Variant& v, const TNSEventWrapperClass& type);

inline TNSEventWrapper::TNSEventWrapper(const TNSEventWrapperClass& type, TNSMethod value)
    : TNSTypeWrapper(type), FValue(std::move(value)) {}

class TNSUnitWrapper : public TNSDispWrapper {
public:
    TNSUnitWrapper(const TNSUnitWrapperClass& cls, TNSScriptControlBase* scriptControl)
        : TNSDispWrapper(cls), FScriptControl(scriptControl) {}
    void InvokeItem(const TNSInvokeItem& item, Variant* args, Variant& result, bool isGet, int argCount) override;
    const TNSUnitWrapperClass& UnitClass() const { return static_cast<const TNSUnitWrapperClass&>(FClass); }
    TNSScriptControlBase* ScriptControl() const { return FScriptControl; }
    void DetachScriptControl() { FScriptControl = nullptr; }
    // The type object of a wrapper class; the empty object reference for none.
    static Variant TypeToVar(const TNSTypeWrapperClass* wrapperClass);

private:
    TNSScriptControlBase* FScriptControl;  // owns the unit instance; null once it is gone
};

// Registries.

// What wrappers look up while an engine runs: unit, class and event wrappers, event properties,
// the object registry, the classes of platform exceptions and the type objects. Making one installs
// it until it ends, when the one it replaced is in force again (they nest, innermost in force); the
// functions below act on the installed one and raise "The script engine is not running." without
// one. TNSEngine makes them; made and ended on one thread, while no script runs.
class TNSRegistries {
public:
    TNSRegistries();
    ~TNSRegistries();
    TNSRegistries(const TNSRegistries&) = delete;
    TNSRegistries& operator=(const TNSRegistries&) = delete;
    struct TState;

private:
    std::unique_ptr<TState> FState;
    TState* FReplaced;
    TGC::THook FReplacedHook;
};

void RegisterUnitWrapper(const TNSUnitWrapperClass& unit);
std::vector<const TNSUnitWrapperClass*> GetUnitWrappers();
void RegisterClassWrapper(const TNSClassWrapperClass& wrapper);
// The wrapper class filed for the nearest class of the ancestry, the class itself first.
const TNSClassWrapperClass* FindClassWrapper(const TNSClassInfo* objectClass);
// Event wrappers by event type (the first filed stays). GetEventWrapperClass raises the automation
// error "Event type %s is not registered." for a type without one.
void RegisterEventWrapper(const TNSEventWrapperClass& wrapper);
const TNSEventWrapperClass& GetEventWrapperClass(const TNSEventTypeInfo& type);

// The object registry: the wrapper of each wrapped native object. Its engine's registries own it
// and have it hear of watched objects' destruction.
class TWrapperByObject {
public:
    TWrapperByObject() = default;
    // Wrappers still filed no longer hear of their objects' end: those that hold none are destroyed.
    ~TWrapperByObject();
    TWrapperByObject(const TWrapperByObject&) = delete;
    TWrapperByObject& operator=(const TWrapperByObject&) = delete;
    // The installed engine's.
    static TWrapperByObject& Instance();
    // The object's live wrapper, or a new one of the class filed for it.
    ComPtr<TNSClassWrapper> Acquire(TObject* object, const TNSClassWrapperClass& wrapperClass);
    // The live wrapper of the object, with a reference; never one whose count reached zero.
    ComPtr<TNSClassWrapper> Find(const TObject* object);
    // Forgets the object's entry when it is this wrapper's.
    void Remove(const TObject* object, const TNSClassWrapper* wrapper);
    size_t Count();

private:
    friend class TNSRegistries;
    friend class TNSClassWrapper;
    // The installed engine's, or null when none runs (a wrapper that outlived its engine).
    static TWrapperByObject* Installed() noexcept;
    static void Destroyed(void* self, TNSNativeObject* obj);
    // The wrapper no longer shows the object unless it holds a reference to it.
    static void Forget(TNSClassWrapper& w, const TNSNativeObject* obj);
    std::mutex FLock;
    std::unordered_map<const TNSNativeObject*, TNSClassWrapper*> FMap;  // keyed by the base a destroyed object still has
};

// Conversions. A failed conversion raises the variant type-cast error (type mismatch for
// automation callers), never a silent nil.
Variant WrapperToVar(TNSDispWrapper* wrapper);
TNSDispWrapper* VarToWrapper(const Variant& v, bool allowNil);
Variant ObjectToVar(TObject* object);
TObject* VarToObject(const Variant& v, const TNSClassInfo* cls);
Variant ClassToVar(const TNSClassInfo* cls);
const TNSClassInfo* VarToClass(const Variant& v, const TNSClassInfo* cls);
const TNSTypeWrapperClass* VarToWrapperType(const Variant& v, bool allowNil);
Variant RecordToVar(TNSRecordWrapper* wrapper);
TNSRecordWrapper* VarToRecord(const TNSRecordWrapperClass& cls, const Variant& v);
void IsOfType(const Variant& v, const Variant& type, bool& result);
void IsObjectOfType(const TObject* object, const Variant& type, bool& result);
void NewInstance(const Variant& type, Variant* args, int argCount, Variant& result);
void NewRecord(const Variant& type, Variant& result);
void CopyRecord(const Variant& v, Variant& result);
// Sets as 32-bit masks of elements 0 .. 31.
Variant SetEmpty();
void SetAddElem(Variant& set, const Variant& elem);
void SetRemoveElem(Variant& set, const Variant& elem);
bool SetIn(const Variant& elem, const Variant& set);
Variant SetMake(const Variant* elems, int count);
[[noreturn]] void ArgCountError(const std::string& name);

// The empty object reference (an Object holding nothing).
Variant NilObject();

}  // namespace nc
