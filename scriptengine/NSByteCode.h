#pragma once
// The byte code shared by the two native compilers and the byte-code machine: the instruction set,
// the container that a compiler fills through a small builder (labels, protected blocks, operand
// records) and finishes with EndEmit (jumps to jumps threaded, stack size computed), and the compiler
// interface (name scopes, global objects, parsers, languages, compile errors).
//
// Every value the machine handles is one Variant, a cell. A reference cell (VT_BYREF | VT_VARIANT)
// designates another cell. Identifiers travel as indexes of the process-wide name table.
#include <atomic>
#include <cstdint>
#include <forward_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/Exception.h"
#include "platform/automation/ComObject.h"
#include "platform/automation/Variant.h"
#include "platform/automation/WideString.h"
#include "scriptengine/NSNames.h"

namespace nc {

class TNSByteCode;
class TNSThread;
class TNSCodeObject;
class TNSVMBase;

enum TNSInstrCode : uint8_t {
    icBreak,
    icBreakpointJmp,
    icRet,
    icJump,
    icPop,
    icPush,
    icPush0,
    icPushUnassigned,
    icPushLiteral,
    icPushLocalVar,
    icPushLocalConst,
    icPushArg,
    icPushResult,
    icPushLocalVarRef,
    icPushArgRef,
    icPushResultRef,
    icGreater,
    icGreaterEqual,
    icLess,
    icLessEqual,
    icIn,
    icIs,
    icEqual,
    icRefEqual,
    icNotEqual,
    icRefNotEqual,
    icPlus,
    icStrConcat,
    icMinus,
    icImp,
    icEqv,
    icOr,
    icXor,
    icMultiply,
    icDivide,
    icIntDiv,
    icMod,
    icAnd,
    icShl,
    icShr,
    icPower,
    icUnaryPlus,
    icUnaryMinus,
    icUnaryNot,
    icJmpIfTrue,
    icJmpIfFalse,
    icPopJmpIfTrue,
    icPopJmpIfFalse,
    icPopJmpIfEqual,
    icPopJmpIfNotEqual,
    icAddValToSet,
    icAddRangeToSet,
    icGlobCall,
    icMemberCall,
    icUnnamedCall,
    icGlobCallRef,
    icMemberCallRef,
    icUnnamedCallRef,
    icNewUnnamedCall,
    icAssignGlobCall,
    icAssignMemberCall,
    icAssignUnnamedCall,
    icAssignLValue,
    icAssignLocalVar,
    icAssignArg,
    icAssignResult,
    icAssignGlobalVar,
    icAssignGlobalConst,
    icForInitLValue,
    icForInitLocal,
    icForInc,
    icForIncStep,
    icForDec,
    icForJmpIfLE,
    icForJmpIfGE,
    icForJmpStep,
    icCaseJmpIfEqual,
    icCaseJmpIfInRange,
    icRaise,
    icReraise,
    icRaiseEBCFromFinally,
    icCallFinally,
    icFinallyRet,
    icExceptJmpIfIs,
    icExceptDone,
    icExceptToVar,
    icSetNamespace,
    icArrayCreate,
    icArrayRedimLValue,
    icArrayRedimLocal,
    icEventHandlerMake,
};
constexpr int kNSInstrCodeCount = 91;
static_assert(icEventHandlerMake == kNSInstrCodeCount - 1);

constexpr uint32_t kSourcePosMask = 0x7FFFFFFF;  // bits 0-30 of SourceInfo: the position
constexpr uint32_t kBreakableFlag = 0x80000000;  // bit 31: the first instruction of a statement

class TNSLabel;
class TNSCall;
class TNSTry;
class TNSExcJump;
class TNSFor;
class TNSArray;
class TNSArrayRedim;
class TNSAbstractNamespace;
class TNSGlobalValuedObject;
class TNSProcObject;

// What an instruction's operand is. Each instruction code takes exactly one kind (NSOperandKindOf);
// the builder refuses any other, and the typed accessors check the tag.
enum class TNSOperandKind : uint8_t {
    None,
    Count,       // icPush: cells to reserve
    Local,       // a local's index
    Param,       // packed parameter information (TNSParamInfo)
    Label,
    Call,
    Try,
    ExcJump,
    For,
    Array,
    ArrayRedim,
    Value,       // the address of a literal's or constant's value
    Global,      // a script's global variable or constant (its initialisation)
    String,      // the address of a procedure name (icEventHandlerMake)
    Namespace,
    Instr,       // an instruction's address (icBreakpointJmp, only in the machine's scratch records)
};
TNSOperandKind NSOperandKindOf(TNSInstrCode code);

// One instruction. TryIndex is the index of the innermost enclosing protected block, -1 outside
// any; it is 32 bits wide, so a byte code may hold any number of blocks. Only the builder writes
// instructions; afterwards the machine's breakpoints are the only writers, of the code alone, which
// is why Code() reads it as an atomic byte.
class TNSInstr {
public:
    TNSInstr() = default;
    explicit TNSInstr(TNSInstrCode code) : code_(code), exec_(code) {}
    TNSInstr(TNSInstrCode code, intptr_t value);  // Count, Local or Param, by the code
    TNSInstr(TNSInstrCode code, const TNSLabel* l) : TNSInstr(code, TNSOperandKind::Label, l) {}
    TNSInstr(TNSInstrCode code, const TNSCall* c) : TNSInstr(code, TNSOperandKind::Call, c) {}
    TNSInstr(TNSInstrCode code, const TNSTry* t) : TNSInstr(code, TNSOperandKind::Try, t) {}
    TNSInstr(TNSInstrCode code, const TNSExcJump* j) : TNSInstr(code, TNSOperandKind::ExcJump, j) {}
    TNSInstr(TNSInstrCode code, const TNSFor* f) : TNSInstr(code, TNSOperandKind::For, f) {}
    TNSInstr(TNSInstrCode code, const TNSArrayRedim* a) : TNSInstr(code, TNSOperandKind::ArrayRedim, a) {}
    TNSInstr(TNSInstrCode code, const TNSArray* a) : TNSInstr(code, TNSOperandKind::Array, a) {}
    TNSInstr(TNSInstrCode code, const Variant* v) : TNSInstr(code, TNSOperandKind::Value, v) {}
    TNSInstr(TNSInstrCode code, TNSGlobalValuedObject* g) : TNSInstr(code, TNSOperandKind::Global, g) {}
    TNSInstr(TNSInstrCode code, const WideString* s) : TNSInstr(code, TNSOperandKind::String, s) {}
    TNSInstr(TNSInstrCode code, TNSAbstractNamespace* ns) : TNSInstr(code, TNSOperandKind::Namespace, ns) {}
    TNSInstr(TNSInstrCode code, const TNSInstr* target) : TNSInstr(code, TNSOperandKind::Instr, target) {}
    TNSInstr(const TNSInstr& o) { *this = o; }
    // A copy stands apart from the instructions that follow the original: it is never fused.
    TNSInstr& operator=(const TNSInstr& o) {
        code_ = o.Code();
        exec_ = code_;
        kind_ = o.kind_;
        runExec_ = 0;
        fused_ = 0;
        tryIndex_ = o.tryIndex_;
        sourceInfo_ = o.sourceInfo_;
        data_ = o.data_;
        return *this;
    }

