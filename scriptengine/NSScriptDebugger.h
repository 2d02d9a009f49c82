#pragma once
// TNSScriptDebugger: the debugger that script controls attach to. It keeps breakpoints by module
// (a control names its module through DebugName) and line, stops a running native script at a
// breakpoint, a step or on request, shows the stopped script's call stack and variables, evaluates
// expressions in its frames, runs breakpoint actions (log a message, evaluate and log, log the
// stack, enable or disable groups) and resumes it.
//
//   TNSScriptDebugger d;
//   control.SetDebugName("Main");
//   control.SetDebugger(&d);
//   d.SetBreakpoint("Main", 12)->SetPassCount(3);
//   d.OnBreak = [&](TNSScriptDebugger&, TNSScriptControl*, int line) { ... };
//   // on the script's thread: control.RunProc(u"Main") stops at line 12 (0-based) every third pass;
//   // from any thread: d.StackFrame(0)->Eval("i"), d.ResumeFromBreak(TNSBreakResumeKind::rkStepOver)
//
// Lines are those of the script's source, counted from 0 as the byte-code machine counts them.
//
// Threads: the script stops on its own thread. With IsSynchBreaks the stop is handled there (the
// breakpoint's condition and actions, then OnBreak, which may resume at once); otherwise a break
// thread handles it while the script's thread waits for tasks: every evaluation and variable
// listing asked for from another thread is posted to the script's thread and answered there, and a
// resume ends the stop. The debugger's lists (modules, breakpoints, scripts) and the breakpoints'
// fields are shared by the host's thread and the thread that handles a stop (which reads them and, by a
// breakpoint's group actions, enables and disables breakpoints): both reach them under the debugger's
// lists lock, which no one holds while calling out (events, evaluations on the script's thread). A
// breakpoint that a stop names to an event lives until the host deletes it. Only native scripts can be debugged:
// a .js control with a debugger fails to prepare ("Script engine does not support debugging.").
#include <atomic>
#include <climits>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scriptengine/NSDebugLink.h"

