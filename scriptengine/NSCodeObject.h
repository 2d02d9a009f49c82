#pragma once
// The script code object: an initialized machine's script as an automation object. Its globals are
// called, read and written by dispatch identifier (1 upward, in declaration order), and its type
// information tells procedures (methods) from variables and constants (properties); another machine
// recognizes it (INSCodeObject) and calls it directly with cells, without marshalling. Every call
// runs on the calling thread under that thread's lock of the script's machine slot.
#include "platform/automation/ComObject.h"
#include "scriptengine/NSByteCode.h"
#include "scriptengine/NSThreads.h"

namespace nc {

inline constexpr GUID IID_INSCodeObject{0xE298CC73, 0x406C, 0x418B, {0xA4, 0x55, 0xE8, 0xAF, 0xC2, 0x84, 0x15, 0x6C}};

// The direct interface between machines (arguments in source order).
class INSCodeObject : public IUnknown {
public:
    static constexpr const GUID& IID = IID_INSCodeObject;
    virtual bool GetIdOfName(int nameIndex, DISPID& dispId) = 0;
    virtual void InvokeMember(DISPID dispId, TNSBracketType bracketType, uint32_t resMask, int argCount,
                              Variant* args, Variant& result) = 0;
    virtual void InvokePropPut(DISPID dispId, TNSBracketType bracketType, int argCount, Variant* args,
                               const Variant& value) = 0;

protected:
    ~INSCodeObject() = default;
};

class TNSVirtMachine;

class TNSCodeObject : public TComObject, public IDispatch, public INSCodeObject {
public:
    explicit TNSCodeObject(TNSVirtMachine& vm);
    ~TNSCodeObject() override;

    HRESULT QueryInterface(const GUID& iid, void** out) noexcept override;
    uint32_t AddRef() noexcept override { return ComAddRef(); }
    uint32_t Release() noexcept override { return ComRelease(); }
    HRESULT GetTypeInfoCount(uint32_t* count) noexcept override;
    HRESULT GetTypeInfo(uint32_t index, LCID lcid, ITypeInfo** info) noexcept override;
    HRESULT GetIDsOfNames(const GUID& riid, const char16_t* const* names, uint32_t cNames, LCID lcid,
                          DISPID* ids) noexcept override;
    HRESULT Invoke(DISPID dispId, const GUID& riid, LCID lcid, uint16_t flags, DISPPARAMS* params, Variant* result,
                   EXCEPINFO* excepInfo, uint32_t* argErr) noexcept override;

    bool GetIdOfName(int nameIndex, DISPID& dispId) override;
    void InvokeMember(DISPID dispId, TNSBracketType bracketType, uint32_t resMask, int argCount, Variant* args,
                      Variant& result) override;
    void InvokePropPut(DISPID dispId, TNSBracketType bracketType, int argCount, Variant* args,
                       const Variant& value) override;

private:
    class TEntry;
    class TTypeInfo;
    TNSVMId id_;
    TNSIdentifierHashTable idsByStrName_{true};
    TNSNameHashTable idsByName_{true};
    int maxDispId_ = 0;
    ComPtr<TTypeInfo> typeInfo_;
};

}  // namespace nc
