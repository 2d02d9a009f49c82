/*
 * Collects a procedure's instructions with their operand records, then checks and finishes them
 * for execution. Between BeginEmit and EndEmit the compiler appends instructions, which pick up
 * the current source position and protected block, and binds labels to positions in the code.
 * EndEmit then validates the operands, resolves labels to instruction addresses, marks short runs
 * that can execute as one instruction, and walks the paths to find the stack size. That order
 * matters, because the later steps index and dereference what the check has proved. Once finished,
 * the code must not grow: labels point straight into the instruction array.
 */
#include "scriptengine/NSByteCode.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace nc {

namespace {

// A depth this large means a path that pushes without popping around a loop: a compiler fault.
constexpr int kMaxStackDepth = 1 << 16;
// These two bounds also keep the offset arithmetic small: 64 dimensions take at most 128 bound
// cells and one cell for the array.
constexpr int kMaxArgCount = 1 << 12;
constexpr int kMaxDimCount = 64;

// The label (or the operand record's label) an instruction may jump to; null when it has none.
const TNSLabel* jumpLabel(const TNSInstr& i) {
    // Of the loop instructions only the tests jump, and they are recognised by standing at or
    // after icForJmpIfLE in the enumeration. The break, continue and exit labels of calls are not
    // reported here; computeStackSize adds them itself.
    switch (i.Kind()) {
        case TNSOperandKind::Label: return i.Label();
        case TNSOperandKind::For: return i.Code() >= icForJmpIfLE ? i.For()->FJmpLabel : nullptr;
        case TNSOperandKind::ExcJump: return i.ExcJump()->FLabel;
        case TNSOperandKind::Try: return i.Code() == icCallFinally ? i.Try()->FFinallyLabel : nullptr;
        default: return nullptr;
    }
}

// True when control never goes on to the following instruction. icCallFinally is not among these,
// so a stack walk follows both the finally code and the instruction behind the call.
bool endsPath(TNSInstrCode c) {
    switch (c) {
        case icRet:
        case icJump:
        case icRaise:
        case icReraise:
        case icRaiseEBCFromFinally:
        case icFinallyRet:
        case icBreakpointJmp: return true;
        default: return false;
    }
}

}  // namespace

// The single source for which operand an instruction carries: the constructors, Append and check
// depend on it. A new instruction with an operand needs a case here, otherwise it counts as having
// none and its operand is never checked.
TNSOperandKind NSOperandKindOf(TNSInstrCode code) {
    using K = TNSOperandKind;
    switch (code) {
        case icBreakpointJmp: return K::Instr;
        case icPush: return K::Count;
        case icPushLocalVar:
        case icPushLocalVarRef:
        case icAssignLocalVar:
        case icReraise:
        case icExceptToVar: return K::Local;
        case icPushArg:
        case icPushArgRef:
        case icAssignArg: return K::Param;
        case icJump:
        case icJmpIfTrue:
        case icJmpIfFalse:
        case icPopJmpIfTrue:
        case icPopJmpIfFalse:
        case icPopJmpIfEqual:
        case icPopJmpIfNotEqual:
        case icCaseJmpIfEqual:
        case icCaseJmpIfInRange: return K::Label;
        case icPushLiteral:
        case icPushLocalConst: return K::Value;
        case icAssignGlobalVar:
        case icAssignGlobalConst: return K::Global;
        case icGlobCall:
        case icMemberCall:
        case icUnnamedCall:
        case icGlobCallRef:
        case icMemberCallRef:
        case icUnnamedCallRef:
        case icNewUnnamedCall:
        case icAssignGlobCall:
        case icAssignMemberCall:
        case icAssignUnnamedCall: return K::Call;
        case icForInitLValue:
        case icForInitLocal:
        case icForInc:
        case icForIncStep:
        case icForDec:
        case icForJmpIfLE:
        case icForJmpIfGE:
        case icForJmpStep: return K::For;
        case icCallFinally:
        case icFinallyRet: return K::Try;
        case icExceptJmpIfIs: return K::ExcJump;
        case icSetNamespace: return K::Namespace;
        case icArrayCreate: return K::Array;
        case icArrayRedimLValue:
        case icArrayRedimLocal: return K::ArrayRedim;
        case icEventHandlerMake: return K::String;
        default: return K::None;
    }
}

TNSInstr::TNSInstr(TNSInstrCode code, intptr_t value) : code_(code), exec_(code), kind_(NSOperandKindOf(code)) {
    // Only these three kinds hold a plain number; the others hold a pointer, and a number stored
    // there would later be dereferenced.
    if (kind_ != TNSOperandKind::Count && kind_ != TNSOperandKind::Local && kind_ != TNSOperandKind::Param)
        BadOperand();
    data_.Int = value;
}

TNSArray* TNSInstr::Array() const {
    // The pointer is cast back to the derived record it was stored as and only then converted to
    // its base, because going straight from an untyped pointer to the base is not valid in
    // general.
    if (kind_ == TNSOperandKind::ArrayRedim) return static_cast<TNSArrayRedim*>(data_.Ptr);
    return Ptr<TNSArray>(TNSOperandKind::Array);
}

