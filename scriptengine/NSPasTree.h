/*
 * Declares the nodes that hold a parsed script until byte code is made from them. Statements and
 * expressions emit through DoEmit, which gets a TNSContext carrying the target code, the namespace
 * and the current jump targets down the tree. Expressions can also be asked through Fold for a
 * value known early. Smaller parts, such as case labels, handlers and set elements, are plain
 * holders without an emit method, so the node that owns them has to emit them.
 */
#pragma once
// The syntax tree of the Pascal-like language. Every node owns its children and emits its own byte
// code (NSPasEmit.cpp); statements and expressions carry the source position errors and breakpoints
// refer to. Procedures and functions are the machine's procedure objects with their locals.
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/automation/Variant.h"
#include "platform/automation/WideString.h"
#include "scriptengine/NSByteCode.h"
#include "scriptengine/NSCompiler.h"

namespace nc {

// The jump targets of Exit, Break and Continue where code is being emitted (null: none).
struct TNSEBC {
    TNSLabel* ExitL = nullptr;
    TNSLabel* BreakL = nullptr;
    TNSLabel* ContinueL = nullptr;
};

// Holds plain pointers and frees nothing; whatever they point to must outlive the emitting that
// uses this context.
struct TNSContext {
    TNSByteCode* Code = nullptr;
    TNSTry* CurReraise = nullptr;  // the block whose handler is being emitted (a bare raise)
    TNSAbstractNamespace* CurNamespace = nullptr;
    TNSEBC CurEBC;
};

// The ways out as the shared emitters see them: Exit, then Break and Continue.
inline TNSExits NSExits(const TNSContext& c) { return {c.CurEBC.ExitL, c.CurEBC.BreakL, c.CurEBC.ContinueL}; }
// The indexes must match the order NSExits builds: 0 is Exit, 1 Break, 2 Continue. Swapping two in
// one function alone would send a Break to the Continue target once the exits are saved and put
// back. The other context fields stay as they are.
inline void NSSetExits(TNSContext& c, const TNSExits& e) { c.CurEBC = {e[0], e[1], e[2]}; }

class TNSStatement : public TNSStatementNode<TNSContext> {
public:
    virtual bool IsEmpty() const { return false; }
};

// False from Fold means the value isn't known while compiling; this default leaves the caller's
// Variant untouched.
class TNSExpression : public TNSExpressionNode<TNSContext> {
public:
    // The value when it is known while compiling (literals and operators on them).
    virtual bool Fold(Variant&) const { return false; }
};

using TNSExprPtr = std::unique_ptr<TNSExpression>;
using TNSStmtPtr = std::unique_ptr<TNSStatement>;

using TNSStmtList = TNSStatementList<TNSStatement>;

class TNSCompound : public TNSStatement {
public:
    TNSStmtList FStmtList;

protected:
    // Passes the same context on, so Exit, Break and Continue inside the block keep the targets of
    // the surrounding code.
    void DoEmit(TNSContext& c) override { FStmtList.EmitByteCode(c); }
};

class TNSIfStmt : public TNSStatement {
public:
    TNSExprPtr FIfExpr;
    TNSStmtPtr FThenStmt, FElseStmt;

protected:
    void DoEmit(TNSContext& c) override;
};

class TNSCaseLabel {
public:
    TNSExprPtr FFirstExpr, FSecondExpr;
    // A label is no statement or expression node, so it keeps a position itself. Positions count
    // from 1, which leaves -1 free for "not set".
    int FSourcePos = -1;
};

// Labels that share a statement sit in one selector: 1, 3: S makes one selector with two labels,
// and S is stored once.
class TNSCaseSelector {
public:
    std::vector<std::unique_ptr<TNSCaseLabel>> FLabels;
    TNSStmtPtr FStmt;
};

class TNSCaseStmt : public TNSStatement {
public:
    TNSExprPtr FCaseExpr;
    std::vector<std::unique_ptr<TNSCaseSelector>> FSelectors;
    // An else part without statements looks the same here as no else part, as no flag tells them
    // apart.
    TNSStmtList FElseStmts;

protected:
    void DoEmit(TNSContext& c) override;
};

class TNSRepeatStmt : public TNSStatement {
public:
    TNSStmtList FStmtList;
    TNSExprPtr FRepeatExpr;

protected:
    void DoEmit(TNSContext& c) override;
};

class TNSWhileStmt : public TNSStatement {
public:
    TNSStmtPtr FStmt;
    TNSExprPtr FWhileExpr;

protected:
    void DoEmit(TNSContext& c) override;
};

enum TNSForCounterKind : uint8_t { ckTo, ckDownto };
// Declared ahead because TNSForStmt and the statement aliases name it before its definition. The
// full class must still follow, since deleting through a unique_ptr needs the complete type.
class TNSDesignatorExpr;

class TNSForStmt : public TNSStatement {
public:
    // The type lets in any designator, not just a plain name, so the rule that a loop variable is
    // a simple local variable can't rest on this field's type.
    std::unique_ptr<TNSDesignatorExpr> FVarExpr;
    TNSForCounterKind FCounterKind = ckTo;
    TNSExprPtr FFromExpr, FToExpr;
    TNSStmtPtr FStmt;

protected:
    void DoEmit(TNSContext& c) override;
};

class TNSRaiseStmt : public TNSStatement {
public:
    TNSExprPtr FExpr;  // null: re-raise

protected:
    void DoEmit(TNSContext& c) override;
};

class TNSExceptionSubBlock {
public:
    int FName = -1;  // the handler's exception variable; -1 without one
    WideString FStrName;
    TNSExprPtr FExpr;
    TNSStmtPtr FStmt;
    int FSourcePos = -1;
};

class TNSExceptionBlock {
public:
    TNSStmtList FElseStmtList;
    std::vector<std::unique_ptr<TNSExceptionSubBlock>> FBlocks;
    // Tells an else part without statements from a missing one; FElseStmtList is empty in both
    // cases.
    bool FHasElse = false;
    int FElseSourcePos = -1;
};

enum TNSTryStmtType : uint8_t { ttFinally, ttExcept };

class TNSTryStmt : public TNSStatement {
public:
    TNSStmtList FTryStmtList, FExceptStmtList, FFinallyStmtList;
    std::unique_ptr<TNSExceptionBlock> FExceptionBlock;
    // Starts as ttExcept, so whoever builds a try with a finally part has to set ttFinally.
    TNSTryStmtType FTryStmtType = ttExcept;

protected:
    void DoEmit(TNSContext& c) override;
    void EmitExcept(TNSContext& c);
    void EmitFinally(TNSContext& c);
};

using TNSExpressionStmt = TNSExpressionStmtOf<TNSStatement, TNSDesignatorExpr>;
using TNSAssignmentStmt = TNSAssignmentStmtOf<TNSStatement, TNSDesignatorExpr, TNSExpression>;

class TNSPasEmptyStmt : public TNSStatement {
public:
    bool IsEmpty() const override { return true; }

protected:
    void DoEmit(TNSContext& c) override { c.Code->ManualResetNextInstrBreakable(); }
};

// The operators stand in Pascal's precedence groups, loosest first: comparisons with in and is,
// then the adding group with or and xor, then the multiplying group with and and the shifts. The
// order differs from TNSPasToken, so a token must be mapped to its operator, not cast.
enum TNSBinaryOp : uint8_t {
    bopGreater, bopGreaterEqual, bopEqual, bopLess, bopLessEqual, bopNotEqual, bopIn, bopIs, bopPlus,
    bopMinus, bopOr, bopXor, bopMultiply, bopDivide, bopDiv, bopMod, bopAnd, bopShl, bopShr,
};

class TNSBinaryExpr : public TNSExpression {
public:
    TNSExprPtr FLeftExpr, FRightExpr;
    TNSBinaryOp FOperator = bopPlus;
    bool Fold(Variant& v) const override;
    void DoEmit(TNSContext& c, TNSExprEmitRes res, bool& needsFinish, TNSLabel* jmpLabel) override;
};

enum TNSUnaryOp : uint8_t { uopPlus, uopMinus, uopNot };

class TNSUnaryExpr : public TNSExpression {
public:
    TNSUnaryOp FOperator = uopPlus;
    TNSExprPtr FExpr;
    bool Fold(Variant& v) const override;
    void DoEmit(TNSContext& c, TNSExprEmitRes res, bool& needsFinish, TNSLabel* jmpLabel) override;
};

class TNSLiteral : public TNSExpression {
public:
    Variant FValue;
    bool Fold(Variant& v) const override {
        // Copies the value, as Fold is const and the literal must still be able to emit or fold
        // again afterwards.
        v = FValue;
        return true;
    }
    void DoEmit(TNSContext& c, TNSExprEmitRes res, bool& needsFinish, TNSLabel* jmpLabel) override;
};

using TNSDesignatorItem = TNSDesignatorItemOf<TNSExpression>;

class TNSDesignatorExpr : public TNSDesignatorExprOf<TNSExpression, TNSContext> {
protected:
    void EmitItems(TNSContext& c, TNSDesignatorMode mode, TNSExpression* rhs) override;
};

class TNSSetElement {
public:
    TNSExprPtr FLeftExpr, FRightExpr;
    int FSourcePos = -1;
};

class TNSPasSetExpr : public TNSExpression {
public:
    std::vector<std::unique_ptr<TNSSetElement>> FSetElements;
    void DoEmit(TNSContext& c, TNSExprEmitRes res, bool& needsFinish, TNSLabel* jmpLabel) override;
};

class TNSArrayDim {
public:
    TNSExprPtr FLeftExpr, FRightExpr;
    int FSourcePos = -1;
};

class TNSArrayExpr : public TNSExpression {
public:
    std::vector<std::unique_ptr<TNSArrayDim>> FArrayDims;
    // Elements are Variants, able to hold values of different types, unless another element type
    // is set.
    VARTYPE FElemVarType = VT_VARIANT;
    void DoEmit(TNSContext& c, TNSExprEmitRes res, bool& needsFinish, TNSLabel* jmpLabel) override;
};

// Refers to the procedure by name instead of by pointer, so the node can exist before the
// procedure is declared.
class TNSEventMakeExpr : public TNSExpression {
public:
    int FProcName = -1;
    WideString FStrProcName;
    void DoEmit(TNSContext& c, TNSExprEmitRes res, bool& needsFinish, TNSLabel* jmpLabel) override;
};

// Global initializers: run in the script's global code in source order.
class TNSGlobalVarIniter : public INSEmitable {
public:
    TNSGlobalValuedObject* FVar = nullptr;  // owned by the machine
    TNSExprPtr FIniter;
    void Emit(TNSAbstractNamespace* ns, TNSByteCode& code) override;
};
using TNSGlobalConstIniter = TNSGlobalVarIniter;

// Procedure locals with their initial values.
class TNSPasLocalVarDecl : public TNSLocalVarDecl {
public:
    using TNSLocalVarDecl::TNSLocalVarDecl;
    TNSExprPtr FExpr;  // null without one
};

class TNSPasLocalConstDecl : public TNSLocalConstDecl {
public:
    using TNSLocalConstDecl::TNSLocalConstDecl;
    TNSExprPtr FExpr;
};

enum TNSProcKind : uint8_t { pkFunction, pkProcedure };

class TNSProcedureDecl : public TNSProcDeclCore {
public:
    // The kind is stored twice: as the base's function flag, fixed here, and in FProcKind.
    // Changing FProcKind later would leave the base's flag as it was.
    TNSProcedureDecl(int name, WideString strName, TNSProcKind kind)
        : TNSProcDeclCore(name, std::move(strName), kind == pkFunction), FProcKind(kind) {}
    void EmitByteCode(TNSAbstractNamespace* globalNamespace) override;

    TNSProcKind FProcKind;
    TNSStmtList FStmtList;
};

}  // namespace nc