    [[gnu::always_inline]] TNSInstrCode Code() const { return TNSInstrCode(__atomic_load_n(&code_, __ATOMIC_RELAXED)); }
    TNSOperandKind Kind() const { return kind_; }
    int TryIndex() const { return tryIndex_; }
    uint32_t SourceInfo() const { return sourceInfo_; }
    int SourcePos() const {
        return (sourceInfo_ & kSourcePosMask) == kSourcePosMask ? -1 : int(sourceInfo_ & kSourcePosMask);
    }
    bool Breakable() const { return (sourceInfo_ & kBreakableFlag) != 0; }

    // Typed operands; asking for another kind than the instruction holds raises.
    int Count() const { return int(Int(TNSOperandKind::Count)); }
    int Local() const { return int(Int(TNSOperandKind::Local)); }
    intptr_t ParamInfo() const { return Int(TNSOperandKind::Param); }
    TNSLabel* Label() const { return Ptr<TNSLabel>(TNSOperandKind::Label); }
    TNSCall* Call() const { return Ptr<TNSCall>(TNSOperandKind::Call); }
    TNSTry* Try() const { return Ptr<TNSTry>(TNSOperandKind::Try); }
    TNSExcJump* ExcJump() const { return Ptr<TNSExcJump>(TNSOperandKind::ExcJump); }
    TNSFor* For() const { return Ptr<TNSFor>(TNSOperandKind::For); }
    // An icArrayCreate's record, or the array part of a re-dimension's.
    TNSArray* Array() const;
    TNSArrayRedim* ArrayRedim() const { return Ptr<TNSArrayRedim>(TNSOperandKind::ArrayRedim); }
    const Variant* Value() const { return Ptr<const Variant>(TNSOperandKind::Value); }
    TNSGlobalValuedObject* Global() const { return Ptr<TNSGlobalValuedObject>(TNSOperandKind::Global); }
    const WideString* String() const { return Ptr<const WideString>(TNSOperandKind::String); }
    TNSAbstractNamespace* Namespace() const { return Ptr<TNSAbstractNamespace>(TNSOperandKind::Namespace); }
    const TNSInstr* Target() const { return Ptr<const TNSInstr>(TNSOperandKind::Instr); }

    // The run of instructions starting here that the machine may take as one (TNSFused); 0 for none.
    uint16_t Fused() const { return fused_; }
    // What the machine's loop dispatches on: the instruction's code, or for a run's first
    // instruction the run's own (NSFusedExec); icBreak while a breakpoint replaces it.
    [[gnu::always_inline]] unsigned ExecCode() const { return __atomic_load_n(&exec_, __ATOMIC_RELAXED); }

