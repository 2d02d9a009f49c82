/*
 * Turns names and values into what the emitting templates need: element types, integer values,
 * instructions for a literal or for a wanted result, and the place a name designates. A
 * procedure's declarations gather in its map and typed lists, and a namespace built over them
 * answers lookups, passing what it lacks to its parent. Handler scopes stack on top in the same
 * way, so the innermost declaration of a name wins.
 */
#include "scriptengine/NSCompiler.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "scriptengine/NSScannerCore.h"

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
    // The table is spelled in capitals, so folding the name once makes the comparison ignore case;
    // type stays untouched when nothing matches.
    const std::u16string upper = WideUpperCase(name);
    for (const auto& t : kTypes) {
        if (upper != t.Name) continue;
        type = t.Type;
        return true;
    }
    return false;
}

bool NSDecimalInteger(const std::string& digits, int32_t& value) {
    // strtoll sets errno only on failure, so a stale ERANGE would otherwise reject a good number.
    errno = 0;
    const long long v = std::strtoll(digits.c_str(), nullptr, 10);
    // 2147483647 passes and 2147483648 is refused, with value left as it was.
    if (errno == ERANGE || v > INT32_MAX) return false;
    value = int32_t(v);
    return true;
}

void NSEmitWanted(TNSByteCode& code, TNSExprEmitRes res, TNSLabel* jmpLabel) {
    switch (res) {
        case erNoRes: code.Emit(icPop); break;
        case erStack: break;
        case erPopJmpIfTrue: code.Emit(icPopJmpIfTrue, jmpLabel); break;
        case erPopJmpIfFalse: code.Emit(icPopJmpIfFalse, jmpLabel); break;
    }
}

void NSEmitLiteral(TNSByteCode& code, const Variant& value) {
    // Only a 32-bit zero takes the short form; a zero of another type goes through the literal
    // table and so keeps its type.
    if (value.VType == VT_I4 && value.VInteger == 0)
        code.Emit(icPush0);
    else if (value.IsEmpty())
        code.Emit(icPushUnassigned);
    else
        code.Emit(icPushLiteral, code.AddLiteral(value));
}

TNSNameSearchRes TNSLocalScope::Find(TNSThread* thread, int name, const WideString* strName) {
    TNSNameSearchRes r;
    if (Local(name, r)) return r;
    return FParent ? FParent->Find(thread, name, strName) : r;
}

// Needs no thread, so emitters can ask while compiling; NSEmitDesignator and NSEmitFor use the
// answer to reach a local slot directly.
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

// Outer names come first and the handler's variable last; localsOnly travels along, so an
// enclosing procedure still stops before the global scope.
void TNSExcSubBlockNamespace::EnumDebugVars(bool localsOnly, TNSNamespaceEnumVarsProc proc, void* data) {
    if (FParent) FParent->EnumDebugVars(localsOnly, proc, data);
    proc(data, FVarSName, nullptr);
}

TNSProcDeclCore::TNSProcDeclCore(int name, WideString strName, bool isFunction)
    : TNSProcObject(name, std::move(strName)) {
    FResMask = isFunction ? ~0u : 0u;
}

// Defined where TNSProcLocalNamespace is complete, which deleting FLocalNamespace requires.
TNSProcDeclCore::~TNSProcDeclCore() = default;

bool TNSProcDeclCore::AddLocal(std::unique_ptr<TNSProcLocal> local) {
    // The map only borrows the pointer. On a duplicate name it stays unchanged and the rejected
    // declaration is freed on return; otherwise the list chosen below takes ownership.
    if (!FLocalMap.emplace(local->FName, local.get()).second) return false;
    switch (local->FLocalType) {
        case ltVar: FLocalVars.emplace_back(static_cast<TNSLocalVarDecl*>(local.release())); break;
        case ltConst: FLocalConsts.emplace_back(static_cast<TNSLocalConstDecl*>(local.release())); break;
        case ltResult: FLocalResult.reset(static_cast<TNSLocalResultDecl*>(local.release())); break;
        case ltParam: {
            auto* p = static_cast<TNSParamDecl*>(local.release());
            // Parameters are numbered in the order they are added, so callers must add them in
            // declaration order.
            p->FParamInfo.Index = uint16_t(FParamCount++);
            FParams.emplace_back(p);
            break;
        }
    }
    return true;
}

// Where the result is reached directly (icPushResult, icAssignResult) and a call of its name is the
// function calling itself, the result is left out of the machine's name filter, so the call goes
// straight to the global scope. Find still answers it, for the debugger.
TNSProcLocalNamespace::TNSProcLocalNamespace(TNSAbstractNamespace* parent, TNSProcDeclCore* proc, bool resultByName)
    : FProcedure(proc) {
    FParent = parent;
    // The filter is a snapshot: a name added to the procedure after this constructor has no bit in
    // it, so all locals must be declared first.
    ownNames_ = 0;
    for (const auto& [name, local] : proc->FLocalMap)
        if (resultByName || local->FLocalType != ltResult) ownNames_ |= NameBit(name);
}

bool TNSProcLocalNamespace::Local(int name, TNSNameSearchRes& r) const {
    auto it = FProcedure->FLocalMap.find(name);
    if (it == FProcedure->FLocalMap.end()) return false;
    TNSProcLocal* l = it->second;
    switch (l->FLocalType) {
        case ltVar:
            r.ObjKind = srLocalVar;
            // The slot is still -1 until EmitProc has assigned it, just before the body is
            // emitted.
            r.LocalVarIndex = static_cast<TNSLocalVarDecl*>(l)->FIndex;
            break;
        case ltConst:
            r.ObjKind = srLocalConst;
            // Points into the declaration itself, which must therefore outlive the search result.
            r.LocalConst = &static_cast<TNSLocalConstDecl*>(l)->FValue;
            break;
        case ltResult: r.ObjKind = srResult; break;
        case ltParam:
            r.ObjKind = srParam;
            r.ParamInfo = static_cast<TNSParamDecl*>(l)->FParamInfo.Pack();
            break;
    }
    return true;
}

void TNSProcLocalNamespace::EnumDebugVars(bool localsOnly, TNSNamespaceEnumVarsProc proc, void* data) {
    for (auto& p : FProcedure->FParams) proc(data, p->FStrName, nullptr);
    for (auto& k : FProcedure->FLocalConsts) proc(data, k->FStrName, &k->FValue);
    for (auto& v : FProcedure->FLocalVars) proc(data, v->FStrName, nullptr);
    if (FProcedure->FLocalResult) proc(data, FProcedure->FLocalResult->FStrName, nullptr);
    if (FParent && !localsOnly) FParent->EnumDebugVars(localsOnly, proc, data);
}

}  // namespace nc