// Changes the instruction's code and, with it, the code to execute. icBreak shows at once even at
// the head of a fused run, and putting the original code back restores the run. The operand and
// its kind stay untouched, so they survive a breakpoint. The two relaxed stores are atomic one by
// one, not as a pair.
void TNSInstr::SetCode(TNSInstrCode code) {
    __atomic_store_n(&code_, uint8_t(code), __ATOMIC_RELAXED);
    __atomic_store_n(&exec_, code == icBreak || !runExec_ ? uint8_t(code) : runExec_, __ATOMIC_RELAXED);
}

// Drops the fused runs for good, since markFused runs only in EndEmit. A breakpoint that is
// already set stays, because SetCode is given the current code again.
void TNSByteCode::TakeRunsOneByOne() {
    for (TNSInstr& i : code_) {
        i.runExec_ = 0;
        i.SetCode(i.Code());
    }
}

void TNSInstr::BadOperand() { throw Exception("Internal error: instruction operand of the wrong kind"); }

// How many cells from the top an instruction needs to find, which is not the same as how many it
// removes: icJmpIfTrue needs one and removes none. computeStackSize compares this number with the
// depth to catch reads below the bottom.
int NSStackUse(const TNSInstr& i) {
    const int c = i.Code();
    switch (i.Code()) {
        case icPop:
        case icUnaryPlus:
        case icUnaryMinus:
        case icUnaryNot:
        case icJmpIfTrue:
        case icJmpIfFalse:
        case icPopJmpIfTrue:
        case icPopJmpIfFalse:
        case icForInitLocal:
        case icRaise:
        case icExceptJmpIfIs: return 1;
        case icPopJmpIfEqual:
        case icPopJmpIfNotEqual:
        case icCaseJmpIfEqual:
        case icAddValToSet:
        case icAssignLValue:
        case icForInitLValue: return 2;
        case icCaseJmpIfInRange:
        case icAddRangeToSet: return 3;
        case icGlobCall:
        case icMemberCall:
        case icUnnamedCall:
        case icGlobCallRef:
        case icMemberCallRef:
        case icUnnamedCallRef:
        // The result cell is the deepest one and is already on the stack before the call. A method
        // call with two arguments has FResOffset 3 and so needs 4 cells: result, object and two
        // arguments.
        case icNewUnnamedCall: return i.Call()->FResOffset + 1;
        // An assignment has no result cell. With one index argument and the value, FArgsOffset is
        // 1 and 2 cells are needed; a member or unnamed target needs the object's cell as well.
        case icAssignGlobCall: return i.Call()->FArgsOffset + 1;
        case icAssignMemberCall:
        case icAssignUnnamedCall: return i.Call()->FObjectOffset + 1;
        case icArrayCreate:
        case icArrayRedimLocal: return 2 * i.Array()->FDimCount;
        case icArrayRedimLValue: return 2 * i.Array()->FDimCount + 1;
        default:
            // Both ranges rest on the order of the enumeration: a code inserted between their ends
            // is counted as a binary operation or a store, here and in NSStackEffect.
            if (c >= icGreater && c <= icPower) return 2;
            if (c >= icAssignLocalVar && c <= icAssignGlobalConst) return 1;
            return 0;
    }
}

// The change of depth, given separately for going on to the next instruction and for jumping; for
// most instructions both are the same.
TNSStackEffect NSStackEffect(const TNSInstr& i) {
    const int c = i.Code();
    auto same = [](int d) { return TNSStackEffect{d, d}; };
    switch (i.Code()) {
        case icPush: return same(i.Count());
        case icPushUnassigned:
        case icPush0:
        case icPushLiteral:
        case icPushLocalVar:
        case icPushLocalConst:
        case icPushArg:
        case icPushResult:
        case icPushLocalVarRef:
        case icPushArgRef:
        case icPushResultRef:
        case icExceptToVar:
        case icEventHandlerMake: return same(1);
        case icPop:
        case icAddValToSet:
        case icForInitLocal: return same(-1);
        case icAddRangeToSet:
        case icAssignLValue:
        case icForInitLValue: return same(-2);
        case icPopJmpIfTrue:
        case icPopJmpIfFalse:
        case icExceptJmpIfIs:
        case icRaise: return same(-1);
        case icPopJmpIfEqual:
        case icPopJmpIfNotEqual: return same(-2);
        // The two ways out differ for case tests: one drops only the case's own values and keeps
        // the selector for the next case, the other drops the selector too.
        case icCaseJmpIfEqual: return {-1, -2};
        case icCaseJmpIfInRange: return {-2, -3};
        case icGlobCall:
        case icMemberCall:
        case icUnnamedCall:
        case icGlobCallRef:
        case icMemberCallRef:
        case icUnnamedCallRef:
        // Everything above the result cell goes and the result stays. A global call without
        // arguments has FResOffset 0 and leaves the depth as it was, its result cell having been
        // pushed beforehand.
        case icNewUnnamedCall: return same(-i.Call()->FResOffset);
        case icAssignGlobCall: return same(-(i.Call()->FArgsOffset + 1));
        case icAssignMemberCall:
        case icAssignUnnamedCall: return same(-(i.Call()->FObjectOffset + 1));
        // Two bounds for each dimension are replaced by one array: for two dimensions, 4 cells
        // become 1, a change of -3.
        case icArrayCreate: return same(1 - 2 * i.Array()->FDimCount);
        case icArrayRedimLValue: return same(-(2 * i.Array()->FDimCount + 1));
        case icArrayRedimLocal: return same(-2 * i.Array()->FDimCount);
        default:
            if (c >= icGreater && c <= icPower) return same(-1);                     // binary operations
            if (c >= icAssignLocalVar && c <= icAssignGlobalConst) return same(-1);  // stores
            return same(0);
    }
}