    // The operand without the tag check, for the machine's loop: EndEmit has checked every
    // instruction's operand against its code, so the tag is known there.
    intptr_t FastInt() const { return data_.Int; }
    template <class T>
    T* FastPtr() const {
        return static_cast<T*>(data_.Ptr);
    }

private:
    friend class TNSByteCode;
    friend class TNSVMBreakpoints;
    TNSInstr(TNSInstrCode code, TNSOperandKind kind, const void* p) : code_(code), exec_(code), kind_(kind) {
        data_.Ptr = const_cast<void*>(p);
    }
    [[noreturn]] static void BadOperand();
    intptr_t Int(TNSOperandKind k) const {
        if (kind_ != k) [[unlikely]]
            BadOperand();
        return data_.Int;
    }
    template <class T>
    T* Ptr(TNSOperandKind k) const {
        if (kind_ != k) [[unlikely]]
            BadOperand();
        return static_cast<T*>(data_.Ptr);
    }
    // A breakpoint's icBreak, or the instruction's own code back (and with it its run).
    void SetCode(TNSInstrCode code);

    uint8_t code_ = icBreak;
    uint8_t exec_ = icBreak;
    TNSOperandKind kind_ = TNSOperandKind::None;
    uint8_t runExec_ = 0;  // the run's code (NSFusedExec), 0 when the instruction starts none
    uint16_t fused_ = 0;
    int32_t tryIndex_ = -1;
    uint32_t sourceInfo_ = kSourcePosMask;
    union {
        void* Ptr = nullptr;
        intptr_t Int;
    } data_;
};

// Runs of instructions that the machine takes as one when their operands are plain numbers. An
// operand is a push of a local, a parameter or a value, or a read of a global by name (icPush of one
// cell, then icGlobCall of the name with no arguments and no brackets), which the machine takes in
// place only when the name reaches the running script's own global variable. A run is:
//   - first operand, second operand, arithmetic operator (+ - *), then a store into a local or a
//     global by name (fkArithInPlace when it is the first operand's own), or nothing (the result
//     stays on the stack);
//   - first operand, second operand, comparison, popping jump;
//   - first operand, icAssignResult;
//   - a variable (local or global), then a run of the second kind left on the stack, an arithmetic
//     operator and a store into the same variable: `S := S + I * 0.5` (fkAccumulate);
//   - a read of a global alone (fkPushGlobal), or a store into a global alone (fkStoreGlobal).
// Only the run's first instruction may be a statement's first (breakpoints and steps stop nowhere
// else), and the run's first carries the description; reached by a jump, any other instruction of
// the run runs on its own as ever. Described in 16 bits: where the second operand comes from in bits
// 0-1, the operator in bits 2-4 (an arithmetic one as TNSVarOp, a comparison as TNSVarOp -
// opCmpEqual), the kind in bits 5-8 and the run's length in instructions in bits 9-12. (An
// accumulation's inner run carries its own description, at the instruction after the variable's.)
enum TNSFusedKind : uint8_t {
    fkNone,
    fkArithToLocal,
    fkArithPush,
    fkCompareJumpIfFalse,
    fkCompareJumpIfTrue,
    fkCopyToResult,
    fkArithInPlace,  // into the first operand's own variable
    fkArithToGlobal,
    fkAccumulate,
    fkPushGlobal,
    fkStoreGlobal,
};
enum TNSFusedOperand : uint8_t { foValue, foLocal, foArg, foGlobal };
struct TNSFused {
    static TNSFusedKind Kind(uint16_t f) { return TNSFusedKind((f >> 5) & 15); }
    static unsigned Op(uint16_t f) { return (f >> 2) & 7; }
    static TNSFusedOperand Second(uint16_t f) { return TNSFusedOperand(f & 3); }
    static unsigned Length(uint16_t f) { return (f >> 9) & 15; }
    static uint16_t Make(TNSFusedKind k, unsigned length, unsigned op = 0, TNSFusedOperand second = foValue) {
        return uint16_t((length << 9) | (unsigned(k) << 5) | (op << 2) | unsigned(second));
    }
};

// Every shape of run the machine dispatches on a code of its own, X(kind, first, second, third): the
// forms of the first and the second operand, or for an accumulation the variable's form, then the
// inner run's first and second operand's. Each shape's code is kNSInstrCodeCount + its place here.
#define NS_RUNS_THIRD(X, k, a, b) X(k, a, b, foValue) X(k, a, b, foLocal) X(k, a, b, foArg) X(k, a, b, foGlobal)
#define NS_RUNS_SECOND(X, k, a) \
    X(k, a, foValue, foValue) X(k, a, foLocal, foValue) X(k, a, foArg, foValue) X(k, a, foGlobal, foValue)
#define NS_RUNS_BINARY(X, k) NS_RUNS_SECOND(X, k, foLocal) NS_RUNS_SECOND(X, k, foArg) NS_RUNS_SECOND(X, k, foGlobal)
#define NS_FUSED_RUNS(X)                                                                                       \
    NS_RUNS_BINARY(X, fkArithToLocal)                                                                          \
    NS_RUNS_BINARY(X, fkArithPush)                                                                             \
    NS_RUNS_BINARY(X, fkCompareJumpIfFalse)                                                                    \
    NS_RUNS_BINARY(X, fkCompareJumpIfTrue)                                                                     \
    NS_RUNS_BINARY(X, fkArithToGlobal)                                                                         \
    NS_RUNS_SECOND(X, fkArithInPlace, foLocal)                                                                 \
    NS_RUNS_SECOND(X, fkArithInPlace, foGlobal)                                                                \
    X(fkCopyToResult, foLocal, foValue, foValue)                                                               \
    X(fkCopyToResult, foArg, foValue, foValue)                                                                 \
    X(fkCopyToResult, foGlobal, foValue, foValue)                                                              \
    NS_RUNS_THIRD(X, fkAccumulate, foLocal, foLocal)                                                           \
    NS_RUNS_THIRD(X, fkAccumulate, foLocal, foArg)                                                             \
    NS_RUNS_THIRD(X, fkAccumulate, foLocal, foGlobal)                                                          \
    NS_RUNS_THIRD(X, fkAccumulate, foGlobal, foLocal)                                                          \
    NS_RUNS_THIRD(X, fkAccumulate, foGlobal, foArg)                                                            \
    NS_RUNS_THIRD(X, fkAccumulate, foGlobal, foGlobal)                                                         \
    X(fkPushGlobal, foGlobal, foValue, foValue)                                                                \
    X(fkStoreGlobal, foGlobal, foValue, foValue)
// The code of a shape; 0 for none of the list.
unsigned NSFusedExec(TNSFusedKind k, TNSFusedOperand first, TNSFusedOperand second, TNSFusedOperand third);
#define NS_COUNT_SHAPE(k, a, b, c) +1
constexpr unsigned kNSFusedShapeCount = 0 NS_FUSED_RUNS(NS_COUNT_SHAPE);
#undef NS_COUNT_SHAPE
static_assert(kNSInstrCodeCount + kNSFusedShapeCount <= 256, "the machine dispatches on one byte");

// Parameter information packed into Data: the 0-based index in the low 16 bits, the kind above.
enum TNSParamKind : uint16_t { pkSimple, pkConst, pkByRef };
struct TNSParamInfo {
    uint16_t Index = 0;
    TNSParamKind Kind = pkSimple;
    intptr_t Pack() const { return intptr_t(uint32_t(Index) | (uint32_t(Kind) << 16)); }
    static TNSParamInfo Unpack(intptr_t v) {
        return {uint16_t(uint32_t(v) & 0xFFFF), TNSParamKind(uint16_t(uint32_t(v) >> 16))};
    }
};

// Operand records; the byte code owns every one made through its builder.
class TNSOperand {
public:
    virtual ~TNSOperand() = default;
};

class TNSLabel : public TNSOperand {
public:
    int FIndex = -1;                    // the instruction it is bound to while emitting; -1 unbound
    const TNSInstr* FTarget = nullptr;  // after EndEmit: that instruction
};

enum TNSBracketType : uint8_t { bkNon, bkVbRound, bkRound, bkBlock };

// Operand of the call instructions. Offsets count cells from the top cell down.
class TNSCall : public TNSOperand {
public:
    int FName = -1;
    WideString FStrName;
    TNSBracketType FBracketType = bkNon;
    int FArgCount = 0;
    int FArgsOffset = 0;    // to the first argument
    int FResOffset = 0;     // to the result cell
    int FObjectOffset = 0;  // to the object cell
    uint32_t FResMask = 0;  // all ones when the caller uses the result
    TNSLabel* FBreakLabel = nullptr;
    TNSLabel* FContinueLabel = nullptr;
    TNSLabel* FExitLabel = nullptr;
    // The machine's: what the name found in the global scope (which never changes while the
    // script's globals live: a script's own globals hide every other name), once a run has found
    // it: the script's procedure (that the call fits), or its variable (read and stored in place);
    // with the scope a run
    // started from that reached the global scope without a scope of its own naming it (stored after
    // them). FNotGlobalVar once a run has found that the global scope's answer is no variable of the
    // script.
    mutable std::atomic<TNSProcObject*> FGlobalProc{nullptr};
    mutable std::atomic<TNSGlobalValuedObject*> FGlobalVar{nullptr};
    mutable std::atomic<TNSAbstractNamespace*> FGlobalScope{nullptr};
    mutable std::atomic<bool> FNotGlobalVar{false};
    // Forgets what runs found (the script's globals it names are gone).
    void ForgetGlobals() const {
        FGlobalProc.store(nullptr, std::memory_order_relaxed);
        FGlobalScope.store(nullptr, std::memory_order_relaxed);
        FGlobalVar.store(nullptr, std::memory_order_relaxed);
        FNotGlobalVar.store(false, std::memory_order_relaxed);
    }
};

class TNSTry : public TNSOperand {
public:
    int FIndex = 0;
    TNSTry* FParent = nullptr;
    int FFinallyRetVar = -1;
    int FExceptionVar = -1;  // the first of the two locals of the exception pair
    TNSLabel* FFinallyLabel = nullptr;
    TNSLabel* FHandlerLabel = nullptr;
    int FHdrHierHigh = -1;
    int FHdrHierLow = -1;
    std::vector<TNSLabel*> FKnownFRets;