namespace nc {

enum class TNSBreakKind : uint8_t { bkNone, bkBreakpoint, bkStep, bkCausedBreak };
enum TNSDebugMsgKind : uint8_t {
    dmDebuggerOutput,
    dmBreakpointReached,
    dmLogMessage,
    dmEvalExpr,
    dmLogStackHeader,
    dmLogStackFrame
};
enum TNSVariableFlag : uint8_t {
    vfReadonly, vfPublic, vfPrivate, vfProtected, vfFinal, vfGlobal, vfStatic, vfField, vfVirtual, vfConstant,
    vfSynchronized, vfVolatile
};
using TNSVariableFlags = uint16_t;  // bit (1 << TNSVariableFlag)

class TNSScriptDebugger;
class TNSBreakpoint;
class TNSStackFrame;

// A breakpoint's action once its pass count is reached; changes notify the debugger.
class TNSBreakpointAction {
public:
    explicit TNSBreakpointAction(TNSBreakpoint& bp) : FBP(bp) {}
    bool Break() const { return FBreak; }
    void SetBreak(bool v);
    const std::string& LogMessage() const { return FLogMessage; }
    void SetLogMessage(const std::string& v);
    const std::string& EvalExpression() const { return FEvalExpression; }
    void SetEvalExpression(const std::string& v);
    const std::string& EnableGroup() const { return FEnableGroup; }
    void SetEnableGroup(const std::string& v);
    const std::string& DisableGroup() const { return FDisableGroup; }
    void SetDisableGroup(const std::string& v);
    // 0: none; INT_MAX: every frame.
    int LogStackFrames() const { return FLogStackFrames; }
    void SetLogStackFrames(int v);
    static constexpr int kAllFrames = INT_MAX;

private:
    friend class TNSScriptDebugger;
    // Sets a field under the debugger's lock, then notifies.
    void set(std::string& field, const std::string& v);
    void changed();
    TNSBreakpoint& FBP;
    bool FBreak = true;
    std::string FLogMessage, FEvalExpression, FDisableGroup, FEnableGroup;
    int FLogStackFrames = 0;
};

class TNSBreakpoint {
public:
    TNSBreakpoint(TNSScriptDebugger& debugger, TNSDebugModule* module, int line)
        : FDebugger(debugger), FModule(module), FLine(line), FAction(*this) {}
    TNSScriptDebugger& Debugger() const { return FDebugger; }
    TNSDebugModule* Module() const { return FModule; }
    int Line() const { return FLine; }
    bool Enabled() const { return FEnabled.load(); }
    // Also applies the breakpoint to the module's scripts again.
    void SetEnabled(bool v);
    const std::string& Condition() const { return FCondition; }
    void SetCondition(const std::string& v);
    int PassCount() const { return FPassCount; }
    void SetPassCount(int v);
    int CurrentPassCount() const { return FCurrentPassCount.load(); }
    const std::string& Group() const { return FGroup; }
    void SetGroup(const std::string& v);
    TNSBreakpointAction& Action() { return FAction; }
    const TNSBreakpointAction& Action() const { return FAction; }
    // Every script of the module that runs took the breakpoint at its line.
    bool Valid() const { return FValid.load(); }
    void* Data = nullptr;  // the user's

private:
    friend class TNSScriptDebugger;
    TNSScriptDebugger& FDebugger;
    TNSDebugModule* FModule;
    int FLine;
    // Written by a stop's group actions and its pass count, read by the host without the lock.
    std::atomic<bool> FEnabled{true};
    std::string FCondition;
    int FPassCount = 0;
    std::atomic<int> FCurrentPassCount{0};
    std::string FGroup;
    TNSBreakpointAction FAction;
    std::atomic<bool> FValid{false};
};

class TNSVariables;

// A variable shown in the debugger; its children are made when first asked for.
class TNSVariable {
public:
    TNSVariable(TNSVariables& owner, TNSVariable* parent, const TNSPasDebugVar& var);
    int Id() const { return FId; }
    TNSVariable* Parent() const { return FParent; }
    const std::string& Name() const { return FName; }
    const std::string& Type() const { return FType_; }
    const std::string& Value() const { return FValue; }
    TNSVariableFlags Flags() const { return FFlags; }
    bool Expandable() const { return FExpandable; }
    int Count();
    TNSVariable* Items(int index);

private:
    void fill();
    int FId;
    TNSVariables& FOwner;
    TNSVariable* FParent;
    bool FItemsFilled = false;
    std::vector<std::unique_ptr<TNSVariable>> FItems;
    std::shared_ptr<const TNSPasDebugVar> FRunnerVar;  // the runner part's description of the children
    std::string FValue, FType_, FName;
    TNSVariableFlags FFlags = 0;
    bool FExpandable = false;
};

// A tree of variables with one root; OnChange fires when an update ends.
class TNSVariables {
public:
    TNSVariable* Root() const { return FRoot.get(); }
    // "Variables already has root." when it has one.
    TNSVariable* SetRoot(const TNSPasDebugVar& var);
    void Clear();
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();
    // Every variable ever made in the process has its own number.
    static int NextId();
    std::function<void(TNSVariables&)> OnChange;

private:
    std::unique_ptr<TNSVariable> FRoot;
    int FUpdateCount = 0;
};

// Told of the debugger's events (added once each).
class INSScriptDebuggerNotifier {
public:
    virtual ~INSScriptDebuggerNotifier() = default;
    virtual void Breaked(TNSScriptDebugger&) {}
    virtual void Resumed(TNSScriptDebugger&) {}
    virtual void DebugNameChanged(TNSScriptDebugger&, TNSScriptControl&) {}
    virtual void LogMessage(TNSScriptDebugger&, const std::string& /*msg*/, TNSDebugMsgKind) {}
    virtual void BreakpointsChanged(TNSScriptDebugger&) {}
};

// The native scripts' part: a machine debugger whose stops it hands to the script debugger, and the
// data of the current stop.
class TNativeRunnerDebug final : public TRunnerDebugBase, public TNativeRunnerDebugLink {
public:
    explicit TNativeRunnerDebug(TNSScriptDebugger& debugger);
    ~TNativeRunnerDebug() override;
    TNSScriptLangKind GetLangKind() override { return slkNative; }
    TNSVMDebugger* VMDebugger() override { return &FVMDebugger; }
    // Which control a machine runs (the native runner tells, from Prepare to Close).
    void Attach(TNSVirtMachine* vm, TNSDebuggedControl* control) override;
    void Detach(TNSVirtMachine* vm) override;