TNSNameSearchRes TNSAbstractNamespace::CompileTimeFind(int) { return {}; }

TNSProcObject::TNSProcObject(int name, WideString strName)
    : TNSDispIdObject(name, std::move(strName), gtProcedure, DISPATCH_METHOD, 0),
      FByteCode(std::make_unique<TNSByteCode>()) {}

TNSProcObject::~TNSProcObject() = default;

TNSByteCode::TNSByteCode() = default;
TNSByteCode::~TNSByteCode() = default;

void TNSByteCode::BeginEmit(const WideString& description, TNSAbstractNamespace* initialNamespace, int sourcePos) {
    description_ = description;
    initialNamespace_ = initialNamespace;
    curSourcePos_ = sourcePos;
}

// The caller keeps the previous position and hands it to EndSourcePos, so nested constructs
// restore each other's positions without a stack here.
void TNSByteCode::BeginSourcePos(int sourcePos, int& oldSourcePos) {
    oldSourcePos = curSourcePos_;
    curSourcePos_ = sourcePos;
}

void TNSByteCode::EndSourcePos(int oldSourcePos) { curSourcePos_ = oldSourcePos; }

TNSLabel* TNSByteCode::CreateLabel() {
    TNSLabel* l = make<TNSLabel>();
    labels_.push_back(l);
    return l;
}

// The label stands for the next instruction to be appended. Bound after the last one, it lies
// outside the code, and check refuses a jump to it.
void TNSByteCode::BindLabel(TNSLabel* label) { label->FIndex = Count(); }

const TNSInstr& TNSByteCode::Emit(TNSInstrCode code) { return Append(TNSInstr(code)); }

const TNSInstr& TNSByteCode::Append(TNSInstr i) {
    // After EndEmit the labels hold addresses in code_, which a growing array could move.
    if (ended_) throw Exception("Byte code emitted after its end");
    if (uint8_t(i.Code()) >= kNSInstrCodeCount || i.kind_ != NSOperandKindOf(i.Code())) TNSInstr::BadOperand();
    // Ties the instruction to the innermost open protected block, or to none with -1. Blocks must
    // therefore be opened and closed in step with the code they cover.
    i.tryIndex_ = currentProtBlock_ ? currentProtBlock_->FIndex : -1;
    // A negative position, meaning none, is stored as all position bits set and does not widen the
    // range of positions below.
    uint32_t pos = curSourcePos_ < 0 ? kSourcePosMask : uint32_t(curSourcePos_) & kSourcePosMask;
    i.sourceInfo_ = pos | (nextInstrBreakable_ ? kBreakableFlag : 0);
    // The breakable mark applies to one instruction only, the first one appended after it was
    // requested.
    nextInstrBreakable_ = false;
    if (curSourcePos_ >= 0) {
        if (maxSourcePos_ < 0 || curSourcePos_ > maxSourcePos_) maxSourcePos_ = curSourcePos_;
        if (minSourcePos_ < 0 || curSourcePos_ < minSourcePos_) minSourcePos_ = curSourcePos_;
    }
    // The reference is good only until the next append, which may move the whole array.
    return code_.emplace_back(i);
}

// Instructions keep the returned pointer. Adding at the front leaves earlier elements where they
// are, so those pointers hold while more literals are added; AddString relies on the same.
const Variant* TNSByteCode::AddLiteral(Variant value) { return &literals_.emplace_front(std::move(value)); }

const WideString* TNSByteCode::AddString(WideString value) { return &strings_.emplace_front(std::move(value)); }

TNSAbstractNamespace* TNSByteCode::AddNamespace(std::unique_ptr<TNSAbstractNamespace> ns) {
    return namespaces_.emplace_back(std::move(ns)).get();
}

// Indexes are only handed out, never given back, so the temporaries of two separate loops do not
// share cells.
int TNSByteCode::AddLocalVar() { return localVarCount_++; }

int TNSByteCode::AddLocalVarArray(int length) {
    int first = localVarCount_;
    localVarCount_ += length;
    return first;
}

TNSCall* TNSByteCode::AddCall(int name, const WideString& strName, TNSBracketType bracketType, int argCount,
                              bool hasObject, bool hasValue, bool isResUsed) {
    TNSCall* c = make<TNSCall>();
    c->FName = name;
    c->FStrName = strName;
    c->FBracketType = bracketType;
    c->FArgCount = argCount;
    // Offsets count down from the top of the stack, where 0 is the top cell, and this is the
    // offset of the first argument. From the bottom the order is result, object, arguments, value.
    // Two arguments, a value and an object give 2 for the first argument, 3 for the object and 4
    // for the result. With neither argument nor value it is -1, which puts the object or the
    // result at 0.
    c->FArgsOffset = hasValue ? argCount : argCount - 1;
    c->FObjectOffset = c->FResOffset = c->FArgsOffset + 1;
    if (hasObject) c->FResOffset = c->FArgsOffset + 2;
    c->FResMask = isResUsed ? ~0u : 0u;
    return c;
}