    // The labels bound right after each finally call of the block.
    void AddKnownFinallyRet(TNSLabel* l) { FKnownFRets.push_back(l); }
    TNSLabel* GetKnownFinallyRets(int index) const { return FKnownFRets[size_t(index)]; }
    int KnownFinallyRetCount() const { return int(FKnownFRets.size()); }
};

class TNSExcJump : public TNSOperand {
public:
    TNSTry* FTry = nullptr;
    TNSLabel* FLabel = nullptr;
};

class TNSFor : public TNSOperand {
public:
    TNSLabel* FJmpLabel = nullptr;
    int FToVar = -1;
    int FStepVar = -1;  // -1 without a step
    int FLoopVarRef = -1;
    int FLoopLocalVar = -1;
};

class TNSArray : public TNSOperand {
public:
    int FArgsOffset = 0;  // to the first bound cell: 2 x FDimCount - 1
    VARTYPE FElemVarType = VT_VARIANT;
    int FDimCount = 0;
};

class TNSArrayRedim : public TNSArray {
public:
    bool FPreserve = false;
    int FArrayOffset = 0;  // to the array reference: 2 x FDimCount
    int FArrayLocalVar = -1;
};

// Name scopes and what a lookup finds.

class TNSGlobalObject;

enum TNSNameSearchResKind : uint8_t {
    srNotFound,
    srExternal,
    srExternalMember,
    srUnit,
    srGlobalVar,
    srGlobalConst,
    srProcedure,
    srLocalVar,
    srLocalConst,
    srParam,
    srResult,
    srExit,
    srBreak,
    srContinue,
    srIntrinsic,
    srDebugVar,
};

struct TNSNameSearchRes {
    TNSNameSearchResKind ObjKind = srNotFound;
    union {
        TNSGlobalObject* NamedObject = nullptr;
        int LocalVarIndex;
        const Variant* LocalConst;
        intptr_t ParamInfo;  // TNSParamInfo::Pack
        Variant* DebugVar;
    };
    int DispId = 0;
};

// Called once per variable with its name and value (for the debugger's views); a scope that cannot
// know a frame's cells (a procedure's) passes no value, and the debugger finds it by name.
using TNSNamespaceEnumVarsProc = void (*)(void* data, const WideString& name, const Variant* value);

class TNSAbstractNamespace {
public:
    virtual ~TNSAbstractNamespace() = default;
    TNSAbstractNamespace* FParent = nullptr;
    // A filter of the scope's own names, bit (name index mod 64) of each, for the machine's calls: a
    // name whose bit is clear is not the scope's own, and its Find gives what its parent's Find
    // gives, so the machine asks the parent straight away. All bits set (the default): ask Find.
    uint64_t ownNames_ = ~uint64_t(0);
    static uint64_t NameBit(int name) { return uint64_t(1) << (unsigned(name) & 63u); }
    // Run-time lookup for the given thread.
    virtual TNSNameSearchRes Find(TNSThread* thread, int name, const WideString* strName) = 0;
    virtual void EnumDebugVars(bool localsOnly, TNSNamespaceEnumVarsProc proc, void* data) = 0;
    // Lookup while compiling; the base finds nothing.
    virtual TNSNameSearchRes CompileTimeFind(int name);
};

// Global objects, keyed by name index.

enum TNSGlobalObjType : uint8_t { gtVar, gtConst, gtProcedure, gtExit, gtBreak, gtContinue, gtIntrinsic, gtExtern };

class TNSGlobalObject : public TNSNamedItem {
public:
    TNSGlobalObject(int name, WideString strName, TNSGlobalObjType type)
        : TNSNamedItem(name), FGlobalObjType(type), FStrName(std::move(strName)) {}
    TNSGlobalObjType GetGlobalObjType() const { return FGlobalObjType; }
    TNSGlobalObjType FGlobalObjType;
    WideString FStrName;
};

class TNSDispIdObject : public TNSGlobalObject {
public:
    TNSDispIdObject(int name, WideString strName, TNSGlobalObjType type, uint32_t invokeFlags, uint32_t resMask)
        : TNSGlobalObject(name, std::move(strName), type), FInvokeFlags(invokeFlags), FResMask(resMask) {}
    int FDispId = 0;  // given when the machine registers the object, from 1
    uint32_t FInvokeFlags;
    uint32_t FResMask;
};

class TNSGlobalValuedObject : public TNSDispIdObject {
public:
    using TNSDispIdObject::TNSDispIdObject;
    Variant Value;
};

class TNSVarObject : public TNSGlobalValuedObject {
public:
    TNSVarObject(int name, WideString strName)
        : TNSGlobalValuedObject(name, std::move(strName), gtVar,
                                DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF, ~0u) {}
};

class TNSConstObject : public TNSGlobalValuedObject {
public:
    TNSConstObject(int name, WideString strName)
        : TNSGlobalValuedObject(name, std::move(strName), gtConst, DISPATCH_PROPERTYGET, ~0u) {}
};

class TNSProcObject : public TNSDispIdObject {
public:
    // A function's result mask is all ones, a procedure's 0; the compiler sets it.
    TNSProcObject(int name, WideString strName);
    ~TNSProcObject() override;
    // The compiler's declaration fills FByteCode.
    virtual void EmitByteCode(TNSAbstractNamespace* globalNamespace) = 0;
    std::unique_ptr<TNSByteCode> FByteCode;
    int FParamCount = 0;
};

class TNSExitObject : public TNSGlobalObject {
public:
    TNSExitObject(int name, WideString strName) : TNSGlobalObject(name, std::move(strName), gtExit) {}
};
class TNSBreakObject : public TNSGlobalObject {
public:
    TNSBreakObject(int name, WideString strName) : TNSGlobalObject(name, std::move(strName), gtBreak) {}
};
class TNSContinueObject : public TNSGlobalObject {
public:
    TNSContinueObject(int name, WideString strName) : TNSGlobalObject(name, std::move(strName), gtContinue) {}
};

// A built-in routine of a language.
class TIntrinsic : public TNSGlobalObject {
public:
    TIntrinsic(int name, WideString strName) : TNSGlobalObject(name, std::move(strName), gtIntrinsic) {}
    // args: the call's FArgCount arguments in source order (cells that may be references).
    virtual void Execute(TNSVMBase* vm, TNSCall* call, Variant* args, Variant& result) = 0;
};

// A host object added to a machine.
class TNSExternObject : public TNSGlobalObject {
public:
    TNSExternObject(int name, WideString strName, ComPtr<IDispatch> obj, TNSCodeObject* codeObject, bool publish)
        : TNSGlobalObject(name, std::move(strName), gtExtern),
          FObj(std::move(obj)),
          FCodeObject(codeObject),
          FPublishMembers(publish) {}
    ComPtr<IDispatch> FObj;
    TNSCodeObject* FCodeObject;  // another script's code object when FObj is one (not counted)
    bool FPublishMembers;
};

// The machine as compilers and built-ins see it.
class TNSVMBase {
public:
    virtual ~TNSVMBase() = default;
    virtual void MakeEventHandler(const WideString& procName, Variant& result) = 0;
};

// The compiler interface.

class INSEmitable {
public:
    virtual ~INSEmitable() = default;
    virtual void Emit(TNSAbstractNamespace* ns, TNSByteCode& code) = 0;
};

class INSParserBase {
public:
    virtual ~INSParserBase() = default;
    // A whole script; reports through the callbacks.
    virtual void Parse(const WideString& source) = 0;
    virtual std::unique_ptr<INSEmitable> ParseStmt(const WideString& source) = 0;
    virtual std::unique_ptr<INSEmitable> ParseExpr(const WideString& source) = 0;
};

class INSParserCallbacks {
public:
    virtual ~INSParserCallbacks() = default;
    // The name's index, created when new.
    virtual int GetNameId(const WideString& name) = 0;
    virtual void GlobalStmtParsed(std::unique_ptr<INSEmitable> stmt) = 0;
    // Takes the object over unless the name is taken (then duplicateName is set and obj stays).
    virtual void GlobalObjParsed(std::unique_ptr<TNSGlobalObject>& obj, bool& duplicateName) = 0;
    virtual void UsedUnitParsed(const WideString& name, bool& duplicateName) = 0;
};

// What the machine needs of a language; the machine holds it by a counted reference (shared_ptr).
class INSLanguage {
public:
    virtual ~INSLanguage() = default;
    virtual std::unique_ptr<INSParserBase> CreateParser(INSParserCallbacks* callbacks) = 0;
    // Hands every predefined global object (built-ins, exit, break and continue markers) to proc,
    // which takes it over.
    using TEnumProc = void (*)(void* data, std::unique_ptr<TNSGlobalObject> obj);
    virtual void EnumIntrinsics(TEnumProc proc, void* data) = 0;
    virtual WideString GetUnassignedText() = 0;
    virtual WideString GetNilText() = 0;
    virtual WideString GetNullText() = 0;
    // The text as a literal of the language.
    virtual WideString QuoteString(const WideString& text) = 0;
};

// A compile error at a source position (a 1-based character index).
class ENSCompileBase : public Exception {
public:
    ENSCompileBase(std::string message, int sourcePos) : Exception(std::move(message)), FSourcePos(sourcePos) {}
    std::string ClassName() const override { return "ENSCompileBase"; }
    int FSourcePos;
};

// The byte code of one procedure, of a script's top-level statements, or of a prepared snippet.
//
// A compiler builds it once and it is read-only afterwards (except for the machine's breakpoints):
//
//   TNSByteCode bc;
//   bc.BeginEmit(u"Fib", globalNamespace, sourcePos);    // what it is, where names resolve
//   int x = bc.AddLocalVar();                           // locals are addressed by index
//   TNSLabel* done = bc.CreateLabel();                  // jump targets; bind before or after use
//   bc.SetNextInstrBreakable();                         // at the start of every statement
//   bc.Emit(icPushLiteral, bc.AddLiteral(Variant(2)));  // literals owned by the code
//   bc.Emit(icPopJmpIfFalse, done);
//   ...
//   bc.BindLabel(done);
//   bc.Emit(icRet);
//   bc.EndEmit();                                       // checks, threads jumps, sizes the stack
//
// Each instruction takes one kind of operand (NSOperandKindOf): Emit(code) for none,
// EmitInt(code, n) for a count, a local index or packed parameter information, Emit(code, record)
// for a label or an operand record made by this builder (AddCall, AddFor, AddArray, AddExcJmp, a
// protected block), Emit(code, &value) for a literal or constant, EmitString for an event handler's
// procedure name, Emit(code, namespace) for icSetNamespace. A wrong kind raises at once.
//
// What the machine expects of emitted code (tests/scriptengine/MachineSupport.h emits each form):
//   - a call: icPush 1 (the result cell, cleared), [the object], the arguments, the call with a record
//     from AddCall; the result cell is left on top (pop it when unused). Var arguments are pushed as
//     references (the *Ref instructions); every other argument is copied at the call.
//   - try/except: BeginProtectedBlock, the exception pair (AddLocalVarArray(2)) and the handler label
//     set on the block, the body, EndProtectedBlock, a jump past the handler; the handler code
//     between BeginExcHdrCode and EndExcHdrCode, then icExceptDone.
//   - try/finally: as above with FFinallyRetVar and FFinallyLabel; every way out of the body calls
//     the finally code with icCallFinally (register the label bound after it with
//     AddKnownFinallyRet), the handler calls it and re-raises (icReraise of the pair), the finally code
//     ends with icFinallyRet. Exit, Break and Continue inside take the call record's labels, which
//     lead through icCallFinally to the outer target.
//   - a procedure's parameters are read with icPushArg / icPushArgRef by index; one used with pkByRef
//     anywhere is a var parameter.
//
// EndEmit refuses (ENSCompileBase, "Internal error: ...") code that the machine could not run
// safely: an unbound or out-of-range jump target, a path that runs off the end of the code, pops
// below the locals or grows without bound, a call record whose cells do not lie on the stack, a
// local, name or parameter index out of range. So a corrupt or hostile instruction list never
// runs, and the machine's loop trusts every operand.
class TNSByteCode {
public:
    TNSByteCode();
    TNSByteCode(const TNSByteCode&) = delete;
    TNSByteCode& operator=(const TNSByteCode&) = delete;
    ~TNSByteCode();