    void CauseBreak() override { FVMDebugger.CauseBreak(); }
    std::vector<TFrame> GetStackFrames() override;
    TNSPasDebugVar Eval(int runnerFrame, const std::string& expr) override;
    bool EvalValue(int runnerFrame, const std::string& expr, Variant& value) override;
    TNSPasDebugVar GetVars(int runnerFrame) override;
    std::string GetLongDescription(int runnerFrame) override;
    std::string GetShortDescription(int runnerFrame) override;
    void ResumeFromBreak(TNSBreakResumeKind kind) override;

private:
    class TMachineDebugger final : public TNSVMDebugger {
    public:
        explicit TMachineDebugger(TNativeRunnerDebug& owner) : owner_(owner) {}
        TLMVMDResumeKind Break(TNSVMBreakKind kind, TNSVirtMachine& vm, int line, const TNSPasStackFrames& stack) override;

    private:
        TNativeRunnerDebug& owner_;
    };
    struct TStop;
    // Runs f on the stopped script's thread (at once when called there) and waits for it.
    void onScriptThread(const std::function<void()>& f);
    TStop& stop();
    TLMVMDResumeKind serve(TStop& s);

    TNSScriptDebugger& FDebugger;
    TMachineDebugger FVMDebugger{*this};
    std::mutex FLock;
    std::vector<std::pair<TNSVirtMachine*, TNSDebuggedControl*>> FMachines;
    TStop* FStop = nullptr;  // under FLock
};

// A frame of the stopped script.
class TNSStackFrame {
public:
    TNSStackFrame(TNSScriptDebugger& debugger, TNSDebuggedControl* control, int line, int runnerFrame)
        : FDebugger(debugger), FScriptControl(control), FLine(line), FRunnerFrame(runnerFrame) {}
    // The frame's control as the debugger sees it (Control(): the control itself); may be null.
    TNSDebuggedControl* ScriptControl() const { return FScriptControl; }
    int Line() const { return FLine; }
    // The value of an expression in this frame as a variable tree.
    void Eval(const std::string& expression, TNSVariables& result);
    std::string Eval(const std::string& expression);
    void GetVariables(TNSVariables& result);
    std::string GetLongDescription();
    std::string GetShortDescription();

private:
    TNSScriptDebugger& FDebugger;
    TNSDebuggedControl* FScriptControl;
    int FLine;
    int FRunnerFrame;
};

class TNSScriptDebugger : public TNSScriptDebugLink {
public:
    TNSScriptDebugger() = default;
    virtual ~TNSScriptDebugger();
    TNSScriptDebugger(const TNSScriptDebugger&) = delete;
    TNSScriptDebugger& operator=(const TNSScriptDebugger&) = delete;

    const std::vector<TNSDebuggedControl*>& Scripts() const { return scripts_; }
    // The module of that name (compared without regard to case), made when missing.
    TNSDebugModule* ModuleByName(const std::string& name);
    TNSDebugModule* FindModule(const std::string& name) const;
    // Detaches the controls that use it and deletes its breakpoints.
    void DeleteModule(TNSDebugModule* module);
    const std::vector<std::unique_ptr<TNSDebugModule>>& Modules() const { return modules_; }

    // The runner part for the kind of the first attached script; null without scripts or for
    // scripts that cannot be debugged.
    TRunnerDebugBase* RunnerDebug() override;
    // Applies this debugger's breakpoints of the control's module through the runner.
    void ApplyBreakpoints(TNSDebuggedControl& control, TRunnerBreakpoints& runner) override;

    bool IsSynchBreaks = false;

    // Breakpoints.
    TNSBreakpoint* SetBreakpoint(const std::string& module, int line);
    TNSBreakpoint* FindBreakpoint(const std::string& module, int line) const;
    int BreakpointCount() const;
    TNSBreakpoint* GetBreakpoints(int index) const;
    void DeleteBreakpoint(TNSBreakpoint* bp);
    // New lines for the listed breakpoints; two of one module on one line: every listed one gets its
    // old line back and ENSScriptControl "Duplicate breakpoint lines found.".
    void MoveBreakpoints(const std::vector<TNSBreakpoint*>& breakpoints, const std::vector<int>& newLines);
    void EnableGroup(const std::string& group);
    void DisableGroup(const std::string& group);
    void ClearBreakpoints();
    void ClearBreakpoints(const std::string& module);
    void ResetBreakpointsState();