TNSFor* TNSByteCode::AddFor(TNSLabel* jmpLabel, bool isStepUsed) {
    TNSFor* f = make<TNSFor>();
    f->FJmpLabel = jmpLabel;
    // Without a step there is no variable for it and the index is -1; check lets that pass except
    // for the instructions that use a step.
    f->FStepVar = isStepUsed ? AddLocalVar() : -1;
    f->FToVar = AddLocalVar();
    f->FLoopVarRef = AddLocalVar();
    return f;
}

TNSFor* TNSByteCode::AddFor(TNSLabel* jmpLabel, int loopLocalVar, bool isStepUsed) {
    // The reference variable is reserved even for a loop over a local, because check requires a
    // valid index there for all loop instructions.
    TNSFor* f = AddFor(jmpLabel, isStepUsed);
    f->FLoopLocalVar = loopLocalVar;
    return f;
}

TNSArray* TNSByteCode::AddArray(int dimCount, VARTYPE elemVarType) {
    TNSArray* a = make<TNSArray>();
    a->FDimCount = dimCount;
    a->FElemVarType = elemVarType;
    // Each dimension has a lower and an upper bound on the stack, so the first bound of n
    // dimensions lies at 2n - 1: at offset 3 for two dimensions.
    a->FArgsOffset = 2 * dimCount - 1;
    return a;
}

TNSArrayRedim* TNSByteCode::AddArrayRedim(int dimCount, VARTYPE elemVarType, bool preserve) {
    TNSArrayRedim* a = make<TNSArrayRedim>();
    a->FDimCount = dimCount;
    a->FElemVarType = elemVarType;
    a->FArgsOffset = 2 * dimCount - 1;
    // The array to resize lies just below the bounds. The form for a local array sets this offset
    // too, since check expects it in both, but it takes no such cell from the stack.
    a->FArrayOffset = 2 * dimCount;
    a->FPreserve = preserve;
    return a;
}

TNSArrayRedim* TNSByteCode::AddArrayRedim(int dimCount, VARTYPE elemVarType, bool preserve, int arrayLocalVar) {
    TNSArrayRedim* a = AddArrayRedim(dimCount, elemVarType, preserve);
    a->FArrayLocalVar = arrayLocalVar;
    return a;
}

// Opens a block inside the current one. Instructions appended from now on belong to it until
// EndProtectedBlock returns to the parent, so the two calls must nest.
TNSTry* TNSByteCode::BeginProtectedBlock() {
    TNSTry* t = make<TNSTry>();
    t->FIndex = int(tries_.size());
    t->FParent = currentProtBlock_;
    tries_.push_back(t);
    currentProtBlock_ = t;
    return t;
}

void TNSByteCode::EndProtectedBlock() {
    if (currentProtBlock_) currentProtBlock_ = currentProtBlock_->FParent;
}

// Both ends of a handler's range come from one counter, so nested handlers get nested ranges: if
// the outer one starts at n, an inner one takes n + 1 and n + 2 and the outer ends at n + 3.
// Comparing the ends then tells whether one handler lies within another.
void TNSByteCode::BeginExcHdrCode(TNSTry* t) { t->FHdrHierLow = nextExcHdrRangeId_++; }

void TNSByteCode::EndExcHdrCode(TNSTry* t) { t->FHdrHierHigh = nextExcHdrRangeId_++; }

TNSExcJump* TNSByteCode::AddExcJmp(TNSTry* t, TNSLabel* label) {
    TNSExcJump* j = make<TNSExcJump>();
    j->FTry = t;
    j->FLabel = label;
    return j;
}

// Never returns. The checks count on this and use a pointer right after the test that would have
// refused it.
void TNSByteCode::refuse(const std::string& what, const TNSInstr* at) const {
    std::string where = at ? " at instruction " + std::to_string(IndexOf(at)) : std::string();
    throw ENSCompileBase("Internal error: " + what + where + " in " + description_.ToUtf8(), at ? at->SourcePos() : -1);
}

