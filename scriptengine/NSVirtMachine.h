#pragma once
// TNSVirtMachine: compiles one native script through its language and runs its byte code.
//
//   auto vm = std::make_unique<TNSVirtMachine>(language);
//   vm->FOnFormatException = ...;          // where errors are positioned (line 0-based, column 1-based)
//   vm->Initialize(source);                // msUninitialized -> msInitialized: compile
//   vm->AddExternObject(obj, u"NC", false);
//   vm->Open();                            // -> msActive: runs the top-level statements
//   Variant r = vm->RunProc(u"Main", {Variant(1)});   // on any thread, several at once
//   vm->Close();                           // aborts running threads, waits for them, forgets all
//
// Running code takes no machine-wide lock: each thread holds its own re-entrant lock of the machine's
// registry slot, so threads run procedures of one script at once and a host object may call back
// into the script on the same thread. A script error is an ENSVMRuntime; it passes every frame's
// protected blocks first, and each frame it leaves reports it to FOnFormatException with its position.
#include <atomic>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "scriptengine/NSByteCode.h"
#include "scriptengine/NSDebugger.h"
#include "scriptengine/NSRuntime.h"
#include "scriptengine/NSThreads.h"
#include "scriptengine/NSVariantOps.h"

namespace nc {

class TNSCodeObject;
class TNSVirtMachine;

// A prepared expression or statement: its own text (positions refer to it) and byte code, run
// against the machine's globals.
class TPreparedDynCode {
public:
    int64_t FVMId = 0;  // the identity of the machine that prepared it
    // The script the code last ran against (TNSVirtMachine's life): what its runs found out about
    // a script's globals holds only for that one.
    mutable std::atomic<uint64_t> FLife{0};
    TNSVMSource FSource;
    TNSByteCode FByteCode;
    std::unique_ptr<INSEmitable> FParsed;
    bool isExpr_ = false;
};

enum TNSVMState : uint8_t { msUninitialized, msInitialized, msActive };

// What one run of a byte code works on.
struct TNSVMInterpretContext {
    const TNSByteCode* Code = nullptr;
    Variant* Args = nullptr;  // the argument cells, in source order
    int ArgCount = 0;
    Variant* Result = nullptr;  // never null
    const TNSVMSource* Source = nullptr;  // null: the machine's own source
};

// An exception being handled in a frame: the block whose handler took it, and the exception.
struct TNSExcRecord {
    const TNSTry* Try;
    std::exception_ptr E;
};

// One running byte code, chained per thread, innermost first.
struct TNSCallStackFrame {
    TNSCallStackFrame* Next = nullptr;
    TNSVirtMachine* VM = nullptr;
    const TNSVMInterpretContext* Ctx = nullptr;
    TNSAbstractNamespace* CurNS = nullptr;
    const TNSInstr* IP = nullptr;  // kept at calls and errors
    Variant* Stack = nullptr;
    // Elements of typed arrays passed as var arguments: the argument cell is written back into the
    // element once the call that took it has returned.
    struct TWriteBack {
        SafeArray* Array;  // locked
        std::vector<int32_t> Indices;
        Variant* Cell;
    };
    // What few frames need, made on first use: a script call sets one pointer, not three lists.
    struct TExtras {
        std::vector<TNSExcRecord> ExcSt;       // exceptions being handled, innermost last
        std::vector<SafeArray*> LockedArrays;  // arrays whose elements references of this frame point into
        std::vector<TWriteBack> WriteBacks;
    };
    std::unique_ptr<TExtras> X;
    TExtras& Extras() {
        if (!X) X = std::make_unique<TExtras>();
        return *X;
    }
    bool HasWriteBacks() const { return X && !X->WriteBacks.empty(); }
};

class TNSVirtMachine : public TNSVMBase {
public:
    explicit TNSVirtMachine(std::shared_ptr<INSLanguage> language);
    ~TNSVirtMachine() override;
    TNSVirtMachine(const TNSVirtMachine&) = delete;
    TNSVirtMachine& operator=(const TNSVirtMachine&) = delete;

