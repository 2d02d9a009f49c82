#pragma once
// The dispatch core of native wrappers: scripts reach native objects, classes, records, enumerations
// and units only as automation objects, whose members come from a table built once per wrapper
// class (TNSDispInfo of TNSInvokeItems). TNSDispWrapper answers IDispatch from that table.
//
// A wrapper class is described at run time by a TNSWrapperClass object (one static instance per
// class: its parent, its member data and its class-level operations); a wrapper object points at
// its class. Member tables are filled the first time a class is used, under std::call_once, since
// several script threads may meet a class at once, and live until the process ends. Wrapper objects
// are counted references used on whatever script thread holds them.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/automation/AutomationErrors.h"
#include "platform/automation/ComObject.h"

namespace nc {

class TObject;
struct TNSClassInfo;
class TNSDispWrapper;

// What a member routine acts on: the native object, its class, or the wrapper itself (records and
// units); the wrapper is given for object members too.
struct TNSInvokeTarget {
    TObject* Object = nullptr;
    const TNSClassInfo* Class = nullptr;
    TNSDispWrapper* Wrapper = nullptr;
};

// One member's routine: the arguments in source order (var arguments arrive as reference cells),
// IsGet False for a property write, whose value is then the last argument.
using TNSInvokeProc = Variant (*)(TNSInvokeTarget& AObj, Variant* AArgs, int AArgsSize, bool IsGet);

// The Variant type code of a member, shared per code.
class TVarDebugType {
public:
    explicit constexpr TVarDebugType(VARTYPE vt) : FVarType(vt) {}
    VARTYPE VarType() const { return FVarType; }
    static const TVarDebugType* Get(VARTYPE vt);

private:
    VARTYPE FVarType;
};

enum TNSInvokeItemAttr : uint8_t {
    iiaHidden = 1,
    iiaOptParams = 2,
    iiaNoResult = 4,
    iiaMetaMember = 8,
    iiaConstructor = 16,
    iiaDefaultProp = 32,
};
using TNSInvokeItemAttrs = uint8_t;

constexpr uint32_t kNSInvokeMethod = DISPATCH_METHOD;
constexpr uint32_t kNSInvokeGet = DISPATCH_PROPERTYGET;
constexpr uint32_t kNSInvokePut = DISPATCH_PROPERTYPUT;
constexpr uint32_t kNSInvokePutRef = DISPATCH_PROPERTYPUTREF;
// The most arguments an Invoke takes.
constexpr int kNSMaxDispArgs = 64;

class TNSInvokeItem {
public:
    int Index = 0;  // the dispatch identifier: the position in the table
    WideString UppName, Name;
    TNSInvokeProc InvokeProc = nullptr;
    const TVarDebugType* DebugType = nullptr;
    TNSInvokeItemAttrs Attrs = 0;
    int ParamCount = 0;
    int MinParamCount = INT32_MAX;  // ParamCount with optional parameters: that many or more pass
    uint32_t InvokeFlags = 0;
    uint32_t ResMask = ~0u;  // 0 for a member without result

