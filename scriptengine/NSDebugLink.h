#pragma once
// What a script control and the debugger it is attached to know of each other. The control asks
// its debugger through TNSScriptDebugLink (joining and leaving it, the module its debug name names,
// the engine's debug part, its module's breakpoints) and the debugger sees the control as a
// TNSDebuggedControl (NSDebuggedControl.h); the debugger (NSScriptDebugger.h) asks the engine of its
// scripts through TRunnerDebugBase, and the native runner reaches the native debug part through
// TNativeRunnerDebugLink. Both run on the host's thread; the debugger keeps its lists under its
// own lock.
#include <cstdint>
#include <string>
#include <vector>

#include "scriptengine/NSDebuggedControl.h"
#include "scriptengine/NSDebugger.h"

namespace nc {

class TNSVirtMachine;

enum class TNSBreakResumeKind : uint8_t { rkStepOver, rkStepInto, rkContinue, rkAbort };

// One script's module: its breakpoints are set by the module's name.
class TNSDebugModule {
public:
    std::string Name;
};

// What the debugger asks of the engine of its scripts (in this slot order).
class TRunnerDebugBase {
public:
    virtual ~TRunnerDebugBase() = default;
    virtual TNSScriptLangKind GetLangKind() = 0;
    virtual void CauseBreak() = 0;
    // The stopped script's frames, innermost first: control, line and the runner's frame number.
    struct TFrame {
        TNSDebuggedControl* Control;
        int Line;
        int RunnerFrame;
    };
    virtual std::vector<TFrame> GetStackFrames() = 0;
    virtual TNSPasDebugVar Eval(int runnerFrame, const std::string& expr) = 0;
    // The value's text, or false when it cannot be evaluated.
    virtual bool EvalValue(int runnerFrame, const std::string& expr, Variant& value) = 0;
    virtual TNSPasDebugVar GetVars(int runnerFrame) = 0;
    virtual std::string GetLongDescription(int runnerFrame) = 0;
    virtual std::string GetShortDescription(int runnerFrame) = 0;
    virtual void ResumeFromBreak(TNSBreakResumeKind kind) = 0;
};

// The native scripts' debug part as their runner sees it: the machine debugger to open the machine
// with, and which control each machine runs (from Prepare to Close).
class TNativeRunnerDebugLink {
public:
    virtual TNSVMDebugger* VMDebugger() = 0;
    virtual void Attach(TNSVirtMachine* vm, TNSDebuggedControl* control) = 0;
    virtual void Detach(TNSVirtMachine* vm) = 0;

protected:
    ~TNativeRunnerDebugLink() = default;
};

// What a script control asks of the debugger it is attached to. A control's module is its own
// field, written here under the debugger's lock, because the debugger reads it under that lock.
class TNSScriptDebugLink {
public:
    // "Cannot connect ActiveX and Pascal scripts to single debugger." when the other scripts run
    // on another kind of engine.
    virtual void CheckScriptKind(const TNSDebuggedControl& control, TNSScriptLangKind kind) = 0;
    // The control joins the scripts; module: the module of moduleName (none for an empty name).
    virtual void AttachScript(TNSDebuggedControl& control, const std::string& moduleName, TNSDebugModule*& module) = 0;
    virtual void DetachScript(TNSDebuggedControl& control, TNSDebugModule*& module) = 0;
    // The control's debug name changed: module becomes the module of that name.
    virtual void RenameScript(const std::string& moduleName, TNSDebugModule*& module) = 0;
    virtual void NotifyDebugNameChanged(TNSDebuggedControl& control) = 0;
    // The engine's debug part for the kind of the first attached script; null for none.
    virtual TRunnerDebugBase* RunnerDebug() = 0;
    // Applies the breakpoints of the control's module through the runner.
    virtual void ApplyBreakpoints(TNSDebuggedControl& control, TRunnerBreakpoints& runner) = 0;

protected:
    ~TNSScriptDebugLink() = default;
};

}  // namespace nc