    // Life cycle (serialized with one another).
    void Initialize(const WideString& source);
    // With a debugger, the machine stops at its breakpoints and reports to it.
    void Open(TNSVMDebugger* debugger = nullptr);
    // Aborts threads running the machine at their next instruction, waits until they have left it,
    // then discards everything the script defined. Refused on a thread that is running this
    // machine's code (it would wait for itself).
    void Close();
    TNSVMState State() const { return state_.load(); }
    // Interrupts every open machine of the process as Close does (its running threads fail with
    // "Script execution has been aborted." at their next instruction, new runs fail at their first)
    // without waiting for them and without discarding anything, so it is safe from any thread while
    // machines come and go: a watchdog's stop. Close still discards; Open starts afresh.
    static void AbortAll();

    bool AddExternObject(IDispatch* obj, const WideString& name, bool publishMembers);
    ComPtr<IDispatch> GetCodeObject();

    // Running, on the calling thread.
    Variant RunProc(const WideString& name, std::span<const Variant> args = {});
    Variant RunProc(const WideString& name, std::initializer_list<Variant> args) {
        return RunProc(name, std::span<const Variant>(args.begin(), args.size()));
    }
    Variant ReadVar(const WideString& name);
    void WriteVar(const WideString& name, const Variant& value);
    void Lock();
    void Unlock();
    // Snippets compiled against the script's globals (state initialized or active); a snippet
    // declares nothing. Eval gives an expression's value.
    std::unique_ptr<TPreparedDynCode> PrepareExpr(const WideString& expr);
    std::unique_ptr<TPreparedDynCode> PrepareStmt(const WideString& stmt);
    Variant Eval(const TPreparedDynCode& prepared);
    void ExecStmt(const TPreparedDynCode& prepared);
    Variant Eval(const WideString& expr) { return Eval(*PrepareExpr(expr)); }
    void ExecStmt(const WideString& stmt) { ExecStmt(*PrepareStmt(stmt)); }
    void MakeEventHandler(const WideString& procName, Variant& result) override;

    // A breakpoint on the first statement of a 0-based line (in the global code, then in the
    // procedures in declaration order); False when the line has none.
    bool SetBreakpoint(int line);
    // The script's code (initialized, not yet running) takes its runs of instructions one by one:
    // the slow road, for tests that hold the runs to it.
    void TakeRunsOneByOne();
    void RemoveBreakpoint(int line);

    // In a stopped frame, on the stopped thread (else ENSVirtMachine "Debug evaluation is only
    // allowed from the breaked thread."): an expression over the frame's own variables, described
    // (an error gives the type "Error" and its message), or its value (False on any error); and the
    // frame's variables ("Locals", or "Globals" for the global code).
    TNSPasDebugVar EvalInFrame(const TNSPasStackFrames& stack, int index, const WideString& expr);
    bool EvalInFrame(const TNSPasStackFrames& stack, int index, const WideString& expr, Variant& value);
    TNSPasDebugVar GetVariables(const TNSPasStackFrames& stack, int index);
    // A value as the debugger shows it, in this machine's language.
    TNSPasDebugVar DescribeValue(const WideString& name, const Variant& value);

    const TNSVMId& Id() const { return id_; }
    // Whether this machine prepared the code (a machine made where a freed one stood is another).
    bool PreparedHere(const TPreparedDynCode& prepared) const { return prepared.FVMId == id_.Id; }
    const TNSVMSource& Source() const { return source_; }
    TNSAbstractNamespace* GlobalNamespace() { return &globalNamespace_; }

