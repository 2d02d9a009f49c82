// Code generation of the VB-like language: every syntax-tree node emits its own byte code.
#include "scriptengine/NSVbScanner.h"
#include "scriptengine/NSVbTree.h"

namespace nc::vb {

namespace {

using TPos = TNSSourcePos;

// The exit labels for as long as it lives.
class TExits {
public:
    TExits(TNSContext& c, TNSExitLabels exits) : c_(c), saved_(c.CurExits) { c.CurExits = exits; }
    ~TExits() { c_.CurExits = saved_; }
    TExits(const TExits&) = delete;
    TExits& operator=(const TExits&) = delete;

private:
    TNSContext& c_;
    TNSExitLabels saved_;
};

// The jump of an Exit or Return: to its label, or out of the procedure when there is none.
void JumpOrReturn(TNSByteCode& code, TNSLabel* label) {
    if (label)
        code.Emit(icJump, label);
    else
        code.Emit(icRet);
}

}  // namespace

// Statements.

void TNSVbStmtList::EmitByteCode(TNSContext& c) {
    for (auto& s : FItems) s->EmitByteCode(c);
}

void TNSVbExpressionStmt::DoEmit(TNSContext& c) { FExpr->EmitByteCode(c, erNoRes); }

void TNSVbAssignmentStmt::DoEmit(TNSContext& c) { FLeftExpr->EmitAssign(c, *FRightExpr); }

void TNSVbCallStmt::DoEmit(TNSContext& c) {
    TNSVbDesignatorItem& last = *FDesignator->FItems.back();
    if (last.FBracketType == bkNon) last.FBracketType = bkVbRound;  // Call F: a call without arguments
    FDesignator->EmitByteCode(c, erNoRes);
}

void TNSVbEraseStmt::DoEmit(TNSContext& c) {
    FExpr->EmitRefByteCode(c);
    c.Code->Emit(icPushUnassigned);
    c.Code->Emit(icAssignLValue);
}

namespace {

// The label an Exit jumps to; the parser admits no Exit without an enclosing construct.
TNSLabel* Required(TNSLabel* l, int pos) {
    if (!l) throw ENSVbCompiler("Invalid \"exit\" instruction", pos);
    return l;
}

}  // namespace

void TNSVbExitStmt::DoEmit(TNSContext& c) {
    switch (FExitType) {
        case etFor: c.Code->Emit(icJump, Required(c.CurExits.ForL, FSourcePos)); break;
        case etDo: c.Code->Emit(icJump, Required(c.CurExits.DoL, FSourcePos)); break;
        case etFunction:
        case etSub: JumpOrReturn(*c.Code, c.CurExits.ProcL); break;
    }
}

void TNSVbReturnStmt::DoEmit(TNSContext& c) {
    if (FExpr) {
        FExpr->EmitByteCode(c);
        c.Code->Emit(icAssignResult);
    }
    JumpOrReturn(*c.Code, c.CurExits.ProcL);
}

void TNSVbThrowStmt::DoEmit(TNSContext& c) {
    if (FExpr) {
        FExpr->EmitByteCode(c);
        c.Code->Emit(icRaise);
        return;
    }
    if (!c.CurReraise) throw ENSVbCompiler("Re-raising an exception only allowed in exception handler", FSourcePos);
    c.Code->EmitInt(icReraise, c.CurReraise->FExceptionVar);
}

namespace {

// Per dimension 0 and the upper bound, as the array instructions take them.
void EmitBounds(TNSContext& c, const std::vector<TNSVbExprPtr>& dims) {
    for (const auto& d : dims) {
        c.Code->Emit(icPush0);
        d->EmitByteCode(c);
    }
}

}  // namespace

void TNSVbDimStmt::DoEmit(TNSContext& c) {
    TNSByteCode& code = *c.Code;
    for (const auto& d : FVarDecls) {
        TPos pos(code, d->FSourcePos);
        if (d->FIsArray && !d->FArrayDims.empty()) {
            EmitBounds(c, d->FArrayDims);
            code.Emit(icArrayCreate, code.AddArray(int(d->FArrayDims.size()), d->FElemType));
        } else if (d->FIsArray) {
            code.Emit(icPushUnassigned);
        } else if (d->FIniter) {
            d->FIniter->EmitByteCode(c);
        } else {
            continue;  // a plain variable starts Empty
        }
        if (d->FLocal)
            code.EmitInt(icAssignLocalVar, d->FLocal->FIndex);
        else
            code.Emit(icAssignGlobalVar, d->FVar);
    }
}

void TNSVbRedimStmt::DoEmit(TNSContext& c) {
    TNSByteCode& code = *c.Code;
    for (const auto& d : FVarDecls) {
        TPos pos(code, d->FSourcePos);
        const int dims = int(d->FArrayDims.size());
        TNSNameSearchRes r;
        if (c.CurNamespace) r = c.CurNamespace->CompileTimeFind(d->FVarExpr->FItems[0]->FName);
        if (r.ObjKind == srLocalVar) {
            TNSArrayRedim* a = code.AddArrayRedim(dims, d->FElemType, FPreserve, r.LocalVarIndex);
            EmitBounds(c, d->FArrayDims);
            code.Emit(icArrayRedimLocal, a);
        } else {
            TNSArrayRedim* a = code.AddArrayRedim(dims, d->FElemType, FPreserve);
            d->FVarExpr->EmitRefByteCode(c);
            EmitBounds(c, d->FArrayDims);
            code.Emit(icArrayRedimLValue, a);
        }
    }
}

void TNSVbIfStmt::DoEmit(TNSContext& c) {
    TNSByteCode& code = *c.Code;
    TNSLabel* skip = nullptr;
    TNSLabel* end = nullptr;
    for (size_t i = 0; i < FBlocks.size(); ++i) {
        TNSVbIfBlock& b = *FBlocks[i];
        if (skip) code.BindLabel(skip);
        skip = code.CreateLabel();
        {
            TPos pos(code, b.FSourcePos);
            code.SetNextInstrBreakable();
            b.FCondition->EmitByteCode(c, erPopJmpIfFalse, skip);
        }
        b.FStmtList.EmitByteCode(c);
        if (FHasElse || i + 1 < FBlocks.size()) {
            if (!end) end = code.CreateLabel();
            code.Emit(icJump, end);
        }
    }
    code.BindLabel(skip);
    FElseStmtList.EmitByteCode(c);
    if (end) code.BindLabel(end);
}

void TNSVbSelectStmt::DoEmit(TNSContext& c) {
    TNSByteCode& code = *c.Code;
    TNSLabel* end = code.CreateLabel();
    TNSLabel* otherwise = code.CreateLabel();
    std::vector<TNSLabel*> targets;
    for (size_t i = 0; i < FSelectors.size(); ++i) targets.push_back(code.CreateLabel());
    FExpr->EmitByteCode(c);
    for (size_t i = 0; i < FSelectors.size(); ++i) {
        TPos pos(code, FSelectors[i]->FSourcePos);
        for (auto& label : FSelectors[i]->FLabels) {
            label->EmitByteCode(c);
            code.Emit(icCaseJmpIfEqual, targets[i]);  // equal: both values go, and it jumps
        }
    }
    code.Emit(icPop);
    code.Emit(icJump, otherwise);
    for (size_t i = 0; i < FSelectors.size(); ++i) {
        code.BindLabel(targets[i]);
        FSelectors[i]->FStmts.EmitByteCode(c);
        code.Emit(icJump, end);
    }
    code.BindLabel(otherwise);
    FElseStmts.EmitByteCode(c);
    code.BindLabel(end);
}

void TNSVbForStmt::DoEmit(TNSContext& c) {
    TNSByteCode& code = *c.Code;
    TNSExitLabels exits = c.CurExits;
    exits.ForL = code.CreateLabel();
    TExits scope(c, exits);
    TNSLabel* body = code.CreateLabel();
    TNSLabel* test = code.CreateLabel();
    const bool step = FStepExpr != nullptr;
    TNSNameSearchRes r;
    if (c.CurNamespace) r = c.CurNamespace->CompileTimeFind(FVarExpr->FItems[0]->FName);
    TNSFor* f;
    if (r.ObjKind == srLocalVar) {
        f = code.AddFor(body, r.LocalVarIndex, step);
        FFromExpr->EmitByteCode(c);
        code.Emit(icForInitLocal, f);
    } else {
        f = code.AddFor(body, step);
        FVarExpr->EmitRefByteCode(c);
        FFromExpr->EmitByteCode(c);
        code.Emit(icForInitLValue, f);
    }
    FToExpr->EmitByteCode(c);
    code.EmitInt(icAssignLocalVar, f->FToVar);
    if (step) {
        FStepExpr->EmitByteCode(c);
        code.EmitInt(icAssignLocalVar, f->FStepVar);
    }
    code.Emit(icJump, test);
    code.BindLabel(body);
    FStmts.EmitByteCode(c);
    code.Emit(step ? icForIncStep : icForInc, f);
    code.BindLabel(test);
    code.SetNextInstrBreakable();
    code.Emit(step ? icForJmpStep : icForJmpIfLE, f);
    code.BindLabel(exits.ForL);
}

void TNSVbDoLoopStmt::DoEmit(TNSContext& c) {
    TNSByteCode& code = *c.Code;
    TNSExitLabels exits = c.CurExits;
    exits.DoL = code.CreateLabel();
    TExits scope(c, exits);
    TNSLabel* body = code.CreateLabel();
    TNSLabel* condition = code.CreateLabel();
    if (FCondCheck == ccBeforeStmts) code.Emit(icJump, condition);
    code.BindLabel(body);
    FStmts.EmitByteCode(c);
    code.BindLabel(condition);
    if (FExpr) {
        code.SetNextInstrBreakable();
        FExpr->EmitByteCode(c, FLoopType == ltWhile ? erPopJmpIfTrue : erPopJmpIfFalse, body);
    } else {
        code.Emit(icJump, body);
    }
    code.BindLabel(exits.DoL);
}

// Try with its Catch blocks: typed ones test the exception's class in order, the untyped one takes
// the rest. Leaving a handler by Exit or Return first ends the exception handling.
void TNSVbTryStmt::EmitCatchPart(TNSContext& c) {
    TNSByteCode& code = *c.Code;
    if (FCatches.empty()) {
        FTryStmts.EmitByteCode(c);
        return;
    }
    const TNSExitLabels outer = c.CurExits;
    TNSTry* t = code.BeginProtectedBlock();
    t->FHandlerLabel = code.CreateLabel();
    t->FExceptionVar = code.AddLocalVarArray(2);
    TNSLabel* endL = code.CreateLabel();
    FTryStmts.EmitByteCode(c);
    code.EndProtectedBlock();
    code.Emit(icJump, endL);

    code.BeginExcHdrCode(t);
    code.BindLabel(t->FHandlerLabel);
    code.Emit(icSetNamespace, c.CurNamespace);
    TNSTry* const savedReraise = c.CurReraise;
    c.CurReraise = t;
    const TNSExitLabels handler{code.CreateLabel(), outer.ForL ? code.CreateLabel() : nullptr,
                                outer.DoL ? code.CreateLabel() : nullptr};
    {
        TExits scope(c, handler);
        auto done = [&] {
            code.Emit(icExceptDone);
            code.Emit(icJump, endL);
        };
        TNSVbCatch* untyped = FCatches.back()->FName < 0 ? FCatches.back().get() : nullptr;
        const size_t typedCount = FCatches.size() - (untyped ? 1 : 0);
        if (typedCount == 0) {
            untyped->FStmts.EmitByteCode(c);
            done();
        } else {
            std::vector<TNSLabel*> labels;
            for (size_t i = 0; i < typedCount; ++i) {
                TNSVbCatch& k = *FCatches[i];
                labels.push_back(code.CreateLabel());
                TPos pos(code, k.FSourcePos);
                k.FExpr->EmitByteCode(c);
                code.Emit(icExceptJmpIfIs, code.AddExcJmp(t, labels.back()));
            }
            TNSLabel* noMatch = code.CreateLabel();
            code.Emit(icJump, noMatch);
            for (size_t i = 0; i < typedCount; ++i) {
                TNSVbCatch& k = *FCatches[i];
                const int v = code.AddLocalVar();
                TNSAbstractNamespace* const prev = c.CurNamespace;
                c.CurNamespace = code.AddNamespace(std::make_unique<TNSVbCatchNamespace>(prev, v, k.FName, k.FStrName));
                code.BindLabel(labels[i]);
                {
                    TPos pos(code, k.FSourcePos);
                    code.Emit(icSetNamespace, c.CurNamespace);
                    code.EmitInt(icExceptToVar, t->FExceptionVar);
                    code.EmitInt(icAssignLocalVar, v);
                }
                k.FStmts.EmitByteCode(c);
                code.Emit(icSetNamespace, prev);
                c.CurNamespace = prev;
                done();
            }
            code.BindLabel(noMatch);
            if (untyped) {
                untyped->FStmts.EmitByteCode(c);
                done();
            } else {
                code.EmitInt(icReraise, t->FExceptionVar);
            }
        }
    }
    c.CurReraise = savedReraise;
    code.EndExcHdrCode(t);
    if (handler.DoL) {
        code.BindLabel(handler.DoL);
        code.Emit(icExceptDone);
        code.Emit(icJump, outer.DoL);
    }
    if (handler.ForL) {
        code.BindLabel(handler.ForL);
        code.Emit(icExceptDone);
        code.Emit(icJump, outer.ForL);
    }
    code.BindLabel(handler.ProcL);
    code.Emit(icExceptDone);
    JumpOrReturn(code, outer.ProcL);
    code.BindLabel(endL);
}

// Try with a Finally part: every way out of the protected part (its end, Exit, Return) runs the
// Finally statements through icCallFinally; an exception runs them and goes on. An Exit or Return
// out of the Finally statements is a run-time error.
void TNSVbTryStmt::DoEmit(TNSContext& c) {
    TNSByteCode& code = *c.Code;
    code.ManualResetNextInstrBreakable();
    if (!FHasFinally) {
        EmitCatchPart(c);
        return;
    }
    const TNSExitLabels outer = c.CurExits;
    TNSTry* t = code.BeginProtectedBlock();
    t->FFinallyLabel = code.CreateLabel();
    t->FHandlerLabel = code.CreateLabel();
    t->FFinallyRetVar = code.AddLocalVar();
    TNSLabel* const backNormal = code.CreateLabel();
    TNSLabel* const backProc = code.CreateLabel();
    TNSLabel* const backDo = outer.DoL ? code.CreateLabel() : nullptr;
    TNSLabel* const backFor = outer.ForL ? code.CreateLabel() : nullptr;
    t->FExceptionVar = code.AddLocalVarArray(2);
    TNSLabel* const endL = code.CreateLabel();
    const TNSExitLabels entry{code.CreateLabel(), outer.ForL ? code.CreateLabel() : nullptr,
                              outer.DoL ? code.CreateLabel() : nullptr};
    {
        TExits scope(c, entry);
        EmitCatchPart(c);
    }
    code.EndProtectedBlock();
    code.Emit(icCallFinally, t);
    code.BindLabel(backNormal);
    code.Emit(icJump, endL);

    code.BeginExcHdrCode(t);
    TNSLabel* const misuse = code.CreateLabel();
    {
        TExits scope(c, {misuse, misuse, misuse});
        code.BindLabel(t->FFinallyLabel);
        FFinallyStmts.EmitByteCode(c);
        code.Emit(icFinallyRet, t);
    }
    code.EndExcHdrCode(t);

    auto through = [&](TNSLabel* entryL, TNSLabel* back, TNSLabel* target) {
        code.BindLabel(entryL);
        code.Emit(icCallFinally, t);
        code.BindLabel(back);
        JumpOrReturn(code, target);
    };
    if (entry.DoL) through(entry.DoL, backDo, outer.DoL);
    if (entry.ForL) through(entry.ForL, backFor, outer.ForL);
    through(entry.ProcL, backProc, outer.ProcL);
    code.BindLabel(misuse);
    code.Emit(icRaiseEBCFromFinally);
    code.BindLabel(t->FHandlerLabel);
    code.Emit(icSetNamespace, c.CurNamespace);
    code.Emit(icCallFinally, t);
    code.EmitInt(icReraise, t->FExceptionVar);
    code.BindLabel(endL);
    for (TNSLabel* back : {backNormal, backProc, backDo, backFor})
        if (back) t->AddKnownFinallyRet(back);
}

// Expressions.

// A Boolean constant as a condition is decided now: it jumps always or never, and tests nothing.
void TNSVbLiteralExpr::DoEmit(TNSContext& c, TNSExprEmitRes res, bool& pending, TNSLabel* jmpLabel) {
    TNSByteCode& code = *c.Code;
    if (FValue.VType == VT_BOOL && (res == erPopJmpIfTrue || res == erPopJmpIfFalse)) {
        if ((FValue.VBoolean != 0) == (res == erPopJmpIfTrue)) code.Emit(icJump, jmpLabel);
        pending = false;
        return;
    }
    if (FValue.VType == VT_I4 && FValue.VInteger == 0)
        code.Emit(icPush0);
    else if (FValue.IsEmpty())
        code.Emit(icPushUnassigned);
    else
        code.Emit(icPushLiteral, code.AddLiteral(FValue));
}

// Not is one operator: a condition `If Not x` tests the value Not x has (bitwise on integers).
void TNSVbUnaryOpExpr::DoEmit(TNSContext& c, TNSExprEmitRes, bool&, TNSLabel*) {
    FOperand->EmitByteCode(c);
    c.Code->Emit(FOpType == uoPlus ? icUnaryPlus : FOpType == uoMinus ? icUnaryMinus : icUnaryNot);
}

void TNSVbBinaryOpExpr::DoEmit(TNSContext& c, TNSExprEmitRes res, bool& pending, TNSLabel* jmpLabel) {
    TNSByteCode& code = *c.Code;
    if (FOpType == boOr || FOpType == boAnd) {
        NSEmitShortCircuit(c, *FLeftExpr, *FRightExpr, FOpType == boOr, res, pending, jmpLabel);
        return;
    }
    FLeftExpr->EmitByteCode(c);
    FRightExpr->EmitByteCode(c);
    if (res == erPopJmpIfTrue && (FOpType == boEqual || FOpType == boNotEqual)) {
        code.Emit(FOpType == boEqual ? icPopJmpIfEqual : icPopJmpIfNotEqual, jmpLabel);
        pending = false;
        return;
    }
    static constexpr TNSInstrCode kInstr[] = {
        icImp,        icEqv,   icXor,      icOr,      icAnd,      icGreater,  icGreaterEqual, icLess,
        icLessEqual,  icEqual, icNotEqual, icRefEqual, icRefNotEqual, icIs,   icStrConcat,    icPlus,
        icMinus,      icMod,   icIntDiv,   icMultiply, icDivide,  icPower,
    };
    static_assert(std::size(kInstr) == boExp + 1);
    code.Emit(kInstr[FOpType]);
}

// Designators: names, calls, members and indexes.

void TNSVbDesignatorExpr::DoEmit(TNSContext& c, TNSExprEmitRes res, bool&, TNSLabel*) {
    if (res == erNoRes) FItems.back()->FIsResultUsed = false;
    EmitItems(c, TNSDesignatorMode::Value, nullptr);
}

void TNSVbDesignatorExpr::DoEmitRef(TNSContext& c) { EmitItems(c, TNSDesignatorMode::Ref, nullptr); }

void TNSVbDesignatorExpr::EmitAssign(TNSContext& c, TNSVbExpression& rhs) {
    EmitItems(c, TNSDesignatorMode::Assign, &rhs);
}

void TNSVbDesignatorExpr::EmitItems(TNSContext& c, TNSDesignatorMode mode, TNSVbExpression* rhs) {
    const TNSVbDesignatorItem& first = *FItems[0];
    if (mode == TNSDesignatorMode::Assign && FItems.size() == 1 && first.FBracketType != bkNon && c.CurNamespace &&
        c.CurNamespace->CompileTimeFind(first.FName).ObjKind == srResult) {
        // F(i) = x inside Function F: an element of the result, which no call by name may reach.
        TNSByteCode& code = *c.Code;
        code.Emit(icPushResultRef);
        for (auto& arg : first.FArgs) arg->EmitRefByteCode(c);
        rhs->EmitByteCode(c);
        code.Emit(icAssignUnnamedCall, code.AddCall(-1, first.FStrName, first.FBracketType, int(first.FArgs.size()),
                                                    false, true, true));
        return;
    }
    auto item = [&](size_t k) {
        const TNSVbDesignatorItem& i = *FItems[k];
        return TNSDesignatorPart{i.FName, &i.FStrName, i.FBracketType, int(i.FArgs.size()), i.FSourcePos,
                                 i.FIsResultUsed, int(k) == newItem_};
    };
    NSEmitDesignator(
        *c.Code, c.CurNamespace, FItems.size(), item, mode,
        [&](size_t k) {
            for (auto& arg : FItems[k]->FArgs) arg->EmitRefByteCode(c);
        },
        [&] { rhs->EmitByteCode(c); }, [](TNSCall*) {});
}

// Procedures and their scopes.

TNSVbProcDecl::TNSVbProcDecl(int name, WideString strName, TNSVbProcKind kind)
    : TNSProcObject(name, std::move(strName)), FProcKind(kind) {
    FResMask = kind == pkFunction ? ~0u : 0u;
}

TNSVbProcDecl::~TNSVbProcDecl() = default;

bool TNSVbProcDecl::AddLocal(std::unique_ptr<TNSVbProcLocal> local) {
    if (local->FLocalType == ltParam && local->FName == FName) return false;
    if (!FLocalMap.emplace(local->FName, local.get()).second) return false;
    switch (local->FLocalType) {
        case ltVar: FLocalVars.emplace_back(static_cast<TNSVbLocalVarDecl*>(local.release())); break;
        case ltResult: FLocalResult.reset(static_cast<TNSVbLocalResultDecl*>(local.release())); break;
        case ltParam: {
            auto* p = static_cast<TNSVbParamDecl*>(local.release());
            p->FParamInfo.Index = uint16_t(FParamCount++);
            FParams.emplace_back(p);
            break;
        }
    }
    return true;
}

void TNSVbProcDecl::EmitByteCode(TNSAbstractNamespace* globalNamespace) {
    FLocalNamespace = std::make_unique<TNSVbProcLocalNamespace>(globalNamespace, this);
    TNSByteCode& code = *FByteCode;
    TNSContext c = NSContext<TNSContext>(FLocalNamespace.get(), code);
    code.BeginEmit(FStrName, FLocalNamespace.get(), FSourcePos);
    for (auto& p : FParams)
        if (p->FParamInfo.Kind == pkByRef) code.DeclareParamByRef(p->FParamInfo.Index);
    for (auto& v : FLocalVars) v->FIndex = code.AddLocalVar();
    FStmtList.EmitByteCode(c);
    // The statements live on only in the byte code; their memory serves the procedures parsed next.
    std::vector<TNSVbStmtPtr>().swap(FStmtList.FItems);
    TPos pos(code, FEndSourcePos);
    code.SetNextInstrBreakable();
    code.Emit(icRet);
}

// The function's result is left out of the machine's name filter: the code reaches it directly
// (icPushResult, icAssignResult), so a call by its name is the function calling itself (the machine
// would ask the outer scopes for it all the same) and goes straight to the global scope. Find still
// answers it, for the debugger.
TNSVbProcLocalNamespace::TNSVbProcLocalNamespace(TNSAbstractNamespace* parent, TNSVbProcDecl* proc) : FProc(proc) {
    FParent = parent;
    ownNames_ = 0;
    for (const auto& [name, local] : proc->FLocalMap)
        if (local->FLocalType != ltResult) ownNames_ |= NameBit(name);
}

bool TNSVbProcLocalNamespace::Local(int name, TNSNameSearchRes& r) const {
    auto it = FProc->FLocalMap.find(name);
    if (it == FProc->FLocalMap.end()) return false;
    TNSVbProcLocal* l = it->second;
    switch (l->FLocalType) {
        case ltVar:
            r.ObjKind = srLocalVar;
            r.LocalVarIndex = static_cast<TNSVbLocalVarDecl*>(l)->FIndex;
            break;
        case ltResult: r.ObjKind = srResult; break;
        case ltParam:
            r.ObjKind = srParam;
            r.ParamInfo = static_cast<TNSVbParamDecl*>(l)->FParamInfo.Pack();
            break;
    }
    return true;
}

// Without a frame there are no values to show: the names come with none.
void TNSVbProcLocalNamespace::EnumDebugVars(bool localsOnly, TNSNamespaceEnumVarsProc proc, void* data) {
    for (auto& p : FProc->FParams) proc(data, p->FStrName, nullptr);
    for (auto& v : FProc->FLocalVars) proc(data, v->FStrName, nullptr);
    if (FProc->FLocalResult) proc(data, FProc->FLocalResult->FStrName, nullptr);
    if (FParent && !localsOnly) FParent->EnumDebugVars(localsOnly, proc, data);
}

}  // namespace nc::vb
