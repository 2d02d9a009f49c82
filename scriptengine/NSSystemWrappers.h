#pragma once
// The wrappers of the run-time library's basic unit, "System" for scripts: one wrapper per basic
// value type (`Integer_sw` ...), the basic records (`TGUID_sw` ...), `TTextLineBreakStyle_sw`, the
// root classes (`TObject_sw` ...), and `System_sw`, the unit that publishes the routines, constants,
// the RandSeed variable and the types. The engine files the unit and the root classes when it starts.
//
// A script reaches the unit only through a host that adds it to a script: the script host and the
// macro host add none. Folder routines (ChDir, MkDir, RmDir, GetDir) go through the file system of
// the script control (TNSFileSystem), which keeps its own current folder and never changes the
// process's. Random, Randomize and RandSeed share one locked generator.
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/DateTime.h"
#include "platform/Exception.h"
#include "scriptengine/NSWrappers.h"

namespace nc {

// The run-time library's I/O error (its code is the platform's error number).
class EInOutError : public Exception {
public:
    EInOutError(std::string message, int errorCode) : Exception(std::move(message)), ErrorCode(errorCode) {}
    std::string ClassName() const override { return "EInOutError"; }
    int ErrorCode;
};

// The folder routines of the unit; relative paths are taken from its own current folder.
class TNSFileSystem {
public:
    explicit TNSFileSystem(std::filesystem::path current);
    virtual ~TNSFileSystem() = default;
    virtual void ChDir(const std::string& path);
    virtual void MkDir(const std::string& path);
    virtual void RmDir(const std::string& path);
    virtual std::string GetDir();

private:
    std::filesystem::path Resolve(const std::string& path) const;
    std::mutex lock_;
    std::filesystem::path current_;
};

// Longest string the unit's routines make (SetLength, Str); beyond it they raise out of memory.
constexpr size_t kNSMaxStringLength = size_t(1) << 24;

// The value wrappers: the type's published name and code, and conversions.
#define NC_VALUE_WRAPPER(Name, CppType)                                         \
    struct Name {                                                               \
        static const TNSPredTypeWrapperClass& Class();                          \
        static Variant ToVar(CppType v);                                        \
        static Variant UntypedToVar(const void* p) {                            \
            return ToVar(*static_cast<const CppType*>(p));                      \
        }                                                                       \
        static CppType FromVar(const Variant& v);                               \
    }

NC_VALUE_WRAPPER(Boolean_sw, bool);
NC_VALUE_WRAPPER(WordBool_sw, int16_t);
NC_VALUE_WRAPPER(Integer_sw, int32_t);
NC_VALUE_WRAPPER(Cardinal_sw, uint32_t);
NC_VALUE_WRAPPER(Int64_sw, int64_t);
NC_VALUE_WRAPPER(UInt64_sw, uint64_t);
NC_VALUE_WRAPPER(NativeInt_sw, int32_t);
NC_VALUE_WRAPPER(NativeUInt_sw, uint32_t);
NC_VALUE_WRAPPER(FixedInt_sw, int32_t);
NC_VALUE_WRAPPER(FixedUInt_sw, uint32_t);
NC_VALUE_WRAPPER(Single_sw, float);
NC_VALUE_WRAPPER(Double_sw, double);
NC_VALUE_WRAPPER(Extended_sw, long double);
NC_VALUE_WRAPPER(Currency_sw, int64_t);  // the amount x 10000
NC_VALUE_WRAPPER(Byte_sw, uint8_t);
NC_VALUE_WRAPPER(Smallint_sw, int16_t);
NC_VALUE_WRAPPER(Shortint_sw, int8_t);
NC_VALUE_WRAPPER(Word_sw, uint16_t);
NC_VALUE_WRAPPER(Longword_sw, uint32_t);
NC_VALUE_WRAPPER(Longint_sw, int32_t);
NC_VALUE_WRAPPER(Char_sw, char16_t);
NC_VALUE_WRAPPER(AnsiChar_sw, uint8_t);
NC_VALUE_WRAPPER(WideChar_sw, char16_t);
NC_VALUE_WRAPPER(String_sw, WideString);
NC_VALUE_WRAPPER(ShortString_sw, std::string);  // Windows-1252 text
NC_VALUE_WRAPPER(AnsiString_sw, std::string);   // Windows-1252 text
NC_VALUE_WRAPPER(WideString_sw, WideString);
NC_VALUE_WRAPPER(UnicodeString_sw, WideString);
NC_VALUE_WRAPPER(RawByteString_sw, std::string);  // Windows-1252 text
NC_VALUE_WRAPPER(TDateTime_sw, TDateTime);
NC_VALUE_WRAPPER(Variant_sw, Variant);
NC_VALUE_WRAPPER(OleVariant_sw, Variant);

#undef NC_VALUE_WRAPPER

// Record wrappers: each holds its value; Clone copies it.
template <class TValue>
class TNSRecordOf : public TNSRecordWrapper {
public:
    TNSRecordOf(const TNSRecordWrapperClass& cls, const TValue& v) : TNSRecordWrapper(cls), FValue(v) {}
    ComPtr<TNSRecordWrapper> Clone() const override {
        return ComPtr<TNSRecordWrapper>(new TNSRecordOf(static_cast<const TNSRecordWrapperClass&>(FClass), FValue));
    }
    TValue FValue;
};

// A method pointer: code and data; scripts see no member of it.
struct TMethod {
    void* Code = nullptr;
    void* Data = nullptr;
};
// Inert bytes: a Variant record and one of its record payloads. Nothing reads them as a live value.
struct TVarRecordBytes {
    uint8_t Bytes[16] = {};
};
struct TVarDataBytes {
    uint8_t Bytes[24] = {};
};

#define NC_RECORD_WRAPPER(Name, CppType)                                                       \
    struct Name {                                                                              \
        using TValue = CppType;                                                                \
        using TWrapper = TNSRecordOf<CppType>;                                                 \
        static const TNSRecordWrapperClass& Class();                                           \
        static Variant ToVar(const CppType& v);                                                \
        static CppType FromVar(const Variant& v);                                              \
    }

NC_RECORD_WRAPPER(TGUID_sw, GUID);
NC_RECORD_WRAPPER(TMethod_sw, TMethod);
NC_RECORD_WRAPPER(TVarData_sw, TVarDataBytes);
NC_RECORD_WRAPPER(TVarRecord_sw, TVarRecordBytes);
NC_RECORD_WRAPPER(TPtrWrapper_sw, uintptr_t);

#undef NC_RECORD_WRAPPER

enum TTextLineBreakStyle : uint8_t { tlbsLF, tlbsCRLF };

struct TTextLineBreakStyle_sw {
    static const TNSEnumWrapperClass& Class();
    static Variant ToVar(TTextLineBreakStyle v) { return Variant::Int32(int32_t(uint8_t(v))); }
    static TTextLineBreakStyle FromVar(const Variant& v);
};

// Class wrappers of the root classes.
class TObject_sw : public TNSClassWrapperClass {
public:
    static const TObject_sw& Class();
    void AddMembers(TNSClassWrapperData& data) const override;
    static Variant ToVar(TObject* obj) { return ObjectToVar(obj); }
    static Variant UntypedToVar(const void* p) { return ObjectToVar(*static_cast<TObject* const*>(p)); }
    static TObject* FromVar(const Variant& v) { return VarToObject(v, &TObject::StaticClass()); }
    static Variant ClassToVar(const TNSClassInfo* c) { return nc::ClassToVar(c); }
    static const TNSClassInfo* ClassFromVar(const Variant& v) { return VarToClass(v, &TObject::StaticClass()); }

protected:
    using TNSClassWrapperClass::TNSClassWrapperClass;
};

class TInterfacedObject_sw : public TObject_sw {
public:
    static const TInterfacedObject_sw& Class();
    void AddMembers(TNSClassWrapperData& data) const override;

protected:
    using TObject_sw::TObject_sw;
};

class TAggregatedObject_sw : public TObject_sw {
public:
    static const TAggregatedObject_sw& Class();
    void AddMembers(TNSClassWrapperData&) const override {}

protected:
    using TObject_sw::TObject_sw;
};

class TContainedObject_sw : public TAggregatedObject_sw {
public:
    static const TContainedObject_sw& Class();

protected:
    using TAggregatedObject_sw::TAggregatedObject_sw;
};

class TCustomAttribute_sw : public TObject_sw {
public:
    static const TCustomAttribute_sw& Class();
    void AddMembers(TNSClassWrapperData&) const override {}

protected:
    using TObject_sw::TObject_sw;
};

// Class references whose base is TObject.
class TClass_sw : public TNSMetaclassWrapperClass {
public:
    static const TClass_sw& Class();
    static Variant ToVar(const TNSClassInfo* c) { return nc::ClassToVar(c); }
    static Variant UntypedToVar(const void* p) { return nc::ClassToVar(*static_cast<const TNSClassInfo* const*>(p)); }
    static const TNSClassInfo* FromVar(const Variant& v) { return VarToClass(v, &TObject::StaticClass()); }

private:
    using TNSMetaclassWrapperClass::TNSMetaclassWrapperClass;
};

class System_sw : public TNSUnitWrapperClass {
public:
    static const System_sw& Class();
    WideString GetUnitName() const override { return WideString(u"System"); }
    void AddMembers(TNSUnitWrapperData& data) const override;
    // The unit's instance for the script control.
    static Variant ToVar(TNSScriptControlBase& scriptControl) { return scriptControl.UnitInstance(Class()); }

private:
    using TNSUnitWrapperClass::TNSUnitWrapperClass;
};

// Files the unit and the root classes' wrappers in the installed registries.
void RegisterSystemUnit();

// The Str routine's text: a number as the run-time library writes it, width < 0 and decimals < 0
// meaning none given.
WideString NSStrText(const Variant& x, int width, int decimals);

}  // namespace nc