    // Stopping and resuming.
    void CauseBreak();
    // "Script debugger is not in break." when the script is not stopped.
    void ResumeFromBreak(TNSBreakResumeKind kind);
    TNSBreakKind BreakKind() const { return breakKind_.load(); }
    // 0 unless stopped (or logging the stack); from the runner part on first access after a stop.
    int StackFrameCount();
    TNSStackFrame* StackFrame(int index);

    void AddNotifier(INSScriptDebuggerNotifier* n);
    void RemoveNotifier(INSScriptDebuggerNotifier* n);

    // Events (called on the thread that handles the stop, or the caller's).
    std::function<void(TNSScriptDebugger&, TNSScriptControl*, int line)> OnBreak;
    std::function<void(TNSScriptDebugger&)> OnResume;
    std::function<void(TNSScriptDebugger&, TNSBreakpoint&)> OnInvalidBreakpoint;
    std::function<void(TNSScriptDebugger&, TNSDebugMsgKind, TNSBreakpoint*, const std::string& s, TNSStackFrame*,
                       std::string& msg)>
        OnFormatDebugMsg;
    std::function<void(TNSScriptDebugger&, TNSDebugMsgKind, const std::string& msg)> OnLogMessage;
    std::function<void(TNSScriptDebugger&)> OnBreakpointsChanged;
    std::function<void(TNSScriptDebugger&, TNSScriptControl&)> OnDebugNameChanged;

    // The runner part's report of a stop, on the thread that handles it: false to resume at once.
    // conditionChecked: the breakpoint's condition held already (evaluated on the script's thread).
    bool HandleStop(TNSDebuggedControl* control, int line, TNSBreakKind kind, bool conditionChecked = false);
    // Whether a stop at a breakpoint passes its condition (true without a breakpoint or condition).
    bool ConditionHolds(TNSDebuggedControl* control, int line);
    // "Script debugger is not in break." unless stopped.
    void CheckBreak() const;
    void NotifyBreakpointsChanged();
    void NotifyDebugNameChanged(TNSDebuggedControl& control) override;
    void ApplyBreakpoint(TNSBreakpoint& bp, bool reportInvalid);

    // The scripts that attach to this debugger.
    void CheckScriptKind(const TNSDebuggedControl& control, TNSScriptLangKind kind) override;
    void AttachScript(TNSDebuggedControl& control, const std::string& moduleName, TNSDebugModule*& module) override;
    void DetachScript(TNSDebuggedControl& control, TNSDebugModule*& module) override;
    void RenameScript(const std::string& moduleName, TNSDebugModule*& module) override;

private:
    friend class TNSBreakpoint;
    friend class TNSBreakpointAction;
    TNSDebugModule* findModule(const std::string& name) const;
    TNSBreakpoint* findBreakpoint(const TNSDebugModule* module, int line) const;
    bool isModule(const TNSDebugModule* module) const;
    // Under the lists lock: applies the breakpoint to its module's scripts; the breakpoint to report
    // as invalid, if any.
    TNSBreakpoint* applyLocked(TNSBreakpoint& bp, bool reportInvalid);
    void reportInvalid(const std::vector<TNSBreakpoint*>& invalid);
    void logMessage(TNSDebugMsgKind kind, TNSBreakpoint* bp, const std::string& text, TNSStackFrame* frame);
    void removeFromScripts(TNSBreakpoint& bp, int line);
    void setGroup(const std::string& group, bool enabled);
    void dropFrames();

    // Guards scripts_, modules_, breakpoints_ and the breakpoints' fields (recursive: applying a
    // breakpoint reaches the scripts' runners, which may ask the debugger again).
    mutable std::recursive_mutex listsLock_;
    std::vector<TNSDebuggedControl*> scripts_;
    std::vector<std::unique_ptr<TNSDebugModule>> modules_;
    std::vector<std::unique_ptr<TNSBreakpoint>> breakpoints_;
    std::unique_ptr<TRunnerDebugBase> runnerDebug_;
    std::atomic<TNSBreakKind> breakKind_{TNSBreakKind::bkNone};
    bool loggingStack_ = false;
    std::recursive_mutex framesLock_;
    bool framesFetched_ = false;
    std::vector<std::unique_ptr<TNSStackFrame>> stackFrames_;
    std::vector<INSScriptDebuggerNotifier*> notifiers_;
};

}  // namespace nc