    void BeginEmit(const WideString& description, TNSAbstractNamespace* initialNamespace, int sourcePos);
    // Positions nest: every node sets its position and restores the previous one.
    void BeginSourcePos(int sourcePos, int& oldSourcePos);
    void EndSourcePos(int oldSourcePos);
    int CurSourcePos() const { return curSourcePos_; }
    // The next emitted instruction gets the breakable flag.
    void SetNextInstrBreakable() { nextInstrBreakable_ = true; }
    void ManualResetNextInstrBreakable() { nextInstrBreakable_ = false; }

    TNSLabel* CreateLabel();
    // Binds the label to the next instruction to be emitted.
    void BindLabel(TNSLabel* label);

    const TNSInstr& Emit(TNSInstrCode code);
    const TNSInstr& Emit(TNSInstrCode code, const TNSLabel* label) { return Append(TNSInstr(code, label)); }
    const TNSInstr& Emit(TNSInstrCode code, const TNSCall* call) { return Append(TNSInstr(code, call)); }
    const TNSInstr& Emit(TNSInstrCode code, const TNSTry* t) { return Append(TNSInstr(code, t)); }
    const TNSInstr& Emit(TNSInstrCode code, const TNSExcJump* j) { return Append(TNSInstr(code, j)); }
    const TNSInstr& Emit(TNSInstrCode code, const TNSFor* f) { return Append(TNSInstr(code, f)); }
    const TNSInstr& Emit(TNSInstrCode code, const TNSArray* a) { return Append(TNSInstr(code, a)); }
    const TNSInstr& Emit(TNSInstrCode code, const TNSArrayRedim* a) { return Append(TNSInstr(code, a)); }
    // A literal or constant; the value must live as long as the code (AddLiteral's do).
    const TNSInstr& Emit(TNSInstrCode code, const Variant* value) { return Append(TNSInstr(code, value)); }
    const TNSInstr& Emit(TNSInstrCode code, TNSAbstractNamespace* ns) { return Append(TNSInstr(code, ns)); }
    const TNSInstr& Emit(TNSInstrCode code, TNSGlobalValuedObject* g) { return Append(TNSInstr(code, g)); }
    const TNSInstr& EmitInt(TNSInstrCode code, intptr_t value) { return Append(TNSInstr(code, value)); }
    const TNSInstr& EmitString(TNSInstrCode code, const WideString* s) { return Append(TNSInstr(code, s)); }