    bool Has(TNSInvokeItemAttr a) const { return (Attrs & a) != 0; }
    // Every field but Index.
    void Assign(const TNSInvokeItem& o);
    // MinParamCount and ResMask from Attrs and ParamCount.
    void Derive();
};

class TDispTypeInfo;

// A member table as the dispatch core reads it.
class TNSAbstractDispInfo {
public:
    TNSAbstractDispInfo();
    TNSAbstractDispInfo(const TNSAbstractDispInfo&) = delete;
    TNSAbstractDispInfo& operator=(const TNSAbstractDispInfo&) = delete;
    virtual ~TNSAbstractDispInfo();
    // The member's Index, or -1.
    virtual int FindName(std::u16string_view name, bool includeHidden) const = 0;
    virtual const TNSInvokeItem& GetItem(int index) const = 0;
    virtual int GetCount() const = 0;
    ITypeInfo* TypeInfo() const;

private:
    TDispTypeInfo* FTypeInfo;  // one reference held
};

// The concrete table. Item 0 is the default member, made with the first real item.
class TNSDispInfo : public TNSAbstractDispInfo {
public:
    TNSInvokeItem& Add(std::u16string_view name, TNSInvokeItemAttrs attrs, TNSInvokeProc proc, uint32_t invokeFlags,
                       int paramCount, const TVarDebugType* debugType);
    TNSInvokeItem& AddCopy(const TNSInvokeItem& item, bool unhide, bool makeDefault);
    void Clear();
    int FindName(std::u16string_view name, bool includeHidden) const override;
    const TNSInvokeItem& GetItem(int index) const override { return *FItems[size_t(index)]; }
    int GetCount() const override { return int(FItems.size()); }

private:
    TNSInvokeItem& Append(std::unique_ptr<TNSInvokeItem> item);
    std::vector<std::unique_ptr<TNSInvokeItem>> FItems;
    std::unordered_map<std::u16string, TNSInvokeItem*> FNameIndex;
};

// ITypeInfo over a member table (not owned). Member ids are item indexes; item 0 is left out of the
// function list.
class TDispTypeInfo final : public ITypeInfo {
public:
    explicit TDispTypeInfo(const TNSAbstractDispInfo& info) : FDispInfo(info) {}
    HRESULT QueryInterface(const GUID& iid, void** out) noexcept override;
    uint32_t AddRef() noexcept override { return refs_.fetch_add(1) + 1; }
    uint32_t Release() noexcept override;
    HRESULT GetTypeAttr(const TYPEATTR** attr) noexcept override;
    HRESULT GetFuncDesc(uint32_t index, const FUNCDESC** desc) noexcept override;
    HRESULT GetNames(DISPID memid, WideString* names, uint32_t maxNames, uint32_t* count) noexcept override;
    HRESULT GetIDsOfNames(const char16_t* const* names, uint32_t cNames, DISPID* ids) noexcept override;
    HRESULT GetDocumentation(DISPID memid, WideString* name, WideString* doc, uint32_t* helpContext,
                             WideString* helpFile) noexcept override;
    void ReleaseTypeAttr(const TYPEATTR* attr) noexcept override { delete attr; }
    void ReleaseFuncDesc(const FUNCDESC* desc) noexcept override { delete desc; }

private:
    ~TDispTypeInfo() = default;
    bool ValidId(DISPID id) const { return id >= 0 && id < FDispInfo.GetCount(); }
    const TNSAbstractDispInfo& FDispInfo;
    std::atomic<uint32_t> refs_{0};
};

class TNSWrapperClass;

// The members of one wrapper class.
class TNSWrapperData {
public:
    explicit TNSWrapperData(const TNSWrapperClass& wrapperClass) : FWrapperClass(wrapperClass) {}
    virtual ~TNSWrapperData() = default;
    const TNSWrapperClass& FWrapperClass;
};

class TNSDispWrapperData : public TNSWrapperData {
public:
    using TNSWrapperData::TNSWrapperData;
    TNSDispInfo FDispInfo;

    // resultType < 0: no result.
    TNSInvokeItem& AddMethodItem(std::u16string_view name, TNSInvokeProc proc, bool hidden, bool classLevel,
                                 bool optParams, int resultType, int paramCount);
    TNSInvokeItem& AddConstructorItem(std::u16string_view name, TNSInvokeProc proc, int paramCount, bool optParams);
    TNSInvokeItem& AddPropertyItem(std::u16string_view name, TNSInvokeProc proc, bool isDefault, bool hidden,
                                   bool classLevel, int paramCount, bool writable, bool readable, VARTYPE type);
};

// A wrapper class at run time: the stand-in for the class-level side of a wrapper type.
class TNSWrapperClass {
public:
    TNSWrapperClass(const char* className, const TNSWrapperClass* parent) : FClassName(className), FParent(parent) {}
    TNSWrapperClass(const TNSWrapperClass&) = delete;
    TNSWrapperClass& operator=(const TNSWrapperClass&) = delete;
    virtual ~TNSWrapperClass() = default;

    const char* ClassName() const { return FClassName; }
    const TNSWrapperClass* Parent() const { return FParent; }
    bool InheritsFrom(const TNSWrapperClass& c) const;