    // Events; each is skipped when empty.
    std::function<void(TNSVirtMachine&, const Variant& obj, const Variant& type, bool& result)> FOnIsTest;
    std::function<void(TNSVirtMachine&, std::exception_ptr e, const Variant& type, bool& result)> FOnExceptionIsTest;
    std::function<void(TNSVirtMachine&, const Variant& v, std::exception_ptr& result)> FOnVarToException;
    std::function<void(TNSVirtMachine&, std::exception_ptr e, Variant& result)> FOnExceptionToVar;
    // sender is the machine (or, for a snippet, whatever ran it); line 0-based, column 1-based.
    std::function<void(TNSVirtMachine&, int line, int linePos, std::exception_ptr e)> FOnFormatException;
    std::function<void(TNSVirtMachine&, const WideString& procName, Variant& result)> FOnEventMake;
    std::function<void(TNSVirtMachine&, const Variant& type, Variant* args, int argCount, Variant& result)> FOnNew;

    // For the code object and the cache: the script's globals.
    TNSDispIdObject* GlobalByDispId(int dispId) const {
        return dispId >= 1 && dispId < int(byDispId_.size()) ? byDispId_[size_t(dispId)] : nullptr;
    }
    int MaxDispId() const { return int(byDispId_.size()) - 1; }
    const TNSNameHashTable& ScriptGlobals() const { return scriptGlobals_; }
    const TNSNameHashTable& Intrinsics() const { return intrinsics_; }
    TNSExternObjects& ExternObjects() { return externObjects_; }
    const std::vector<TNSGlobalValuedObject*>& GlobalConsts() const { return globalConsts_; }
    const std::vector<TNSGlobalValuedObject*>& GlobalVars() const { return globalVars_; }

    // Runs a script procedure of this machine on the thread, which holds the slot: argCount cells
    // from args (checked against the procedure), the result into result. Inline: the interpreter's
    // own calls of script procedures take it without a call of their own.
    [[gnu::always_inline]] void CallProc(TNSThread* th, TNSProcObject* proc, Variant* args, int argCount,
                                         Variant& result) {
        const TNSByteCode& code = *proc->FByteCode;
        // Value parameters are copies taken now; only var parameters keep the caller's reference.
        for (int i = 0; i < argCount; ++i)
            if (args[i].VType == (VT_BYREF | VT_VARIANT) && !code.ParamByRef(i)) args[i] = Variant(args[i].Deref());
        TNSVMInterpretContext ctx{&code, args, argCount, &result, nullptr};
        Interpret(th, ctx);
    }
    // The machine's indexing and indexed store (a dispatch value's default member, or an array).
    static void IndexValue(const Variant& v, Variant* args, int argCount, Variant& result);
    static void IndexedPut(Variant& target, Variant* args, int argCount, const Variant& value);

private:
    friend class TNSVMDebugger;
    class TParserCallbacks;
    enum class TAction : uint8_t { Next, Jump, Return };