    // A value the code keeps for its life (for icPushLiteral and icPushLocalConst).
    const Variant* AddLiteral(Variant value);
    // A string the code keeps for its life (for icEventHandlerMake).
    const WideString* AddString(WideString value);
    // A scope the code keeps for its life (for icSetNamespace), so that the syntax it was made for
    // may go once the code is emitted.
    TNSAbstractNamespace* AddNamespace(std::unique_ptr<TNSAbstractNamespace> ns);

    int AddLocalVar();
    int AddLocalVarArray(int length);
    TNSCall* AddCall(int name, const WideString& strName, TNSBracketType bracketType, int argCount, bool hasObject,
                     bool hasValue, bool isResUsed);
    // Allocate, in this order, the step local (when used), the end local and the loop-variable
    // reference local; the second form records the loop variable's local.
    TNSFor* AddFor(TNSLabel* jmpLabel, bool isStepUsed);
    TNSFor* AddFor(TNSLabel* jmpLabel, int loopLocalVar, bool isStepUsed);
    TNSArray* AddArray(int dimCount, VARTYPE elemVarType);
    TNSArrayRedim* AddArrayRedim(int dimCount, VARTYPE elemVarType, bool preserve);
    TNSArrayRedim* AddArrayRedim(int dimCount, VARTYPE elemVarType, bool preserve, int arrayLocalVar);

