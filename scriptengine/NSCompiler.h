#pragma once
// What the two languages' compilers share: the bound on how deeply a script's statements and
// expressions may nest, keywords, the scope of a node's source position while it emits code, the
// code of designators (names, calls, members and indexes) and of short-circuit Or and And, the
// scopes of procedures and exception handlers, and the registration of built-ins.
//
// Deeper text than the bound fails with a compile error at the token where the bound was passed, so
// no script can exhaust the stack of the compiler that parses it, emits its code or frees its tree.
#include <memory>
#include <string_view>
#include <utility>

#include "scriptengine/NSByteCode.h"

namespace nc {

inline constexpr int kNSMaxNesting = 1000;
inline const char* const kNSNestedTooDeeply = "Statements or expressions nested too deeply";

// Counts one level of recursion for as long as it lives; TError is the language's compile error.
template <class TError>
class TNSNest {
public:
    TNSNest(int& depth, int pos) : depth_(depth) {
        if (++depth_ > kNSMaxNesting) {
            --depth_;
            throw TError(kNSNestedTooDeeply, pos);
        }
    }
    ~TNSNest() { --depth_; }
    TNSNest(const TNSNest&) = delete;
    TNSNest& operator=(const TNSNest&) = delete;

private:
    int& depth_;
};

// A syntax-tree node at a source position.
template <class T>
std::unique_ptr<T> NSNode(int pos) {
    auto p = std::make_unique<T>();
    p->FSourcePos = pos;
    return p;
}

// The keyword token a word spells (ASCII letters without regard to case), by the order of the
// language's token table (entries with S and IsKeyword); notKeyword otherwise.
template <class TToken, class TDescription, size_t N>
TToken NSLookupKeyword(const TDescription (&table)[N], std::u16string_view word, TToken notKeyword) {
    auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
    for (size_t t = 0; t < N; ++t) {
        if (!table[t].IsKeyword) continue;
        std::u16string_view s(table[t].S);
        if (s.size() != word.size()) continue;
        size_t i = 0;
        while (i < s.size() && upper(word[i]) == upper(s[i])) ++i;
        if (i == s.size()) return TToken(t);
    }
    return notKeyword;
}

// The element type an array declaration names ("Integer", "string" ...: the automation types an
// array holds, Date excepted), in any case; false for any other name.
bool NSArrayElemType(std::u16string_view name, VARTYPE& type);

// Sets the code's source position for as long as it lives.
class TNSSourcePos {
public:
    TNSSourcePos(TNSByteCode& code, int pos) : code_(code) { code_.BeginSourcePos(pos, old_); }
    ~TNSSourcePos() { code_.EndSourcePos(old_); }
    TNSSourcePos(const TNSSourcePos&) = delete;
    TNSSourcePos& operator=(const TNSSourcePos&) = delete;

private:
    TNSByteCode& code_;
    int old_ = -1;
};

// How an expression's value is wanted: not at all, on the stack, or as a jump to the label when it
// is true or false (nothing left on the stack).
enum TNSExprEmitRes : uint8_t { erNoRes, erStack, erPopJmpIfTrue, erPopJmpIfFalse };

// The value an expression has just pushed, made what was wanted of it.
void NSEmitWanted(TNSByteCode& code, TNSExprEmitRes res, TNSLabel* jmpLabel);

// A language's emitting context for code of the scope ns.
template <class TContext>
TContext NSContext(TNSAbstractNamespace* ns, TNSByteCode& code) {
    TContext c;
    c.Code = &code;
    c.CurNamespace = ns;
    return c;
}

// The emitting core of both languages' expressions; TContext holds the code (Code) and the scope
// that names resolve in while compiling (CurNamespace).
template <class TContext>
class TNSExpressionNode : public INSEmitable {
public:
    int FSourcePos = -1;
    int depth_ = 1;  // height of the tree below, bounded by the parser
    // The value as wanted; an emitter that produced the wanted jump itself clears pending.
    void EmitByteCode(TContext& c, TNSExprEmitRes res = erStack, TNSLabel* jmpLabel = nullptr) {
        TNSSourcePos pos(*c.Code, FSourcePos);
        bool pending = true;
        DoEmit(c, res, pending, jmpLabel);
        if (pending) NSEmitWanted(*c.Code, res, jmpLabel);
    }
    // A designator passes a reference to what it designates; anything else its value.
    void EmitRefByteCode(TContext& c) {
        TNSSourcePos pos(*c.Code, FSourcePos);
        DoEmitRef(c);
    }
    void Emit(TNSAbstractNamespace* ns, TNSByteCode& code) override {
        TContext c = NSContext<TContext>(ns, code);
        EmitByteCode(c);
    }
    virtual void DoEmit(TContext& c, TNSExprEmitRes res, bool& pending, TNSLabel* jmpLabel) = 0;
    virtual void DoEmitRef(TContext& c) {
        bool pending = true;
        DoEmit(c, erStack, pending, nullptr);
    }
};

// The emitting core of both languages' statements.
template <class TContext>
class TNSStatementNode : public INSEmitable {
public:
    int FSourcePos = -1;
    // Positions the code at the statement and marks its first instruction breakable.
    void EmitByteCode(TContext& c) {
        TNSSourcePos pos(*c.Code, FSourcePos);
        c.Code->SetNextInstrBreakable();
        DoEmit(c);
    }
    void Emit(TNSAbstractNamespace* ns, TNSByteCode& code) override {
        TContext c = NSContext<TContext>(ns, code);
        EmitByteCode(c);
    }

protected:
    virtual void DoEmit(TContext& c) = 0;
};

// `left Or right` and `left And right`, short-circuit: the right operand runs only when the left one
// does not decide, and as a value the result is the operand that decided. An expression type has
// EmitByteCode(context, result mode, label); pending is cleared when the value was used up here.
template <class TContext, class TExpression>
void NSEmitShortCircuit(TContext& c, TExpression& left, TExpression& right, bool isOr, TNSExprEmitRes res,
                        bool& pending, TNSLabel* jmpLabel) {
    TNSByteCode& code = *c.Code;
    if (res == erStack || res == erNoRes) {
        TNSLabel* l = code.CreateLabel();
        left.EmitByteCode(c, erStack, nullptr);
        code.Emit(isOr ? icJmpIfTrue : icJmpIfFalse, l);
        code.Emit(icPop);
        right.EmitByteCode(c, erStack, nullptr);
        code.BindLabel(l);
        return;
    }
    const TNSExprEmitRes decided = isOr ? erPopJmpIfTrue : erPopJmpIfFalse;
    TNSLabel* l = res == decided ? jmpLabel : code.CreateLabel();
    left.EmitByteCode(c, decided, l);
    right.EmitByteCode(c, res, jmpLabel);
    if (l != jmpLabel) code.BindLabel(l);
    pending = false;
}

// How a designator is wanted: its value, a reference to what it designates, or assigned a value.
enum class TNSDesignatorMode : uint8_t { Value, Ref, Assign };

// One item of a designator, as its code needs it.
struct TNSDesignatorPart {
    int Name = -1;  // -1: unnamed, a further pair of brackets
    const WideString* StrName = nullptr;
    TNSBracketType BracketType = bkNon;
    int ArgCount = 0;
    int SourcePos = -1;
    bool IsResultUsed = true;
    bool IsNew = false;  // the item names a class that an object is made of (its brackets take the arguments)
};

// The code of a designator of `count` items (item(k) describes item k), mode Assign at the position
// of the assignment (the code's position on entry): a first item without
// brackets that is a local, a parameter or the result in the scope ns is read or written directly;
// every other item is a call looked up by name when the code runs, with its result cell reserved up
// front (icPush N); the assigned last item of an assignment takes none. emitArgs(k) pushes item k's
// arguments, emitValue() the value assigned (mode Assign), and onCall(call) completes each call
// record before its instruction.
template <class FItem, class FArgs, class FValue, class FCall>
void NSEmitDesignator(TNSByteCode& code, TNSAbstractNamespace* ns, size_t count, FItem item, TNSDesignatorMode mode,
                      FArgs emitArgs, FValue emitValue, FCall onCall) {
    const size_t last = count - 1;
    const bool assign = mode == TNSDesignatorMode::Assign;
    const int assignmentPos = code.CurSourcePos();
    const TNSDesignatorPart first = item(0);
    TNSNameSearchRes direct;
    if ((first.BracketType == bkNon || first.IsNew) && first.Name >= 0 && ns) {
        direct = ns->CompileTimeFind(first.Name);
        if (direct.ObjKind != srLocalVar && direct.ObjKind != srParam && direct.ObjKind != srResult)
            direct.ObjKind = srNotFound;
    }
    const bool isDirect = direct.ObjKind != srNotFound;

    int slots = 0;
    for (size_t k = 0; k < count; ++k) {
        if (!(k == 0 && isDirect) && !(assign && k == last)) ++slots;
        if (item(k).IsNew) ++slots;
    }
    if (slots > 0) code.EmitInt(icPush, slots);

    for (size_t k = 0; k < count; ++k) {
        const TNSDesignatorPart p = item(k);
        // What New makes is a value: neither assigned nor passed by reference.
        const TNSDesignatorMode m = k == last && !p.IsNew ? mode : TNSDesignatorMode::Value;
        // An item's instruction stands at the item; the assigning one at the assignment's own
        // position (its operator), where the statement's position already is.
        const bool atItem = m != TNSDesignatorMode::Assign;
        auto call = [&](TNSInstrCode ic, TNSBracketType bracket, int argCount, bool hasObject, bool hasValue,
                        bool used) {
            TNSCall* record = code.AddCall(p.Name, *p.StrName, bracket, argCount, hasObject, hasValue, used);
            onCall(record);
            TNSSourcePos pos(code, atItem ? p.SourcePos : assignmentPos);
            code.Emit(ic, record);
        };
        if (k == 0 && isDirect) {
            TNSSourcePos pos(code, atItem ? p.SourcePos : assignmentPos);
            if (m == TNSDesignatorMode::Assign) emitValue();
            static constexpr TNSInstrCode kDirect[3][3] = {
                // value, reference, assignment
                {icPushLocalVar, icPushLocalVarRef, icAssignLocalVar},
                {icPushArg, icPushArgRef, icAssignArg},
                {icPushResult, icPushResultRef, icAssignResult},
            };
            const int row = direct.ObjKind == srLocalVar ? 0 : direct.ObjKind == srParam ? 1 : 2;
            const TNSInstrCode ic = kDirect[row][int(m)];
            if (row == 0)
                code.EmitInt(ic, direct.LocalVarIndex);
            else if (row == 1)
                code.EmitInt(ic, direct.ParamInfo);
            else
                code.Emit(ic);
        } else if (p.IsNew) {
            call(k == 0 ? icGlobCall : icMemberCall, bkNon, 0, k > 0, false, true);  // the class, by its name
        }
        if (p.IsNew) {
            emitArgs(k);
            call(icNewUnnamedCall, p.BracketType, p.ArgCount, true, false, true);
            continue;
        }
        if (k == 0 && isDirect) continue;
        emitArgs(k);
        const bool hasValue = m == TNSDesignatorMode::Assign;
        if (hasValue) emitValue();
        const bool named = p.Name >= 0;
        TNSInstrCode ic;
        if (m == TNSDesignatorMode::Assign)
            ic = k == 0 ? icAssignGlobCall : named ? icAssignMemberCall : icAssignUnnamedCall;
        else if (m == TNSDesignatorMode::Ref)
            ic = k == 0 ? icGlobCallRef : named ? icMemberCallRef : icUnnamedCallRef;
        else
            ic = k == 0 ? icGlobCall : named ? icMemberCall : icUnnamedCall;
        call(ic, p.BracketType, p.ArgCount, hasValue ? k == 0 : k > 0, hasValue, p.IsResultUsed);
    }
}

// A scope of a procedure's or a handler's own names (Local) over the scope around it.
class TNSLocalScope : public TNSAbstractNamespace {
public:
    TNSNameSearchRes Find(TNSThread* thread, int name, const WideString* strName) override;
    TNSNameSearchRes CompileTimeFind(int name) override;

protected:
    virtual bool Local(int name, TNSNameSearchRes& r) const = 0;
};

// A language's built-in handed to the machine under its name, with the language's host.
template <class T, class THost>
void NSHandIntrinsic(INSLanguage::TEnumProc proc, void* data, const char16_t* name, const std::shared_ptr<THost>& host) {
    auto obj = std::make_unique<T>(NameTable().GetNameIndex(name, true), WideString(name));
    if constexpr (requires { obj->FHost = host; }) obj->FHost = host;
    proc(data, std::move(obj));
}

// The exception variable of one handler (`on E: ... do`, `Catch E As ...`) over the scope around it:
// a local slot of the frame, visible only inside the handler.
class TNSExcSubBlockNamespace : public TNSLocalScope {
public:
    TNSExcSubBlockNamespace(TNSAbstractNamespace* parent, int varIndex, int varName, WideString varSName)
        : FVarName(varName), FVarSName(std::move(varSName)), FVarIndex(varIndex) {
        FParent = parent;
        ownNames_ = NameBit(varName);
    }
    void EnumDebugVars(bool localsOnly, TNSNamespaceEnumVarsProc proc, void* data) override;
    int FVarName;
    WideString FVarSName;
    int FVarIndex;

protected:
    bool Local(int name, TNSNameSearchRes& r) const override;
};

}  // namespace nc
