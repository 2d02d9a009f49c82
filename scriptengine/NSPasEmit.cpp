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
class TLoopEBC {
public:
    TLoopEBC(TNSContext& c, TNSLabel* breakL, TNSLabel* continueL) : c_(c), saved_(c.CurEBC) {
        c.CurEBC.BreakL = breakL;
        c.CurEBC.ContinueL = continueL;
    }
    ~TLoopEBC() { c_.CurEBC = saved_; }

private:
    TNSContext& c_;
    TNSEBC saved_;
};

}  // namespace

// Statements.

void TNSStmtList::EmitByteCode(TNSContext& c) {
    for (auto& s : FItems) s->EmitByteCode(c);
}

void TNSIfStmt::DoEmit(TNSContext& c) {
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

void TNSForStmt::DoEmit(TNSContext& c) {
    TNSByteCode& code = *c.Code;
    TNSLabel* body = code.CreateLabel();
    TNSLabel* test = code.CreateLabel();
    TNSLabel* breakL = code.CreateLabel();
    TNSLabel* continueL = code.CreateLabel();
    TLoopEBC ebc(c, breakL, continueL);
    TNSNameSearchRes r = c.CurNamespace->CompileTimeFind(FVarExpr->FItems[0]->FName);
    TNSFor* f;
    if (r.ObjKind == srLocalVar) {
        f = code.AddFor(body, r.LocalVarIndex, false);
        FFromExpr->EmitByteCode(c);
        code.Emit(icForInitLocal, f);
    } else {
        f = code.AddFor(body, false);
        FVarExpr->EmitRefByteCode(c);
        FFromExpr->EmitByteCode(c);
        code.Emit(icForInitLValue, f);
    }
    FToExpr->EmitByteCode(c);
    code.EmitInt(icAssignLocalVar, f->FToVar);
    code.Emit(icJump, test);
    code.BindLabel(body);
    FStmt->EmitByteCode(c);
    code.BindLabel(continueL);
    code.Emit(FCounterKind == ckTo ? icForInc : icForDec, f);
    code.BindLabel(test);
    code.SetNextInstrBreakable();
    code.Emit(FCounterKind == ckTo ? icForJmpIfLE : icForJmpIfGE, f);
    code.BindLabel(breakL);
}

void TNSCaseStmt::DoEmit(TNSContext& c) {
    TNSByteCode& code = *c.Code;
    TNSLabel* end = code.CreateLabel();
    TNSLabel* otherwise = code.CreateLabel();
    std::vector<TNSLabel*> targets;
    for (size_t i = 0; i < FSelectors.size(); ++i) targets.push_back(code.CreateLabel());
    FCaseExpr->EmitByteCode(c);
    for (size_t i = 0; i < FSelectors.size(); ++i) {
        for (auto& l : FSelectors[i]->FLabels) {
            TPos pos(code, l->FSourcePos);
            l->FFirstExpr->EmitByteCode(c);
            if (l->FSecondExpr) {
                l->FSecondExpr->EmitByteCode(c);
                code.Emit(icCaseJmpIfInRange, targets[i]);
            } else {
                code.Emit(icCaseJmpIfEqual, targets[i]);
            }
        }
    }
    code.Emit(icPop);
    code.Emit(icJump, otherwise);
    for (size_t i = 0; i < FSelectors.size(); ++i) {
        code.BindLabel(targets[i]);
        FSelectors[i]->FStmt->EmitByteCode(c);
        code.Emit(icJump, end);
    }
    code.BindLabel(otherwise);
    FElseStmts.EmitByteCode(c);
    code.BindLabel(end);
}

void TNSRaiseStmt::DoEmit(TNSContext& c) {
    if (FExpr) {
        FExpr->EmitByteCode(c);
        c.Code->Emit(icRaise);
        return;
    }
    if (!c.CurReraise) throw ENSPasCompiler("Re-raising an exception only allowed in exception handler", FSourcePos);
    c.Code->EmitInt(icReraise, c.CurReraise->FExceptionVar);
}

void TNSTryStmt::DoEmit(TNSContext& c) {
    c.Code->ManualResetNextInstrBreakable();
    if (FTryStmtType == ttExcept)
        EmitExcept(c);
    else
        EmitFinally(c);
}

void TNSTryStmt::EmitExcept(TNSContext& c) {
    TNSByteCode& code = *c.Code;
    const TNSEBC outer = c.CurEBC;
    const bool inLoop = outer.BreakL != nullptr;
    TNSTry* t = code.BeginProtectedBlock();
    t->FHandlerLabel = code.CreateLabel();
    t->FExceptionVar = code.AddLocalVarArray(2);
    TNSLabel* endL = code.CreateLabel();
    FTryStmtList.EmitByteCode(c);
    code.EndProtectedBlock();
    code.Emit(icJump, endL);

    code.BeginExcHdrCode(t);
    code.BindLabel(t->FHandlerLabel);
    code.Emit(icSetNamespace, c.CurNamespace);
    TNSTry* savedReraise = c.CurReraise;
    c.CurReraise = t;
    TNSLabel* x = code.CreateLabel();
    TNSLabel* b = inLoop ? code.CreateLabel() : nullptr;
    TNSLabel* k = inLoop ? code.CreateLabel() : nullptr;
    c.CurEBC = {x, b, k};
    if (FExceptionBlock) {
        auto& handlers = FExceptionBlock->FBlocks;
        std::vector<TNSLabel*> h;
        for (auto& sub : handlers) {
            h.push_back(code.CreateLabel());
            TPos pos(code, sub->FSourcePos);
            sub->FExpr->EmitByteCode(c);
            code.Emit(icExceptJmpIfIs, code.AddExcJmp(t, h.back()));
        }
        TNSLabel* noMatch = code.CreateLabel();
        code.Emit(icJump, noMatch);
        for (size_t i = 0; i < handlers.size(); ++i) {
            TNSExceptionSubBlock& sub = *handlers[i];
            if (sub.FName < 0) {
                code.BindLabel(h[i]);
                sub.FStmt->EmitByteCode(c);
            } else {
                int v = code.AddLocalVar();
                auto ns = std::make_unique<TNSExcSubBlockNamespace>(c.CurNamespace, v, sub.FName, sub.FStrName);
                sub.FNamespace = ns.get();
                TNSAbstractNamespace* prev = c.CurNamespace;
                c.CurNamespace = code.AddNamespace(std::move(ns));
                code.BindLabel(h[i]);
                {
                    TPos pos(code, sub.FSourcePos);
                    code.Emit(icSetNamespace, c.CurNamespace);
                    code.EmitInt(icExceptToVar, t->FExceptionVar);
                    code.EmitInt(icAssignLocalVar, v);
                }
                sub.FStmt->EmitByteCode(c);
                code.Emit(icSetNamespace, prev);
                c.CurNamespace = prev;
            }
            code.Emit(icExceptDone);
            code.Emit(icJump, endL);
        }
        code.BindLabel(noMatch);
        if (FExceptionBlock->FHasElse) {
            TPos pos(code, FExceptionBlock->FElseSourcePos);
            FExceptionBlock->FElseStmtList.EmitByteCode(c);
            code.Emit(icExceptDone);
            code.Emit(icJump, endL);
        } else {
            code.EmitInt(icReraise, t->FExceptionVar);
        }
    } else {
        FExceptStmtList.EmitByteCode(c);
        code.Emit(icExceptDone);
        code.Emit(icJump, endL);
    }
    c.CurEBC = outer;
    c.CurReraise = savedReraise;
    code.EndExcHdrCode(t);
    if (inLoop) {
        code.BindLabel(b);
        code.Emit(icExceptDone);
        code.Emit(icJump, outer.BreakL);
        code.BindLabel(k);
        code.Emit(icExceptDone);
        code.Emit(icJump, outer.ContinueL);
    }
    code.BindLabel(x);
    code.Emit(icExceptDone);
    if (outer.ExitL)
        code.Emit(icJump, outer.ExitL);
    else
        code.Emit(icRet);
    code.BindLabel(endL);
}

void TNSTryStmt::EmitFinally(TNSContext& c) {
    TNSByteCode& code = *c.Code;
    if (FFinallyStmtList.FItems.empty()) {
        FTryStmtList.EmitByteCode(c);
        return;
    }
    const TNSEBC outer = c.CurEBC;
    const bool inLoop = outer.BreakL != nullptr;
    TNSTry* t = code.BeginProtectedBlock();
    t->FFinallyLabel = code.CreateLabel();
    t->FHandlerLabel = code.CreateLabel();
    t->FFinallyRetVar = code.AddLocalVar();
    TNSLabel* r0 = code.CreateLabel();
    TNSLabel* r1 = code.CreateLabel();
    TNSLabel* r2 = inLoop ? code.CreateLabel() : nullptr;
    TNSLabel* r3 = inLoop ? code.CreateLabel() : nullptr;
    t->FExceptionVar = code.AddLocalVarArray(2);
    TNSLabel* endL = code.CreateLabel();
    TNSLabel* e = code.CreateLabel();
    TNSLabel* b = inLoop ? code.CreateLabel() : nullptr;
    TNSLabel* k = inLoop ? code.CreateLabel() : nullptr;

    c.CurEBC = {e, b, k};
    FTryStmtList.EmitByteCode(c);
    code.EndProtectedBlock();
    code.Emit(icCallFinally, t);
    code.BindLabel(r0);
    code.Emit(icJump, endL);

    c.CurEBC = outer;
    code.BeginExcHdrCode(t);
    TNSLabel* x = code.CreateLabel();
    c.CurEBC = {x, x, x};
    code.BindLabel(t->FFinallyLabel);
    FFinallyStmtList.EmitByteCode(c);
    code.Emit(icFinallyRet, t);
    c.CurEBC = outer;
    code.EndExcHdrCode(t);

    if (inLoop) {
        code.BindLabel(b);
        code.Emit(icCallFinally, t);
        code.BindLabel(r2);
        code.Emit(icJump, outer.BreakL);
        code.BindLabel(k);
        code.Emit(icCallFinally, t);
        code.BindLabel(r3);
        code.Emit(icJump, outer.ContinueL);
    }
    code.BindLabel(e);
    code.Emit(icCallFinally, t);
    code.BindLabel(r1);
    if (outer.ExitL)
        code.Emit(icJump, outer.ExitL);
    else
        code.Emit(icRet);
    code.BindLabel(x);
    code.Emit(icRaiseEBCFromFinally);
    code.BindLabel(t->FHandlerLabel);
    code.Emit(icSetNamespace, c.CurNamespace);
    code.Emit(icCallFinally, t);
    code.EmitInt(icReraise, t->FExceptionVar);
    code.BindLabel(endL);
    for (TNSLabel* r : {r0, r1, r2, r3})
        if (r) t->AddKnownFinallyRet(r);
}

void TNSExpressionStmt::DoEmit(TNSContext& c) { FExpr->EmitByteCode(c, erNoRes); }

void TNSAssignmentStmt::DoEmit(TNSContext& c) { FLeftExpr->EmitAssign(c, *FRightExpr); }

// Expressions.

void TNSLiteral::DoEmit(TNSContext& c, TNSExprEmitRes res, bool& needsFinish, TNSLabel* jmpLabel) {
    TNSByteCode& code = *c.Code;
    if (FValue.VType == VT_BOOL && ((res == erPopJmpIfTrue && FValue.VBoolean) ||
                                    (res == erPopJmpIfFalse && !FValue.VBoolean))) {
        code.Emit(icJump, jmpLabel);
        needsFinish = false;
        return;
    }
    if (FValue.VType == VT_I4 && FValue.VInteger == 0)
        code.Emit(icPush0);
    else if (FValue.IsEmpty())
        code.Emit(icPushUnassigned);
    else
        code.Emit(icPushLiteral, code.AddLiteral(FValue));
}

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
    if (FOperator == uopNot && (res == erPopJmpIfTrue || res == erPopJmpIfFalse)) {
        FExpr->EmitByteCode(c, res == erPopJmpIfTrue ? erPopJmpIfFalse : erPopJmpIfTrue, jmpLabel);
        needsFinish = false;
        return;
    }
    FExpr->EmitByteCode(c);
    c.Code->Emit(FOperator == uopPlus ? icUnaryPlus : FOperator == uopMinus ? icUnaryMinus : icUnaryNot);
}

