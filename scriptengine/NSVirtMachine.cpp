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
inline void RawCell(Variant& dst, const Variant& src) {
    uint64_t lo, hi;
    std::memcpy(&lo, static_cast<const void*>(&src), 8);
    std::memcpy(&hi, reinterpret_cast<const char*>(&src) + 8, 8);
    asm("" : "+r"(lo), "+r"(hi));  // keep the halves apart
    std::memcpy(static_cast<void*>(&dst), &lo, 8);
    std::memcpy(reinterpret_cast<char*>(&dst) + 8, &hi, 8);
}

// Both cells of the commonest kinds (Empty to Date: numbers, Null), which own nothing; one test of
// the two codes together, before the full ownership test.
inline bool BothPlain(const Variant& a, const Variant& b) { return (a.VType | b.VType) < VT_BSTR; }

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

inline void CopyCell(Variant& dst, const Variant& src) {
    if (BothPlain(dst, src) || (!Variant::Owns(dst.VType) && !Variant::Owns(src.VType)))
        RawCell(dst, src);
    else
        dst = src;
}

// dst takes src's value; src no longer owns it (an owning src is Empty afterwards without being
// cleared; any other keeps its bits, which own nothing).
inline void MoveCell(Variant& dst, Variant& src) {
    if (BothPlain(dst, src)) {
        RawCell(dst, src);
        return;
    }
    if (Variant::Owns(dst.VType)) dst.Clear();
    RawCell(dst, src);
    if (Variant::Owns(src.VType)) src.VType = VT_EMPTY;
}

inline bool Truth(const Variant& v) {
    if (v.VType == VT_BOOL) return v.VBoolean != 0;
    return VarToBool(v.Deref());
}

// A value stored where it outlives the frame (a global, the caller's result, a by-reference target)
// never holds a reference into the frame: references are followed and the value copied.
inline void StoreOut(Variant& dst, Variant& src) {
    if (src.VType == (VT_BYREF | VT_VARIANT))
        dst = Variant(src.Deref());
    else
        MoveCell(dst, src);
}

