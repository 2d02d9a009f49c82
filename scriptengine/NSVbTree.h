#pragma once
// The syntax tree of the VB-like language. Every node owns its children and emits its own byte code
// (NSVbEmit.cpp); statements and expressions carry the source position that errors and breakpoints
// refer to. Functions and Subs are the machine's procedure objects with their locals; top-level
// Dim variables are the machine's global variables.
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/automation/Variant.h"
#include "platform/automation/WideString.h"
#include "scriptengine/NSByteCode.h"
#include "scriptengine/NSCompiler.h"

namespace nc::vb {

// Where Exit Function / Exit Sub / Return, Exit For and Exit Do jump while code is emitted; null:
// no such construct encloses the code (for ProcL: leave with icRet).
struct TNSExitLabels {
    TNSLabel* ProcL = nullptr;
    TNSLabel* ForL = nullptr;
    TNSLabel* DoL = nullptr;
};

struct TNSContext {
    TNSByteCode* Code = nullptr;
    TNSAbstractNamespace* CurNamespace = nullptr;  // null: no name is resolved while compiling
    TNSExitLabels CurExits;
    TNSTry* CurReraise = nullptr;  // the block whose exception a bare Throw raises again
};

// The ways out as the shared emitters see them: out of the procedure, then Exit Do and Exit For.
inline TNSExits NSExits(const TNSContext& c) { return {c.CurExits.ProcL, c.CurExits.DoL, c.CurExits.ForL}; }
inline void NSSetExits(TNSContext& c, const TNSExits& e) { c.CurExits = {e[0], e[2], e[1]}; }

class TNSVbExpression : public TNSExpressionNode<TNSContext> {};

class TNSVbStatement : public TNSStatementNode<TNSContext> {};

using TNSVbExprPtr = std::unique_ptr<TNSVbExpression>;
using TNSVbStmtPtr = std::unique_ptr<TNSVbStatement>;

using TNSVbStmtList = TNSStatementList<TNSVbStatement>;

// Expressions.

enum TNSVbUnaryOp : uint8_t { uoPlus, uoMinus, uoNot };

class TNSVbUnaryOpExpr : public TNSVbExpression {
public:
    TNSVbUnaryOp FOpType = uoPlus;
    TNSVbExprPtr FOperand;
    void DoEmit(TNSContext& c, TNSExprEmitRes res, bool& pending, TNSLabel* jmpLabel) override;
};

enum TNSVbBinaryOp : uint8_t {
    boImp, boEqv, boXor, boOr, boAnd, boGreater, boGreaterEqual, boLess, boLessEqual, boEqual, boNotEqual,
    boIs, boIsNot, boTypeOfIs, boStrConcat, boPlus, boMinus, boMod, boIntDivide, boMult, boDivide, boExp,
};

class TNSVbBinaryOpExpr : public TNSVbExpression {
public:
    TNSVbExprPtr FLeftExpr, FRightExpr;
    TNSVbBinaryOp FOpType = boPlus;
    void DoEmit(TNSContext& c, TNSExprEmitRes res, bool& pending, TNSLabel* jmpLabel) override;
};

class TNSVbLiteralExpr : public TNSVbExpression {
public:
    Variant FValue;
    void DoEmit(TNSContext& c, TNSExprEmitRes res, bool& pending, TNSLabel* jmpLabel) override;
};

using TNSVbDesignatorItem = TNSDesignatorItemOf<TNSVbExpression>;

class TNSVbDesignatorExpr : public TNSDesignatorExprOf<TNSVbExpression, TNSContext> {
protected:
    void EmitItems(TNSContext& c, TNSDesignatorMode mode, TNSVbExpression* rhs) override;
    // The item that a New creates an object of; -1 in a plain designator.
    int newItem_ = -1;
};

// New Class(args): the class is looked up like a designator item, then made an object of.
class TNSVbNewExpr : public TNSVbDesignatorExpr {
public:
    void SetNewCallItem(int index) { newItem_ = index; }
    int NewCallItem() const { return newItem_; }
};

// Statements.

using TNSVbExpressionStmt = TNSExpressionStmtOf<TNSVbStatement, TNSVbDesignatorExpr>;
using TNSVbAssignmentStmt = TNSAssignmentStmtOf<TNSVbStatement, TNSVbDesignatorExpr, TNSVbExpression>;

class TNSVbCallStmt : public TNSVbStatement {
public:
    std::unique_ptr<TNSVbDesignatorExpr> FDesignator;

protected:
    void DoEmit(TNSContext& c) override;
};

class TNSVbEraseStmt : public TNSVbStatement {
public:
    std::unique_ptr<TNSVbDesignatorExpr> FExpr;

protected:
    void DoEmit(TNSContext& c) override;
};

enum TNSVbExitType : uint8_t { etFor, etDo, etFunction, etSub };

class TNSVbExitStmt : public TNSVbStatement {
public:
    TNSVbExitType FExitType = etFor;

protected:
    void DoEmit(TNSContext& c) override;
};

class TNSVbReturnStmt : public TNSVbStatement {
public:
    TNSVbExprPtr FExpr;  // null when absent

protected:
    void DoEmit(TNSContext& c) override;
};

class TNSVbThrowStmt : public TNSVbStatement {
public:
    TNSVbExprPtr FExpr;  // null: raise the handled exception again

protected:
    void DoEmit(TNSContext& c) override;
};

using TNSVbLocalVarDecl = TNSLocalVarDecl;

class TNSVbDimVarDecl {
public:
    int FIdentifier = -1;
    bool FIsArray = false;
    std::vector<TNSVbExprPtr> FArrayDims;  // upper bounds
    int FSourcePos = -1;
    TNSGlobalValuedObject* FVar = nullptr;    // a global variable (the machine owns it)
    TNSVbLocalVarDecl* FLocal = nullptr;      // or a procedure's local (the procedure owns it)
    VARTYPE FElemType = VT_VARIANT;
    TNSVbExprPtr FIniter;
};

class TNSVbDimStmt : public TNSVbStatement {
public:
    std::vector<std::unique_ptr<TNSVbDimVarDecl>> FVarDecls;

protected:
    void DoEmit(TNSContext& c) override;
};

class TNSVbRedimVarDecl {
public:
    std::unique_ptr<TNSVbDesignatorExpr> FVarExpr;
    std::vector<TNSVbExprPtr> FArrayDims;
    int FSourcePos = -1;
    VARTYPE FElemType = VT_VARIANT;
};

class TNSVbRedimStmt : public TNSVbStatement {
public:
    bool FPreserve = false;
    std::vector<std::unique_ptr<TNSVbRedimVarDecl>> FVarDecls;

protected:
    void DoEmit(TNSContext& c) override;
};

class TNSVbIfBlock {
public:
    TNSVbExprPtr FCondition;
    TNSVbStmtList FStmtList;
    int FSourcePos = -1;
};

class TNSVbIfStmt : public TNSVbStatement {
public:
    std::vector<std::unique_ptr<TNSVbIfBlock>> FBlocks;
    TNSVbStmtList FElseStmtList;
    bool FHasElse = false;

protected:
    void DoEmit(TNSContext& c) override;
};

class TNSVbForStmt : public TNSVbStatement {
public:
    std::unique_ptr<TNSVbDesignatorExpr> FVarExpr;
    TNSVbExprPtr FFromExpr, FToExpr, FStepExpr;  // FStepExpr null when absent
    TNSVbStmtList FStmts;

protected:
    void DoEmit(TNSContext& c) override;
};

enum TNSVbLoopType : uint8_t { ltWhile, ltUntil };
enum TNSVbConditionCheck : uint8_t { ccNoCondition, ccBeforeStmts, ccAfterStmts };

class TNSVbDoLoopStmt : public TNSVbStatement {
public:
    TNSVbLoopType FLoopType = ltWhile;
    TNSVbConditionCheck FCondCheck = ccNoCondition;
    TNSVbExprPtr FExpr;
    TNSVbStmtList FStmts;

protected:
    void DoEmit(TNSContext& c) override;
};

class TNSVbCaseSelector {
public:
    std::vector<TNSVbExprPtr> FLabels;
    TNSVbStmtList FStmts;
    int FSourcePos = -1;
};

class TNSVbSelectStmt : public TNSVbStatement {
public:
    TNSVbExprPtr FExpr;
    std::vector<std::unique_ptr<TNSVbCaseSelector>> FSelectors;
    TNSVbStmtList FElseStmts;

protected:
    void DoEmit(TNSContext& c) override;
};

class TNSVbCatch {
public:
    int FName = -1;  // the exception variable; -1: an untyped Catch, without one
    WideString FStrName;
    TNSVbExprPtr FExpr;  // the class caught
    TNSVbStmtList FStmts;
    int FSourcePos = -1;
};

class TNSVbTryStmt : public TNSVbStatement {
public:
    TNSVbStmtList FTryStmts;
    std::vector<std::unique_ptr<TNSVbCatch>> FCatches;
    TNSVbStmtList FFinallyStmts;
    bool FHasFinally = false;

protected:
    void DoEmit(TNSContext& c) override;

private:
    void EmitCatchPart(TNSContext& c);
};

// Procedures and their locals.

using TNSVbProcLocalType = TNSProcLocalType;
using TNSVbProcLocal = TNSProcLocal;
using TNSVbLocalResultDecl = TNSLocalResultDecl;
using TNSVbParamDecl = TNSParamDecl;
using TNSVbProcLocalNamespace = TNSProcLocalNamespace;

enum TNSVbProcKind : uint8_t { pkFunction, pkSub };

class TNSVbProcDecl : public TNSProcDeclCore {
public:
    TNSVbProcDecl(int name, WideString strName, TNSVbProcKind kind)
        : TNSProcDeclCore(name, std::move(strName), kind == pkFunction), FProcKind(kind) {}
    // False when the name is taken, or when a parameter would have the procedure's own name.
    bool AddLocal(std::unique_ptr<TNSVbProcLocal> local) {
        if (local->FLocalType == ltParam && local->FName == FName) return false;
        return TNSProcDeclCore::AddLocal(std::move(local));
    }
    void EmitByteCode(TNSAbstractNamespace* globalNamespace) override;

    TNSVbProcKind FProcKind;
    TNSVbStmtList FStmtList;
};

// The exception variable of a typed Catch over the scope around it.
using TNSVbCatchNamespace = TNSExcSubBlockNamespace;

}  // namespace nc::vb
