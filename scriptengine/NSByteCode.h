#pragma once
// The byte code shared by the two native compilers and the byte-code machine: the instruction set,
// the container that a compiler fills through a small builder (labels, protected blocks, operand
// records) and finishes with EndEmit (jumps to jumps threaded, stack size computed), and the compiler
// interface (name scopes, global objects, parsers, languages, compile errors).
//
// Every value the machine handles is one Variant, a cell. A reference cell (VT_BYREF | VT_VARIANT)
// designates another cell. Identifiers travel as indexes of the process-wide name table.
#include <cstdint>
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
    isReraise,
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

// One instruction. TryIndex is the index of the innermost enclosing protected block, -1 outside
// any; it is 32 bits wide, so a byte code may hold any number of blocks.
struct TNSInstr {
    TNSInstrCode Code = icBreak;
    int32_t TryIndex = -1;
    uint32_t SourceInfo = kSourcePosMask;
    union {
        void* Ptr = nullptr;  // an operand record, a namespace, or the address of a value
        intptr_t Int;         // a count, a local index or packed parameter information
    } Data;

    template <class T>
    T* As() const {
        return static_cast<T*>(Data.Ptr);
    }
    int SourcePos() const {
        return (SourceInfo & kSourcePosMask) == kSourcePosMask ? -1 : int(SourceInfo & kSourcePosMask);
    }
    bool Breakable() const { return (SourceInfo & kBreakableFlag) != 0; }
};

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
    int FIndex = -1;              // the instruction it is bound to while emitting; -1 unbound
    TNSInstr* FTarget = nullptr;  // after EndEmit: that instruction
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

// Called once per variable with its name and value (for the debugger's views).
using TNSNamespaceEnumVarsProc = void (*)(void* data, const WideString& name, const Variant* value);

class TNSAbstractNamespace {
public:
    virtual ~TNSAbstractNamespace() = default;
    TNSAbstractNamespace* FParent = nullptr;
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
// Built once (BeginEmit, emissions, EndEmit), read-only afterwards except for breakpoints.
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
    // The next emitted instruction gets the breakable flag.
    void SetNextInstrBreakable() { FNextInstrBreakable = true; }
    void ManualResetNextInstrBreakable() { FNextInstrBreakable = false; }

    TNSLabel* CreateLabel();
    // Binds the label to the next instruction to be emitted.
    void BindLabel(TNSLabel* label);

    TNSInstr& Emit(TNSInstrCode code);
    TNSInstr& Emit(TNSInstrCode code, TNSOperand* operand);
    TNSInstr& EmitInt(TNSInstrCode code, intptr_t value);
    TNSInstr& EmitPtr(TNSInstrCode code, const void* address);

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
    TNSTry* BeginProtectedBlock();
    void EndProtectedBlock();
    // Around a block's handler code: each takes the next handler-range identifier, so a handler
    // emitted inside another has both identifiers strictly between the outer one's.
    void BeginExcHdrCode(TNSTry* t);
    void EndExcHdrCode(TNSTry* t);
    TNSExcJump* AddExcJmp(TNSTry* t, TNSLabel* label);

    // Threads jumps to jumps, computes the stack size and indexes the protected blocks.
    void EndEmit();

    // The first breakable instruction positioned in [startPos, startPos + length - 1]; null when
    // there is none or startPos lies beyond the last position emitted.
    TNSInstr* GetFirstBreakInstr(int startPos, int length);

    int Count() const { return int(FCode.size()); }
    TNSInstr& Instr(int i) { return FCode[size_t(i)]; }
    TNSInstr* Code() { return FCode.data(); }
    int IndexOf(const TNSInstr* instr) const { return int(instr - FCode.data()); }
    TNSTry* Try(int index) const { return FTryArray[size_t(index)]; }
    int TryCount() const { return int(FTryArray.size()); }

    std::vector<TNSInstr> FCode;
    std::vector<std::unique_ptr<TNSOperand>> FItems;
    std::vector<TNSTry*> FTryArray;
    TNSTry* FCurrentProtBlock = nullptr;
    int FStackSize = 0;           // cells for one run, locals included
    int FStackLocalsOffset = 0;   // the initial top, in cells from the base: FLocalVarCount - 1
    TNSAbstractNamespace* FInitialNamespace = nullptr;
    int FNextExcHdrRangeId = 0;
    int FCurSourcePos = -1;
    int FMaxSourcePos = -1;
    int FMinSourcePos = -1;
    bool FNextInstrBreakable = false;
    WideString FDescription;
    int FLocalVarCount = 0;
    bool FEnded = false;

private:
    std::vector<TNSLabel*> labels_;
    std::vector<TNSTry*> tries_;
    template <class T>
    T* make() {
        auto p = std::make_unique<T>();
        T* raw = p.get();
        FItems.push_back(std::move(p));
        return raw;
    }
    void threadLabels();
    void computeStackSize();
};

// The stack effect of one instruction on its fall-through path, and on its jump path where it has
// one (the same for most); exposed for the machine's checks and for tests.
struct TNSStackEffect {
    int FallThrough = 0;
    int Jump = 0;
};
TNSStackEffect NSStackEffect(const TNSInstr& instr);

}  // namespace nc