// The loop variable that the loop's reference local designates.
inline Variant& LoopVar(Variant* stack, const TNSFor* f) {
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
inline void WriteCell(Variant& dst, TCellBits b) {
    if (dst.VType != VARTYPE(b.Lo)) [[unlikely]]
        std::memcpy(static_cast<void*>(&dst), &b.Lo, 8);
    std::memcpy(reinterpret_cast<char*>(&dst) + 8, &b.Hi, 8);
}

inline double AsDouble(const Variant& v) { return v.VType == VT_I4 ? double(v.VInteger) : v.VDouble; }

// A sum (op 0), difference (1) or product (2) as the operators' fast paths compute it: two
// Integers give an Integer unless it overflows, a Double with an Integer or a Double gives a finite
// Double. False for any other pair and for an overflow or an infinity, which take the operator's
// own path.
[[gnu::always_inline]] inline bool FastArith(unsigned op, const Variant& a, const Variant& b, TCellBits& out) {
    if (a.VType == VT_I4 && b.VType == VT_I4) {
        int32_t r;
        bool overflow = op == 0 ? __builtin_add_overflow(a.VInteger, b.VInteger, &r)
                        : op == 1 ? __builtin_sub_overflow(a.VInteger, b.VInteger, &r)
                                  : __builtin_mul_overflow(a.VInteger, b.VInteger, &r);
        out = {VT_I4, uint32_t(r)};
        return !overflow;
    }
    if ((a.VType != VT_R8 && a.VType != VT_I4) || (b.VType != VT_R8 && b.VType != VT_I4)) return false;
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
[[gnu::always_inline]] inline bool FastCompare(unsigned op, const Variant& a, const Variant& b, bool& known) {
    // Without a jump on the operator: the order's bits (less 1, equal 2, greater 4; none for a NaN),
    // those the operator asks for, and whether it asks for their absence (not equal).
    static constexpr uint8_t kMask[6] = {2, 2, 1, 3, 4, 6};
    auto cmp = [op](auto x, auto y) {
        const unsigned bits = unsigned(x < y) | unsigned(x == y) << 1 | unsigned(x > y) << 2;
        return ((bits & kMask[op]) != 0) != (op == 1);
    };
    if (a.VType == VT_I4 && b.VType == VT_I4) {
        known = true;
        return cmp(a.VInteger, b.VInteger);
    }
    known = (a.VType == VT_R8 || a.VType == VT_I4) && (b.VType == VT_R8 || b.VType == VT_I4);
    return known && cmp(AsDouble(a), AsDouble(b));
}

// Runs the fused run at ip (TNSFused) whose first operand is x: the instruction after the run, or
// nullptr when the operands are not plain numbers (or the result overflows, or the cell the result
// goes to holds more than a number), and the run's instructions must run one by one. Nothing it
// skips can fail, stop at a breakpoint or wait.
[[gnu::always_inline]] inline const TNSInstr* RunFused(uint8_t fu, const Variant& x, const TNSInstr* ip,
                                                       Variant* stack, Variant* args, Variant* result,
                                                       Variant*& top) {
    const TNSFusedKind kind = TNSFused::Kind(fu);
    if (kind == fkCopyToResult) {
        if ((result->VType | x.VType) >= VT_BSTR) return nullptr;
        RawCell(*result, x);
        return ip + 2;
    }
    const TNSInstr& second = ip[1];
    const Variant& y = TNSFused::Second(fu) == foValue ? *second.FastPtr<const Variant>()
                       : TNSFused::Second(fu) == foLocal
                           ? stack[int(second.FastInt())]
                           : args[TNSParamInfo::Unpack(second.FastInt()).Index].Deref();
    const unsigned op = TNSFused::Op(fu);
    if (kind == fkArithInPlace) {
        // x is the local's own cell, a plain number once FastArith takes it.
        TCellBits r;
        if (!FastArith(op, x, y, r)) return nullptr;
        WriteCell(const_cast<Variant&>(x), r);
        return ip + 4;
    }
    switch (kind) {
        case fkArithToLocal: {
            Variant& dst = stack[int(ip[3].FastInt())];
            TCellBits r;
            if (dst.VType >= VT_BSTR || !FastArith(op, x, y, r)) return nullptr;
            WriteCell(dst, r);
            return ip + 4;
        }
        case fkArithPush: {
            TCellBits r;
            if (top[1].VType >= VT_BSTR || !FastArith(op, x, y, r)) return nullptr;
            WriteCell(*++top, r);
            return ip + 3;
        }
        case fkCompareJumpIfFalse:
        case fkCompareJumpIfTrue: {
            bool known;
            const bool r = FastCompare(op, x, y, known);
            if (!known) return nullptr;
            return r == (kind == fkCompareJumpIfTrue) ? ip[3].FastPtr<TNSLabel>()->FTarget : ip + 4;
        }
        default: return nullptr;
    }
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
    TInlineFrame& Push() {
        if (used_ == chunks_.size() * kChunk) chunks_.push_back(std::make_unique<TInlineFrame[]>(kChunk));
        TInlineFrame& r = chunks_[used_ / kChunk][used_ % kChunk];
        ++used_;
        return r;
    }
    void Pop() { --used_; }

private:
    static constexpr size_t kChunk = 64;
    std::vector<std::unique_ptr<TInlineFrame[]>> chunks_;
    size_t used_ = 0;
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
void TNSVirtMachine::Execute(TNSThread* th, TNSCallStackFrame& base, TNSCallStackFrame* fp, const TNSInstr* ip) {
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
    TNSThreadGlobals& globals = th->VM(id_.Index)->FGlobals;
    TInlineFrames& frames = tlsInlineFrames;

    static void* const dispatch[128] = {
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
        &&L_icArrayRedimLValue, &&L_icArrayRedimLocal, &&L_icEventHandlerMake, &&L_invalid,
        &&L_invalid, &&L_invalid, &&L_invalid, &&L_invalid,
        &&L_invalid, &&L_invalid, &&L_invalid, &&L_invalid,
        &&L_invalid, &&L_invalid, &&L_invalid, &&L_invalid,
        &&L_invalid, &&L_invalid, &&L_invalid, &&L_invalid,
        &&L_invalid, &&L_invalid, &&L_invalid, &&L_invalid,
        &&L_invalid, &&L_invalid, &&L_invalid, &&L_invalid,
        &&L_invalid, &&L_invalid, &&L_invalid, &&L_invalid,
        &&L_invalid, &&L_invalid, &&L_invalid, &&L_invalid,
        &&L_invalid, &&L_invalid, &&L_invalid, &&L_invalid,
    };
#define NS_NEXT                                                                                    \
    do {                                                                                           \
        fp->IP = ip;                                                                                 \
        op = unsigned(ip->Code()) & unsigned(terminateFlag_.load(std::memory_order_relaxed)) & 127u; \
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
        unsigned op = unsigned(ip->Code()) & unsigned(terminateFlag_.load(std::memory_order_relaxed)) & 127u;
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
                for (int n = int(ip->FastInt()); n > 0; --n) EmptyCell(*++top);
                ++ip;
                NS_NEXT;
            case icPush0: L_icPush0: (++top)->SetInt32(0); ++ip; NS_NEXT;
            case icPushUnassigned: L_icPushUnassigned: (++top)->Clear(); ++ip; NS_NEXT;
            case icPushLiteral: L_icPushLiteral:
            case icPushLocalConst: L_icPushLocalConst: CopyCell(*++top, *ip->FastPtr<const Variant>()); ++ip; NS_NEXT;
            case icPushLocalVar: L_icPushLocalVar: {
                if (const uint8_t fu = ip->Fused())
                    if (const TNSInstr* next = RunFused(fu, stack[int(ip->FastInt())], ip, stack, args, result, top)) {
                        ip = next;
                        NS_NEXT;
                    }
                CopyCell(*++top, stack[int(ip->FastInt())]);
                ++ip;
                NS_NEXT;
            }
            case icPushArg: L_icPushArg: {
                const Variant& a = args[TNSParamInfo::Unpack(ip->FastInt()).Index].Deref();
                if (const uint8_t fu = ip->Fused())
                    if (const TNSInstr* next = RunFused(fu, a, ip, stack, args, result, top)) {
                        ip = next;
                        NS_NEXT;
                    }
                CopyCell(*++top, a);
                ++ip;
                NS_NEXT;
            }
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
                TNSAbstractNamespace* ns = fp->CurNS;
                const uint64_t bit = TNSAbstractNamespace::NameBit(c->FName);
                while (ns && ns != &globalNamespace_ && !(ns->ownNames_ & bit)) ns = ns->FParent;
                if (ns == &globalNamespace_) [[likely]] {
                    p = c->FGlobalProc.load(std::memory_order_relaxed);
                    if (!p) {
                        TNSNameSearchRes r = globals.Search(c->FName, c->FStrName);
                        if (r.ObjKind == srProcedure) {
                            p = static_cast<TNSProcObject*>(r.NamedObject);
                            if (scriptGlobals_.Find(c->FName) == p) c->FGlobalProc.store(p, std::memory_order_relaxed);
                        }
                    }
                } else if (ns) {
                    TNSNameSearchRes r = ns->Find(th, c->FName, &c->FStrName);
                    if (r.ObjKind == srProcedure) p = static_cast<TNSProcObject*>(r.NamedObject);
                }
                if (p) {
                    if (p->FParamCount == c->FArgCount && c->FBracketType != bkBlock &&
                        (c->FResMask & ~p->FResMask) == 0) {
                        Variant* res = top - c->FResOffset;
                        Variant* a = top - c->FArgsOffset;
                        const TNSByteCode& callee = *p->FByteCode;
                        fp->IP = ip;
                        // Code that needs no cells (empty code among it) takes the general call.
                        if (callee.StackSize() == 0) [[unlikely]] {
                            CallProc(th, p, a, c->FArgCount, *res);
                            top = res;
                            if (fp->HasWriteBacks()) FlushWriteBacks(*fp, top, true);
                            if (th->steppingCount_.load(std::memory_order_relaxed)) [[unlikely]]
                                AfterCall(th, *fp, ip);
                            ++ip;
                            NS_NEXT;
                        }
                        // As CallProc and Interpret do, in a frame of this loop.
                        for (int i = 0; i < c->FArgCount; ++i)
                            if (a[i].VType == (VT_BYREF | VT_VARIANT) && !callee.ParamByRef(i)) a[i] = Variant(a[i].Deref());
                        th->EnterCall();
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
            case icAssignGlobCall: L_icAssignGlobCall: fp->IP = ip; top = AssignGlobCall(th, *fp, ip->FastPtr<const TNSCall>(), top); ++ip; NS_NEXT;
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

}  // namespace nc