// Every operand of every instruction, before anything is resolved.
void TNSByteCode::check() {
    const int count = Count();
    // The code's own labels and blocks, sorted, so that a code of many jumps checks each in a few steps.
    std::vector<const TNSLabel*> ownLabels(labels_.begin(), labels_.end());
    std::vector<const TNSTry*> ownTries(tries_.begin(), tries_.end());
    std::sort(ownLabels.begin(), ownLabels.end());
    std::sort(ownTries.begin(), ownTries.end());
    // Optional labels may be null, but one that is present must belong to this code and lie inside
    // it. threadLabels and computeStackSize use the indexes without testing them again.
    auto ownLabel = [&](const TNSLabel* l, const TNSInstr* i, bool required) {
        if (!l) {
            if (required) refuse("jump without a label", i);
            return;
        }
        if (!std::binary_search(ownLabels.begin(), ownLabels.end(), l)) refuse("label of another code", i);
        if (l->FIndex < 0 || l->FIndex >= count) refuse("jump target outside the code", i);
    };
    auto ownTry = [&](const TNSTry* t, const TNSInstr& i) {
        if (!t || !std::binary_search(ownTries.begin(), ownTries.end(), t)) refuse("unknown protected block", &i);
    };
    auto local = [&](int index, const TNSInstr& i) {
        if (index < 0 || index >= localVarCount_) refuse("local index out of range", &i);
    };
    for (const TNSTry* t : tries_) {
        if (t->FHandlerLabel) ownLabel(t->FHandlerLabel, nullptr, true);
        // The exception takes two neighbouring locals, so the second must exist as well: with 5
        // locals, 3 is the last valid index. A negative index means the handler keeps no
        // exception.
        if (t->FHandlerLabel && t->FExceptionVar >= 0 && t->FExceptionVar + 1 >= localVarCount_)
            refuse("exception pair outside the locals", nullptr);
    }
    const int names = NameTable().Count();
    paramsUsed_ = 0;
    // Starts from the parameters declared by reference and adds those the code uses that way, so
    // the result can hold more than the declaration does.
    byRefParams_ = declaredByRef_;
    for (const TNSInstr& i : code_) {
        switch (i.Kind()) {
            case TNSOperandKind::None: break;
            case TNSOperandKind::Instr: refuse("breakpoint instruction in emitted code", &i);
            case TNSOperandKind::Count:
                if (i.Count() < 0 || i.Count() > kMaxStackDepth) refuse("cell count out of range", &i);
                break;
            case TNSOperandKind::Local: local(i.Local(), i); break;
            case TNSOperandKind::Param: {
                TNSParamInfo p = TNSParamInfo::Unpack(i.ParamInfo());
                if (p.Kind > pkByRef) refuse("parameter kind out of range", &i);
                // One more than the highest parameter index the code mentions: a use of parameter
                // 2 alone gives 3.
                paramsUsed_ = std::max(paramsUsed_, p.Index + 1);
                if (p.Kind == pkByRef) {
                    if (byRefParams_.size() <= p.Index) byRefParams_.resize(size_t(p.Index) + 1);
                    byRefParams_[p.Index] = true;
                }
                break;
            }
            case TNSOperandKind::Label: ownLabel(i.Label(), &i, true); break;
            case TNSOperandKind::Call: {
                const TNSCall* c = i.Call();
                // Accepts just the layouts AddCall can produce: with or without a value on top,
                // and with or without an object cell. NSStackUse and NSStackEffect compute from
                // these offsets, so a wrong one would falsify the stack size.
                if (!c || c->FArgCount < 0 || c->FArgCount > kMaxArgCount ||
                    (c->FArgsOffset != c->FArgCount && c->FArgsOffset != c->FArgCount - 1) ||
                    c->FObjectOffset != c->FArgsOffset + 1 ||
                    (c->FResOffset != c->FObjectOffset && c->FResOffset != c->FObjectOffset + 1))
                    refuse("inconsistent call record", &i);
                // An index of -1 is allowed and stands for a call without a name.
                if (c->FName < -1 || c->FName >= names) refuse("name index out of range", &i);
                for (const TNSLabel* l : {c->FBreakLabel, c->FContinueLabel, c->FExitLabel}) ownLabel(l, &i, false);
                break;
            }
            case TNSOperandKind::Try: {
                const TNSTry* t = i.Try();
                ownTry(t, i);
                local(t->FFinallyRetVar, i);
                if (i.Code() == icCallFinally) ownLabel(t->FFinallyLabel, &i, true);
                break;
            }
            case TNSOperandKind::ExcJump:
                if (!i.ExcJump()) refuse("missing operand", &i);
                ownTry(i.ExcJump()->FTry, i);
                ownLabel(i.ExcJump()->FLabel, &i, true);
                break;
            case TNSOperandKind::For: {
                const TNSFor* f = i.For();
                if (!f) refuse("missing operand", &i);
                local(f->FToVar, i);
                local(f->FLoopVarRef, i);
                if (f->FStepVar != -1) local(f->FStepVar, i);
                // Here -1 is no longer accepted, because these two instructions read the step
                // variable.
                if (i.Code() == icForIncStep || i.Code() == icForJmpStep) local(f->FStepVar, i);
                if (i.Code() == icForInitLocal) local(f->FLoopLocalVar, i);
                ownLabel(f->FJmpLabel, &i, i.Code() >= icForJmpIfLE);
                if (i.Code() == icForInc || i.Code() == icForIncStep || i.Code() == icForDec) {
                    // A step that cannot go on ends the loop by passing over its test: right after it.
                    const TNSInstr* next = &i + 1;
                    // The test must also belong to the same loop record, since passing over any
                    // other instruction would skip unrelated code.
                    if (next == code_.data() + code_.size() || next->Code() < icForJmpIfLE ||
                        next->Code() > icForJmpStep || next->For() != f)
                        refuse("loop step without its test", &i);
                }
                break;
            }
            case TNSOperandKind::Array:
            case TNSOperandKind::ArrayRedim: {
                const TNSArray* a = i.Array();
                if (!a || a->FDimCount < 1 || a->FDimCount > kMaxDimCount || a->FArgsOffset != 2 * a->FDimCount - 1)
                    refuse("inconsistent array record", &i);
                if (i.Kind() == TNSOperandKind::ArrayRedim) {
                    if (i.ArrayRedim()->FArrayOffset != 2 * a->FDimCount) refuse("inconsistent array record", &i);
                    if (i.Code() == icArrayRedimLocal) local(i.ArrayRedim()->FArrayLocalVar, i);
                }
                break;
            }
            case TNSOperandKind::Global:
                if (!i.Global()) refuse("missing global", &i);
                break;
            case TNSOperandKind::Value:
                if (!i.Value()) refuse("missing value", &i);
                break;
            case TNSOperandKind::String:
                if (!i.String()) refuse("missing procedure name", &i);
                break;
            case TNSOperandKind::Namespace:
                if (!i.Namespace()) refuse("missing namespace", &i);
                break;
        }
        // icBreak has no operand and passes the switch as None, so it needs a test of its own.
        if (i.Code() == icBreak) refuse("breakpoint instruction in emitted code", &i);
    }
}

