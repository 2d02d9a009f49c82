// The wrappers' Invoke under any ids, invoke kinds and arguments: the System unit, type objects of
// every kind, records (TVarData, TGUID, TPtrWrapper), a native object and a script handler. The
// input is a list of calls, each: a target byte, an id (16 bits, signed), a flags byte, a
// result-wanted bit, an argument count byte and that many argument bytes (each a kind and a value).
// Whatever the input, Invoke answers a code; nothing crashes, leaks or reads outside a value. The
// folder routines are pointed at a file system that refuses everything.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/automation/Variants.h"
#include "scriptengine/NSEngine.h"
#include "scriptengine/NSSystemWrappers.h"

using namespace nc;

namespace {

class TRefusingFileSystem : public TNSFileSystem {
public:
    TRefusingFileSystem() : TNSFileSystem("/") {}
    void ChDir(const std::string&) override { throw EInOutError("File access denied", 5); }
    void MkDir(const std::string&) override { throw EInOutError("File access denied", 5); }
    void RmDir(const std::string&) override { throw EInOutError("File access denied", 5); }
    std::string GetDir() override { return "/"; }
};

class TControl : public TNSScriptControlBase {
public:
    Variant RunProc(const WideString&, std::span<const Variant>) override { return Variant(int32_t(1)); }
};

struct TReader {
    const uint8_t* p;
    const uint8_t* end;
    bool More() const { return p < end; }
    uint8_t Byte() { return p < end ? *p++ : 0; }
    int32_t Int() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
        return int32_t(v);
    }
};

Variant MakeArg(TReader& r, const std::vector<Variant>& objects, std::vector<Variant>& cells) {
    switch (r.Byte() % 10) {
        case 0: return Variant(int32_t(int8_t(r.Byte())));
        case 1: return Variant(r.Int());
        case 2: return Variant(double(r.Int()) / double(1 + (r.Byte() & 15)));
        case 3: {
            std::u16string s(r.Byte() % 8, u'a');
            return Variant(WideString(s));
        }
        case 4: return Variant::Null();
        case 5: return Variant();
        case 6: return objects[r.Byte() % objects.size()];
        case 7: return Variant(static_cast<IDispatch*>(nullptr));
        case 8: {  // a variable the routine may write through
            cells.emplace_back(int32_t(r.Byte()));
            return Variant::Ref(&cells.back());
        }
        default: return Variant(bool(r.Byte() & 1));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static nc::TNSEngine engine;  // first made, last ended
    static auto control = [] {
        auto c = std::make_shared<TControl>();
        c->FileSystem = std::make_shared<TRefusingFileSystem>();
        return c;
    }();
    static TObjectRef<TInterfacedObject> native = NewObject<TInterfacedObject>();
    std::vector<Variant> objects = {
        System_sw::ToVar(*control),
        TObject_sw::Class().GetMetatype(),
        TInterfacedObject_sw::Class().GetMetatype(),
        TGUID_sw::Class().GetMetatype(),
        TVarData_sw::Class().GetMetatype(),
        TPtrWrapper_sw::Class().GetMetatype(),
        TTextLineBreakStyle_sw::Class().GetMetatype(),
        Integer_sw::Class().GetMetatype(),
        TClass_sw::Class().GetMetatype(),
        TVarData_sw::ToVar(TVarDataBytes{}),
        TGUID_sw::ToVar(GUID{}),
        TPtrWrapper_sw::ToVar(0),
        ObjectToVar(native.Get()),
        TNSEventWrapper::ToVar(control, WideString(u"P")),
    };
    TReader r{data, data + size};
    for (int calls = 0; calls < 32 && r.More(); ++calls) {
        IDispatch* target = objects[r.Byte() % objects.size()].VDispatch;
        const DISPID id = int16_t(uint16_t(r.Byte() << 8 | r.Byte()));
        const uint16_t flags = r.Byte() & 0x1F;
        const bool wantResult = r.Byte() & 1;
        const int count = r.Byte() % 70;
        std::vector<Variant> cells;
        cells.reserve(size_t(count));
        std::vector<Variant> args;
        for (int i = 0; i < count; ++i) args.push_back(MakeArg(r, objects, cells));
        DISPID named = DISPID_PROPERTYPUT;
        const bool put = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
        DISPPARAMS params{args.data(), put && count ? &named : nullptr, uint32_t(count), put && count ? 1u : 0u};
        Variant result;
        EXCEPINFO info;
        const HRESULT hr = target->Invoke(id, IID_NULL, 0, flags, &params, wantResult ? &result : nullptr, &info,
                                          nullptr);
        if (hr != S_OK && hr != DISP_E_MEMBERNOTFOUND && hr != DISP_E_TYPEMISMATCH && hr != DISP_E_BADPARAMCOUNT &&
            hr != DISP_E_EXCEPTION && hr != E_INVALIDARG)
            std::abort();
        if (hr == DISP_E_EXCEPTION && info.bstrDescription.IsEmpty()) std::abort();
        if (result.VType == VT_DISPATCH && result.VDispatch && objects.size() < 64) objects.push_back(result);
    }
    return 0;
}
