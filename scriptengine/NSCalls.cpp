// The call, assignment and array instructions of the byte-code machine: run-time name lookup and
// what each kind of answer does, late-bound calls on automation objects and direct calls on other
// scripts' code objects, indexing, element stores, array creation and re-dimensioning; and the
// joining of strings that an assignment stores back where they came from.
#include <algorithm>

#include "platform/automation/AutomationErrors.h"
#include "platform/automation/SafeArray.h"
#include "platform/automation/Variants.h"
#include "scriptengine/NSCodeObject.h"
#include "scriptengine/NSVirtMachine.h"

namespace nc {

namespace {

constexpr int kMaxLateArgs = 63;    // arguments of a late-bound call or default-member read
constexpr int kMaxIndexCount = 60;  // indices of an array access: fewer than this
constexpr int kMaxArrayDims = 29;   // dimensions of an array creation

// The object of an object cell: Empty and Null give none; anything else but an object (a reference
// cell included) is a type error.
IDispatch* ToDispatch(const Variant& v) {
    IDispatch* d;
    if (v.VType == VT_EMPTY || v.VType == VT_NULL)
        d = nullptr;
    else if (v.VType == VT_DISPATCH)
        d = v.VDispatch;
    else if (v.VType == (VT_BYREF | VT_DISPATCH))
        d = *static_cast<IDispatch**>(v.VByRef);
    else
        VarCastError();
    if (!d) ENSVMRuntime::RaiseError(retObjectRequired);
    return d;
}

bool IsDispatch(const Variant& v) { return v.VType == VT_DISPATCH || v.VType == (VT_BYREF | VT_DISPATCH); }

SafeArray* ArrayOf(const Variant& v) {
    if ((v.VType & (VT_ARRAY | VT_BYREF)) == VT_ARRAY) return v.VArray;
    if ((v.VType & (VT_ARRAY | VT_BYREF)) == (VT_ARRAY | VT_BYREF)) return *static_cast<SafeArray**>(v.VByRef);
    return nullptr;
}

// The indices of an array access, checked against the array's dimensions.
int Indices(const SafeArray* a, Variant* args, int argCount, int32_t* out) {
    if (argCount >= kMaxIndexCount || uint32_t(argCount) != a->DimCount())
        ENSVMRuntime::RaiseError(retInvalidParamCount);
    for (int i = 0; i < argCount; ++i) out[i] = VarToInt32(args[i].Deref());
    return argCount;
}

void LateInvoke(IDispatch* d, DISPID id, TNSBracketType bracket, bool wantResult, int argCount, Variant* args,
                Variant& result) {
    if (argCount > kMaxLateArgs) ENSVMRuntime::RaiseError(retInvalidParamCount);
    Variant buf[kMaxLateArgs];
    for (int i = 0; i < argCount; ++i) buf[argCount - 1 - i] = args[i];  // references stay references
    DISPPARAMS params{buf, nullptr, uint32_t(argCount), 0};
    uint16_t flags = bracket == bkRound   ? DISPATCH_METHOD
                     : bracket == bkBlock ? DISPATCH_PROPERTYGET
                                          : DISPATCH_METHOD | DISPATCH_PROPERTYGET;
    EXCEPINFO info;
    Variant out;
    ComPtr<IDispatch> hold(d);
    HRESULT hr = d->Invoke(id, IID_NULL, 0, flags, &params, wantResult ? &out : nullptr, &info, nullptr);
    if (Failed(hr)) ENSVMRuntime::RaiseError(hr, info);
    result = std::move(out);
}

void LatePut(IDispatch* d, DISPID id, TNSBracketType bracket, int argCount, Variant* args, const Variant& value) {
    if (bracket == bkRound) ENSVMRuntime::RaiseError(retCannotAssign);
    if (argCount > kMaxLateArgs - 1) ENSVMRuntime::RaiseError(retInvalidParamCount);
    Variant buf[kMaxLateArgs];
    buf[0] = value.Deref();
    for (int i = 0; i < argCount; ++i) buf[argCount - i] = args[i];
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{buf, &named, uint32_t(argCount + 1), 1};
    EXCEPINFO info;
    ComPtr<IDispatch> hold(d);
    HRESULT hr = d->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF, &params, nullptr, &info,
                           nullptr);
    if (Failed(hr)) ENSVMRuntime::RaiseError(hr, info);
}

// A member of an object by name: a code object's by name index, another's by its name.
bool FindMember(IDispatch* d, const TNSCall* c, ComPtr<INSCodeObject>& code, DISPID& id) {
    code = ComPtr<IDispatch>(d).As<INSCodeObject>();
    if (code) return code->GetIdOfName(c->FName, id);
    const char16_t* names[] = {c->FStrName.Data()};
    return Succeeded(d->GetIDsOfNames(IID_NULL, names, 1, 0, &id));
}

void InvokeExtern(const TNSExternObject* ext, DISPID id, const TNSCall* c, Variant* args, Variant& result) {
    if (ext->FCodeObject)
        static_cast<INSCodeObject*>(ext->FCodeObject)
            ->InvokeMember(id, c->FBracketType, c->FResMask, c->FArgCount, args, result);
    else
        LateInvoke(ext->FObj.Get(), id, c->FBracketType, c->FResMask != 0, c->FArgCount, args, result);
}

}  // namespace

