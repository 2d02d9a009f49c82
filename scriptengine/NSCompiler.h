#pragma once
// What the two languages' compilers share: the bound on how deeply a script's statements and
// expressions may nest, keywords, the scope of a node's source position while it emits code; the
// syntax-tree nodes that are alike in both (statement lists, designators, expression and assignment
// statements, procedures with their own names) and the code of what both languages have: literals,
// binary operators with short-circuit Or and And, raising, selection by value, counting loops,
// protected blocks with handlers or a Finally part, and the ways out of them (TNSExits); the scopes
// of procedures and exception handlers. NSParserCore.h and NSScannerCore.h hold what the parsers
// and the scanners share; NSLanguageSupport.h what the languages' faces to the machine share.
//
// Deeper text than the bound fails with a compile error at the token where the bound was passed, so
// no script can exhaust the stack of the compiler that parses it, emits its code or frees its tree.
#include <array>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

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
    using TContextType = TContext;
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

// A designator as a statement: a call whose value goes unused.
template <class TStatement, class TDesignator>
class TNSExpressionStmtOf : public TStatement {
public:
    std::unique_ptr<TDesignator> FExpr;

protected:
    void DoEmit(typename TStatement::TContextType& c) override { FExpr->EmitByteCode(c, erNoRes); }
};

// The value of an expression assigned to what a designator designates.
template <class TStatement, class TDesignator, class TExpression>
class TNSAssignmentStmtOf : public TStatement {
public:
    std::unique_ptr<TDesignator> FLeftExpr;
    std::unique_ptr<TExpression> FRightExpr;

protected:
    void DoEmit(typename TStatement::TContextType& c) override { FLeftExpr->EmitAssign(c, *FRightExpr); }
};

// A list of statements, emitted in order.
template <class TStatement>
class TNSStatementList {
public:
    std::vector<std::unique_ptr<TStatement>> FItems;
    template <class TContext>
    void EmitByteCode(TContext& c) {
        for (auto& s : FItems) s->EmitByteCode(c);
    }
};

// Pushes a constant value.
void NSEmitLiteral(TNSByteCode& code, const Variant& value);

// A binary operator whose instruction is ic: And and Or short-circuit (NSEmitShortCircuit); = and
// <> as a jump when true pop both operands in the jump itself.
template <class TContext, class TExpression>
void NSEmitBinary(TContext& c, TExpression& left, TExpression& right, TNSInstrCode ic, TNSExprEmitRes res,
                  bool& pending, TNSLabel* jmpLabel) {
    if (ic == icOr || ic == icAnd) {
        NSEmitShortCircuit(c, left, right, ic == icOr, res, pending, jmpLabel);
        return;
    }
    left.EmitByteCode(c);
    right.EmitByteCode(c);
    if (res == erPopJmpIfTrue && (ic == icEqual || ic == icNotEqual)) {
        c.Code->Emit(ic == icEqual ? icPopJmpIfEqual : icPopJmpIfNotEqual, jmpLabel);
        pending = false;
        return;
    }
    c.Code->Emit(ic);
}

// `raise E` / `Throw E` raises the value; without one it raises the handled exception again, which
// only a handler has (TError at pos otherwise).
template <class TError, class TContext, class TExpression>
void NSEmitRaise(TContext& c, TExpression* expr, int pos) {
    if (expr) {
        expr->EmitByteCode(c);
        c.Code->Emit(icRaise);
        return;
    }
    if (!c.CurReraise) throw TError("Re-raising an exception only allowed in exception handler", pos);
    c.Code->EmitInt(icReraise, c.CurReraise->FExceptionVar);
}

// A selection by value (`case`, `Select Case`): emitValue() pushes the value, emitTests(i, target)
// compares it with selector i's labels (each test pops both and jumps to target when it matches,
// else pops its own operand), emitBody(i) is selector i's statements, emitElse() what runs when none
// matches.
template <class FValue, class FTests, class FBody, class FElse>
void NSEmitSelection(TNSByteCode& code, size_t selectors, FValue emitValue, FTests emitTests, FBody emitBody,
                     FElse emitElse) {
    TNSLabel* end = code.CreateLabel();
    TNSLabel* otherwise = code.CreateLabel();
    std::vector<TNSLabel*> targets;
    for (size_t i = 0; i < selectors; ++i) targets.push_back(code.CreateLabel());
    emitValue();
    for (size_t i = 0; i < selectors; ++i) emitTests(i, targets[i]);
    code.Emit(icPop);
    code.Emit(icJump, otherwise);
    for (size_t i = 0; i < selectors; ++i) {
        code.BindLabel(targets[i]);
        emitBody(i);
        code.Emit(icJump, end);
    }
    code.BindLabel(otherwise);
    emitElse();
    code.BindLabel(end);
}