namespace {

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
    TNSByteCode& code = *c.Code;
    if (FOperator == bopAnd || FOperator == bopOr) {
        NSEmitShortCircuit(c, *FLeftExpr, *FRightExpr, FOperator == bopOr, res, needsFinish, jmpLabel);
        return;
    }
    FLeftExpr->EmitByteCode(c);
    FRightExpr->EmitByteCode(c);
    if (res == erPopJmpIfTrue && (FOperator == bopEqual || FOperator == bopNotEqual)) {
        code.Emit(FOperator == bopEqual ? icPopJmpIfEqual : icPopJmpIfNotEqual, jmpLabel);
        needsFinish = false;
        return;
    }
    code.Emit(BinaryInstr(FOperator).Code);
}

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

void TNSArrayExpr::DoEmit(TNSContext& c, TNSExprEmitRes, bool&, TNSLabel*) {
    TNSByteCode& code = *c.Code;
    for (auto& d : FArrayDims) {
        d->FLeftExpr->EmitByteCode(c);
        d->FRightExpr->EmitByteCode(c);
    }
    code.Emit(icArrayCreate, code.AddArray(int(FArrayDims.size()), FElemVarType));
}

void TNSEventMakeExpr::DoEmit(TNSContext& c, TNSExprEmitRes, bool&, TNSLabel*) {
    c.Code->EmitString(icEventHandlerMake, c.Code->AddString(FStrProcName));
}