void TNSVirtMachine::IndexValue(const Variant& v, Variant* args, int argCount, Variant& result) {
    const Variant& t = v.Deref();
    if (IsDispatch(t)) {
        LateInvoke(ToDispatch(t), DISPID_VALUE, bkBlock, true, argCount, args, result);
        return;
    }
    if (SafeArray* a = ArrayOf(t)) {
        int32_t idx[kMaxIndexCount];
        int n = Indices(a, args, argCount, idx);
        if (a->ElementType() == VT_VARIANT)
            result = Variant(*static_cast<const Variant*>(a->ElementPtr({idx, size_t(n)})));
        else
            result = a->GetElement({idx, size_t(n)});
        return;
    }
    ENSVMRuntime::RaiseError(retTypeMismatch);
}

void TNSVirtMachine::IndexedPut(Variant& target, Variant* args, int argCount, const Variant& value) {
    Variant& t = target.Deref();
    if (IsDispatch(t)) {
        LatePut(ToDispatch(t), DISPID_VALUE, bkBlock, argCount, args, value);
        return;
    }
    if (SafeArray* a = ArrayOf(t)) {
        int32_t idx[kMaxIndexCount];
        int n = Indices(a, args, argCount, idx);
        a->PutElement({idx, size_t(n)}, value.Deref());
        return;
    }
    ENSVMRuntime::RaiseError(retTypeMismatch);
}

// An element as a var argument: a reference to the element itself for an array of variants (the
// array stays alive as long as the frame); otherwise the element's value.
void TNSVirtMachine::ReferenceElement(TNSCallStackFrame& f, Variant& target, Variant* args, int argCount,
                                      Variant& result) {
    SafeArray* a = ArrayOf(target.Deref());
    if (a && a->ElementType() == VT_VARIANT) {
        int32_t idx[kMaxIndexCount];
        int n = Indices(a, args, argCount, idx);
        Variant* cell = a->VariantAt({idx, size_t(n)});
        std::vector<SafeArray*>& locked = f.Extras().LockedArrays;
        if (std::find(locked.begin(), locked.end(), a) == locked.end()) {
            a->Lock();
            locked.push_back(a);
        }
        result = Variant::Ref(cell);
        return;
    }
    IndexValue(target, args, argCount, result);
    if (a) {
        int32_t idx[kMaxIndexCount];
        int n = Indices(a, args, argCount, idx);
        a->Lock();
        f.Extras().WriteBacks.push_back({a, std::vector<int32_t>(idx, idx + n), &result});
    }
}

void TNSVirtMachine::FlushWriteBacks(TNSCallStackFrame& f, const Variant* top, bool store) {
    if (!f.X) return;
    std::vector<TNSCallStackFrame::TWriteBack>& list = f.X->WriteBacks;
    while (!list.empty() && (list.back().Cell > top || !store)) {
        TNSCallStackFrame::TWriteBack w = std::move(list.back());
        list.pop_back();
        struct TUnlock {
            SafeArray* a;
            ~TUnlock() { a->Unlock(); }
        } unlock{w.Array};
        if (store) w.Array->PutElement({w.Indices.data(), w.Indices.size()}, w.Cell->Deref());
    }
}