// A counting loop over the variable named varName (var designates it): a local is counted in its
// slot, anything else through a reference. The end value (and the step, when there is one) is taken
// once, before the first test; without a step the loop counts up, or down when down is set.
// emitBody() is the loop's statements.
template <class TContext, class TDesignator, class TExpression, class FBody>
void NSEmitFor(TContext& c, int varName, TDesignator& var, TExpression& from, TExpression& to, TExpression* step,
               bool down, FBody emitBody) {
    TNSByteCode& code = *c.Code;
    TNSLabel* body = code.CreateLabel();
    TNSLabel* test = code.CreateLabel();
    TNSNameSearchRes r;
    if (c.CurNamespace) r = c.CurNamespace->CompileTimeFind(varName);
    TNSFor* f;
    if (r.ObjKind == srLocalVar) {
        f = code.AddFor(body, r.LocalVarIndex, step != nullptr);
        from.EmitByteCode(c);
        code.Emit(icForInitLocal, f);
    } else {
        f = code.AddFor(body, step != nullptr);
        var.EmitRefByteCode(c);
        from.EmitByteCode(c);
        code.Emit(icForInitLValue, f);
    }
    to.EmitByteCode(c);
    code.EmitInt(icAssignLocalVar, f->FToVar);
    if (step) {
        step->EmitByteCode(c);
        code.EmitInt(icAssignLocalVar, f->FStepVar);
    }
    code.Emit(icJump, test);
    code.BindLabel(body);
    emitBody();
    // The test right after the step: a step that cannot go on (the counter would wrap) passes over it.
    code.Emit(step ? icForIncStep : down ? icForDec : icForInc, f);
    code.BindLabel(test);
    code.SetNextInstrBreakable();
    code.Emit(step ? icForJmpStep : down ? icForJmpIfGE : icForJmpIfLE, f);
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

// One item of a designator as the parser makes it: a name, or a further pair of brackets, with its
// arguments.
template <class TExpression>
class TNSDesignatorItemOf {
public:
    int FName = -1;  // -1: unnamed (a further pair of brackets)
    WideString FStrName;
    TNSBracketType FBracketType = bkNon;
    std::vector<std::unique_ptr<TExpression>> FArgs;
    int FSourcePos = -1;
    bool FIsResultUsed = true;

    TNSDesignatorPart Part(bool isNew = false) const {
        return {FName, &FStrName, FBracketType, int(FArgs.size()), FSourcePos, FIsResultUsed, isNew};
    }
};

// A designator of a language whose expressions are TExpression: EmitItems, the language's, emits it
// as wanted.
template <class TExpression, class TContext>
class TNSDesignatorExprOf : public TExpression {
public:
    std::vector<std::unique_ptr<TNSDesignatorItemOf<TExpression>>> FItems;
    // A call whose value goes unused keeps no result.
    void DoEmit(TContext& c, TNSExprEmitRes res, bool&, TNSLabel*) override {
        if (res == erNoRes) FItems.back()->FIsResultUsed = false;
        EmitItems(c, TNSDesignatorMode::Value, nullptr);
    }
    void DoEmitRef(TContext& c) override { EmitItems(c, TNSDesignatorMode::Ref, nullptr); }
    // The designator assigned the value of rhs; the assigning instruction stands at the code's
    // current position, the assignment's.
    void EmitAssign(TContext& c, TExpression& rhs) { EmitItems(c, TNSDesignatorMode::Assign, &rhs); }

protected:
    virtual void EmitItems(TContext& c, TNSDesignatorMode mode, TExpression* rhs) = 0;
};

// NSEmitDesignator over a designator's items: arguments are passed by reference where they
// designate something, rhs is the value assigned (mode Assign), items[newItem] is made an object of
// (none: -1).
template <class TContext, class TItem, class TExpression, class FCall>
void NSEmitDesignatorItems(TContext& c, const std::vector<std::unique_ptr<TItem>>& items, TNSDesignatorMode mode,
                           TExpression* rhs, int newItem, FCall onCall) {
    NSEmitDesignator(
        *c.Code, c.CurNamespace, items.size(), [&](size_t k) { return items[k]->Part(int(k) == newItem); }, mode,
        [&](size_t k) {
            for (auto& arg : items[k]->FArgs) arg->EmitRefByteCode(c);
        },
        [&] { rhs->EmitByteCode(c); }, onCall);
}

// A scope of a procedure's or a handler's own names (Local) over the scope around it.
class TNSLocalScope : public TNSAbstractNamespace {
public:
    TNSNameSearchRes Find(TNSThread* thread, int name, const WideString* strName) override;
    TNSNameSearchRes CompileTimeFind(int name) override;

protected:
    virtual bool Local(int name, TNSNameSearchRes& r) const = 0;
};

// A procedure's own names: its variables, constants, result and parameters.
enum TNSProcLocalType : uint8_t { ltVar, ltConst, ltResult, ltParam };

class TNSProcLocal : public TNSNamedItem {
public:
    TNSProcLocal(int name, WideString strName, TNSProcLocalType type)
        : TNSNamedItem(name), FStrName(std::move(strName)), FLocalType(type) {}
    WideString FStrName;
    TNSProcLocalType FLocalType;
    int FSourcePos = -1;
};

class TNSLocalVarDecl : public TNSProcLocal {
public:
    TNSLocalVarDecl(int name, WideString strName) : TNSProcLocal(name, std::move(strName), ltVar) {}
    int FIndex = -1;  // the local slot, given when the procedure is emitted
};

class TNSLocalConstDecl : public TNSProcLocal {
public:
    TNSLocalConstDecl(int name, WideString strName) : TNSProcLocal(name, std::move(strName), ltConst) {}
    Variant FValue;  // taken when the procedure is emitted
};

class TNSLocalResultDecl : public TNSProcLocal {
public:
    TNSLocalResultDecl(int name, WideString strName) : TNSProcLocal(name, std::move(strName), ltResult) {}
};

class TNSParamDecl : public TNSProcLocal {
public:
    TNSParamDecl(int name, WideString strName, TNSParamKind kind) : TNSProcLocal(name, std::move(strName), ltParam) {
        FParamInfo.Kind = kind;
    }
    TNSParamInfo FParamInfo;
};

class TNSProcLocalNamespace;

// A script's procedure with its own names; a language's declaration adds its statements.
class TNSProcDeclCore : public TNSProcObject {
public:
    TNSProcDeclCore(int name, WideString strName, bool isFunction);
    ~TNSProcDeclCore() override;
    // False when the name is taken.
    bool AddLocal(std::unique_ptr<TNSProcLocal> local);

    std::unordered_map<int, TNSProcLocal*> FLocalMap;
    std::vector<std::unique_ptr<TNSParamDecl>> FParams;
    std::vector<std::unique_ptr<TNSLocalVarDecl>> FLocalVars;
    std::vector<std::unique_ptr<TNSLocalConstDecl>> FLocalConsts;
    std::unique_ptr<TNSLocalResultDecl> FLocalResult;
    std::unique_ptr<TNSProcLocalNamespace> FLocalNamespace;
    int FSourcePos = -1;
    int FEndSourcePos = -1;

protected:
    // The procedure's code in its scope over globalNamespace: the variables' slots, emitBody(context)
    // (the statements, which it may free), and the return at the end. resultByName: the result's
    // name, called, finds the result rather than the procedure itself.
    template <class TContext, class FBody>
    void EmitProc(TNSAbstractNamespace* globalNamespace, bool resultByName, FBody emitBody);
};

// A procedure's own names over the global scope. Without a frame there are no values to show: the
// debugger gets the names alone (constants with their values).
class TNSProcLocalNamespace : public TNSLocalScope {
public:
    TNSProcLocalNamespace(TNSAbstractNamespace* parent, TNSProcDeclCore* proc, bool resultByName);
    void EnumDebugVars(bool localsOnly, TNSNamespaceEnumVarsProc proc, void* data) override;
    TNSProcDeclCore* FProcedure;

protected:
    bool Local(int name, TNSNameSearchRes& r) const override;
};

template <class TContext, class FBody>
void TNSProcDeclCore::EmitProc(TNSAbstractNamespace* globalNamespace, bool resultByName, FBody emitBody) {
    FLocalNamespace = std::make_unique<TNSProcLocalNamespace>(globalNamespace, this, resultByName);
    TNSByteCode& code = *FByteCode;
    TContext c = NSContext<TContext>(FLocalNamespace.get(), code);
    code.BeginEmit(FStrName, FLocalNamespace.get(), FSourcePos);
    for (auto& p : FParams)
        if (p->FParamInfo.Kind == pkByRef) code.DeclareParamByRef(p->FParamInfo.Index);
    for (auto& v : FLocalVars) v->FIndex = code.AddLocalVar();
    emitBody(c);
    TNSSourcePos pos(code, FEndSourcePos);
    code.SetNextInstrBreakable();
    code.Emit(icRet);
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

// Where the ways out of the code being emitted jump: [0] out of the procedure (null: icRet), [1]
// and [2] out of or on in the language's two kinds of loop (null: no such loop encloses the code).
// A language's context converts with NSExits(c) and NSSetExits(c, exits).
using TNSExits = std::array<TNSLabel*, 3>;

// The exits for as long as it lives.
template <class TContext>
class TNSExitsScope {
public:
    TNSExitsScope(TContext& c, const TNSExits& exits) : c_(c), saved_(NSExits(c)) { NSSetExits(c, exits); }
    ~TNSExitsScope() { NSSetExits(c_, saved_); }
    TNSExitsScope(const TNSExitsScope&) = delete;
    TNSExitsScope& operator=(const TNSExitsScope&) = delete;

private:
    TContext& c_;
    TNSExits saved_;
};

// The jump of a way out: to its label, or out of the procedure when there is none.
inline void NSJumpOrReturn(TNSByteCode& code, TNSLabel* label) {
    if (label)
        code.Emit(icJump, label);
    else
        code.Emit(icRet);
}

// New labels for the exits that are there in outer, made in the order [0], [1], [2].
inline TNSExits NSExitLabels(TNSByteCode& code, const TNSExits& outer) {
    TNSExits e{};
    e[0] = code.CreateLabel();
    for (size_t i = 1; i < e.size(); ++i) e[i] = outer[i] ? code.CreateLabel() : nullptr;
    return e;
}

// One typed handler of a protected block (`on E: EClass do`, `Catch E As EClass`).
struct TNSHandlerPart {
    int SourcePos = -1;
    int Name = -1;  // the exception variable; -1 without one
    const WideString* StrName = nullptr;
};

// A protected block with handlers. emitTry() is the protected statements. With typed handlers
// (dispatch), each handler's class (emitClass(i)) is tested in order and the first that the
// exception is an instance of runs (emitHandler(i)), with its exception variable (part(i)) as a
// local of its own; when none matches, emitOther(done) runs when hasOther, else the exception goes
// on. Without dispatch emitOther(done) is the handler. done() ends a handler's code. Leaving a
// handler by a way out (Exit, Break ...) ends the exception's handling first and, as its end does,
// takes back the scope around the block: the code it jumps to looks names up there.
template <class TContext, class FTry, class FPart, class FClass, class FHandler, class FOther>
void NSEmitExcept(TContext& c, FTry emitTry, bool dispatch, size_t count, FPart part, FClass emitClass,
                  FHandler emitHandler, bool hasOther, FOther emitOther) {
    TNSByteCode& code = *c.Code;
    const TNSExits outer = NSExits(c);
    TNSTry* t = code.BeginProtectedBlock();
    t->FHandlerLabel = code.CreateLabel();
    t->FExceptionVar = code.AddLocalVarArray(2);
    TNSLabel* endL = code.CreateLabel();
    emitTry();
    code.EndProtectedBlock();
    code.Emit(icJump, endL);

    code.BeginExcHdrCode(t);
    code.BindLabel(t->FHandlerLabel);
    code.Emit(icSetNamespace, c.CurNamespace);
    TNSTry* const savedReraise = c.CurReraise;
    c.CurReraise = t;
    const TNSExits handler = NSExitLabels(code, outer);
    bool named = false;
    {
        TNSExitsScope<TContext> scope(c, handler);
        auto done = [&] {
            code.Emit(icExceptDone);
            code.Emit(icJump, endL);
        };
        if (!dispatch) {
            emitOther(done);
        } else {
            std::vector<TNSLabel*> labels;
            for (size_t i = 0; i < count; ++i) {
                labels.push_back(code.CreateLabel());
                TNSSourcePos pos(code, part(i).SourcePos);
                emitClass(i);
                code.Emit(icExceptJmpIfIs, code.AddExcJmp(t, labels.back()));
            }
            TNSLabel* noMatch = code.CreateLabel();
            code.Emit(icJump, noMatch);
            for (size_t i = 0; i < count; ++i) {
                const TNSHandlerPart p = part(i);
                if (p.Name < 0) {
                    code.BindLabel(labels[i]);
                    emitHandler(i);
                } else {
                    named = true;
                    const int v = code.AddLocalVar();
                    TNSAbstractNamespace* const prev = c.CurNamespace;
                    c.CurNamespace =
                        code.AddNamespace(std::make_unique<TNSExcSubBlockNamespace>(prev, v, p.Name, *p.StrName));
                    code.BindLabel(labels[i]);
                    {
                        TNSSourcePos pos(code, p.SourcePos);
                        code.Emit(icSetNamespace, c.CurNamespace);
                        code.EmitInt(icExceptToVar, t->FExceptionVar);
                        code.EmitInt(icAssignLocalVar, v);
                    }
                    emitHandler(i);
                    code.Emit(icSetNamespace, prev);
                    c.CurNamespace = prev;
                }
                done();
            }
            code.BindLabel(noMatch);
            if (hasOther)
                emitOther(done);
            else
                code.EmitInt(icReraise, t->FExceptionVar);
        }
    }
    c.CurReraise = savedReraise;
    code.EndExcHdrCode(t);
    for (size_t i : {size_t(1), size_t(2), size_t(0)}) {
        if (!handler[i]) continue;
        code.BindLabel(handler[i]);
        // Only a handler with a variable has a scope of its own; a return leaves with the frame's.
        if (named && outer[i]) code.Emit(icSetNamespace, c.CurNamespace);
        code.Emit(icExceptDone);
        NSJumpOrReturn(code, outer[i]);
    }
    code.BindLabel(endL);
}

// A protected block with a Finally part: every way out of the protected part (its end and each
// exit) runs the Finally statements through icCallFinally; an exception runs them and goes on. A
// way out of the Finally statements is a run-time error. emitTry() is the protected part,
// emitFinally() the Finally statements.
template <class TContext, class FTry, class FFinally>
void NSEmitTryFinally(TContext& c, FTry emitTry, FFinally emitFinally) {
    TNSByteCode& code = *c.Code;
    const TNSExits outer = NSExits(c);
    TNSTry* t = code.BeginProtectedBlock();
    t->FFinallyLabel = code.CreateLabel();
    t->FHandlerLabel = code.CreateLabel();
    t->FFinallyRetVar = code.AddLocalVar();
    // Where each call of the Finally statements returns to: after the protected part, then per exit.
    TNSLabel* const backNormal = code.CreateLabel();
    TNSExits back{};
    back[0] = code.CreateLabel();
    for (size_t i = 1; i < back.size(); ++i) back[i] = outer[i] ? code.CreateLabel() : nullptr;
    t->FExceptionVar = code.AddLocalVarArray(2);
    TNSLabel* const endL = code.CreateLabel();
    const TNSExits entry = NSExitLabels(code, outer);
    {
        TNSExitsScope<TContext> scope(c, entry);
        emitTry();
    }
    code.EndProtectedBlock();
    code.Emit(icCallFinally, t);
    code.BindLabel(backNormal);
    code.Emit(icJump, endL);

    code.BeginExcHdrCode(t);
    TNSLabel* const misuse = code.CreateLabel();
    {
        TNSExitsScope<TContext> scope(c, {misuse, misuse, misuse});
        code.BindLabel(t->FFinallyLabel);
        emitFinally();
        code.Emit(icFinallyRet, t);
    }
    code.EndExcHdrCode(t);

    for (size_t i : {size_t(1), size_t(2), size_t(0)}) {
        if (!entry[i]) continue;
        code.BindLabel(entry[i]);
        code.Emit(icCallFinally, t);
        code.BindLabel(back[i]);
        NSJumpOrReturn(code, outer[i]);
    }
    code.BindLabel(misuse);
    code.Emit(icRaiseEBCFromFinally);
    code.BindLabel(t->FHandlerLabel);
    code.Emit(icSetNamespace, c.CurNamespace);
    code.Emit(icCallFinally, t);
    code.EmitInt(icReraise, t->FExceptionVar);
    code.BindLabel(endL);
    t->AddKnownFinallyRet(backNormal);
    for (TNSLabel* r : back)
        if (r) t->AddKnownFinallyRet(r);
}

}  // namespace nc