    // A new block nested in the current one becomes current; EndProtectedBlock returns to its parent.
    // The compiler fills the block's locals (finally return, exception pair) and labels.
    TNSTry* BeginProtectedBlock();
    void EndProtectedBlock();
    // Around a block's handler code: each takes the next handler-range identifier, so a handler
    // emitted inside another has both identifiers strictly between the outer one's.
    void BeginExcHdrCode(TNSTry* t);
    void EndExcHdrCode(TNSTry* t);
    TNSExcJump* AddExcJmp(TNSTry* t, TNSLabel* label);

    // Checks the code, threads jumps to jumps, computes the stack size and indexes the protected
    // blocks. Raises ENSCompileBase for code that cannot run safely (see above).
    void EndEmit();
    bool Ended() const { return ended_; }
    // Every run of instructions is taken one by one from here on: the road the runs must agree
    // with, for tests that compare the two.
    void TakeRunsOneByOne();
    // Forgets what runs of the code found out about a script's globals, which a machine's Close
    // discards: for code that outlives them (a prepared snippet).
    void ForgetGlobals() const;

    // The first breakable instruction positioned in [startPos, startPos + length - 1]; null when
    // there is none or startPos lies beyond the last position emitted.
    const TNSInstr* GetFirstBreakInstr(int startPos, int length) const;