TNSVirtMachine::TOutcome TNSVirtMachine::GlobCall(TNSThread* th, TNSCallStackFrame& f, const TNSInstr* ip,
                                                 Variant* top, bool ref) {
    const TNSCall* c = ip->Call();
    const TNSByteCode& code = *f.Ctx->Code;
    Variant* const args = top - c->FArgsOffset;
    Variant* const res = top - c->FResOffset;
    TNSNameSearchRes r = FindName(th, f.CurNS, c);
    Variant v;
    for (;;) {
        switch (r.ObjKind) {
            case srNotFound: ENSVMRuntime::RaiseError(retUndeclaredId, c->FStrName);
            case srProcedure: {
                auto* p = static_cast<TNSProcObject*>(r.NamedObject);
                if ((c->FResMask && !p->FResMask) || c->FBracketType == bkBlock || c->FArgCount != p->FParamCount)
                    ENSVMRuntime::RaiseError(c->FBracketType == bkBlock || c->FArgCount == p->FParamCount
                                                 ? retTypeMismatch
                                                 : retInvalidParamCount);
                CallProc(th, p, args, c->FArgCount, *res);
                top = res;
                return {TAction::Next, ip, top};
            }
            case srExternalMember:
                InvokeExtern(static_cast<TNSExternObject*>(static_cast<TNSGlobalObject*>(r.NamedObject)), r.DispId, c,
                             args, *res);
                top = res;
                return {TAction::Next, ip, top};
            case srIntrinsic:
                static_cast<TIntrinsic*>(r.NamedObject)->Execute(this, const_cast<TNSCall*>(c), args, *res);
                top = res;
                return {TAction::Next, ip, top};
            case srExit:
            case srBreak:
            case srContinue: {
                if (ref || c->FBracketType != bkNon || c->FResMask) ENSVMRuntime::RaiseError(retTypeMismatch);
                const TNSLabel* l = r.ObjKind == srExit ? c->FExitLabel
                                    : r.ObjKind == srBreak ? c->FBreakLabel
                                                           : c->FContinueLabel;
                if (!l) {
                    if (r.ObjKind == srExit) return {TAction::Return, ip, top};
                    ENSVMRuntime::RaiseError(retOutsideOfLoop);
                }
                top = f.Stack + code.StackLocalsOffset();
                ip = l->FTarget;
                return {TAction::Jump, ip, top};
            }
            case srExternal:
                v = Variant(static_cast<TNSExternObject*>(static_cast<TNSGlobalObject*>(r.NamedObject))->FObj.Get());
                break;
            case srGlobalVar:
                if (ref)
                    v = Variant::Ref(&static_cast<TNSGlobalValuedObject*>(r.NamedObject)->Value);
                else
                    v = static_cast<TNSGlobalValuedObject*>(r.NamedObject)->Value;
                break;
            case srGlobalConst: v = static_cast<TNSGlobalValuedObject*>(r.NamedObject)->Value; break;
            case srLocalVar:
                if (r.LocalVarIndex < 0 || r.LocalVarIndex >= code.LocalVarCount())
                    ENSVMRuntime::RaiseError(retIEInvalidObjKind);
                if (ref)
                    v = Variant::Ref(&f.Stack[r.LocalVarIndex]);
                else
                    v = f.Stack[r.LocalVarIndex];
                break;
            case srLocalConst: v = *r.LocalConst; break;
            case srParam: {
                TNSParamInfo p = TNSParamInfo::Unpack(r.ParamInfo);
                if (p.Index >= f.Ctx->ArgCount) ENSVMRuntime::RaiseError(retIEInvalidObjKind);
                Variant& a = f.Ctx->Args[p.Index];
                if (!ref || p.Kind == pkConst) {
                    v = a.Deref();
                } else if (p.Kind == pkSimple) {
                    if (a.IsRef()) a = Variant(a.Deref());
                    v = Variant::Ref(&a);
                } else {
                    v = Variant::Ref(&a.Deref());
                }
                break;
            }
            case srResult:
                if (ref)
                    v = Variant::Ref(f.Ctx->Result);
                else
                    v = f.Ctx->Result->Deref();
                break;
            case srDebugVar:
                if (ref)
                    v = Variant::Ref(&r.DebugVar->Deref());
                else
                    v = r.DebugVar->Deref();
                break;
            default: ENSVMRuntime::RaiseError(retIEInvalidObjKind);
        }
        if (c->FBracketType == bkVbRound && r.ObjKind == srResult) {
            // A function naming itself with round brackets calls itself: ask the outer scopes.
            TNSNameSearchRes outer;
            for (TNSAbstractNamespace* ns = f.CurNS->FParent; ns; ns = ns->FParent) {
                outer = ns->Find(th, c->FName, &c->FStrName);
                if (outer.ObjKind != srResult) break;
            }
            if (outer.ObjKind != srResult && outer.ObjKind != srNotFound) {
                r = outer;
                continue;
            }
        }
        break;
    }
    switch (c->FBracketType) {
        case bkNon: *res = std::move(v); break;
        case bkRound: ENSVMRuntime::RaiseError(retTypeMismatch);
        case bkBlock:
        case bkVbRound:
            if (ref) {
                ReferenceElement(f, v, args, c->FArgCount, *res);
            } else {
                Variant out;
                IndexValue(v, args, c->FArgCount, out);
                *res = std::move(out);
            }
            break;
    }
    top = res;
    return {TAction::Next, ip, top};
}

