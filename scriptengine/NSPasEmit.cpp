// Code generation of the Pascal-like language: every syntax-tree node emits its own byte code.
#include "platform/automation/Variants.h"
#include "scriptengine/NSCompiler.h"
#include "scriptengine/NSPasScanner.h"
#include "scriptengine/NSPasTree.h"
#include "scriptengine/NSVariantOps.h"

namespace nc {

namespace {

using TPos = TNSSourcePos;

// The loop labels for as long as it lives; Exit keeps its target.
class TLoopEBC : public TNSExitsScope<TNSContext> {
public:
    TLoopEBC(TNSContext& c, TNSLabel* breakL, TNSLabel* continueL)
        : TNSExitsScope(c, {c.CurEBC.ExitL, breakL, continueL}) {}
};

}  // namespace

// Statements.

void TNSIfStmt::DoEmit(TNSContext& c) {
    // Without an else part, label l is bound right after the then part. With one, "if A then X
    // else Y" becomes: A, jump to l if false, X, jump to e, l, Y, e. Pointing l at e lets the last
    // BindLabel serve both shapes, and each label is bound exactly once.
    TNSByteCode& code = *c.Code;
    TNSLabel* l = code.CreateLabel();
    FIfExpr->EmitByteCode(c, erPopJmpIfFalse, l);
    FThenStmt->EmitByteCode(c);
    if (FElseStmt) {
        TNSLabel* e = code.CreateLabel();
        code.Emit(icJump, e);
        code.BindLabel(l);
        FElseStmt->EmitByteCode(c);
        l = e;
    }
    code.BindLabel(l);
}

// The body runs before the first test. Continue must land on the condition and not on start, or it
// would skip the until test. A false condition jumps back to start, a true one falls through to
// breakL. The condition is emitted while the loop's labels are still in force.
void TNSRepeatStmt::DoEmit(TNSContext& c) {
    TNSByteCode& code = *c.Code;
    TNSLabel* start = code.CreateLabel();
    code.BindLabel(start);
    TNSLabel* breakL = code.CreateLabel();
    TNSLabel* continueL = code.CreateLabel();
    {
        TLoopEBC ebc(c, breakL, continueL);
        FStmtList.EmitByteCode(c);
        code.BindLabel(continueL);
        code.SetNextInstrBreakable();
        FRepeatExpr->EmitByteCode(c, erPopJmpIfFalse, start);
        code.BindLabel(breakL);
    }
}

// The test stands below the body, so each pass costs one conditional jump; the first jump enters
// at the test, which lets a loop whose condition is false at once run its body zero times. Three
// passes make four tests. Continue goes straight to the test label.
void TNSWhileStmt::DoEmit(TNSContext& c) {
    TNSByteCode& code = *c.Code;
    TNSLabel* body = code.CreateLabel();
    TNSLabel* test = code.CreateLabel();
    TNSLabel* breakL = code.CreateLabel();
    TLoopEBC ebc(c, breakL, test);
    code.Emit(icJump, test);
    code.BindLabel(body);
    FStmt->EmitByteCode(c);
    code.BindLabel(test);
    code.SetNextInstrBreakable();
    FWhileExpr->EmitByteCode(c, erPopJmpIfTrue, body);
    code.BindLabel(breakL);
}

// NSEmitFor gets no step expression, just the direction. continueL is bound inside the body
// callback, after the statement, so Continue still reaches whatever the loop does after its body;
// breakL is bound once the whole loop is out.
void TNSForStmt::DoEmit(TNSContext& c) {
    TNSByteCode& code = *c.Code;
    TNSLabel* breakL = code.CreateLabel();
    TNSLabel* continueL = code.CreateLabel();
    TLoopEBC ebc(c, breakL, continueL);
    NSEmitFor(c, FVarExpr->FItems[0]->FName, *FVarExpr, *FFromExpr, *FToExpr, static_cast<TNSExpression*>(nullptr),
              FCounterKind == ckDownto, [&] {
                  FStmt->EmitByteCode(c);
                  code.BindLabel(continueL);
              });
    code.BindLabel(breakL);
}

// The labels of a branch are tried in source order and share that branch's target. For "3, 5..7:
// S" the tests are: push 3, icCaseJmpIfEqual, push 5, push 7, icCaseJmpIfInRange. A range must
// push its two ends in this order before its instruction. FElseStmts is emitted even when it is
// empty.
void TNSCaseStmt::DoEmit(TNSContext& c) {
    TNSByteCode& code = *c.Code;
    NSEmitSelection(
        code, FSelectors.size(), [&] { FCaseExpr->EmitByteCode(c); },
        [&](size_t i, TNSLabel* target) {
            for (auto& l : FSelectors[i]->FLabels) {
                TPos pos(code, l->FSourcePos);
                l->FFirstExpr->EmitByteCode(c);
                if (l->FSecondExpr) {
                    l->FSecondExpr->EmitByteCode(c);
                    code.Emit(icCaseJmpIfInRange, target);
                } else {
                    code.Emit(icCaseJmpIfEqual, target);
                }
            }
        },
        [&](size_t i) { FSelectors[i]->FStmt->EmitByteCode(c); }, [&] { FElseStmts.EmitByteCode(c); });
}

void TNSRaiseStmt::DoEmit(TNSContext& c) { NSEmitRaise<ENSPasCompiler>(c, FExpr.get(), FSourcePos); }

void TNSTryStmt::DoEmit(TNSContext& c) {
    c.Code->ManualResetNextInstrBreakable();
    if (FTryStmtType == ttExcept)
        EmitExcept(c);
    else
        EmitFinally(c);
}

void TNSTryStmt::EmitExcept(TNSContext& c) {
    // handlers is a reference, so it needs a vector to refer to when the except part has no block
    // of handlers; the static empty one serves for that and outlives the call.
    static const std::vector<std::unique_ptr<TNSExceptionSubBlock>> kNone;
    TNSExceptionBlock* block = FExceptionBlock.get();
    const auto& handlers = block ? block->FBlocks : kNone;
    // There are two shapes. A plain "except ... end" has no block: it passes no handlers and
    // claims an else part, whose code is FExceptStmtList. A part with handlers passes each one's
    // position, name and class expression, and has an else part only if FHasElse says so.
    NSEmitExcept(
        c, [&] { FTryStmtList.EmitByteCode(c); }, block != nullptr, block ? handlers.size() : 0,
        [&](size_t i) {
            const TNSExceptionSubBlock& sub = *handlers[i];
            return TNSHandlerPart{sub.FSourcePos, sub.FName, &sub.FStrName};
        },
        [&](size_t i) { handlers[i]->FExpr->EmitByteCode(c); }, [&](size_t i) { handlers[i]->FStmt->EmitByteCode(c); },
        !block || block->FHasElse,
        [&](auto done) {
            if (!block) {
                FExceptStmtList.EmitByteCode(c);
                done();
                return;
            }
            // The scope stays open across done(), so what done() emits is also put down to the
            // position of the else part.
            TPos pos(*c.Code, block->FElseSourcePos);
            block->FElseStmtList.EmitByteCode(c);
            done();
        });
}

void TNSTryStmt::EmitFinally(TNSContext& c) {
    // An empty finally part has nothing to run on the way out, so the try statements are emitted
    // bare, without the protecting code around them.
    if (FFinallyStmtList.FItems.empty()) {
        FTryStmtList.EmitByteCode(c);
        return;
    }
    NSEmitTryFinally(c, [&] { FTryStmtList.EmitByteCode(c); }, [&] { FFinallyStmtList.EmitByteCode(c); });
}

// Expressions.

void TNSLiteral::DoEmit(TNSContext& c, TNSExprEmitRes res, bool& needsFinish, TNSLabel* jmpLabel) {
    TNSByteCode& code = *c.Code;
    // A Boolean literal that satisfies the wanted jump needs no value on the stack: "while True"
    // asks for erPopJmpIfTrue and gets a plain icJump to the body. Clearing needsFinish tells the
    // caller that the jump is already made. In the opposite case, as in "if True then", the
    // literal is pushed and the caller finishes with the conditional jump.
    if (FValue.VType == VT_BOOL && ((res == erPopJmpIfTrue && FValue.VBoolean) ||
                                    (res == erPopJmpIfFalse && !FValue.VBoolean))) {
        code.Emit(icJump, jmpLabel);
        needsFinish = false;
        return;
    }
    NSEmitLiteral(code, FValue);
}

// Works in place on v, and unary plus leaves the value alone. An operation that throws counts as
// not constant. After a false return v may already hold the operand, so callers must not use it.
bool TNSUnaryExpr::Fold(Variant& v) const {
    if (!FExpr->Fold(v)) return false;
    try {
        if (FOperator == uopMinus) NSVarUnaryMinus(v);
        if (FOperator == uopNot) NSVarUnaryNot(v);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void TNSUnaryExpr::DoEmit(TNSContext& c, TNSExprEmitRes res, bool& needsFinish, TNSLabel* jmpLabel) {
    // In a condition, "not" costs no instruction: the operand is emitted with the opposite jump.
    // "if not A then" asks for a jump on false, so A gets a jump on true to the same label. The
    // operand's own EmitByteCode completes that jump, hence needsFinish is cleared.
    if (FOperator == uopNot && (res == erPopJmpIfTrue || res == erPopJmpIfFalse)) {
        FExpr->EmitByteCode(c, res == erPopJmpIfTrue ? erPopJmpIfFalse : erPopJmpIfTrue, jmpLabel);
        needsFinish = false;
        return;
    }
    FExpr->EmitByteCode(c);
    c.Code->Emit(FOperator == uopPlus ? icUnaryPlus : FOperator == uopMinus ? icUnaryMinus : icUnaryNot);
}

namespace {

// One operator seen two ways: Code is the instruction for run time, Op the operation used while
// folding. Compare picks NSVarCompare, which yields a Boolean, over NSVarOp, which changes its
// left operand.
struct TBinaryInstr {
    TNSInstrCode Code;
    TNSVarOp Op;
    bool Compare;
};

TBinaryInstr BinaryInstr(TNSBinaryOp op) {
    switch (op) {
        case bopGreater: return {icGreater, opCmpGreater, true};
        case bopGreaterEqual: return {icGreaterEqual, opCmpGreaterEqual, true};
        case bopEqual: return {icEqual, opCmpEqual, true};
        case bopLess: return {icLess, opCmpLess, true};
        case bopLessEqual: return {icLessEqual, opCmpLessEqual, true};
        case bopNotEqual: return {icNotEqual, opCmpNotEqual, true};
        // The opAnd given for "in" and "is" is a mere filler: Fold turns both operators away
        // before it looks at Op.
        case bopIn: return {icIn, opAnd, false};
        case bopIs: return {icIs, opAnd, false};
        case bopPlus: return {icPlus, opAdd, false};
        case bopMinus: return {icMinus, opSubtract, false};
        case bopXor: return {icXor, opXor, false};
        case bopMultiply: return {icMultiply, opMultiply, false};
        case bopDivide: return {icDivide, opDivide, false};
        case bopDiv: return {icIntDiv, opIntDivide, false};
        case bopMod: return {icMod, opModulus, false};
        case bopShl: return {icShl, opShiftLeft, false};
        case bopShr: return {icShr, opShiftRight, false};
        case bopOr: return {icOr, opOr, false};
        case bopAnd: return {icAnd, opAnd, false};
    }
    return {icPlus, opAdd, false};
}

}  // namespace

// The left value is built in v and the right one apart. For 2 * 3 + 1 the inner node leaves 6 in v
// and the outer one makes it 7. "in", "is", "and" and "or" are never folded, so a local constant
// written with one of them is refused by TNSProcedureDecl::EmitByteCode.
bool TNSBinaryExpr::Fold(Variant& v) const {
    if (FOperator == bopIn || FOperator == bopIs || FOperator == bopAnd || FOperator == bopOr) return false;
    Variant right;
    if (!FLeftExpr->Fold(v) || !FRightExpr->Fold(right)) return false;
    TBinaryInstr bi = BinaryInstr(FOperator);
    try {
        if (bi.Compare)
            v = Variant::Bool(NSVarCompare(v, right, bi.Op));
        else
            NSVarOp(v, right, bi.Op);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void TNSBinaryExpr::DoEmit(TNSContext& c, TNSExprEmitRes res, bool& needsFinish, TNSLabel* jmpLabel) {
    NSEmitBinary(c, *FLeftExpr, *FRightExpr, BinaryInstr(FOperator).Code, res, needsFinish, jmpLabel);
}

// The set starts as a pushed 0 and each element is added to it: [1, 3..5] gives icPush0, 1,
// icAddValToSet, 3, 5, icAddRangeToSet. An empty set is just the 0.
void TNSPasSetExpr::DoEmit(TNSContext& c, TNSExprEmitRes, bool&, TNSLabel*) {
    TNSByteCode& code = *c.Code;
    code.Emit(icPush0);
    for (auto& e : FSetElements) {
        TPos pos(code, e->FSourcePos);
        e->FLeftExpr->EmitByteCode(c);
        if (e->FRightExpr) {
            e->FRightExpr->EmitByteCode(c);
            code.Emit(icAddRangeToSet);
        } else {
            code.Emit(icAddValToSet);
        }
    }
}

// The two bounds of each dimension are pushed in order, so [0..2, 1..4] leaves 0, 2, 1, 4 for
// icArrayCreate. Its operand records the number of dimensions, which must match the pairs pushed,
// and the element type.
void TNSArrayExpr::DoEmit(TNSContext& c, TNSExprEmitRes, bool&, TNSLabel*) {
    TNSByteCode& code = *c.Code;
    for (auto& d : FArrayDims) {
        d->FLeftExpr->EmitByteCode(c);
        d->FRightExpr->EmitByteCode(c);
    }
    code.Emit(icArrayCreate, code.AddArray(int(FArrayDims.size()), FElemVarType));
}

void TNSEventMakeExpr::DoEmit(TNSContext& c, TNSExprEmitRes, bool&, TNSLabel*) {
    // The instruction carries the procedure's name as a string; nothing is looked up at this
    // point.
    c.Code->EmitString(icEventHandlerMake, c.Code->AddString(FStrProcName));
}

// Designators: names, calls, members and indexes.

void TNSDesignatorExpr::EmitItems(TNSContext& c, TNSDesignatorMode mode, TNSExpression* rhs) {
    // Exit, Break and Continue are names the code looks up: a call that finds one jumps to its label.
    NSEmitDesignatorItems(c, FItems, mode, rhs, -1, [&](TNSCall* call) {
        // The labels are those of the scope in force when the call is emitted, so a call in a
        // nested loop gets the inner loop's labels, while ExitL comes down unchanged through
        // TLoopEBC.
        call->FExitLabel = c.CurEBC.ExitL;
        call->FBreakLabel = c.CurEBC.BreakL;
        call->FContinueLabel = c.CurEBC.ContinueL;
    });
}

// Globals and procedures.

void TNSGlobalVarIniter::Emit(TNSAbstractNamespace* ns, TNSByteCode& code) {
    TNSContext c = NSContext<TNSContext>(ns, code);
    TPos pos(code, FIniter->FSourcePos);
    code.SetNextInstrBreakable();
    FIniter->EmitByteCode(c);
    code.Emit(FVar->GetGlobalObjType() == gtConst ? icAssignGlobalConst : icAssignGlobalVar, FVar);
}

void TNSProcedureDecl::EmitByteCode(TNSAbstractNamespace* globalNamespace) {
    EmitProc<TNSContext>(globalNamespace, true, [&](TNSContext& c) {
        TNSByteCode& code = *c.Code;
        // Local constants take their values now: they are made of literals.
        for (auto& k : FLocalConsts) {
            auto& decl = static_cast<TNSPasLocalConstDecl&>(*k);
            // Folding comes before the variables' initial values and the body are emitted. A
            // constant yields no code here: its value is kept in the declaration, and an
            // expression that can't be folded is reported at its own position.
            if (!decl.FExpr->Fold(decl.FValue)) throw ENSPasCompiler("Constant expression expected", decl.FExpr->FSourcePos);
        }
        for (auto& v : FLocalVars) {
            auto& decl = static_cast<TNSPasLocalVarDecl&>(*v);
            // A variable without an initial value yields no code. The others are assigned in
            // declaration order, ahead of the first statement.
            if (!decl.FExpr) continue;
            TPos pos(code, decl.FSourcePos);
            code.SetNextInstrBreakable();
            decl.FExpr->EmitByteCode(c);
            code.EmitInt(icAssignLocalVar, decl.FIndex);
        }
        FStmtList.EmitByteCode(c);
        // The statements live on only in the byte code; their memory serves the procedures parsed next.
        std::vector<TNSStmtPtr>().swap(FStmtList.FItems);
    });
}

}  // namespace nc
