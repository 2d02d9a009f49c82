/*
 * Keeps the machines attached to a debugger with its pending break request, and the records by
 * which breakpoints are swapped into byte code. SetUser and AddStep plant icBreak through record;
 * a thread that fetches it asks GetInfo whether to stop and which code to run instead. Each class
 * guards its state with its own mutex.
 */
#include "scriptengine/NSDebugger.h"

#include <algorithm>

#include "scriptengine/NSThreads.h"
#include "scriptengine/NSVirtMachine.h"

namespace nc {

TNSVMDebugger::TNSVMDebugger() : id_(TVMIndexes::Instance().GetNextDebuggerId()) {}

void TNSVMDebugger::CauseBreak() {
    // InterruptForBreak runs with section_ held, and the mutex is not recursive, so it must not
    // call back into IsAttached or TakeBreakRequest on this thread. With no machine attached the
    // request just stays pending.
    std::lock_guard<std::mutex> lock(section_);
    causingBreak_ = true;
    for (TNSVirtMachine* vm : vms_) vm->InterruptForBreak();
}

TLMVMDResumeKind TNSVMDebugger::Break(TNSVMBreakKind kind, TNSVirtMachine& vm, int line,
                                       const TNSPasStackFrames& stack) {
    TLMVMDResumeKind resume = rkContinue;
    if (FOnBreak) FOnBreak(*this, kind, vm, line, stack, resume);
    return resume;
}

bool TNSVMDebugger::IsAttached(const TNSVirtMachine* vm) {
    std::lock_guard<std::mutex> lock(section_);
    return std::find(vms_.begin(), vms_.end(), vm) != vms_.end();
}

bool TNSVMDebugger::TakeBreakRequest() {
    std::lock_guard<std::mutex> lock(section_);
    return std::exchange(causingBreak_, false);
}

void TNSVMDebugger::Attach(TNSVirtMachine* vm) {
    std::lock_guard<std::mutex> lock(section_);
    if (std::find(vms_.begin(), vms_.end(), vm) == vms_.end()) vms_.push_back(vm);
}

void TNSVMDebugger::Detach(TNSVirtMachine* vm) {
    // Waits for a running CauseBreak, so afterwards that loop no longer touches vm.
    std::lock_guard<std::mutex> lock(section_);
    vms_.erase(std::remove(vms_.begin(), vms_.end(), vm), vms_.end());
}

// Breakpoint records.

TNSVMBreakpoints::TRecord& TNSVMBreakpoints::record(const TNSInstr* instr) {
    // The caller holds section_ and marks a new record as a user or step one.
    auto it = items_.find(instr);
    if (it == items_.end()) {
        // The instruction's own code is read before icBreak overwrites it; the other way round it
        // would be lost.
        it = items_.emplace(instr, TRecord{instr->Code(), false, {}}).first;
        const_cast<TNSInstr*>(instr)->SetCode(icBreak);
    }
    return it->second;
}

void TNSVMBreakpoints::dropIfUnused(const TNSInstr* instr) {
    auto it = items_.find(instr);
    // A user breakpoint and steps share one record: with thread A stepping onto it, SetUser(false)
    // leaves icBreak in place until RemoveSteps(A).
    if (it == items_.end() || it->second.IsUser || !it->second.Threads.empty()) return;
    const_cast<TNSInstr*>(instr)->SetCode(it->second.Origin);
    items_.erase(it);
}

void TNSVMBreakpoints::SetUser(const TNSInstr* instr, bool isUser) {
    std::lock_guard<std::mutex> lock(section_);
    if (isUser) {
        record(instr).IsUser = true;
    } else if (auto it = items_.find(instr); it != items_.end()) {
        it->second.IsUser = false;
        dropIfUnused(instr);
    }
}

TNSVMGetBPInfoResult TNSVMBreakpoints::GetInfo(const TNSInstr* instr, const TNSThread* thread, bool frameQualifies,
                                              TNSInstrCode& origin, TNSVMBreakKind& kind) {
    std::lock_guard<std::mutex> lock(section_);
    auto it = items_.find(instr);
    if (it != items_.end()) {
        const TRecord& r = it->second;
        origin = r.Origin;
        bool mine = std::find(r.Threads.begin(), r.Threads.end(), thread) != r.Threads.end();
        // A step wins over a user breakpoint on the same instruction. Thread B meeting a step of
        // thread A alone gets bpirGoThrough and runs origin.
        kind = mine ? bkStep : bkBreakpoint;
        return r.IsUser || (mine && frameQualifies) ? bpirOk : bpirGoThrough;
    }
    // Without a record the fetch was masked by an interruption, or caught a breakpoint being removed.
    return instr->Code() != icBreak ? bpirBPRemoved : bpirNoBPInfo;
}

void TNSVMBreakpoints::AddStep(const TNSInstr* instr, const TNSThread* thread) {
    std::lock_guard<std::mutex> lock(section_);
    TRecord& r = record(instr);
    if (std::find(r.Threads.begin(), r.Threads.end(), thread) == r.Threads.end()) r.Threads.push_back(thread);
}

void TNSVMBreakpoints::RemoveSteps(const TNSThread* thread) {
    std::lock_guard<std::mutex> lock(section_);
    std::vector<const TNSInstr*> unused;
    for (auto& [instr, r] : items_) {
        r.Threads.erase(std::remove(r.Threads.begin(), r.Threads.end(), thread), r.Threads.end());
        // dropIfUnused erases from items_, which would break this loop's iterator, so the
        // candidates are collected first.
        if (!r.IsUser && r.Threads.empty()) unused.push_back(instr);
    }
    for (const TNSInstr* i : unused) dropIfUnused(i);
}

TNSInstrCode TNSVMBreakpoints::OriginOf(const TNSInstr* instr) {
    std::lock_guard<std::mutex> lock(section_);
    auto it = items_.find(instr);
    return it != items_.end() ? it->second.Origin : instr->Code();
}

void TNSVMBreakpoints::Clear() {
    std::lock_guard<std::mutex> lock(section_);
    // The destructor comes here too, so the instructions must outlive the records.
    for (auto& [instr, r] : items_) const_cast<TNSInstr*>(instr)->SetCode(r.Origin);
    items_.clear();
}

}  // namespace nc