// Designators: names, calls, members and indexes.

void TNSDesignatorExpr::DoEmit(TNSContext& c, TNSExprEmitRes, bool&, TNSLabel*) { EmitItems(c, TMode::Value, nullptr); }

void TNSDesignatorExpr::DoEmitRef(TNSContext& c) { EmitItems(c, TMode::Ref, nullptr); }

void TNSDesignatorExpr::EmitAssign(TNSContext& c, TNSExpression& rhs) { EmitItems(c, TMode::Assign, &rhs); }

void TNSDesignatorExpr::EmitItems(TNSContext& c, TMode mode, TNSExpression* rhs) {
    auto item = [&](size_t k) {
        const TNSDesignatorItem& i = *FItems[k];
        return TNSDesignatorPart{i.FName, &i.FStrName, i.FBracketType, int(i.FArgs.size()), i.FSourcePos,
                                 i.FIsResultUsed, false};
    };
    // Exit, Break and Continue are names the code looks up: a call that finds one jumps to its label.
    NSEmitDesignator(
        *c.Code, c.CurNamespace, FItems.size(), item, mode,
        [&](size_t k) {
            for (auto& arg : FItems[k]->FArgs) arg->EmitRefByteCode(c);
        },
        [&] { rhs->EmitByteCode(c); },
        [&](TNSCall* call) {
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

TNSExceptionSubBlock::~TNSExceptionSubBlock() = default;

TNSProcedureDecl::TNSProcedureDecl(int name, WideString strName, TNSProcKind kind)
    : TNSProcObject(name, std::move(strName)), FProcKind(kind) {
    FResMask = kind == pkFunction ? ~0u : 0u;
}

TNSProcedureDecl::~TNSProcedureDecl() = default;

bool TNSProcedureDecl::AddLocal(std::unique_ptr<TNSProcLocal> local) {
    if (!FLocalMap.emplace(local->FName, local.get()).second) return false;
    switch (local->FLocalType) {
        case ltVar: FLocalVars.emplace_back(static_cast<TNSLocalVarDecl*>(local.release())); break;
        case ltConst: FLocalConsts.emplace_back(static_cast<TNSLocalConstDecl*>(local.release())); break;
        case ltResult: FLocalResult.reset(static_cast<TNSLocalResultDecl*>(local.release())); break;
        case ltParam: {
            auto* p = static_cast<TNSParamDecl*>(local.release());
            p->FParamInfo.Index = uint16_t(FParamCount++);
            FParams.emplace_back(p);
            break;
        }
    }
    return true;
}

void TNSProcedureDecl::EmitByteCode(TNSAbstractNamespace* globalNamespace) {
    FLocalNamespace = std::make_unique<TNSProcLocalNamespace>(globalNamespace, this);
    TNSByteCode& code = *FByteCode;
    TNSContext c = NSContext<TNSContext>(FLocalNamespace.get(), code);
    code.BeginEmit(FStrName, FLocalNamespace.get(), FSourcePos);
    for (auto& p : FParams)
        if (p->FParamInfo.Kind == pkByRef) code.DeclareParamByRef(p->FParamInfo.Index);
    for (auto& v : FLocalVars) v->FIndex = code.AddLocalVar();
    // Local constants take their values now: they are made of literals.
    for (auto& k : FLocalConsts)
        if (!k->FExpr->Fold(k->FValue)) throw ENSPasCompiler("Constant expression expected", k->FExpr->FSourcePos);
    for (auto& v : FLocalVars) {
        if (!v->FExpr) continue;
        TPos pos(code, v->FSourcePos);
        code.SetNextInstrBreakable();
        v->FExpr->EmitByteCode(c);
        code.EmitInt(icAssignLocalVar, v->FIndex);
    }
    FStmtList.EmitByteCode(c);
    // The statements live on only in the byte code; their memory serves the procedures parsed next.
    std::vector<TNSStmtPtr>().swap(FStmtList.FItems);
    TPos pos(code, FEndSourcePos);
    code.SetNextInstrBreakable();
    code.Emit(icRet);
}

// Name scopes of the compiler.

bool TNSProcLocalNamespace::Local(int name, TNSNameSearchRes& r) const {
    auto it = FProcedure->FLocalMap.find(name);
    if (it == FProcedure->FLocalMap.end()) return false;
    TNSProcLocal* l = it->second;
    switch (l->FLocalType) {
        case ltVar:
            r.ObjKind = srLocalVar;
            r.LocalVarIndex = static_cast<TNSLocalVarDecl*>(l)->FIndex;
            break;
        case ltConst:
            r.ObjKind = srLocalConst;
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

// Without a frame there are no values to show: the names come with none.
void TNSProcLocalNamespace::EnumDebugVars(bool localsOnly, TNSNamespaceEnumVarsProc proc, void* data) {
    for (auto& p : FProcedure->FParams) proc(data, p->FStrName, nullptr);
    for (auto& k : FProcedure->FLocalConsts) proc(data, k->FStrName, &k->FValue);
    for (auto& v : FProcedure->FLocalVars) proc(data, v->FStrName, nullptr);
    if (FProcedure->FLocalResult) proc(data, FProcedure->FLocalResult->FStrName, nullptr);
    if (FParent && !localsOnly) FParent->EnumDebugVars(localsOnly, proc, data);
}

}  // namespace nc