// Gives each label the address of its instruction and lets it skip chains of plain jumps: if it
// leads to 5, which jumps to 9, which jumps to 12, its target becomes instruction 12. FIndex keeps
// the original position. Must run once the code has its final place in memory.
void TNSByteCode::threadLabels() {
    const int count = Count();
    // Notes for each instruction the last label whose chain passed it. Storing the label's number
    // instead of a flag saves clearing the array for each label.
    std::vector<int> visitedBy(size_t(count), -1);
    for (TNSLabel* l : labels_) l->FTarget = l->FIndex >= 0 && l->FIndex < count ? code_.data() + l->FIndex : nullptr;
    for (size_t k = 0; k < labels_.size(); ++k) {
        TNSLabel* l = labels_[k];
        int at = l->FIndex;
        if (at < 0 || at >= count) continue;
        while (code_[size_t(at)].Code() == icJump) {
            visitedBy[size_t(at)] = int(k);
            const TNSLabel* next = code_[size_t(at)].Label();
            int to = next->FIndex;  // checked: inside the code
            // The label then stays on a jump within the cycle, so an endless loop in the script
            // remains one at run time instead of hanging the compiler here.
            if (visitedBy[size_t(to)] == int(k)) break;  // a cycle of jumps
            at = to;
        }
        l->FTarget = code_.data() + at;
    }
}

namespace {

// A read of a global by name that a run may take in place: no arguments, no brackets, the result
// into the cell pushed right before.
bool GlobalRead(const TNSInstr& i) {
    if (i.Code() != icGlobCall) return false;
    const TNSCall* c = i.Call();
    return c->FArgCount == 0 && c->FBracketType == bkNon && c->FResOffset == 0;
}

// A store into a global by name that a run may take in place: the value on top alone.
bool GlobalStore(const TNSInstr& i) {
    if (i.Code() != icAssignGlobCall) return false;
    const TNSCall* c = i.Call();
    return c->FArgCount == 0 && c->FBracketType == bkNon && c->FArgsOffset == 0;
}

// The operator of an arithmetic instruction a run takes, as TNSVarOp (add 0, subtract 1, multiply 2).
bool ArithOp(TNSInstrCode c, unsigned& op) {
    switch (c) {
        case icPlus: op = 0; return true;
        case icMinus: op = 1; return true;
        case icMultiply: op = 2; return true;
        default: return false;
    }
}

// A comparison's operator: equal 0, not equal 1, less 2, less or equal 3, greater 4, greater or equal 5.
bool CompareOp(TNSInstrCode c, unsigned& op) {
    switch (c) {
        case icEqual: op = 0; return true;
        case icNotEqual: op = 1; return true;
        case icLess: op = 2; return true;
        case icLessEqual: op = 3; return true;
        case icGreater: op = 4; return true;
        case icGreaterEqual: op = 5; return true;
        default: return false;
    }
}

}  // namespace