Variant* TNSVirtMachine::MemberCall(TNSThread*, const TNSCall* c, Variant* top) {
    Variant* const args = top - c->FArgsOffset;
    Variant* const res = top - c->FResOffset;
    IDispatch* d = ToDispatch(top[-c->FObjectOffset]);
    ComPtr<IDispatch> hold(d);
    ComPtr<INSCodeObject> code;
    DISPID id = DISPID_UNKNOWN;
    if (!FindMember(d, c, code, id)) ENSVMRuntime::RaiseError(retUndeclaredId, c->FStrName);
    Variant out;
    if (code)
        code->InvokeMember(id, c->FBracketType, c->FResMask, c->FArgCount, args, out);
    else
        LateInvoke(d, id, c->FBracketType, c->FResMask != 0, c->FArgCount, args, out);
    *res = std::move(out);
    top = res;
    return top;
}

Variant* TNSVirtMachine::UnnamedCall(TNSCallStackFrame& f, const TNSCall* c, Variant* top, bool ref) {
    Variant* const args = top - c->FArgsOffset;
    Variant* const res = top - c->FResOffset;
    Variant& obj = top[-c->FObjectOffset];
    if (c->FBracketType == bkRound) ENSVMRuntime::RaiseError(retTypeMismatch);
    if (c->FBracketType == bkNon) ENSVMRuntime::RaiseError(retIEInvalidBracketType);
    if (ref) {
        ReferenceElement(f, obj, args, c->FArgCount, *res);  // the result cell lies below the object cell
    } else {
        Variant out;
        IndexValue(obj, args, c->FArgCount, out);
        *res = std::move(out);
    }
    top = res;
    return top;
}

Variant* TNSVirtMachine::NewUnnamedCall(const TNSCall* c, Variant* top) {
    Variant* const args = top - c->FArgsOffset;
    Variant* const res = top - c->FResOffset;
    Variant type = top[-c->FObjectOffset].Deref();
    Variant out;
    if (FOnNew) FOnNew(*this, type, args, c->FArgCount, out);
    *res = std::move(out);
    top = res;
    return top;
}

Variant* TNSVirtMachine::NamedTarget(TNSCallStackFrame& f, const TNSNameSearchRes& r, const TNSCall* c,
                                     bool raise) {
    auto fail = [raise](TNSRuntimeErrorType e) -> Variant* {
        if (raise) ENSVMRuntime::RaiseError(e);
        return nullptr;
    };
    switch (r.ObjKind) {
        case srNotFound:
            if (raise) ENSVMRuntime::RaiseError(retUndeclaredId, c->FStrName);
            return nullptr;
        case srGlobalVar: return &static_cast<TNSGlobalValuedObject*>(r.NamedObject)->Value;
        case srLocalVar:
            if (r.LocalVarIndex < 0 || r.LocalVarIndex >= f.Ctx->Code->LocalVarCount())
                return fail(retIEInvalidObjKind);
            return &f.Stack[r.LocalVarIndex];
        case srResult: return f.Ctx->Result;
        case srDebugVar: return &r.DebugVar->Deref();
        case srParam: {
            TNSParamInfo p = TNSParamInfo::Unpack(r.ParamInfo);
            if (p.Index >= f.Ctx->ArgCount) return fail(retIEInvalidObjKind);
            if (p.Kind == pkConst) return fail(retCannotAssign);
            Variant& a = f.Ctx->Args[p.Index];
            return p.Kind == pkByRef ? &a.Deref() : &a;
        }
        default: return fail(retCannotAssign);
    }
}