    void Interpret(TNSThread* th, const TNSVMInterpretContext& ctx);
    // The cell of the running script's global variable that the call names, for a run of
    // instructions that reads or stores it in place from scope ns; nullptr when the name does not
    // reach one from there (a scope on the way has a name of its own, or the global scope's answer is
    // no variable of the script). Each call site keeps the answer.
    [[gnu::always_inline]] Variant* GlobalCell(const TNSCall* c, TNSAbstractNamespace* ns) {
        if (c->FGlobalScope.load(std::memory_order_acquire) == ns) [[likely]]
            if (TNSGlobalValuedObject* g = c->FGlobalVar.load(std::memory_order_relaxed)) return &g->Value;
        if (c->FNotGlobalVar.load(std::memory_order_relaxed)) return nullptr;  // a routine, a host's member
        return FindGlobalCell(c, ns);
    }
    [[gnu::noinline]] Variant* FindGlobalCell(const TNSCall* c, TNSAbstractNamespace* ns);
    // The script procedure that a call of a name runs in a frame of the machine's loop, found as the
    // name's lookup from scope ns finds it; nullptr when the name is none, or the call does not fit
    // it (which the general call reports). Each call site keeps the script's own procedure.
    [[gnu::noinline]] TNSProcObject* InlineCallee(TNSThread* th, const TNSCall* c, TNSAbstractNamespace* ns);
    template <TNSFusedKind Kind, TNSFusedOperand First, TNSFusedOperand Second, TNSFusedOperand Third>
    const TNSInstr* RunFused(const TNSCallStackFrame* fp, const TNSInstr* ip, Variant* stack, Variant* args,
                             Variant* result, Variant*& top);
    // The value of a run's operand of the given form that the instruction at (for a global, the
    // icPush before its read) gives; nullptr for a global the run cannot take.
    template <TNSFusedOperand Form>
    const Variant* FusedOperand(const TNSCallStackFrame* fp, const TNSInstr* at, Variant* stack, Variant* args);
    // The call's name through the scope chain from ns: scopes whose name filter rules the name out
    // are passed without asking them, and the global scope answers from the thread's cache.
    TNSNameSearchRes FindName(TNSThread* th, TNSAbstractNamespace* ns, const TNSCall* c) {
        return FindName(th->VM(id_.Index)->FGlobals, th, ns, c);
    }
    // The same with the thread's cache of this machine's globals at hand.
    TNSNameSearchRes FindName(TNSThreadGlobals& globals, TNSThread* th, TNSAbstractNamespace* ns, const TNSCall* c) {
        const uint64_t bit = TNSAbstractNamespace::NameBit(c->FName);
        while (ns && ns != &globalNamespace_ && !(ns->ownNames_ & bit)) ns = ns->FParent;
        if (ns == &globalNamespace_) return globals.Search(c->FName, c->FStrName);
        return ns ? ns->Find(th, c->FName, &c->FStrName) : TNSNameSearchRes{};
    }
    void Execute(TNSThread* th, TNSCallStackFrame& base, TNSCallStackFrame* fp, const TNSInstr* ip);
    // What leaving a frame undoes; a frame Execute made is then given back.
    void LeaveFrame(TNSThread* th, TNSCallStackFrame& f);
    void LeaveInlineFrame(TNSThread* th, TNSCallStackFrame* f);
    // An instruction fetched as icBreak: the code to run in its place, or -1 to fetch it again.
    int OnBreakInstr(TNSThread* th, TNSCallStackFrame& f, const TNSInstr* ip);
    void InterruptForBreak() { terminateFlag_ = 0; }
    const TNSInstr* FindBreakInstr(int line);
    // Stepping (only with a debugger attached).
    bool Qualifies(const TNSThreadVM* tvm, const TNSCallStackFrame& f) const;
    void PlaceSteps(TNSThread* th, const TNSCallStackFrame& f, const TNSInstr* start, bool skipStartLine,
                    const TNSCallStackFrame* base);
    void RemoveSteps(TNSThread* th);
    void OnRunStart(TNSThread* th, const TNSCallStackFrame& f);
    void AfterCall(TNSThread* th, const TNSCallStackFrame& f, const TNSInstr* ip);
    void OnFrameLeave(TNSThread* th, const TNSCallStackFrame& f);
    void OnHandler(TNSThread* th, const TNSCallStackFrame& f, const TNSTry* h);
    void NotifyBreak(TNSThread* th, const TNSCallStackFrame& f, const TNSInstr* ip, TNSVMBreakKind kind);
    void FormatException(const TNSCallStackFrame& f, const TNSInstr* ip, std::exception_ptr e);
    static std::exception_ptr scriptError(std::exception_ptr e, bool interrupted);
    void Discard();
    TNSThreadVM* LockSlot();
    void RegisterGlobal(std::unique_ptr<TNSGlobalObject> obj, bool& duplicateName);
    void EmitProc(TNSProcObject* p);
    std::unique_ptr<TPreparedDynCode> Prepare(const WideString& text, bool isExpr,
                                              TNSAbstractNamespace* ns = nullptr);
    const TNSCallStackFrame& StoppedFrame(const TNSPasStackFrames& stack, int index);
    Variant EvalIn(const TNSCallStackFrame& f, const WideString& expr);