    // The data object the class's members live in (none in the base), and its filling.
    virtual std::unique_ptr<TNSWrapperData> NewWrapperData() const { return nullptr; }
    virtual void InitWrapperData(TNSWrapperData&) const {}
    // Made and filled once, on first use; kept until the process ends.
    TNSWrapperData* GetWrapperData() const;

private:
    const char* FClassName;
    const TNSWrapperClass* FParent;
    mutable std::once_flag FDataOnce;
    mutable TNSWrapperData* FData = nullptr;  // never freed: wrappers may outlive static destructors
};

class TNSDispWrapperClass : public TNSWrapperClass {
public:
    using TNSWrapperClass::TNSWrapperClass;
    std::unique_ptr<TNSWrapperData> NewWrapperData() const override {
        return std::make_unique<TNSDispWrapperData>(*this);
    }
    TNSDispWrapperData& DispData() const { return static_cast<TNSDispWrapperData&>(*GetWrapperData()); }
};

inline constexpr GUID IID_INSDispWrapper{0x1ADE176B, 0x20A5, 0x4B78, {0x82, 0x47, 0x2F, 0xCD, 0xDC, 0xBA, 0xA3, 0x8A}};

// The engine's private interface of wrappers. Conversions do not trust it: they check the C++ type.
class INSDispWrapper : public IUnknown {
public:
    static constexpr const GUID& IID = IID_INSDispWrapper;
    virtual TNSDispWrapper* GetWrapper() noexcept = 0;

protected:
    ~INSDispWrapper() = default;
};

// The base of every wrapper: a counted reference to its class.
class TNSWrapper {
public:
    explicit TNSWrapper(const TNSWrapperClass& cls) : FClass(cls) {}
    TNSWrapper(const TNSWrapper&) = delete;
    TNSWrapper& operator=(const TNSWrapper&) = delete;
    virtual ~TNSWrapper() = default;

    const TNSWrapperClass& WrapperClass() const { return FClass; }
    uint32_t WrapperAddRef() noexcept { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t WrapperRelease() noexcept {
        uint32_t r = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (r == 0) delete this;
        return r;
    }
    // A reference unless the count already reached zero (the wrapper is being destroyed).
    bool TryAddRef() noexcept;
    uint32_t RefCount() const noexcept { return refs_.load(std::memory_order_relaxed); }

protected:
    const TNSWrapperClass& FClass;

private:
    std::atomic<uint32_t> refs_{0};
};

class TNSDispWrapper : public TNSWrapper, public IDispatch, public INSDispWrapper {
public:
    explicit TNSDispWrapper(const TNSDispWrapperClass& cls) : TNSWrapper(cls) {}

    HRESULT QueryInterface(const GUID& iid, void** out) noexcept override;
    uint32_t AddRef() noexcept override { return WrapperAddRef(); }
    uint32_t Release() noexcept override { return WrapperRelease(); }
    TNSDispWrapper* GetWrapper() noexcept override { return this; }

    HRESULT GetTypeInfoCount(uint32_t* count) noexcept override;
    HRESULT GetTypeInfo(uint32_t index, LCID lcid, ITypeInfo** info) noexcept override;
    HRESULT GetIDsOfNames(const GUID& riid, const char16_t* const* names, uint32_t cNames, LCID lcid,
                          DISPID* ids) noexcept override;
    HRESULT Invoke(DISPID dispId, const GUID& riid, LCID lcid, uint16_t flags, DISPPARAMS* params, Variant* result,
                   EXCEPINFO* excepInfo, uint32_t* argErr) noexcept override;

    // The class's member table.
    virtual const TNSAbstractDispInfo& GetDispInfo() const;
    // Performs one member; the base leaves the result unassigned.
    virtual void InvokeItem(const TNSInvokeItem& item, Variant* args, Variant& result, bool isGet, int argCount);

    IDispatch* AsDispatch() noexcept { return this; }

private:
    HRESULT Forward(const TNSInvokeItem& item, uint16_t flags, DISPPARAMS* params, Variant* result,
                    EXCEPINFO* excepInfo, uint32_t* argErr);
    HRESULT Perform(const TNSInvokeItem& item, bool isGet, DISPPARAMS* params, Variant* result,
                    EXCEPINFO* excepInfo);
};

// The source that wrapper failures report.
inline constexpr char16_t kNSWrapperErrorSource[] = u"NidoraCore Script wrappers.";

// Raised inside a member routine: an automation failure with its code ("Object has been destroyed.").
[[noreturn]] void NSWrapperError(const std::string& message, HRESULT code = E_FAIL);

// Raised by a host-side member to answer the engine with its bare failure code (member not found,
// type mismatch ...): the engine decides what it means, and nothing is reported as an error of the
// program.
NC_DECLARE_EXCEPTION(TNSComExceptionIgnore, EOleSysError);

}  // namespace nc