Variant* TNSVirtMachine::AssignGlobCall(TNSThread* th, TNSCallStackFrame& f, const TNSCall* c, Variant* top) {
    Variant* const value = top;
    Variant* const args = top - c->FArgsOffset;
    TNSNameSearchRes r = FindName(th, f.CurNS, c);
    if (r.ObjKind == srExternalMember) {
        auto* ext = static_cast<TNSExternObject*>(static_cast<TNSGlobalObject*>(r.NamedObject));
        if (ext->FCodeObject)
            static_cast<INSCodeObject*>(ext->FCodeObject)
                ->InvokePropPut(r.DispId, c->FBracketType, c->FArgCount, args, *value);
        else
            LatePut(ext->FObj.Get(), r.DispId, c->FBracketType, c->FArgCount, args, *value);
        top = args - 1;
        return top;
    }
    Variant* target = NamedTarget(f, r, c, true);
    switch (c->FBracketType) {
        case bkNon:
            if (value->IsRef())
                *target = Variant(value->Deref());
            else
                *target = std::move(*value);
            break;
        case bkRound: ENSVMRuntime::RaiseError(retCannotAssign);
        case bkVbRound:
        case bkBlock: IndexedPut(*target, args, c->FArgCount, *value); break;
    }
    top = args - 1;
    return top;
}

Variant* TNSVirtMachine::AssignMemberCall(TNSThread*, const TNSCall* c, Variant* top) {
    Variant* const value = top;
    Variant* const args = top - c->FArgsOffset;
    Variant* const obj = top - c->FObjectOffset;
    IDispatch* d = ToDispatch(*obj);
    ComPtr<IDispatch> hold(d);
    ComPtr<INSCodeObject> code;
    DISPID id = DISPID_UNKNOWN;
    if (!FindMember(d, c, code, id)) ENSVMRuntime::RaiseError(retUndeclaredId, c->FStrName);
    if (code)
        code->InvokePropPut(id, c->FBracketType, c->FArgCount, args, *value);
    else
        LatePut(d, id, c->FBracketType, c->FArgCount, args, *value);
    top = obj - 1;
    return top;
}

Variant* TNSVirtMachine::AssignUnnamedCall(const TNSCall* c, Variant* top) {
    Variant* const value = top;
    Variant* const args = top - c->FArgsOffset;
    Variant* const obj = top - c->FObjectOffset;
    if (c->FBracketType != bkVbRound && c->FBracketType != bkBlock) ENSVMRuntime::RaiseError(retCannotAssign);
    IndexedPut(*obj, args, c->FArgCount, *value);
    top = obj - 1;
    return top;
}

namespace {

// A new array from the bound cells (lower, upper, dimension by dimension).
Variant NewArray(const TNSArray* a, const Variant* bounds) {
    if (a->FDimCount > kMaxArrayDims) ENSVMRuntime::RaiseError(retInvalidParamCount);
    SafeArrayBound b[kMaxArrayDims];
    for (int i = 0; i < a->FDimCount; ++i) {
        int32_t lo = VarToInt32(bounds[2 * i].Deref());
        int64_t count = int64_t(VarToInt32(bounds[2 * i + 1].Deref())) - lo + 1;
        if (count < 0 || count > INT32_MAX) VarArrayCreateError();
        b[i] = {uint32_t(count), lo};
    }
    return Variant::Array(SafeArray::Create(a->FElemVarType, {b, size_t(a->FDimCount)}));
}

}  // namespace

Variant* TNSVirtMachine::ArrayCreate(const TNSArray* a, Variant* top) {
    Variant* first = top - a->FArgsOffset;
    Variant arr = NewArray(a, first);
    top = first;
    *top = std::move(arr);
    return top;
}