// Marks instructions from which a short sequence can run as one. The instructions themselves stay
// as they are and only the first gets a different code to execute, so a jump into the middle of a
// run finds ordinary instructions there. Runs may overlap, as each start is judged by itself.
void TNSByteCode::markFused() {
    // A breakable instruction may start a run but never lie inside one, where a breakpoint set on
    // it would be passed over.
    const size_t n = code_.size();
    // Whether the instruction at i may run inside a run that started before it.
    auto joins = [&](size_t i) { return i < n && !code_[i].Breakable(); };
    // The operand at i: its form, and the instructions it takes (0: no operand there). A read of a
    // global is two instructions, whose second must join.
    auto operand = [&](size_t i, TNSFusedOperand& form) -> unsigned {
        switch (code_[i].Code()) {
            case icPushLiteral:
            case icPushLocalConst: form = foValue; return 1;
            case icPushLocalVar: form = foLocal; return 1;
            case icPushArg: form = foArg; return 1;
            case icPush:
                form = foGlobal;
                // The push must make exactly one cell, the result cell of the read that follows.
                // With more cells, or another kind of call behind it, this is no operand.
                return code_[i].FastInt() == 1 && joins(i + 1) && GlobalRead(code_[i + 1]) ? 2 : 0;
            default: return 0;
        }
    };
    // Whether the store instruction at s puts into the variable the first operand at i reads.
    auto sameVariable = [&](size_t i, TNSFusedOperand form, size_t s) {
        if (form == foLocal) return code_[s].Code() == icAssignLocalVar && code_[s].FastInt() == code_[i].FastInt();
        // The name of a global sits in the second instruction of its read, hence i + 1. An
        // argument never matches, so a result that goes back to an argument stays on the stack for
        // its ordinary store.
        return form == foGlobal && GlobalStore(code_[s]) && code_[s].Call()->FName == code_[i + 1].Call()->FName;
    };
    for (size_t i = 0; i < n; ++i) {
        TNSInstr& first = code_[i];
        if (GlobalStore(first)) {
            first.fused_ = TNSFused::Make(fkStoreGlobal, 1);
            continue;
        }
        TNSFusedOperand x, y;
        const unsigned xn = operand(i, x);
        // Runs start with a variable; a literal or constant can only be the second operand.
        if (xn == 0 || x == foValue) continue;
        // The least a global read can give. A longer run found below replaces it.
        if (x == foGlobal) first.fused_ = TNSFused::Make(fkPushGlobal, 2);
        const size_t j = i + xn;  // the second operand, or the result's store
        if (!joins(j)) continue;
        if (code_[j].Code() == icAssignResult) {
            first.fused_ = TNSFused::Make(fkCopyToResult, xn + 1);
            continue;
        }
        const unsigned yn = operand(j, y);
        const size_t k = j + yn;  // the operator
        if (yn == 0 || !joins(k)) continue;
        unsigned op;
        // For locals, "a := b + 1" is push b, push 1, icPlus, store a: k is i + 2, s is i + 3, and
        // the run has length 4. If a and b are the same variable it is done in place. Without a
        // store that may join, the run ends at the operator with length 3 and leaves its result on
        // the stack.
        if (ArithOp(code_[k].Code(), op)) {
            const size_t s = k + 1;  // a store, perhaps
            const TNSFusedKind kind = !joins(s)                                ? fkArithPush
                                      : sameVariable(i, x, s)                  ? fkArithInPlace
                                      : code_[s].Code() == icAssignLocalVar    ? fkArithToLocal
                                      : GlobalStore(code_[s])                  ? fkArithToGlobal
                                                                               : fkArithPush;
            first.fused_ = TNSFused::Make(kind, unsigned(s - i) + (kind == fkArithPush ? 0 : 1), op, y);
        } else if (CompareOp(code_[k].Code(), op) && joins(k + 1) &&
                   (code_[k + 1].Code() == icPopJmpIfFalse || code_[k + 1].Code() == icPopJmpIfTrue)) {
            // The run takes in the comparison and the jump behind it: testing a local against a
            // literal makes 4 instructions.
            first.fused_ = TNSFused::Make(
                code_[k + 1].Code() == icPopJmpIfTrue ? fkCompareJumpIfTrue : fkCompareJumpIfFalse,
                unsigned(k - i) + 2, op, y);
        }
    }
    // Accumulations, over the runs marked above: a variable, a run whose result stays on the stack,
    // an arithmetic operator and a store into the variable.
    for (size_t i = 0; i < n; ++i) {
        TNSFusedOperand x;
        const unsigned xn = operand(i, x);
        if (xn == 0 || (x != foLocal && x != foGlobal)) continue;
        // For locals, "s := s + a * b" is push s, then the marked run of 3 for a * b, then icPlus
        // and the store. So j is i + 1, k is i + 4, and the run has length 6. The pass goes
        // upwards, so the mark at j is still the one from the first pass.
        const size_t j = i + xn;
        if (!joins(j) || TNSFused::Kind(code_[j].fused_) != fkArithPush) continue;
        const size_t k = j + TNSFused::Length(code_[j].fused_);
        unsigned op;
        if (joins(k) && ArithOp(code_[k].Code(), op) && joins(k + 1) && sameVariable(i, x, k + 1))
            code_[i].fused_ = TNSFused::Make(fkAccumulate, unsigned(k - i) + 2, op);
    }
    for (size_t i = 0; i < n; ++i) {
        TNSInstr& first = code_[i];
        if (!first.fused_) continue;
        // The shape: the forms of the first operand (or the store's global), and of the second, or
        // of the inner run's two.
        const TNSFusedKind kind = TNSFused::Kind(first.fused_);
        // Operand forms a kind does not have keep these defaults, and NS_FUSED_RUNS must list the
        // kind under the same ones to be found.
        TNSFusedOperand a = foGlobal, b = foValue, c = foValue;
        if (kind != fkStoreGlobal) operand(i, a);
        if (kind == fkAccumulate) {
            const size_t j = i + (a == foGlobal ? 2 : 1);
            operand(j, b);
            c = TNSFused::Second(code_[j].fused_);
        } else if (kind != fkCopyToResult && kind != fkPushGlobal) {
            b = TNSFused::Second(first.fused_);
        }
        first.runExec_ = uint8_t(NSFusedExec(kind, a, b, c));
        // A shape without a code of its own gives 0, and its instructions then execute one by one
        // as emitted.
        if (first.runExec_) first.exec_ = first.runExec_;
    }
}

namespace {

// Numbers the fused shapes at compile time, starting right after the ordinary instruction codes
// and following the order of NS_FUSED_RUNS; 0 means that there is no such shape. The numbers are
// stored in bytes, so the instruction codes and the shapes together must not exceed 256.
struct TFusedShapes {
    uint8_t Code[11][4][4][4] = {};
    constexpr TFusedShapes() {
        unsigned next = kNSInstrCodeCount;
#define NS_SHAPE(k, a, b, c) Code[k][a][b][c] = uint8_t(next++);
        NS_FUSED_RUNS(NS_SHAPE)
#undef NS_SHAPE
    }
};
constexpr TFusedShapes kFusedShapes;

}  // namespace

