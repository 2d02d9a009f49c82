// Code generation of the VB-like language: every syntax-tree node emits its own byte code.
#include "scriptengine/NSVbScanner.h"
#include "scriptengine/NSVbTree.h"

namespace nc::vb {

namespace {

using TPos = TNSSourcePos;

// The exit labels for as long as it lives. (The shared emitters see Exit Do before Exit For.)
class TExits : public TNSExitsScope<TNSContext> {
public:
    TExits(TNSContext& c, TNSExitLabels exits) : TNSExitsScope(c, {exits.ProcL, exits.DoL, exits.ForL}) {}
};

}  // namespace

// Statements.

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
        case etSub: NSJumpOrReturn(*c.Code, c.CurExits.ProcL); break;
    }
}

void TNSVbReturnStmt::DoEmit(TNSContext& c) {
    if (FExpr) {
        FExpr->EmitByteCode(c);
        c.Code->Emit(icAssignResult);
    }
    NSJumpOrReturn(*c.Code, c.CurExits.ProcL);
}

void TNSVbThrowStmt::DoEmit(TNSContext& c) { NSEmitRaise<ENSVbCompiler>(c, FExpr.get(), FSourcePos); }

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
    NSEmitSelection(
        code, FSelectors.size(), [&] { FExpr->EmitByteCode(c); },
        [&](size_t i, TNSLabel* target) {
            TPos pos(code, FSelectors[i]->FSourcePos);
            for (auto& label : FSelectors[i]->FLabels) {
                label->EmitByteCode(c);
                code.Emit(icCaseJmpIfEqual, target);  // equal: both values go, and it jumps
            }
        },
        [&](size_t i) { FSelectors[i]->FStmts.EmitByteCode(c); }, [&] { FElseStmts.EmitByteCode(c); });
}

void TNSVbForStmt::DoEmit(TNSContext& c) {
    TNSByteCode& code = *c.Code;
    TNSExitLabels exits = c.CurExits;
    exits.ForL = code.CreateLabel();
    TExits scope(c, exits);
    NSEmitFor(c, FVarExpr->FItems[0]->FName, *FVarExpr, *FFromExpr, *FToExpr, FStepExpr.get(), false,
              [&] { FStmts.EmitByteCode(c); });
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
    if (FCatches.empty()) {
        FTryStmts.EmitByteCode(c);
        return;
    }
    TNSVbCatch* untyped = FCatches.back()->FName < 0 ? FCatches.back().get() : nullptr;
    const size_t typedCount = FCatches.size() - (untyped ? 1 : 0);
    NSEmitExcept(
        c, [&] { FTryStmts.EmitByteCode(c); }, typedCount > 0, typedCount,
        [&](size_t i) {
            const TNSVbCatch& k = *FCatches[i];
            return TNSHandlerPart{k.FSourcePos, k.FName, &k.FStrName};
        },
        [&](size_t i) { FCatches[i]->FExpr->EmitByteCode(c); }, [&](size_t i) { FCatches[i]->FStmts.EmitByteCode(c); },
        untyped != nullptr,
        [&](auto done) {
            untyped->FStmts.EmitByteCode(c);
            done();
        });
}

// Try with a Finally part: every way out of the protected part (its end, Exit, Return) runs the
// Finally statements through icCallFinally; an exception runs them and goes on. An Exit or Return
// out of the Finally statements is a run-time error.
void TNSVbTryStmt::DoEmit(TNSContext& c) {
    c.Code->ManualResetNextInstrBreakable();
    if (!FHasFinally) {
        EmitCatchPart(c);
        return;
    }
    NSEmitTryFinally(c, [&] { EmitCatchPart(c); }, [&] { FFinallyStmts.EmitByteCode(c); });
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
    NSEmitLiteral(code, FValue);
}

// Not is one operator: a condition `If Not x` tests the value Not x has (bitwise on integers).
void TNSVbUnaryOpExpr::DoEmit(TNSContext& c, TNSExprEmitRes, bool&, TNSLabel*) {
    FOperand->EmitByteCode(c);
    c.Code->Emit(FOpType == uoPlus ? icUnaryPlus : FOpType == uoMinus ? icUnaryMinus : icUnaryNot);
}

void TNSVbBinaryOpExpr::DoEmit(TNSContext& c, TNSExprEmitRes res, bool& pending, TNSLabel* jmpLabel) {
    static constexpr TNSInstrCode kInstr[] = {
        icImp,        icEqv,   icXor,      icOr,      icAnd,      icGreater,  icGreaterEqual, icLess,
        icLessEqual,  icEqual, icNotEqual, icRefEqual, icRefNotEqual, icIs,   icStrConcat,    icPlus,
        icMinus,      icMod,   icIntDiv,   icMultiply, icDivide,  icPower,
    };
    static_assert(std::size(kInstr) == boExp + 1);
    NSEmitBinary(c, *FLeftExpr, *FRightExpr, kInstr[FOpType], res, pending, jmpLabel);
}

// Designators: names, calls, members and indexes.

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
    NSEmitDesignatorItems(c, FItems, mode, rhs, newItem_, [](TNSCall*) {});
}

// Procedures and their scopes.

void TNSVbProcDecl::EmitByteCode(TNSAbstractNamespace* globalNamespace) {
    EmitProc<TNSContext>(globalNamespace, false, [&](TNSContext& c) {
        FStmtList.EmitByteCode(c);
        // The statements live on only in the byte code; their memory serves the procedures parsed next.
        std::vector<TNSVbStmtPtr>().swap(FStmtList.FItems);
    });
}

}  // namespace nc::vb