Variant* TNSVirtMachine::ArrayRedim(TNSCallStackFrame& f, const TNSArrayRedim* a, bool local, Variant* top) {
    Variant* target;
    if (local) {
        target = &f.Stack[a->FArrayLocalVar];
    } else {
        Variant& refCell = top[-a->FArrayOffset];
        if (!refCell.IsRef()) ENSVMRuntime::RaiseError(retCannotAssign);
        target = &refCell.Deref();
    }
    Variant arr = NewArray(a, top - a->FArgsOffset);
    if (a->FPreserve && !target->IsEmpty()) {
        const SafeArray* old = ArrayOf(target->Deref());
        if (!old) VarCastError();
        if (old->DimCount() != uint32_t(a->FDimCount)) ENSVMRuntime::RaiseError(retInvalidParamCount);
        SafeArray* fresh = arr.VArray;
        const auto& ob = old->Bounds();
        const auto& nb = fresh->Bounds();
        int32_t idx[kMaxArrayDims];
        for (size_t i = 0; i < old->TotalCount(); ++i) {
            size_t rest = i;
            bool inside = true;
            for (size_t d = 0; d < ob.size(); ++d) {  // the first index varies fastest
                idx[d] = ob[d].LowBound + int32_t(rest % ob[d].ElementCount);
                rest /= ob[d].ElementCount;
                if (idx[d] < nb[d].LowBound || int64_t(idx[d]) >= int64_t(nb[d].LowBound) + nb[d].ElementCount)
                    inside = false;
            }
            if (inside) fresh->PutElement({idx, ob.size()}, old->GetElementAt(i));
        }
    }
    *target = std::move(arr);
    top -= a->FArrayOffset + (local ? 0 : 1);
    return top;
}

// Strings that grow in place. In `S := S + X` the operand on the stack and the variable share one
// buffer, so the operator would copy S on every append, and a script building a text in a loop would
// take time growing with the square of its length. The operator therefore looks at the instruction
// after it (after a run of further pushes that only read a literal, a local or a parameter, joined by
// the same operator, as in `S := S + X + ', '`): when that stores the result back into the very cell
// the left operand was read from, and only that cell and the operand hold the buffer, the buffer is
// taken from the cell, appended to in place and stored back. Nothing runs between the operator and
// the store, and any other holder of the buffer (a copy taken earlier) makes the operator copy as
// before, so values stay values.

namespace {

constexpr int kMaxAppendRun = 8;  // further operands the look ahead gathers

// The text an operand adds: `+` joins two strings only; `&` also turns Empty and Null into nothing
// and, for the operand right at the operator (convert set), any other plain value into its text.
// False when the operator must take its general path.
bool TailText(const Variant& v, TNSVarOp op, bool convert, WideString& holder, std::u16string_view& text) {
    const Variant& d = v.Deref();
    if (d.VType == VT_BSTR) {
        text = d.StrView();
        return true;
    }
    if (op != opConcat) return false;
    if (d.VType == VT_EMPTY || d.VType == VT_NULL) {
        text = {};
        return true;
    }
    if (!convert || d.VType > VT_UI8 || d.VType == VT_DISPATCH || d.VType == VT_UNKNOWN || d.VType == VT_ERROR ||
        d.VType == VT_VARIANT)
        return false;
    holder = VarToWideStr(d);
    text = holder.View();
    return true;
}

// The value a push only reads (a literal, a local constant, a local variable, a parameter); nullptr
// for any other instruction.
const Variant* PlainPush(const TNSInstr& i, Variant* stack, Variant* args) {
    switch (i.Code()) {
        case icPushLiteral:
        case icPushLocalConst: return i.FastPtr<const Variant>();
        case icPushLocalVar: return &stack[int(i.FastInt())].Deref();
        case icPushArg: return &args[TNSParamInfo::Unpack(i.FastInt()).Index].Deref();
        default: return nullptr;
    }
}

// The string slot of the element that an indexed store to target puts into, when the indices are
// Integers within the bounds of an array of Variants or of strings; nullptr otherwise (the store
// itself then decides what happens).
WideStrRec** ElementSlot(Variant& target, Variant* args, int argCount) {
    SafeArray* a = ArrayOf(target.Deref());
    if (!a || argCount >= kMaxIndexCount || uint32_t(argCount) != a->DimCount()) return nullptr;
    int32_t idx[kMaxIndexCount];
    for (int i = 0; i < argCount; ++i) {
        const Variant& x = args[i].Deref();
        const SafeArrayBound& b = a->Bounds()[size_t(i)];
        if (x.VType != VT_I4 || x.VInteger < b.LowBound || int64_t(x.VInteger) - b.LowBound >= b.ElementCount)
            return nullptr;
        idx[i] = x.VInteger;
    }
    std::span<const int32_t> at(idx, size_t(argCount));
    if (a->ElementType() == VT_BSTR) return static_cast<WideStrRec**>(a->ElementPtr(at));
    if (a->ElementType() != VT_VARIANT) return nullptr;
    Variant* cell = a->VariantAt(at);
    return cell->VType == VT_BSTR ? &cell->VOleStr : nullptr;
}

}  // namespace