    // The call, assignment and array instructions; Jump and Return set ip and top as needed.
    // (They take the top and give the new one back, so that the loop keeps its own in a register.)
    struct TOutcome {
        TAction Action;
        const TNSInstr* IP;
        Variant* Top;
    };
    TOutcome GlobCall(TNSThread* th, TNSCallStackFrame& f, const TNSInstr* ip, Variant* top, bool ref);
    Variant* MemberCall(TNSThread* th, const TNSCall* c, Variant* top);
    Variant* UnnamedCall(TNSCallStackFrame& f, const TNSCall* c, Variant* top, bool ref);
    Variant* NewUnnamedCall(const TNSCall* c, Variant* top);
    Variant* AssignGlobCall(TNSThread* th, TNSCallStackFrame& f, const TNSCall* c, Variant* top);
    // The cell an assignment to a name's answer stores into; nullptr for a host object's member,
    // which takes a property put. An answer that cannot be assigned raises when raise is set and
    // gives nullptr otherwise.
    Variant* NamedTarget(TNSCallStackFrame& f, const TNSNameSearchRes& r, const TNSCall* c, bool raise);
    // `+` or `&` with a string on the left (top[-1]): joins, in place where the result goes back
    // into the cell the string came from (NSCalls.cpp), leaving the result in top[-1]; the next
    // instruction to run, or nullptr when the operator must take its general path. (Nothing by
    // reference: the loop keeps ip and top in registers.)
    const TNSInstr* AppendString(TNSThread* th, TNSCallStackFrame& f, const TNSInstr* ip, Variant* top,
                                 TNSVarOp op);
    // The string slot that the store instruction at puts the value cell into, when it is a plain
    // store into a cell holding a string; nullptr for any other instruction or target.
    WideStrRec** StoreSlot(TNSThread* th, TNSCallStackFrame& f, const TNSInstr& at, Variant* value);
    Variant* AssignMemberCall(TNSThread* th, const TNSCall* c, Variant* top);
    Variant* AssignUnnamedCall(const TNSCall* c, Variant* top);
    Variant* ArrayCreate(const TNSArray* a, Variant* top);
    Variant* ArrayRedim(TNSCallStackFrame& f, const TNSArrayRedim* a, bool local, Variant* top);
    void ReferenceElement(TNSCallStackFrame& f, Variant& target, Variant* args, int argCount, Variant& result);
    // Writes back the elements whose argument cells the last call consumed (those above top).
    static void FlushWriteBacks(TNSCallStackFrame& f, const Variant* top, bool store);

    std::shared_ptr<INSLanguage> language_;
    std::atomic<TNSVMState> state_{msUninitialized};
    // Which script the machine holds: another one after each Initialize, never one another machine
    // of the process held (the identity in the high half).
    std::atomic<uint64_t> life_{0};
    uint32_t lives_ = 0;
    std::recursive_mutex section_;
    TNSVMId id_;
    ComPtr<IDispatch> codeObject_;
    TNSVMSource source_;
    TNSNameHashTable scriptGlobals_{true};
    std::vector<TNSDispIdObject*> byDispId_{nullptr};
    TNSExternObjects externObjects_;
    TNSNameHashTable intrinsics_{true};
    std::vector<TNSProcObject*> procedures_;
    std::vector<TNSGlobalValuedObject*> globalVars_, globalConsts_;
    TGlobalObjectsNamespace globalNamespace_;
    std::vector<std::unique_ptr<INSEmitable>> globalStmts_;
    std::unique_ptr<TNSByteCode> globalByteCode_;
    std::exception_ptr emitError_;  // the first procedure that failed to emit, while parsing
    std::atomic<int> terminateFlag_{255};
    std::atomic<int> closeRequests_{0};
    TNSVMBreakpoints breakpoints_;
    TNSVMDebugger* debugger_ = nullptr;
};

}  // namespace nc
