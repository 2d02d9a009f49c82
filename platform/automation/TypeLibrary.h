#pragma once
// A type library as compiled tables: the stand-in for a type-library resource. A generator writes
// one TTypeLibrary of constant data per library (its interfaces with their members in virtual-table
// order, its coclasses and enumerations); the dispatch tables of the library's interfaces point at
// the member records, so type information answers parameter names and slots from them.
// Constant data only: any thread may read it.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/automation/ComTypes.h"

namespace nc {

class TDispatchTable;

struct TTypeLibParam {
    const char* Name;
    const char* TypeName;  // as the library spells it: "string", "Integer", an interface or enumeration
    VARTYPE Type;          // what travels in a Variant (an enumeration: VT_I4)
    bool Out;
    bool Optional;  // may be left out; arrives as the type's zero
};

struct TTypeLibMember {
    DISPID DispId;
    const char* Name;
    uint16_t Kind;         // DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT or DISPATCH_METHOD
    const char* TypeName;  // the property's or the result's type; "" for a method without result
    VARTYPE Type;          // VT_EMPTY: no result
    std::span<const TTypeLibParam> Params;  // a put's value is not among them
    bool Hidden;
    bool DefaultCollElem;
    int16_t Slot;  // in the interface's virtual table: IUnknown's three and IDispatch's four come first
};

struct TTypeLibInterface {
    const char* Name;
    GUID Iid;
    const char* BaseName;           // "IDispatch" or an interface of the library
    const TTypeLibInterface* Base;  // null for IDispatch
    std::span<const TTypeLibMember> Members;  // its own, in virtual-table order
    const char* ImplementedBy;  // the class that implements it; "" when none does
    const TDispatchTable& (*Table)();  // own and base members

    // This interface or one of its bases has the identifier.
    bool Is(const GUID& iid) const {
        for (const TTypeLibInterface* i = this; i; i = i->Base)
            if (i->Iid == iid) return true;
        return false;
    }
};

struct TTypeLibEnumValue {
    const char* Name;
    int64_t Value;
};

struct TTypeLibEnum {
    const char* Name;
    bool Flags;  // bit flags, shown in hexadecimal
    std::span<const TTypeLibEnumValue> Values;
};

struct TTypeLibCoclass {
    const char* Name;
    GUID Clsid;
    const char* DefaultInterface;
    const char* ImplementedBy;
};

struct TTypeLibrary {
    const char* Name;
    const char* HelpString;
    GUID LibId;
    uint16_t MajorVersion, MinorVersion;
    LCID Lcid;
    const char* Target;  // "win32": the platform the library was first built for
    std::span<const TTypeLibCoclass> Coclasses;
    std::span<const TTypeLibInterface* const> Interfaces;  // in the library's order
    std::span<const TTypeLibEnum> Enums;

    const TTypeLibInterface* FindInterface(std::string_view name) const;
    const TTypeLibInterface* FindInterface(const GUID& iid) const;
};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
std::string GUIDToString(const GUID& g);
// The braced or bare form, either case; false when the text is no GUID.
bool StringToGUID(std::string_view text, GUID& g);

// The library as tables, one per interface, as its documentation shows them:
//   | DISPID | Member | Kind | Parameters | Type |
std::string DumpTypeLibrary(const TTypeLibrary& lib);

}  // namespace nc