WideStrRec** TNSVirtMachine::StoreSlot(TNSThread* th, TNSCallStackFrame& f, const TNSInstr& at, Variant* value) {
    Variant* cell;
    switch (at.Code()) {
        case icAssignLocalVar: cell = &f.Stack[int(at.FastInt())]; break;
        case icAssignArg: {
            TNSParamInfo p = TNSParamInfo::Unpack(at.FastInt());
            if (p.Kind == pkConst) return nullptr;
            Variant& a = f.Ctx->Args[p.Index];
            cell = p.Kind == pkByRef ? &a.Deref() : &a;
            break;
        }
        case icAssignResult: cell = f.Ctx->Result; break;
        case icAssignGlobCall: {
            const TNSCall* c = at.FastPtr<const TNSCall>();
            cell = NamedTarget(f, FindName(th, f.CurNS, c), c, false);
            if (!cell) return nullptr;
            if (c->FBracketType == bkBlock || c->FBracketType == bkVbRound)
                return ElementSlot(*cell, value - c->FArgsOffset, c->FArgCount);
            if (c->FBracketType != bkNon) return nullptr;
            break;
        }
        default: return nullptr;
    }
    return cell && cell->VType == VT_BSTR ? &cell->VOleStr : nullptr;
}

const TNSInstr* TNSVirtMachine::AppendString(TNSThread* th, TNSCallStackFrame& f, const TNSInstr* ip, Variant* top,
                                             TNSVarOp op) {
    Variant& left = top[-1];
    WideString converted;
    std::u16string_view tails[kMaxAppendRun + 1];
    if (!TailText(top[0], op, true, converted, tails[0])) return nullptr;
    WideStrRec* rec = left.VOleStr;
    if (rec && rec->Refs.load(std::memory_order_acquire) == 1) {
        // The value of this expression alone (an earlier operator's result).
        left.VOleStr = WideString::AppendUnique(rec, tails[0]);
        return ip + 1;
    }
    int n = 1;
    const TNSInstr* next = ip + 1;
    WideString unused;
    for (const Variant* v; n <= kMaxAppendRun && (v = PlainPush(next[0], f.Stack, f.Ctx->Args)) &&
                           next[1].Code() == ip->Code() && TailText(*v, op, false, unused, tails[n]);
         next += 2)
        ++n;
    WideStrRec** slot = StoreSlot(th, f, *next, top - 1);
    if (!slot || *slot != rec) return nullptr;
    size_t total = 0;
    for (int k = 0; k < n; ++k) total += tails[k].size();
    if (rec && rec->Refs.load(std::memory_order_acquire) == 2 && rec->Capacity - rec->Length >= total) {
        // The variable and the operand alone hold the buffer, which has room: the variable gives
        // it up to the operand, which the store gives back.
        *slot = nullptr;
        WideString::Release(rec);
        for (int k = 0; k < n; ++k) rec = WideString::AppendUnique(rec, tails[k]);
        left.VOleStr = rec;
    } else {
        WideStrRec* joined = WideString::Joined(left.StrView(), std::span<const std::u16string_view>(tails, size_t(n)));
        WideString::Release(rec);
        left.VOleStr = joined;
    }
    return next;
}

}  // namespace nc
