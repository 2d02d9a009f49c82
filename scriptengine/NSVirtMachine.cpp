// TNSVirtMachine's interpreter: the loop that runs byte code, with the cell operations it inlines,
// frames entered and left, and the unwinding of exceptions through protected blocks. The loop stays
// in this one file so that the compiler sees every instruction's code and the helpers it inlines
// (see CMakeLists.txt for the options this file is built with); the machine's life is in
// NSMachineLife.cpp, its debugging in NSMachineDebug.cpp, the call and array instructions in NSCalls.cpp.
#include "scriptengine/NSVirtMachine.h"

#include <cstring>
#include <utility>

#include "platform/automation/AutomationErrors.h"
#include "platform/automation/SafeArray.h"
#include "platform/automation/Variants.h"
#include "scriptengine/NSCodeObject.h"
#include "scriptengine/NSVariantOps.h"

namespace nc {

namespace {

// The cell that icCallFinally leaves in the block's return local: the instruction to return to and
// the operand stack's depth at the call. Not an automation type; scripts never see it.
constexpr VARTYPE kAddressCell = VT_BYREF | VT_EMPTY;

// Cells are copied as two 8-byte halves: the arithmetic fast paths write only a cell's payload, and
// one 16-byte load of such a cell right after would wait for the stores to drain.
[[gnu::always_inline]] inline void RawCell(Variant& dst, const Variant& src) {
    uint64_t lo, hi;
    std::memcpy(&lo, static_cast<const void*>(&src), 8);
    std::memcpy(&hi, reinterpret_cast<const char*>(&src) + 8, 8);
    asm("" : "+r"(lo), "+r"(hi));  // keep the halves apart
    std::memcpy(static_cast<void*>(&dst), &lo, 8);
    std::memcpy(reinterpret_cast<char*>(&dst) + 8, &hi, 8);
}

// Both cells of the commonest kinds (Empty to Date: numbers, Null), which own nothing; one test of
// the two codes together, before the full ownership test.
[[gnu::always_inline]] inline bool BothPlain(const Variant& a, const Variant& b) { return (a.VType | b.VType) < VT_BSTR; }

[[gnu::noinline, gnu::cold]] void ClearOwner(Variant& v) { v.Clear(); }

// Clear for a cell above the top, which mostly holds a popped number: the release stays out of the
// loop's way.
[[gnu::always_inline]] inline void EmptyCell(Variant& v) {
    if (v.VType >= VT_BSTR) [[unlikely]] {
        ClearOwner(v);
        return;
    }
    v.VType = VT_EMPTY;
    v.VInt64 = 0;
}

[[gnu::always_inline]] inline void CopyCell(Variant& dst, const Variant& src) {
    if (BothPlain(dst, src) || (!Variant::Owns(dst.VType) && !Variant::Owns(src.VType)))
        RawCell(dst, src);
    else
        dst = src;
}

// dst takes src's value; src no longer owns it (an owning src is Empty afterwards without being
// cleared; any other keeps its bits, which own nothing).
[[gnu::always_inline]] inline void MoveCell(Variant& dst, Variant& src) {
    if (BothPlain(dst, src)) {
        RawCell(dst, src);
        return;
    }
    if (Variant::Owns(dst.VType)) dst.Clear();
    RawCell(dst, src);
    if (Variant::Owns(src.VType)) src.VType = VT_EMPTY;
}

[[gnu::always_inline]] inline bool Truth(const Variant& v) {
    if (v.VType == VT_BOOL) return v.VBoolean != 0;
    return VarToBool(v.Deref());
}

// A value stored where it outlives the frame (a global, the caller's result, a by-reference target)
// never holds a reference into the frame: references are followed and the value copied.
[[gnu::always_inline]] inline void StoreOut(Variant& dst, Variant& src) {
    if (src.VType == (VT_BYREF | VT_VARIANT))
        dst = Variant(src.Deref());
    else
        MoveCell(dst, src);
}

// The loop variable that the loop's reference local designates.
[[gnu::always_inline]] inline Variant& LoopVar(Variant* stack, const TNSFor* f) {
    Variant& ref = stack[f->FLoopVarRef];
    if (!ref.IsRef()) ENSVMRuntime::RaiseError(retLoopVar);
    return *ref.VRef;
}

// The value of a plain number's cell as its two halves: the type code, and the payload.
struct TCellBits {
    uint64_t Lo, Hi;
};

// dst holds a plain number. Its type code is written only when it changes: in a loop it seldom
// does, and a store fewer is one chance fewer that a load of the code waits for it (a load 4 KiB
// away from a store's address looks alike to the processor until the addresses are known).
[[gnu::always_inline]] inline void WriteCell(Variant& dst, TCellBits b) {
    if (dst.VType != VARTYPE(b.Lo)) [[unlikely]]
        std::memcpy(static_cast<void*>(&dst), &b.Lo, 8);
    std::memcpy(reinterpret_cast<char*>(&dst) + 8, &b.Hi, 8);
}

// A plain number as the operators' fast paths read it: the cell's type code and its payload.
struct TNum {
    VARTYPE Type;
    uint64_t Bits;
};
[[gnu::always_inline]] inline TNum Num(const Variant& v) {
    uint64_t bits;
    std::memcpy(&bits, reinterpret_cast<const char*>(&v) + 8, 8);
    return {v.VType, bits};
}
[[gnu::always_inline]] inline TNum Num(TCellBits b) { return {VARTYPE(b.Lo), b.Hi}; }
[[gnu::always_inline]] inline int32_t AsInt(TNum n) { return int32_t(uint32_t(n.Bits)); }
[[gnu::always_inline]] inline double AsDouble(TNum n) {
    if (n.Type == VT_I4) return double(AsInt(n));
    double d;
    std::memcpy(&d, &n.Bits, 8);
    return d;
}
[[gnu::always_inline]] inline bool IntOrDouble(VARTYPE t) { return t == VT_I4 || t == VT_R8; }

// A sum (op 0), difference (1) or product (2) as the operators' fast paths compute it: two
// Integers give an Integer unless it overflows, a Double with an Integer or a Double gives a finite
// Double. False for any other pair and for an overflow or an infinity, which take the operator's
// own path.
[[gnu::always_inline]] inline bool FastArith(unsigned op, TNum a, TNum b, TCellBits& out) {
    if (a.Type == VT_I4 && b.Type == VT_I4) {
        int32_t r;
        bool overflow = op == 0 ? __builtin_add_overflow(AsInt(a), AsInt(b), &r)
                        : op == 1 ? __builtin_sub_overflow(AsInt(a), AsInt(b), &r)
                                  : __builtin_mul_overflow(AsInt(a), AsInt(b), &r);
        out = {VT_I4, uint32_t(r)};
        return !overflow;
    }
    if (!IntOrDouble(a.Type) || !IntOrDouble(b.Type)) return false;
    const double x = AsDouble(a), y = AsDouble(b);
    const double r = op == 0 ? x + y : op == 1 ? x - y : x * y;
    uint64_t bits;
    std::memcpy(&bits, &r, 8);
    out = {VT_R8, bits};
    return __builtin_isfinite(r);
}

// A comparison (0 equal, 1 not equal, 2 less, 3 less or equal, 4 greater, 5 greater or equal) of
// two plain numbers, Integers as Integers, any other pair with a Double as Doubles; false in
// known when the pair is not one of these.
[[gnu::always_inline]] inline bool FastCompare(unsigned op, TNum a, TNum b, bool& known) {
    // Without a jump on the operator: the order's bits (less 1, equal 2, greater 4; none for a NaN),
    // those the operator asks for, and whether it asks for their absence (not equal).
    static constexpr uint8_t kMask[6] = {2, 2, 1, 3, 4, 6};
    auto cmp = [op](auto x, auto y) __attribute__((always_inline)) {
        const unsigned bits = unsigned(x < y) | unsigned(x == y) << 1 | unsigned(x > y) << 2;
        return ((bits & kMask[op]) != 0) != (op == 1);
    };
    if (a.Type == VT_I4 && b.Type == VT_I4) {
        known = true;
        return cmp(AsInt(a), AsInt(b));
    }
    known = IntOrDouble(a.Type) && IntOrDouble(b.Type);
    return known && cmp(AsDouble(a), AsDouble(b));
}

const TNSExcRecord* FindRecord(const TNSCallStackFrame& f, int pairLocal) {
    if (!f.X) return nullptr;
    for (auto it = f.X->ExcSt.rbegin(); it != f.X->ExcSt.rend(); ++it)
        if (it->Try->FExceptionVar == pairLocal) return &*it;
    return nullptr;
}

const TNSExcRecord* FindRecord(const TNSCallStackFrame& f, const TNSTry* t) {
    if (!f.X) return nullptr;
    for (auto it = f.X->ExcSt.rbegin(); it != f.X->ExcSt.rend(); ++it)
        if (it->Try == t) return &*it;
    return nullptr;
}

}  // namespace

// An allocation that fails is the script's "Out of memory" at its line, or, once the run is being
// stopped (its time is up while it allocates), the stop.
std::exception_ptr TNSVirtMachine::scriptError(std::exception_ptr e, bool interrupted) {
    try {
        std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
        if (!interrupted) return std::make_exception_ptr(EOutOfMemory("Out of memory"));
        return std::make_exception_ptr(ENSVMRuntime(NSRuntimeErrorMessage(retAborted), retAborted));
    } catch (...) {
        return e;
    }
}

void TNSVirtMachine::FormatException(const TNSCallStackFrame& f, const TNSInstr* ip, std::exception_ptr e) {
    if (!FOnFormatException) return;
    if (TNSThread::ForSlot(id_.Index)->VM(id_.Index)->FInBreak) return;  // an evaluation in the debugger
    const TNSVMSource& src = f.Ctx->Source ? *f.Ctx->Source : source_;
    int line, col;
    src.PosToLine(ip->SourcePos(), line, col);
    try {
        FOnFormatException(*this, line, col, e);
    } catch (...) {
        // A failing handler must not replace the script's error.
    }
}


TNSProcObject* TNSVirtMachine::InlineCallee(TNSThread* th, const TNSCall* c, TNSAbstractNamespace* from) {
    // As the name's lookup goes (FindName): past the scopes that do not name it.
    TNSAbstractNamespace* ns = from;
    const uint64_t bit = TNSAbstractNamespace::NameBit(c->FName);
    while (ns && ns != &globalNamespace_ && !(ns->ownNames_ & bit)) ns = ns->FParent;
    TNSNameSearchRes r;
    if (ns == &globalNamespace_)
        r = th->VM(id_.Index)->FGlobals.Search(c->FName, c->FStrName);
    else if (ns)
        r = ns->Find(th, c->FName, &c->FStrName);
    if (r.ObjKind != srProcedure) return nullptr;
    auto* p = static_cast<TNSProcObject*>(r.NamedObject);
    // A call the procedure takes as it is (else the general call raises), of code that runs.
    if (p->FParamCount != c->FArgCount || c->FBracketType == bkBlock || (c->FResMask & ~p->FResMask) != 0 ||
        p->FByteCode->Count() == 0)
        return nullptr;
    // The global scope's answer for a script's own procedure never changes while the script lives.
    if (ns == &globalNamespace_ && scriptGlobals_.Find(c->FName) == p) {
        c->FGlobalProc.store(p, std::memory_order_relaxed);
        c->FGlobalScope.store(from, std::memory_order_release);
    }
    return p;
}

Variant* TNSVirtMachine::FindGlobalCell(const TNSCall* c, TNSAbstractNamespace* from) {
    if (c->FNotGlobalVar.load(std::memory_order_relaxed)) return nullptr;
    // As the name's lookup goes (FindName): past the scopes that do not name it, to the global scope,
    // whose answer for a script's own global never changes while the script lives.
    const uint64_t bit = TNSAbstractNamespace::NameBit(c->FName);
    TNSAbstractNamespace* ns = from;
    while (ns && ns != &globalNamespace_ && !(ns->ownNames_ & bit)) ns = ns->FParent;
    if (ns != &globalNamespace_) return nullptr;
    TNSNameSearchRes r = TNSThread::ForSlot(id_.Index)->VM(id_.Index)->FGlobals.Search(c->FName, c->FStrName);
    if (r.ObjKind != srGlobalVar || scriptGlobals_.Find(c->FName) != r.NamedObject) {
        c->FNotGlobalVar.store(true, std::memory_order_relaxed);
        return nullptr;
    }
    auto* g = static_cast<TNSGlobalValuedObject*>(r.NamedObject);
    c->FGlobalVar.store(g, std::memory_order_relaxed);
    c->FGlobalScope.store(from, std::memory_order_release);
    return &g->Value;
}

template <TNSFusedOperand Form>
[[gnu::always_inline]] inline const Variant* TNSVirtMachine::FusedOperand(const TNSCallStackFrame* fp,
                                                                         const TNSInstr* at, Variant* stack,
                                                                         Variant* args) {
    if constexpr (Form == foValue) return at->FastPtr<const Variant>();
    else if constexpr (Form == foLocal) return &stack[int(at->FastInt())];
    else if constexpr (Form == foArg) return &args[TNSParamInfo::Unpack(at->FastInt()).Index].Deref();
    else return GlobalCell(at[1].FastPtr<const TNSCall>(), fp->CurNS);
}

namespace {

// The instructions an operand of the form takes.
constexpr unsigned OperandLength(TNSFusedOperand form) { return form == foGlobal ? 2 : 1; }

}  // namespace

// Runs the run of the shape given (NS_FUSED_RUNS) whose first instruction is at ip: the instruction
// after it, or nullptr when the operands are not plain numbers (or the result overflows, or the
// cell the result goes to holds more than a number, or a global's name does not reach the script's
// own variable), and the run's instructions must run one by one. Nothing it skips can fail, stop at
// a breakpoint or wait, and it writes nothing before it is sure to complete.
template <TNSFusedKind Kind, TNSFusedOperand First, TNSFusedOperand Second, TNSFusedOperand Third>
[[gnu::always_inline]] inline const TNSInstr* TNSVirtMachine::RunFused(const TNSCallStackFrame* fp, const TNSInstr* ip,
                                                                      Variant* stack, Variant* args, Variant* result,
                                                                      Variant*& top) {
    if constexpr (Kind == fkStoreGlobal) {  // ip is the store itself
        Variant* g = GlobalCell(ip->FastPtr<const TNSCall>(), fp->CurNS);
        if (!g) return nullptr;
        StoreOut(*g, *top--);
        return ip + 1;
    } else {
        const Variant* xp = FusedOperand<First>(fp, ip, stack, args);
        if constexpr (First == foGlobal)
            if (!xp) return nullptr;
        Variant& x = const_cast<Variant&>(*xp);  // written only when it is a variable's own cell
        const TNSInstr* const second = ip + OperandLength(First);
        if constexpr (Kind == fkCopyToResult) {
            if ((result->VType | x.VType) >= VT_BSTR) return nullptr;
            RawCell(*result, x);
            return second + 1;
        } else if constexpr (Kind == fkPushGlobal) {  // any value, as a push of a local
            CopyCell(*++top, x);
            return second;
        } else if constexpr (Kind == fkAccumulate) {
            // x op (a op2 b), into x: the inner run's own description gives op2.
            const Variant* a = FusedOperand<Second>(fp, second, stack, args);
            if constexpr (Second == foGlobal)
                if (!a) return nullptr;
            const TNSInstr* const third = second + OperandLength(Second);
            const Variant* b = FusedOperand<Third>(fp, third, stack, args);
            if constexpr (Third == foGlobal)
                if (!b) return nullptr;
            const TNSInstr* const outer = third + OperandLength(Third) + 1;  // after the inner operator
            TCellBits t, r;
            if (!FastArith(TNSFused::Op(second->Fused()), Num(*a), Num(*b), t) ||
                !FastArith(TNSFused::Op(ip->Fused()), Num(x), Num(t), r))
                return nullptr;
            WriteCell(x, r);
            return outer + 2;  // past the operator and the store
        } else {
            const Variant* y = FusedOperand<Second>(fp, second, stack, args);
            if constexpr (Second == foGlobal)
                if (!y) return nullptr;
            const TNSInstr* const op = second + OperandLength(Second);  // the operator
            const unsigned code = TNSFused::Op(ip->Fused());
            if constexpr (Kind == fkCompareJumpIfFalse || Kind == fkCompareJumpIfTrue) {
                bool known;
                const bool c = FastCompare(code, Num(x), Num(*y), known);
                if (!known) return nullptr;
                return c == (Kind == fkCompareJumpIfTrue) ? op[1].FastPtr<TNSLabel>()->FTarget : op + 2;
            } else {
                TCellBits r;
                if constexpr (Kind == fkArithInPlace) {
                    // x, the variable's own cell, is a plain number once FastArith takes it.
                    if (!FastArith(code, Num(x), Num(*y), r)) return nullptr;
                    WriteCell(x, r);
                    return op + 2;
                } else {
                    Variant* dst;
                    if constexpr (Kind == fkArithToLocal) {
                        dst = &stack[int(op[1].FastInt())];
                    } else if constexpr (Kind == fkArithToGlobal) {
                        dst = GlobalCell(op[1].FastPtr<const TNSCall>(), fp->CurNS);
                        if (!dst) return nullptr;
                    } else {
                        static_assert(Kind == fkArithPush);
                        dst = top + 1;
                    }
                    if (dst->VType >= VT_BSTR || !FastArith(code, Num(x), Num(*y), r)) return nullptr;
                    WriteCell(*dst, r);
                    if constexpr (Kind == fkArithPush) {
                        ++top;
                        return op + 1;
                    }
                    return op + 2;
                }
            }
        }
    }
}

void TNSVirtMachine::Interpret(TNSThread* th, const TNSVMInterpretContext& ctx) {
    const TNSByteCode& code = *ctx.Code;
    if (code.Count() == 0) return;
    th->EnterCall();
    TNSCallStackFrame f;
    f.Next = th->FCallStack;
    f.VM = this;
    f.Ctx = &ctx;
    f.CurNS = code.InitialNamespace();
    f.Stack = th->FStackPool.AsquireStack(code.StackSize());
    th->FCallStack = &f;
    struct TLeave {
        TNSVirtMachine* vm;
        TNSThread* th;
        TNSCallStackFrame& f;
        ~TLeave() { vm->LeaveFrame(th, f); }
    } leave{this, th, f};
    if (th->steppingCount_.load(std::memory_order_relaxed)) [[unlikely]]
        OnRunStart(th, f);

    TNSCallStackFrame* cur = &f;
    const TNSInstr* ip = code.Code();
    for (;;) {
        try {
            Execute(th, f, cur, ip);
            return;
        } catch (...) {
            const bool interrupted = terminateFlag_.load() == 0 || th->VM(id_.Index)->aborting_;
            std::exception_ptr e = scriptError(std::current_exception(), interrupted);
            // The frames the error leaves, innermost first: the script procedures that this run
            // called without a native call of their own (see icGlobCall), then its own.
            const TNSTry* h = nullptr;
            for (cur = th->FCallStack;; ) {
                // The failing instruction: every instruction stores its address before it runs.
                const TNSInstr* at = cur->IP;
                FormatException(*cur, at, e);
                const int ti = at->TryIndex();
                h = ti >= 0 && !interrupted ? cur->Ctx->Code->Try(ti) : nullptr;
                while (h && !h->FHandlerLabel) h = h->FParent;  // a block without handler passes it on
                if (h) break;
                if (cur == &f) std::rethrow_exception(e);
                TNSCallStackFrame* caller = cur->Next;
                LeaveInlineFrame(th, cur);
                cur = caller;
            }
            // Handlers whose code this one is not nested in are finished: their exceptions go.
            std::vector<TNSExcRecord>& excSt = cur->Extras().ExcSt;
            while (!excSt.empty()) {
                const TNSTry* t = excSt.back().Try;
                if (t->FHdrHierLow <= h->FHdrHierLow && h->FHdrHierLow <= t->FHdrHierHigh) break;
                excSt.pop_back();
            }
            FlushWriteBacks(*cur, nullptr, false);  // the calls they were for did not complete
            excSt.push_back({h, e});
            if (th->steppingCount_.load(std::memory_order_relaxed)) OnHandler(th, *cur, h);
            ip = h->FHandlerLabel->FTarget;
        }
    }
}

void TNSVirtMachine::LeaveFrame(TNSThread* th, TNSCallStackFrame& f) {
    if (th->steppingCount_.load(std::memory_order_relaxed)) [[unlikely]]
        OnFrameLeave(th, f);
    th->FCallStack = f.Next;
    th->FStackPool.ReleaseStack(f.Stack, f.Ctx->Code->StackSize());
    if (f.X) [[unlikely]] {
        for (SafeArray* a : f.X->LockedArrays) a->Unlock();
        if (!f.X->WriteBacks.empty()) FlushWriteBacks(f, nullptr, false);
    }
    th->LeaveCall();
}

namespace {

// The frame of a script procedure called from byte code, with what it runs, kept per thread
// outside the native stack; frames come and go last in, first out.
struct TInlineFrame {
    TNSCallStackFrame F;
    TNSVMInterpretContext Ctx;
};

class TInlineFrames {
public:
    [[gnu::always_inline]] TInlineFrame& Push() {
        if (next_ != end_) [[likely]]
            return *next_++;
        return NextChunk();
    }
    [[gnu::always_inline]] void Pop() {
        if (next_ != begin_) [[likely]]
            --next_;
        else
            PreviousChunk();
    }

private:
    static constexpr size_t kChunk = 64;
    // The current chunk is chunks_[current_]: begin_ to end_, with next_ the first free frame.
    [[gnu::noinline]] TInlineFrame& NextChunk() {
        if (begin_) ++current_;
        if (current_ == chunks_.size()) chunks_.push_back(std::make_unique<TInlineFrame[]>(kChunk));
        begin_ = chunks_[current_].get();
        end_ = begin_ + kChunk;
        next_ = begin_ + 1;
        return *begin_;
    }
    // The frame popped is the previous chunk's last.
    [[gnu::noinline]] void PreviousChunk() {
        --current_;
        begin_ = chunks_[current_].get();
        end_ = begin_ + kChunk;
        next_ = end_ - 1;
    }
    std::vector<std::unique_ptr<TInlineFrame[]>> chunks_;
    size_t current_ = 0;
    TInlineFrame* begin_ = nullptr;
    TInlineFrame* next_ = nullptr;
    TInlineFrame* end_ = nullptr;
};

thread_local TInlineFrames tlsInlineFrames;

}  // namespace

void TNSVirtMachine::LeaveInlineFrame(TNSThread* th, TNSCallStackFrame* f) {
    struct TPop {
        TNSCallStackFrame* f;
        ~TPop() {
            f->X.reset();
            tlsInlineFrames.Pop();
        }
    } pop{f};
    LeaveFrame(th, *f);
}

// The instructions from ip on in frame fp, until base returns; an exception leaves it. A call of a
// script procedure of this machine runs in a frame of its own here, with no native call.
void TNSVirtMachine::Execute(TNSThread* th, TNSCallStackFrame& base, TNSCallStackFrame* fp, const TNSInstr* start) {
    // The instruction pointer lives in a register of its own: left to itself, GCC's allocator may keep
    // it in memory in this loop of many paths, and each instruction would wait for the last one's store.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
    register const TNSInstr* ip asm("rbx") = start;
#else
    const TNSInstr* ip = start;
#endif
    // The frame's state in the loop (its stack's bottom and size are asked of the code when needed).
    const TNSByteCode* code;
    Variant *stack, *args, *result;
#define NS_ENTER_FRAME                               \
    do {                                             \
        code = fp->Ctx->Code;                        \
        stack = fp->Stack;                           \
        args = fp->Ctx->Args;                        \
        result = fp->Ctx->Result;                    \
    } while (0)
#define NS_BOTTOM (stack + code->StackLocalsOffset())
    NS_ENTER_FRAME;
    Variant* top = NS_BOTTOM;
    TInlineFrames& frames = tlsInlineFrames;

    static void* const dispatch[256] = {
        &&L_icBreak, &&L_icBreakpointJmp, &&L_icRet, &&L_icJump,
        &&L_icPop, &&L_icPush, &&L_icPush0, &&L_icPushUnassigned,
        &&L_icPushLiteral, &&L_icPushLocalVar, &&L_icPushLocalConst, &&L_icPushArg,
        &&L_icPushResult, &&L_icPushLocalVarRef, &&L_icPushArgRef, &&L_icPushResultRef,
        &&L_icGreater, &&L_icGreaterEqual, &&L_icLess, &&L_icLessEqual,
        &&L_icIn, &&L_icIs, &&L_icEqual, &&L_icRefEqual,
        &&L_icNotEqual, &&L_icRefNotEqual, &&L_icPlus, &&L_icStrConcat,
        &&L_icMinus, &&L_icImp, &&L_icEqv, &&L_icOr,
        &&L_icXor, &&L_icMultiply, &&L_icDivide, &&L_icIntDiv,
        &&L_icMod, &&L_icAnd, &&L_icShl, &&L_icShr,
        &&L_icPower, &&L_icUnaryPlus, &&L_icUnaryMinus, &&L_icUnaryNot,
        &&L_icJmpIfTrue, &&L_icJmpIfFalse, &&L_icPopJmpIfTrue, &&L_icPopJmpIfFalse,
        &&L_icPopJmpIfEqual, &&L_icPopJmpIfNotEqual, &&L_icAddValToSet, &&L_icAddRangeToSet,
        &&L_icGlobCall, &&L_icMemberCall, &&L_icUnnamedCall, &&L_icGlobCallRef,
        &&L_icMemberCallRef, &&L_icUnnamedCallRef, &&L_icNewUnnamedCall, &&L_icAssignGlobCall,
        &&L_icAssignMemberCall, &&L_icAssignUnnamedCall, &&L_icAssignLValue, &&L_icAssignLocalVar,
        &&L_icAssignArg, &&L_icAssignResult, &&L_icAssignGlobalVar, &&L_icAssignGlobalConst,
        &&L_icForInitLValue, &&L_icForInitLocal, &&L_icForInc, &&L_icForIncStep,
        &&L_icForDec, &&L_icForJmpIfLE, &&L_icForJmpIfGE, &&L_icForJmpStep,
        &&L_icCaseJmpIfEqual, &&L_icCaseJmpIfInRange, &&L_icRaise, &&L_icReraise,
        &&L_icRaiseEBCFromFinally, &&L_icCallFinally, &&L_icFinallyRet, &&L_icExceptJmpIfIs,
        &&L_icExceptDone, &&L_icExceptToVar, &&L_icSetNamespace, &&L_icArrayCreate,
        &&L_icArrayRedimLValue, &&L_icArrayRedimLocal, &&L_icEventHandlerMake,
#define NS_RUN_ENTRY(k, a, b, c) &&L_##k##_##a##_##b##_##c,
        NS_FUSED_RUNS(NS_RUN_ENTRY)
#undef NS_RUN_ENTRY
#define NS_INVALID4 &&L_invalid, &&L_invalid, &&L_invalid, &&L_invalid,
        NS_INVALID4 NS_INVALID4 NS_INVALID4 NS_INVALID4 NS_INVALID4 NS_INVALID4 NS_INVALID4 NS_INVALID4
        NS_INVALID4 NS_INVALID4 NS_INVALID4 NS_INVALID4 NS_INVALID4 NS_INVALID4 NS_INVALID4 NS_INVALID4
        NS_INVALID4
#undef NS_INVALID4
    };
    static_assert(kNSInstrCodeCount + kNSFusedShapeCount + 68 == 256);
#define NS_NEXT                                                                                    \
    do {                                                                                           \
        fp->IP = ip;                                                                                 \
        op = ip->ExecCode() & unsigned(terminateFlag_.load(std::memory_order_relaxed)) & 255u;       \
        goto* dispatch[op];                                                                        \
    } while (0)
#define NS_BINARY(code, vop)                  \
    case code:                                \
    L_##code:                                 \
        NSVarOpInline(top[-1], top[0], vop);  \
        --top;                                \
        ++ip;                                 \
        NS_NEXT;
// An operator that may join strings: a string on the left may grow in place (AppendString).
#define NS_JOINING(code, vop)                                                    \
    case code:                                                                   \
    L_##code:                                                                    \
        if (top[-1].VType == VT_BSTR)                                            \
            if (const TNSInstr* next = AppendString(th, *fp, ip, top, vop)) {      \
                --top;                                                           \
                ip = next;                                                       \
                NS_NEXT;                                                         \
            }                                                                    \
        NSVarOpInline(top[-1], top[0], vop);                                     \
        --top;                                                                   \
        ++ip;                                                                    \
        NS_NEXT;
#define NS_COMPARE(code, vop)                                 \
    case code:                                                \
    L_##code : {                                              \
        bool r = NSVarCompareInline(top[-1], top[0], vop);    \
        --top;                                                \
        top->SetBool(r);                                      \
        ++ip;                                                 \
        NS_NEXT;                                              \
    }