    int Count() const { return int(code_.size()); }
    const TNSInstr& Instr(int i) const { return code_[size_t(i)]; }
    const TNSInstr* Code() const { return code_.data(); }
    int IndexOf(const TNSInstr* instr) const { return int(instr - code_.data()); }
    TNSTry* Try(int index) const { return tries_[size_t(index)]; }
    int TryCount() const { return int(tries_.size()); }
    TNSTry* CurrentProtBlock() const { return currentProtBlock_; }

    int StackSize() const { return stackSize_; }  // cells for one run, locals included
    int StackLocalsOffset() const { return stackLocalsOffset_; }  // the initial top: LocalVarCount - 1
    int LocalVarCount() const { return localVarCount_; }
    int MinSourcePos() const { return minSourcePos_; }
    int MaxSourcePos() const { return maxSourcePos_; }
    const WideString& Description() const { return description_; }
    TNSAbstractNamespace* InitialNamespace() const { return initialNamespace_; }
    // After EndEmit: the number of parameters the code reads (highest index + 1), and whether
    // parameter i is used by reference anywhere (a var parameter).
    int ParamsUsed() const { return paramsUsed_; }
    bool ParamByRef(int i) const { return size_t(i) < byRefParams_.size() && byRefParams_[size_t(i)]; }
    // A var parameter the code may reach only through a name looked up when it runs (an indexed
    // store into it): the caller's reference must be kept for it all the same.
    void DeclareParamByRef(int i) {
        if (i >= 0 && declaredByRef_.size() <= size_t(i)) declaredByRef_.resize(size_t(i) + 1);
        if (i >= 0) declaredByRef_[size_t(i)] = true;
    }

private:
    friend class TNSVMBreakpoints;
    const TNSInstr& Append(TNSInstr instr);
    template <class T>
    T* make() {
        auto p = std::make_unique<T>();
        T* raw = p.get();
        items_.push_back(std::move(p));
        return raw;
    }
    void check();
    void threadLabels();
    void markFused();
    void computeStackSize();
    [[noreturn]] void refuse(const std::string& what, const TNSInstr* at) const;

    std::vector<TNSInstr> code_;
    std::vector<std::unique_ptr<TNSOperand>> items_;  // every operand record made here
    // Lists rather than deques: a deque allocates its first block of 512 bytes even for one value,
    // and a script has a byte code per procedure.
    std::forward_list<Variant> literals_;
    std::forward_list<WideString> strings_;
    std::vector<std::unique_ptr<TNSAbstractNamespace>> namespaces_;
    std::vector<TNSLabel*> labels_;
    std::vector<TNSTry*> tries_;
    std::vector<bool> byRefParams_;
    std::vector<bool> declaredByRef_;
    TNSTry* currentProtBlock_ = nullptr;
    TNSAbstractNamespace* initialNamespace_ = nullptr;
    WideString description_;
    int stackSize_ = 0;
    int stackLocalsOffset_ = 0;
    int nextExcHdrRangeId_ = 0;
    int curSourcePos_ = -1;
    int maxSourcePos_ = -1;
    int minSourcePos_ = -1;
    int localVarCount_ = 0;
    int paramsUsed_ = 0;
    bool nextInstrBreakable_ = false;
    bool ended_ = false;
};

// The stack effect of one instruction on its fall-through path, and on its jump path where it has
// one (the same for most); exposed for the machine's checks and for tests.
struct TNSStackEffect {
    int FallThrough = 0;
    int Jump = 0;
};
TNSStackEffect NSStackEffect(const TNSInstr& instr);
// How many cells below the top the instruction reads (its operands, a call's result cell).
int NSStackUse(const TNSInstr& instr);

}  // namespace nc
