#include "scriptengine/NSCompiler.h"

namespace nc {

bool NSArrayElemType(std::u16string_view name, VARTYPE& type) {
    static constexpr struct {
        const char16_t* Name;
        VARTYPE Type;
    } kTypes[] = {
        {u"SMALLINT", VT_I2},   {u"INTEGER", VT_I4},  {u"SINGLE", VT_R4},       {u"DOUBLE", VT_R8},
        {u"CURRENCY", VT_CY},   {u"STRING", VT_BSTR}, {u"OBJECT", VT_DISPATCH}, {u"ERROR", VT_ERROR},
        {u"BOOLEAN", VT_BOOL},  {u"VARIANT", VT_VARIANT}, {u"SHORTINT", VT_I1}, {u"BYTE", VT_UI1},
        {u"WORD", VT_UI2},      {u"LONGWORD", VT_UI4}, {u"INT64", VT_I8},      {u"UINT64", VT_UI8},
    };
    const std::u16string upper = WideUpperCase(name);
    for (const auto& t : kTypes) {
        if (upper != t.Name) continue;
        type = t.Type;
        return true;
    }
    return false;
}

void NSEmitWanted(TNSByteCode& code, TNSExprEmitRes res, TNSLabel* jmpLabel) {
    switch (res) {
        case erNoRes: code.Emit(icPop); break;
        case erStack: break;
        case erPopJmpIfTrue: code.Emit(icPopJmpIfTrue, jmpLabel); break;
        case erPopJmpIfFalse: code.Emit(icPopJmpIfFalse, jmpLabel); break;
    }
}

TNSNameSearchRes TNSLocalScope::Find(TNSThread* thread, int name, const WideString* strName) {
    TNSNameSearchRes r;
    if (Local(name, r)) return r;
    return FParent ? FParent->Find(thread, name, strName) : r;
}

TNSNameSearchRes TNSLocalScope::CompileTimeFind(int name) {
    TNSNameSearchRes r;
    if (Local(name, r)) return r;
    return FParent ? FParent->CompileTimeFind(name) : r;
}

bool TNSExcSubBlockNamespace::Local(int name, TNSNameSearchRes& r) const {
    if (name != FVarName) return false;
    r.ObjKind = srLocalVar;
    r.LocalVarIndex = FVarIndex;
    return true;
}

void TNSExcSubBlockNamespace::EnumDebugVars(bool localsOnly, TNSNamespaceEnumVarsProc proc, void* data) {
    if (FParent) FParent->EnumDebugVars(localsOnly, proc, data);
    proc(data, FVarSName, nullptr);
}

}  // namespace nc
