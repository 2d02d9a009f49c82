#pragma once
// Debugging support of the byte-code machine: breakpoints written into the byte code (the
// instruction's code becomes icBreak, its own code is kept aside), stepping by step breakpoints
// placed on the next statements a thread can reach, and the break notification with the call stack
// of the stopped thread.
#include <sys/types.h>

#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "scriptengine/NSByteCode.h"

namespace nc {

class TNSVirtMachine;
class TNSThread;
struct TNSCallStackFrame;

enum TNSVMBreakKind : uint8_t { bkBreakpoint, bkStep, bkCausedBreak };
enum TLMVMDResumeKind : uint8_t { rkStepOver, rkStepInto, rkContinue, rkIgnore, rkAbort };
enum TNSVMGetBPInfoResult : uint8_t { bpirOk, bpirCausedBreak, bpirGoThrough, bpirBPRemoved, bpirNoBPInfo };

// One frame of a stopped thread, innermost first.
struct TNSPasStackFrame {
    TNSVirtMachine* FVM = nullptr;
    const TNSCallStackFrame* FFrame = nullptr;
    int FLine = -1;            // of the frame's current instruction, 0-based
    WideString FDescription;   // the procedure's name or "Global code"
};

struct TNSPasStackFrames {
    std::vector<TNSPasStackFrame> FItems;
    pid_t FBreakedThreadId = 0;
    int GetCount() const { return int(FItems.size()); }
    const TNSPasStackFrame& GetItems(int index) const { return FItems[size_t(index)]; }
};

// A value as the debugger shows it: its name, its type's name, its text, and what it holds (the
// elements of an array, the variables of a scope).
struct TNSPasDebugVar {
    WideString Name, Type_, Value;
    std::vector<TNSPasDebugVar> Children;
};

// A debugger; machines opened with it stop at their breakpoints and report to it.
class TNSVMDebugger {
public:
    TNSVMDebugger();
    virtual ~TNSVMDebugger() = default;
    TNSVMDebugger(const TNSVMDebugger&) = delete;
    TNSVMDebugger& operator=(const TNSVMDebugger&) = delete;

    // Every thread running an attached machine stops at its next instruction.
    void CauseBreak();
    // The notification on the stopped thread; the resume kind starts as rkContinue.
    virtual TLMVMDResumeKind Break(TNSVMBreakKind kind, TNSVirtMachine& vm, int line, const TNSPasStackFrames& stack);

    std::function<void(TNSVMDebugger&, TNSVMBreakKind, TNSVirtMachine&, int line, const TNSPasStackFrames&,
                       TLMVMDResumeKind&)>
        FOnBreak;

    int Id() const { return id_; }
    bool IsAttached(const TNSVirtMachine* vm);
    // A pending break request, taken once.
    bool TakeBreakRequest();

private:
    friend class TNSVirtMachine;
    void Attach(TNSVirtMachine* vm);
    void Detach(TNSVirtMachine* vm);
    int id_;
    std::mutex section_;
    std::vector<TNSVirtMachine*> vms_;
    bool causingBreak_ = false;
};

// A machine's breakpoint records.
class TNSVMBreakpoints {
public:
    ~TNSVMBreakpoints() { Clear(); }
    void SetUser(const TNSInstr* instr, bool isUser);
    // The answer for an instruction fetched as icBreak.
    TNSVMGetBPInfoResult GetInfo(const TNSInstr* instr, const TNSThread* thread, bool frameQualifies,
                                 TNSInstrCode& origin, TNSVMBreakKind& kind);
    void AddStep(const TNSInstr* instr, const TNSThread* thread);
    void RemoveSteps(const TNSThread* thread);
    // The instruction's own code, with or without a record.
    TNSInstrCode OriginOf(const TNSInstr* instr);
    // Every instruction gets its own code back.
    void Clear();

private:
    struct TRecord {
        TNSInstrCode Origin;
        bool IsUser = false;
        std::vector<const TNSThread*> Threads;
    };
    TRecord& record(const TNSInstr* instr);
    void dropIfUnused(const TNSInstr* instr);
    std::mutex section_;
    std::unordered_map<const TNSInstr*, TRecord> items_;
};

}  // namespace nc