    for (;;) {
        // The terminate mask turns every instruction into icBreak while the machine is
        // being interrupted. Each instruction ends by jumping straight to the next one's code.
        fp->IP = ip;
        unsigned op = ip->ExecCode() & unsigned(terminateFlag_.load(std::memory_order_relaxed)) & 255u;
        if (op >= kNSInstrCodeCount) goto* dispatch[op];  // a run, which has no case of its own
        switch (op) {
            case icBreak: L_icBreak: {
                int origin = OnBreakInstr(th, *fp, ip);
                if (origin < 0) NS_NEXT;
                op = unsigned(origin);  // the instruction's own code, run in place
                goto* dispatch[op];
            }
            case icRet: L_icRet: {
                if (fp == &base) return;
                // Back in the caller, after its icGlobCall.
                TNSCallStackFrame* done = fp;
                top = done->Ctx->Result;
                fp = done->Next;
                if (done->X || th->steppingCount_.load(std::memory_order_relaxed)) [[unlikely]] {
                    LeaveInlineFrame(th, done);
                } else {  // LeaveInlineFrame's commonest case
                    th->FCallStack = fp;
                    th->FStackPool.ReleaseStack(done->Stack, code->StackSize());
                    th->LeaveCall();
                    frames.Pop();
                }
                NS_ENTER_FRAME;
                ip = fp->IP;
                if (fp->HasWriteBacks()) [[unlikely]]
                    FlushWriteBacks(*fp, top, true);
                if (th->steppingCount_.load(std::memory_order_relaxed)) [[unlikely]]
                    AfterCall(th, *fp, ip);
                ++ip;
                NS_NEXT;
            }
            case icBreakpointJmp: L_icBreakpointJmp: ip = ip->FastPtr<const TNSInstr>(); NS_NEXT;
            case icJump: L_icJump:
                ip = ip->FastPtr<TNSLabel>()->FTarget;
                // A jump to the end returns at once (unless a breakpoint or an interruption has
                // replaced the return, which the dispatch must see).
                if (ip->Code() == icRet && terminateFlag_.load(std::memory_order_relaxed) != 0) {
                    fp->IP = ip;
                    goto L_icRet;
                }
                NS_NEXT;
            case icPop: L_icPop: --top; ++ip; NS_NEXT;
            case icPush: L_icPush:
                if (ip->FastInt() == 1) [[likely]]  // a call's result cell, mostly
                    EmptyCell(*++top);
                else
                    for (int n = int(ip->FastInt()); n > 0; --n) EmptyCell(*++top);
                ++ip;
                NS_NEXT;
            case icPush0: L_icPush0: (++top)->SetInt32(0); ++ip; NS_NEXT;
            case icPushUnassigned: L_icPushUnassigned: (++top)->Clear(); ++ip; NS_NEXT;
            case icPushLiteral: L_icPushLiteral:
            case icPushLocalConst: L_icPushLocalConst: CopyCell(*++top, *ip->FastPtr<const Variant>()); ++ip; NS_NEXT;
            case icPushLocalVar: L_icPushLocalVar: CopyCell(*++top, stack[int(ip->FastInt())]); ++ip; NS_NEXT;
            case icPushArg: L_icPushArg: CopyCell(*++top, args[TNSParamInfo::Unpack(ip->FastInt()).Index].Deref()); ++ip; NS_NEXT;
            case icPushResult: L_icPushResult: *++top = result->Deref(); ++ip; NS_NEXT;
            case icPushLocalVarRef: L_icPushLocalVarRef: *++top = Variant::Ref(&stack[int(ip->FastInt())]); ++ip; NS_NEXT;
            case icPushArgRef: L_icPushArgRef: {
                TNSParamInfo p = TNSParamInfo::Unpack(ip->FastInt());
                Variant& a = args[p.Index];
                if (p.Kind == pkSimple) {
                    if (a.IsRef()) a = Variant(a.Deref());
                    *++top = Variant::Ref(&a);
                } else if (p.Kind == pkConst) {
                    *++top = a.Deref();
                } else {
                    *++top = Variant::Ref(&a.Deref());
                }
                ++ip;
                NS_NEXT;
            }
            case icPushResultRef: L_icPushResultRef: *++top = Variant::Ref(result); ++ip; NS_NEXT;
            NS_COMPARE(icGreater, opCmpGreater)
            NS_COMPARE(icGreaterEqual, opCmpGreaterEqual)
            NS_COMPARE(icLess, opCmpLess)
            NS_COMPARE(icLessEqual, opCmpLessEqual)
            NS_COMPARE(icEqual, opCmpEqual)
            NS_COMPARE(icRefEqual, opRefEqual)
            NS_COMPARE(icNotEqual, opCmpNotEqual)
            NS_COMPARE(icRefNotEqual, opRefNotEqual)
            case icIn: L_icIn: {
                int32_t bit = VarToInt32(top[-1].Deref()) & 31;
                bool r = (uint32_t(VarToInt32(top[0].Deref())) >> bit) & 1;
                --top;
                top->SetBool(r);
                ++ip;
                NS_NEXT;
            }
            case icIs: L_icIs: {
                bool r = false;
                if (FOnIsTest) FOnIsTest(*this, top[-1].Deref(), top[0].Deref(), r);
                --top;
                top->SetBool(r);
                ++ip;
                NS_NEXT;
            }
            NS_JOINING(icPlus, opAdd)
            NS_JOINING(icStrConcat, opConcat)
            NS_BINARY(icMinus, opSubtract)
            NS_BINARY(icImp, opImp)
            NS_BINARY(icEqv, opEqv)
            NS_BINARY(icOr, opOr)
            NS_BINARY(icXor, opXor)
            NS_BINARY(icMultiply, opMultiply)
            NS_BINARY(icDivide, opDivide)
            NS_BINARY(icIntDiv, opIntDivide)
            NS_BINARY(icMod, opModulus)
            NS_BINARY(icAnd, opAnd)
            NS_BINARY(icShl, opShiftLeft)
            NS_BINARY(icShr, opShiftRight)
            NS_BINARY(icPower, opPower)
            case icUnaryPlus: L_icUnaryPlus: ++ip; NS_NEXT;
            case icUnaryMinus: L_icUnaryMinus: NSVarUnaryMinus(*top); ++ip; NS_NEXT;
            case icUnaryNot: L_icUnaryNot: NSVarUnaryNot(*top); ++ip; NS_NEXT;
            case icJmpIfTrue: L_icJmpIfTrue: ip = Truth(*top) ? ip->FastPtr<TNSLabel>()->FTarget : ip + 1; NS_NEXT;
            case icJmpIfFalse: L_icJmpIfFalse: ip = Truth(*top) ? ip + 1 : ip->FastPtr<TNSLabel>()->FTarget; NS_NEXT;
            case icPopJmpIfTrue: L_icPopJmpIfTrue: {
                bool t = Truth(*top--);
                ip = t ? ip->FastPtr<TNSLabel>()->FTarget : ip + 1;
                NS_NEXT;
            }
            case icPopJmpIfFalse: L_icPopJmpIfFalse: {
                bool t = Truth(*top--);
                ip = t ? ip + 1 : ip->FastPtr<TNSLabel>()->FTarget;
                NS_NEXT;
            }
            case icPopJmpIfEqual: L_icPopJmpIfEqual:
            case icPopJmpIfNotEqual: L_icPopJmpIfNotEqual: {
                bool eq = NSVarCompareInline(top[-1], top[0], opCmpEqual);
                top -= 2;
                ip = eq == (op == icPopJmpIfEqual) ? ip->FastPtr<TNSLabel>()->FTarget : ip + 1;
                NS_NEXT;
            }
            case icAddValToSet: L_icAddValToSet: {
                int32_t bit = VarToInt32(top[0].Deref());
                if (bit < 0 || bit > 31) ENSVMRuntime::RaiseError(retViolatesBounds);
                int32_t s = VarToInt32(top[-1].Deref());
                --top;
                top->SetInt32(int32_t(uint32_t(s) | (1u << bit)));
                ++ip;
                NS_NEXT;
            }
            case icAddRangeToSet: L_icAddRangeToSet: {
                int32_t lo = VarToInt32(top[-1].Deref()), hi = VarToInt32(top[0].Deref());
                if (lo < 0 || lo > 31 || hi < 0 || hi > 31) ENSVMRuntime::RaiseError(retViolatesBounds);
                uint32_t s = uint32_t(VarToInt32(top[-2].Deref()));
                for (int b = lo; b <= hi; ++b) s |= 1u << b;
                top -= 2;
                top->SetInt32(int32_t(s));
                ++ip;
                NS_NEXT;
            }
            case icGlobCall: L_icGlobCall: {
                // The commonest call, a script procedure, without leaving the loop.
                const TNSCall* c = ip->FastPtr<const TNSCall>();
                TNSProcObject* p = nullptr;
                if (c->FGlobalScope.load(std::memory_order_acquire) != fp->CurNS ||
                    !(p = c->FGlobalProc.load(std::memory_order_relaxed))) [[unlikely]]
                    p = InlineCallee(th, c, fp->CurNS);
                if (p) {
                    Variant* res = top - c->FResOffset;
                    Variant* a = top - c->FArgsOffset;
                    const TNSByteCode& callee = *p->FByteCode;
                    fp->IP = ip;
                    // As CallProc and Interpret do, in a frame of this loop.
                    for (int i = 0; i < c->FArgCount; ++i)
                        if (a[i].VType == (VT_BYREF | VT_VARIANT) && !callee.ParamByRef(i)) a[i] = Variant(a[i].Deref());
                    th->EnterInlineCall();
                    Variant* cells = th->FStackPool.AsquireStack(callee.StackSize());
                    TInlineFrame& nf = frames.Push();
                    nf.Ctx = {&callee, a, c->FArgCount, res, nullptr};
                    nf.F.Next = th->FCallStack;
                    nf.F.VM = this;
                    nf.F.Ctx = &nf.Ctx;
                    nf.F.CurNS = callee.InitialNamespace();
                    nf.F.IP = callee.Code();
                    nf.F.Stack = cells;
                    th->FCallStack = &nf.F;
                    fp = &nf.F;
                    NS_ENTER_FRAME;
                    top = NS_BOTTOM;
                    ip = code->Code();
                    if (th->steppingCount_.load(std::memory_order_relaxed)) [[unlikely]]
                        OnRunStart(th, *fp);
                    NS_NEXT;
                }
                [[fallthrough]];
            }
            case icGlobCallRef: L_icGlobCallRef: {
                fp->IP = ip;
                TOutcome o = GlobCall(th, *fp, ip, top, op == icGlobCallRef);
                top = o.Top;
                ip = o.IP;
                // Exit leaves the frame it stands in, which may be a callee of this loop's own.
                if (o.Action == TAction::Return) [[unlikely]] goto L_icRet;
                if (o.Action == TAction::Next) {
                    if (fp->HasWriteBacks()) FlushWriteBacks(*fp, top, true);
                    if (th->steppingCount_.load(std::memory_order_relaxed)) [[unlikely]]
                        AfterCall(th, *fp, ip);
                    ++ip;
                }
                NS_NEXT;
            }
            case icMemberCall: L_icMemberCall:
            case icMemberCallRef: L_icMemberCallRef:
                fp->IP = ip;
                top = MemberCall(th, ip->FastPtr<const TNSCall>(), top);
                if (fp->HasWriteBacks()) FlushWriteBacks(*fp, top, true);
                if (th->steppingCount_.load(std::memory_order_relaxed)) [[unlikely]]
                    AfterCall(th, *fp, ip);
                ++ip;
                NS_NEXT;
            case icUnnamedCall: L_icUnnamedCall:
            case icUnnamedCallRef: L_icUnnamedCallRef:
                fp->IP = ip;
                top = UnnamedCall(*fp, ip->FastPtr<const TNSCall>(), top, op == icUnnamedCallRef);
                ++ip;
                NS_NEXT;
            case icNewUnnamedCall: L_icNewUnnamedCall: fp->IP = ip; top = NewUnnamedCall(ip->FastPtr<const TNSCall>(), top); ++ip; NS_NEXT;
            case icAssignGlobCall: L_icAssignGlobCall:
                fp->IP = ip;
                top = AssignGlobCall(th, *fp, ip->FastPtr<const TNSCall>(), top);
                ++ip;
                NS_NEXT;
            case icAssignMemberCall: L_icAssignMemberCall: fp->IP = ip; top = AssignMemberCall(th, ip->FastPtr<const TNSCall>(), top); ++ip; NS_NEXT;
            case icAssignUnnamedCall: L_icAssignUnnamedCall: fp->IP = ip; top = AssignUnnamedCall(ip->FastPtr<const TNSCall>(), top); ++ip; NS_NEXT;
            case icAssignLValue: L_icAssignLValue: {
                if (!top[-1].IsRef()) ENSVMRuntime::RaiseError(retCannotAssign);
                Variant& target = top[-1].Deref();
                target = Variant(top[0].Deref());
                top -= 2;
                ++ip;
                NS_NEXT;
            }
            case icAssignLocalVar: L_icAssignLocalVar: MoveCell(stack[int(ip->FastInt())], *top--); ++ip; NS_NEXT;
            case icAssignArg: L_icAssignArg: {
                TNSParamInfo p = TNSParamInfo::Unpack(ip->FastInt());
                if (p.Kind == pkConst) ENSVMRuntime::RaiseError(retCannotAssign);
                Variant& a = args[p.Index];
                if (p.Kind == pkByRef)
                    StoreOut(a.Deref(), *top);
                else
                    StoreOut(a, *top);
                --top;
                ++ip;
                NS_NEXT;
            }
            case icAssignResult: L_icAssignResult:
                StoreOut(*result, *top--);
                ++ip;
                // Most often the procedure's end follows (as after icJump).
                if (ip->Code() == icRet && terminateFlag_.load(std::memory_order_relaxed) != 0) {
                    fp->IP = ip;
                    goto L_icRet;
                }
                NS_NEXT;
            case icAssignGlobalVar: L_icAssignGlobalVar:
            case icAssignGlobalConst: L_icAssignGlobalConst: StoreOut(ip->FastPtr<TNSGlobalValuedObject>()->Value, *top--); ++ip; NS_NEXT;
            case icForInitLValue: L_icForInitLValue:
            case icForInitLocal: L_icForInitLocal: {
                const TNSFor* fr = ip->FastPtr<const TNSFor>();
                Variant* var;
                if (op == icForInitLValue) {
                    if (!top[-1].IsRef()) ENSVMRuntime::RaiseError(retLoopVar);
                    var = &top[-1].Deref();
                } else {
                    var = &stack[fr->FLoopLocalVar];
                }
                stack[fr->FLoopVarRef] = Variant::Ref(var);
                StoreOut(*var, *top);
                top -= op == icForInitLValue ? 2 : 1;
                ++ip;
                NS_NEXT;
            }
            case icForInc: L_icForInc: {
                const TNSFor* fr = ip->FastPtr<const TNSFor>();
                Variant& var = LoopVar(stack, fr);
                int32_t next;
                if (var.VType == VT_I4 && !__builtin_add_overflow(var.VInteger, 1, &next)) {
                    var.VUInt64 = uint32_t(next);
                    // The loop's test, when it follows as itself (not replaced by a breakpoint's
                    // or an interruption's icBreak, which the dispatch must see).
                    const Variant& to = stack[fr->FToVar];
                    if (ip[1].Code() == icForJmpIfLE && ip[1].FastPtr<const TNSFor>() == fr && to.VType == VT_I4 &&
                        terminateFlag_.load(std::memory_order_relaxed) != 0) {
                        ip = next <= to.VInteger ? fr->FJmpLabel->FTarget : ip + 2;
                        NS_NEXT;
                    }
                } else if (!NSVarForStep(var, NSOne(), opAdd)) {
                    ++ip;  // the counter cannot go on: past the loop's test, which follows
                }
                ++ip;
                NS_NEXT;
            }
            case icForIncStep: L_icForIncStep:
            case icForDec: L_icForDec: {
                const TNSFor* fr = ip->FastPtr<const TNSFor>();
                Variant& var = LoopVar(stack, fr);
                const bool more = op == icForDec ? NSVarForStepInline(var, NSOne(), opSubtract)
                                                 : NSVarForStepInline(var, stack[fr->FStepVar], opAdd);
                if (!more) ++ip;  // past the loop's test, as above
                ++ip;
                NS_NEXT;
            }
            case icForJmpIfLE: L_icForJmpIfLE: {
                const TNSFor* fr = ip->FastPtr<const TNSFor>();
                const Variant& var = LoopVar(stack, fr);
                const Variant& to = stack[fr->FToVar];
                bool jump = var.VType == VT_I4 && to.VType == VT_I4
                                ? var.VInteger <= to.VInteger
                                : NSVarCompare(var, to, opCmpLessEqual);
                ip = jump ? fr->FJmpLabel->FTarget : ip + 1;
                NS_NEXT;
            }
            case icForJmpIfGE: L_icForJmpIfGE:
            case icForJmpStep: L_icForJmpStep: {
                const TNSFor* fr = ip->FastPtr<const TNSFor>();
                bool up = op == icForJmpStep && NSVarCompare(stack[fr->FStepVar], NSZero(), opCmpGreaterEqual);
                bool jump = NSVarCompareInline(LoopVar(stack, fr), stack[fr->FToVar],
                                               up ? opCmpLessEqual : opCmpGreaterEqual);
                ip = jump ? fr->FJmpLabel->FTarget : ip + 1;
                NS_NEXT;
            }
            case icCaseJmpIfEqual: L_icCaseJmpIfEqual: {
                bool eq = NSVarCompare(top[0], top[-1], opCmpEqual);
                top -= eq ? 2 : 1;
                ip = eq ? ip->FastPtr<TNSLabel>()->FTarget : ip + 1;
                NS_NEXT;
            }
            case icCaseJmpIfInRange: L_icCaseJmpIfInRange: {
                bool in = NSVarCompare(top[-2], top[-1], opCmpGreaterEqual) &&
                          NSVarCompare(top[-2], top[0], opCmpLessEqual);
                top -= in ? 3 : 2;
                ip = in ? ip->FastPtr<TNSLabel>()->FTarget : ip + 1;
                NS_NEXT;
            }
            case icRaise: L_icRaise: {
                std::exception_ptr e;
                if (FOnVarToException) FOnVarToException(*this, top->Deref(), e);
                if (!e) ENSVMRuntime::RaiseError(retCannotRaiseNil);
                if (fp->X)
                    for (const TNSExcRecord& r : fp->X->ExcSt)
                        if (r.E == e) ENSVMRuntime::RaiseError(retCannotRaiseLocked);
                --top;
                std::rethrow_exception(e);
            }
            case icReraise: L_icReraise: {
                const TNSExcRecord* r = FindRecord(*fp, int(ip->FastInt()));
                if (!r) ENSVMRuntime::RaiseError(retCannotRaiseNil);
                std::rethrow_exception(r->E);
            }
            case icRaiseEBCFromFinally: L_icRaiseEBCFromFinally: ENSVMRuntime::RaiseError(retEBCFromFinally);
            case icCallFinally: L_icCallFinally: {
                const TNSTry* t = ip->FastPtr<const TNSTry>();
                Variant& cell = stack[t->FFinallyRetVar];
                cell.Clear();
                cell.VType = kAddressCell;
                cell.VByRef = const_cast<TNSInstr*>(ip + 1);
                uint32_t depth = uint32_t(top - NS_BOTTOM);
                cell.Reserved1 = uint16_t(depth);
                cell.Reserved2 = uint16_t(depth >> 16);
                ip = t->FFinallyLabel->FTarget;
                NS_NEXT;
            }
            case icFinallyRet: L_icFinallyRet: {
                const Variant& cell = stack[ip->FastPtr<const TNSTry>()->FFinallyRetVar];
                auto* to = static_cast<const TNSInstr*>(cell.VByRef);
                uint32_t depth = uint32_t(cell.Reserved1) | (uint32_t(cell.Reserved2) << 16);
                if (cell.VType != kAddressCell || to <= code->Code() || to >= code->Code() + code->Count() ||
                    depth > uint32_t(code->StackSize() - code->LocalVarCount()))
                    ENSVMRuntime::RaiseError(retIEInvalidInstr);
                top = NS_BOTTOM + depth;
                ip = to;
                NS_NEXT;
            }
            case icExceptJmpIfIs: L_icExceptJmpIfIs: {
                const TNSExcJump* j = ip->FastPtr<const TNSExcJump>();
                const TNSExcRecord* r = FindRecord(*fp, j->FTry);
                bool is = false;
                if (r && FOnExceptionIsTest) FOnExceptionIsTest(*this, r->E, top->Deref(), is);
                --top;
                ip = is ? j->FLabel->FTarget : ip + 1;
                NS_NEXT;
            }
            case icExceptDone: L_icExceptDone:
                if (fp->X && !fp->X->ExcSt.empty()) fp->X->ExcSt.pop_back();
                ++ip;
                NS_NEXT;
            case icExceptToVar: L_icExceptToVar: {
                const TNSExcRecord* r = FindRecord(*fp, int(ip->FastInt()));
                th->V.Clear();
                if (r && FOnExceptionToVar) FOnExceptionToVar(*this, r->E, th->V);
                *++top = std::move(th->V);
                ++ip;
                NS_NEXT;
            }
            case icSetNamespace: L_icSetNamespace: fp->CurNS = ip->FastPtr<TNSAbstractNamespace>(); ++ip; NS_NEXT;
            case icArrayCreate: L_icArrayCreate: top = ArrayCreate(ip->FastPtr<const TNSArray>(), top); ++ip; NS_NEXT;
            case icArrayRedimLValue: L_icArrayRedimLValue:
            case icArrayRedimLocal: L_icArrayRedimLocal:
                top = ArrayRedim(*fp, ip->FastPtr<const TNSArrayRedim>(), op == icArrayRedimLocal, top);
                ++ip;
                NS_NEXT;
            case icEventHandlerMake: L_icEventHandlerMake:
                th->V.Clear();
                MakeEventHandler(*ip->FastPtr<const WideString>(), th->V);
                *++top = std::move(th->V);
                ++ip;
                NS_NEXT;
            // Runs of instructions taken as one (TNSFused), each falling back to its first
            // instruction's own code when it cannot.
#define NS_RUN(k, a, b, c)                                                                             \
    L_##k##_##a##_##b##_##c:                                                                           \
        if (const TNSInstr* next = RunFused<k, a, b, c>(fp, ip, stack, args, result, top)) {           \
            ip = next;                                                                                 \
            NS_NEXT;                                                                                   \
        }                                                                                              \
        op = ip->Code();                                                                               \
        goto* dispatch[op];
            NS_FUSED_RUNS(NS_RUN)
#undef NS_RUN
            default: L_invalid: ENSVMRuntime::RaiseError(retIEInvalidInstr);
        }
    }
#undef NS_NEXT
#undef NS_BINARY
#undef NS_JOINING
#undef NS_COMPARE
#undef NS_ENTER_FRAME
#undef NS_BOTTOM
}

// The instruction's handler of an event: the host makes it, when it can.
void TNSVirtMachine::MakeEventHandler(const WideString& procName, Variant& result) {
    result.Clear();
    if (FOnEventMake) FOnEventMake(*this, procName, result);
}

}  // namespace nc
