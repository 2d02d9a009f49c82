#pragma once
// TNSDebuggedControl: a script control as the debugger it is attached to sees it. The control
// (TNSScriptControl, NSSctScripter.h) keeps here the part of its state the debugger reads (its
// debugger, debug name and module, the kind of engine its language runs on, the runner's
// breakpoints while prepared or active), so the debugger needs nothing else of the control. Both
// raise ENSScriptControl.
#include <cstdint>
#include <string>

#include "platform/Exception.h"

namespace nc {

class TNSDebugModule;
class TNSScriptControl;
class TNSScriptDebugLink;

enum TNSScriptLangKind : uint8_t { slkActiveX, slkNative };

NC_DECLARE_EXCEPTION(ENSScriptControl, Exception);

// What the debugger asks of a control's runner: a breakpoint at a line set, changed or removed;
// isValid: the runner took it (a line that runs no code does not).
class TRunnerBreakpoints {
public:
    virtual void AdjustBreakpoint(int line, bool enabled, bool remove, bool& isValid) = 0;

protected:
    ~TRunnerBreakpoints() = default;
};

class TNSDebuggedControl {
public:
    TNSDebuggedControl(const TNSDebuggedControl&) = delete;
    TNSDebuggedControl& operator=(const TNSDebuggedControl&) = delete;

    // The control itself, as the debugger hands it to its host's events.
    TNSScriptControl& Control() const { return control_; }
    // The debugger (a TNSScriptDebugger) this control is attached to; none: null.
    TNSScriptDebugLink* Debugger() const { return debugger_; }
    const std::string& DebugName() const { return debugName_; }
    TNSDebugModule* DebugModule() const { return debugModule_; }
    // The debugger left the module (it was deleted).
    void ForgetDebugModule() { debugModule_ = nullptr; }
    TNSScriptLangKind LangKind() const { return langKind_; }
    // The runner's breakpoints while the control is prepared or active; null while inactive.
    TRunnerBreakpoints* RunnerBreakpoints() const { return runnerBreakpoints_; }
    // The debugger goes away: a control that is inactive forgets it and its module; one that is
    // prepared or active cannot change its debugger and keeps both.
    void LeaveDebugger() {
        if (runnerBreakpoints_) return;
        debugger_ = nullptr;
        debugModule_ = nullptr;
    }

protected:
    explicit TNSDebuggedControl(TNSScriptControl& control) : control_(control) {}
    ~TNSDebuggedControl() = default;

    TNSScriptControl& control_;
    TNSScriptDebugLink* debugger_ = nullptr;
    std::string debugName_;
    // Written under the debugger's lock, because the debugger reads it under that lock.
    TNSDebugModule* debugModule_ = nullptr;
    // Follows the control's language.
    TNSScriptLangKind langKind_ = slkActiveX;
    TRunnerBreakpoints* runnerBreakpoints_ = nullptr;
};

}  // namespace nc