unsigned NSFusedExec(TNSFusedKind k, TNSFusedOperand first, TNSFusedOperand second, TNSFusedOperand third) {
    // Kinds after fkStoreGlobal have no entry; the test keeps them from reading past the table. A
    // new kind must stand before it and fit the table's first dimension of 11.
    return unsigned(k) <= fkStoreGlobal ? kFusedShapes.Code[k][first][second][third] : 0;
}

// Can be const because the call records are reached through pointers and are not part of the
// instructions.
void TNSByteCode::ForgetGlobals() const {
    for (const TNSInstr& i : code_)
        if (i.Kind() == TNSOperandKind::Call) i.Call()->ForgetGlobals();
}

void TNSByteCode::computeStackSize() {
    const int count = Count();
    // Each instruction keeps the lowest and the highest depth that a walk brought it: a walk that
    // arrives within that range learns nothing new (whether an instruction reads below the bottom,
    // and how deep it pushes, only grows with the depth), so it stops there. Every instruction is
    // walked a few times, not once for each jump target before it.
    std::vector<int> lo(size_t(count), INT_MAX), hi(size_t(count), INT_MIN);
    // The list grows while it is being worked through, so it is read by index and each entry is
    // copied out first.
    std::vector<std::pair<int, int>> work{{0, 0}};  // where a walk starts, and its depth, in order
    auto record = [&](const TNSLabel* l, int depth) {
        if (l && l->FTarget) work.emplace_back(IndexOf(l->FTarget), depth);
    };
    for (TNSTry* t : tries_) record(t->FHandlerLabel, 0);  // a handler starts with an empty operand stack
    // The exit, break and continue labels of calls are entered with the operand stack emptied.
    for (const TNSInstr& i : code_)
        if (i.Kind() == TNSOperandKind::Call)
            for (const TNSLabel* l : {i.Call()->FBreakLabel, i.Call()->FContinueLabel, i.Call()->FExitLabel})
                record(l, 0);

    int maxDepth = 0;
    for (size_t next = 0; next < work.size(); ++next) {
        auto [at, depth] = work[next];
        for (;;) {
            // Code must end in an instruction that closes its path, such as icRet; otherwise
            // execution would go past the array.
            if (at >= count) refuse("a path runs off the end of the code", nullptr);
            int& low = lo[size_t(at)];
            int& high = hi[size_t(at)];
            // A loop that gains cells in each round widens the range every time, and so keeps
            // walking until the depth limit refuses it; a balanced loop stops here on its second
            // arrival.
            if (depth >= low && depth <= high) break;
            low = std::min(low, depth);
            high = std::max(high, depth);
            const TNSInstr& i = code_[size_t(at)];
            TNSStackEffect effect = NSStackEffect(i);
            // The cells an instruction reads lie on the operand stack, never among the locals.
            if (depth < NSStackUse(i)) refuse("the operand stack is read below its bottom", &i);
            // The jump is only queued, with its own depth, and the walk goes on with the next
            // instruction. Targets are the threaded ones, so skipped jumps are not walked on its
            // account.
            if (const TNSLabel* target = jumpLabel(i)) record(target, depth + effect.Jump);
            depth += effect.FallThrough;
            maxDepth = std::max(maxDepth, depth);
            if (maxDepth > kMaxStackDepth) refuse("unbalanced stack", &i);
            if (endsPath(i.Code())) break;
            ++at;
        }
    }
    // A frame holds the locals and the deepest operand stack together: 3 locals and a depth of 5
    // need 8 cells.
    stackSize_ = maxDepth + localVarCount_;
    stackLocalsOffset_ = localVarCount_ - 1;
}

void TNSByteCode::EndEmit() {
    // A second call does nothing. If a check throws, the code is not marked as ended.
    if (ended_) return;
    // The code is final. A small one gives its unused room back to the heap, where the next
    // procedure's code grows (nothing points into it before threading); a large one's unused room
    // lies in pages never touched, and a copy would touch as many again.
    if (code_.capacity() <= 4096) code_.shrink_to_fit();
    // Must come first: markFused reads call records and threadLabels follows label indexes without
    // testing either. computeStackSize in turn needs the targets that threadLabels sets.
    check();
    threadLabels();
    markFused();
    // Code without instructions is allowed, but the walk would refuse it at once as running off
    // the end.
    if (code_.empty()) {
        stackSize_ = 0;
        stackLocalsOffset_ = 0;
    } else {
        computeStackSize();
    }
    ended_ = true;
}

// Finds the first breakable instruction within a range of source text, first in code order, which
// need not be the lowest position. Gives null when the range holds none.
const TNSInstr* TNSByteCode::GetFirstBreakInstr(int startPos, int length) const {
    if (maxSourcePos_ < 0 || startPos > maxSourcePos_) return nullptr;
    // Computed in 64 bits, so that a very large length cannot overflow. The end is inclusive:
    // start 10 and length 5 cover 10 to 14, and length 0 covers nothing.
    int64_t last = int64_t(startPos) + length - 1;
    for (const TNSInstr& i : code_) {
        int pos = i.SourcePos();
        if (i.Breakable() && pos >= startPos && pos <= last) return &i;
    }
    return nullptr;
}

}  // namespace nc
