#include "scriptengine/NSByteCode.h"

#include <algorithm>

namespace nc {

namespace {

// A depth this large means a path that pushes without popping around a loop: a compiler fault.
constexpr int kMaxStackDepth = 1 << 16;

// The label (or the operand record's label) an instruction may jump to; null when it has none.
TNSLabel* jumpLabel(const TNSInstr& i) {
    switch (i.Code) {
        case icJump:
        case icJmpIfTrue:
        case icJmpIfFalse:
        case icPopJmpIfTrue:
        case icPopJmpIfFalse:
        case icPopJmpIfEqual:
        case icPopJmpIfNotEqual:
        case icCaseJmpIfEqual:
        case icCaseJmpIfInRange: return i.As<TNSLabel>();
        case icForJmpIfLE:
        case icForJmpIfGE:
        case icForJmpStep: return i.As<TNSFor>() ? i.As<TNSFor>()->FJmpLabel : nullptr;
        case icExceptJmpIfIs: return i.As<TNSExcJump>() ? i.As<TNSExcJump>()->FLabel : nullptr;
        case icCallFinally: return i.As<TNSTry>() ? i.As<TNSTry>()->FFinallyLabel : nullptr;
        default: return nullptr;
    }
}

bool endsPath(TNSInstrCode c) {
    switch (c) {
        case icRet:
        case icJump:
        case icRaise:
        case isReraise:
        case icRaiseEBCFromFinally:
        case icFinallyRet:
        case icBreakpointJmp: return true;
        default: return false;
    }
}

}  // namespace

TNSStackEffect NSStackEffect(const TNSInstr& i) {
    const int c = i.Code;
    auto same = [](int d) { return TNSStackEffect{d, d}; };
    switch (i.Code) {
        case icPush: return same(int(i.Data.Int));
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
        case icExceptJmpIfIs: return same(-1);
        case icPopJmpIfEqual:
        case icPopJmpIfNotEqual: return same(-2);
        case icCaseJmpIfEqual: return {-1, -2};
        case icCaseJmpIfInRange: return {-2, -3};
        case icGlobCall:
        case icMemberCall:
        case icUnnamedCall:
        case icGlobCallRef:
        case icMemberCallRef:
        case icUnnamedCallRef:
        case icNewUnnamedCall: return same(-i.As<TNSCall>()->FResOffset);
        case icAssignGlobCall: return same(-(i.As<TNSCall>()->FArgsOffset + 1));
        case icAssignMemberCall:
        case icAssignUnnamedCall: return same(-(i.As<TNSCall>()->FObjectOffset + 1));
        case icArrayCreate: return same(1 - 2 * i.As<TNSArray>()->FDimCount);
        case icArrayRedimLValue: return same(-(2 * i.As<TNSArray>()->FDimCount + 1));
        case icArrayRedimLocal: return same(-2 * i.As<TNSArray>()->FDimCount);
        default:
            if (c >= icGreater && c <= icPower) return same(-1);                // binary operations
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
    FDescription = description;
    FInitialNamespace = initialNamespace;
    FCurSourcePos = sourcePos;
}

void TNSByteCode::BeginSourcePos(int sourcePos, int& oldSourcePos) {
    oldSourcePos = FCurSourcePos;
    FCurSourcePos = sourcePos;
}

void TNSByteCode::EndSourcePos(int oldSourcePos) { FCurSourcePos = oldSourcePos; }

TNSLabel* TNSByteCode::CreateLabel() {
    TNSLabel* l = make<TNSLabel>();
    labels_.push_back(l);
    return l;
}

void TNSByteCode::BindLabel(TNSLabel* label) { label->FIndex = Count(); }

TNSInstr& TNSByteCode::Emit(TNSInstrCode code) {
    if (FEnded) throw Exception("Byte code emitted after its end");
    TNSInstr& i = FCode.emplace_back();
    i.Code = code;
    i.TryIndex = FCurrentProtBlock ? FCurrentProtBlock->FIndex : -1;
    uint32_t pos = FCurSourcePos < 0 ? kSourcePosMask : uint32_t(FCurSourcePos) & kSourcePosMask;
    i.SourceInfo = pos | (FNextInstrBreakable ? kBreakableFlag : 0);
    FNextInstrBreakable = false;
    if (FCurSourcePos >= 0) {
        if (FMaxSourcePos < 0 || FCurSourcePos > FMaxSourcePos) FMaxSourcePos = FCurSourcePos;
        if (FMinSourcePos < 0 || FCurSourcePos < FMinSourcePos) FMinSourcePos = FCurSourcePos;
    }
    return i;
}

TNSInstr& TNSByteCode::Emit(TNSInstrCode code, TNSOperand* operand) {
    TNSInstr& i = Emit(code);
    i.Data.Ptr = operand;
    return i;
}

TNSInstr& TNSByteCode::EmitInt(TNSInstrCode code, intptr_t value) {
    TNSInstr& i = Emit(code);
    i.Data.Int = value;
    return i;
}

TNSInstr& TNSByteCode::EmitPtr(TNSInstrCode code, const void* address) {
    TNSInstr& i = Emit(code);
    i.Data.Ptr = const_cast<void*>(address);
    return i;
}

int TNSByteCode::AddLocalVar() { return FLocalVarCount++; }

int TNSByteCode::AddLocalVarArray(int length) {
    int first = FLocalVarCount;
    FLocalVarCount += length;
    return first;
}

TNSCall* TNSByteCode::AddCall(int name, const WideString& strName, TNSBracketType bracketType, int argCount,
                              bool hasObject, bool hasValue, bool isResUsed) {
    TNSCall* c = make<TNSCall>();
    c->FName = name;
    c->FStrName = strName;
    c->FBracketType = bracketType;
    c->FArgCount = argCount;
    c->FArgsOffset = hasValue ? argCount : argCount - 1;
    c->FObjectOffset = c->FResOffset = c->FArgsOffset + 1;
    if (hasObject) c->FResOffset = c->FArgsOffset + 2;
    c->FResMask = isResUsed ? ~0u : 0u;
    return c;
}

TNSFor* TNSByteCode::AddFor(TNSLabel* jmpLabel, bool isStepUsed) {
    TNSFor* f = make<TNSFor>();
    f->FJmpLabel = jmpLabel;
    f->FStepVar = isStepUsed ? AddLocalVar() : -1;
    f->FToVar = AddLocalVar();
    f->FLoopVarRef = AddLocalVar();
    return f;
}

TNSFor* TNSByteCode::AddFor(TNSLabel* jmpLabel, int loopLocalVar, bool isStepUsed) {
    TNSFor* f = AddFor(jmpLabel, isStepUsed);
    f->FLoopLocalVar = loopLocalVar;
    return f;
}

TNSArray* TNSByteCode::AddArray(int dimCount, VARTYPE elemVarType) {
    TNSArray* a = make<TNSArray>();
    a->FDimCount = dimCount;
    a->FElemVarType = elemVarType;
    a->FArgsOffset = 2 * dimCount - 1;
    return a;
}

TNSArrayRedim* TNSByteCode::AddArrayRedim(int dimCount, VARTYPE elemVarType, bool preserve) {
    TNSArrayRedim* a = make<TNSArrayRedim>();
    a->FDimCount = dimCount;
    a->FElemVarType = elemVarType;
    a->FArgsOffset = 2 * dimCount - 1;
    a->FArrayOffset = 2 * dimCount;
    a->FPreserve = preserve;
    return a;
}

TNSArrayRedim* TNSByteCode::AddArrayRedim(int dimCount, VARTYPE elemVarType, bool preserve, int arrayLocalVar) {
    TNSArrayRedim* a = AddArrayRedim(dimCount, elemVarType, preserve);
    a->FArrayLocalVar = arrayLocalVar;
    return a;
}

TNSTry* TNSByteCode::BeginProtectedBlock() {
    TNSTry* t = make<TNSTry>();
    t->FIndex = int(tries_.size());
    t->FParent = FCurrentProtBlock;
    tries_.push_back(t);
    FCurrentProtBlock = t;
    return t;
}

void TNSByteCode::EndProtectedBlock() {
    if (FCurrentProtBlock) FCurrentProtBlock = FCurrentProtBlock->FParent;
}

void TNSByteCode::BeginExcHdrCode(TNSTry* t) { t->FHdrHierLow = FNextExcHdrRangeId++; }

void TNSByteCode::EndExcHdrCode(TNSTry* t) { t->FHdrHierHigh = FNextExcHdrRangeId++; }

TNSExcJump* TNSByteCode::AddExcJmp(TNSTry* t, TNSLabel* label) {
    TNSExcJump* j = make<TNSExcJump>();
    j->FTry = t;
    j->FLabel = label;
    return j;
}

void TNSByteCode::threadLabels() {
    const int count = Count();
    std::vector<int> visitedBy(size_t(count), -1);
    for (TNSLabel* l : labels_) l->FTarget = l->FIndex >= 0 ? FCode.data() + l->FIndex : nullptr;
    for (size_t k = 0; k < labels_.size(); ++k) {
        TNSLabel* l = labels_[k];
        int at = l->FIndex;
        if (at < 0) continue;
        while (at < count && FCode[size_t(at)].Code == icJump) {
            visitedBy[size_t(at)] = int(k);
            TNSLabel* next = FCode[size_t(at)].As<TNSLabel>();
            if (!next || next->FIndex < 0) break;
            int to = next->FIndex;
            if (to < count && visitedBy[size_t(to)] == int(k)) break;  // a cycle of jumps
            at = to;
        }
        l->FTarget = FCode.data() + at;
    }
}

void TNSByteCode::computeStackSize() {
    const int count = Count();
    struct Entry {
        int Instr, Depth;
        bool Processed;
    };
    std::vector<Entry> list;
    std::vector<int> entryOf(size_t(count), -1);
    auto record = [&](const TNSLabel* l, int depth) {
        if (!l || !l->FTarget) return;
        int at = IndexOf(l->FTarget);
        if (at < 0 || at >= count) return;
        int& e = entryOf[size_t(at)];
        if (e < 0) {
            e = int(list.size());
            list.push_back({at, depth, false});
        } else if (list[size_t(e)].Depth < depth) {
            list[size_t(e)].Depth = depth;
            list[size_t(e)].Processed = false;
        }
    };
    list.push_back({0, 0, false});
    entryOf[0] = 0;
    for (TNSTry* t : tries_) record(t->FHandlerLabel, 0);  // a handler starts with an empty operand stack

    int maxDepth = 0;
    for (bool again = true; again;) {
        again = false;
        for (size_t e = 0; e < list.size(); ++e) {
            if (list[e].Processed) continue;
            again = true;
            // Marked before the walk, so that a jump back here with a greater depth walks it again.
            list[e].Processed = true;
            int at = list[e].Instr, depth = list[e].Depth;
            while (at < count) {
                const TNSInstr& i = FCode[size_t(at)];
                TNSStackEffect effect = NSStackEffect(i);
                if (TNSLabel* target = jumpLabel(i)) record(target, depth + effect.Jump);
                depth += effect.FallThrough;
                maxDepth = std::max(maxDepth, depth);
                if (maxDepth > kMaxStackDepth)
                    throw ENSCompileBase("Internal error: unbalanced stack in " + FDescription.ToUtf8(), i.SourcePos());
                if (endsPath(i.Code)) break;
                ++at;
            }
        }
    }
    FStackSize = maxDepth + FLocalVarCount;
    FStackLocalsOffset = FLocalVarCount - 1;
}

void TNSByteCode::EndEmit() {
    if (FEnded) return;
    FEnded = true;
    threadLabels();
    if (FCode.empty()) {
        FStackSize = 0;
        FStackLocalsOffset = 0;
    } else {
        computeStackSize();
    }
    FTryArray = tries_;
}

TNSInstr* TNSByteCode::GetFirstBreakInstr(int startPos, int length) {
    if (FMaxSourcePos < 0 || startPos > FMaxSourcePos) return nullptr;
    int64_t last = int64_t(startPos) + length - 1;
    for (TNSInstr& i : FCode) {
        int pos = i.SourcePos();
        if (i.Breakable() && pos >= startPos && pos <= last) return &i;
    }
    return nullptr;
}

}  // namespace nc
