/*
 * Keeps the debugger's modules, breakpoints and attached scripts, decides what a reached
 * breakpoint does, and lets other threads look into a stopped script. A machine reports a stop
 * through Break on the script's own thread, which publishes a TStop, has HandleStop run there or
 * on a helper thread, and then serves queued tasks until a resume arrives. Evaluation asked for
 * elsewhere travels through that queue, so the machine is entered only by its own thread.
 * listsLock_ covers the scripts, modules and breakpoints, framesLock_ the fetched frames, and
 * FLock the pointer to the current stop, whose own Lock covers its tasks.
 */
#include "scriptengine/NSScriptDebugger.h"

#include <unistd.h>

#include <algorithm>
#include <deque>
#include <optional>

#include <fmt/printf.h>

#include "platform/SysUtils.h"
#include "scriptengine/NSVirtMachine.h"

namespace nc {

namespace {
const char* const kNotInBreak = "Script debugger is not in break.";
}

// ---- breakpoints and their actions ----

using TListsLock = std::lock_guard<std::recursive_mutex>;

void TNSBreakpointAction::changed() { FBP.Debugger().NotifyBreakpointsChanged(); }
// Writes under listsLock_ because HandleStop copies these strings under the same lock, possibly on
// another thread. The notification follows once this block's lock is gone, so handlers do not run
// inside it.
void TNSBreakpointAction::set(std::string& field, const std::string& v) {
    {
        TListsLock lock(FBP.Debugger().listsLock_);
        field = v;
    }
    changed();
}
void TNSBreakpointAction::SetBreak(bool v) {
    {
        TListsLock lock(FBP.Debugger().listsLock_);
        FBreak = v;
    }
    changed();
}
void TNSBreakpointAction::SetLogMessage(const std::string& v) { set(FLogMessage, v); }
void TNSBreakpointAction::SetEvalExpression(const std::string& v) { set(FEvalExpression, v); }
void TNSBreakpointAction::SetEnableGroup(const std::string& v) { set(FEnableGroup, v); }
void TNSBreakpointAction::SetDisableGroup(const std::string& v) { set(FDisableGroup, v); }
// A negative count is stored as 0, which means no stack logging: -5 becomes 0, while 4 logs at
// most four frames.
void TNSBreakpointAction::SetLogStackFrames(int v) {
    {
        TListsLock lock(FBP.Debugger().listsLock_);
        FLogStackFrames = std::max(v, 0);
    }
    changed();
}

// Pushes the new state to the attached scripts at once. With false as the second argument a
// refused line only updates FValid and does not raise OnInvalidBreakpoint.
void TNSBreakpoint::SetEnabled(bool v) {
    FEnabled = v;
    FDebugger.ApplyBreakpoint(*this, false);
    FDebugger.NotifyBreakpointsChanged();
}
void TNSBreakpoint::SetCondition(const std::string& v) {
    {
        TListsLock lock(FDebugger.listsLock_);
        FCondition = v;
    }
    FDebugger.NotifyBreakpointsChanged();
}
// 0, or anything negative, turns pass counting off. The passes counted so far are kept;
// ResetBreakpointsState clears them.
void TNSBreakpoint::SetPassCount(int v) {
    {
        TListsLock lock(FDebugger.listsLock_);
        FPassCount = std::max(v, 0);
    }
    FDebugger.NotifyBreakpointsChanged();
}
void TNSBreakpoint::SetGroup(const std::string& v) {
    {
        TListsLock lock(FDebugger.listsLock_);
        FGroup = v;
    }
    FDebugger.NotifyBreakpointsChanged();
}

// ---- variables ----

int TNSVariables::NextId() {
    // One counter for all variable trees, so an id is not shared between two TNSVariables objects.
    // The first id given is 1, and the atomic makes calls from several threads get different
    // values.
    static std::atomic<int> last{0};
    return ++last;
}

TNSVariable::TNSVariable(TNSVariables& owner, TNSVariable* parent, const TNSPasDebugVar& var)
    : FId(TNSVariables::NextId()), FOwner(owner), FParent(parent), FValue(var.Value.ToUtf8()),
      FType_(var.Type_.ToUtf8()), FName(var.Name.ToUtf8()), FExpandable(!var.Children.empty()) {
    // The copy of the evaluated value is kept only when there are children to build from later; a
    // plain value needs just its strings.
    if (FExpandable) FRunnerVar = std::make_shared<TNSPasDebugVar>(var);
}

// Builds one level of children on the first Count or Items. A variable with 3 children gets 3
// items here, and their own children wait until they are asked for. The source copy is then
// released, since each expandable child has taken its own.
void TNSVariable::fill() {
    if (FItemsFilled) return;
    FItemsFilled = true;
    if (!FRunnerVar) return;
    for (const TNSPasDebugVar& child : FRunnerVar->Children)
        FItems.push_back(std::make_unique<TNSVariable>(FOwner, this, child));
    FRunnerVar.reset();
}

int TNSVariable::Count() {
    fill();
    return int(FItems.size());
}

// An index out of range gives null rather than an error. The item stays owned by this variable and
// goes away with it.
TNSVariable* TNSVariable::Items(int index) {
    fill();
    return index >= 0 && size_t(index) < FItems.size() ? FItems[size_t(index)].get() : nullptr;
}

// A tree takes one root: Clear it before reusing it for another evaluation, or this throws. The
// update pair makes OnChange come after the root is in place.
TNSVariable* TNSVariables::SetRoot(const TNSPasDebugVar& var) {
    if (FRoot) throw ENSScriptControl("Variables already has root.");
    BeginUpdate();
    FRoot = std::make_unique<TNSVariable>(*this, nullptr, var);
    EndUpdate();
    return FRoot.get();
}

void TNSVariables::Clear() {
    BeginUpdate();
    FRoot.reset();
    EndUpdate();
}

// Updates nest, and OnChange fires only when the outermost one ends. A caller that wraps Clear and
// SetRoot in its own pair takes the count 1, 2, 1, 2, 1, 0 and gets a single OnChange.
void TNSVariables::EndUpdate() {
    if (--FUpdateCount == 0 && OnChange) OnChange(*this);
}

// ---- the native scripts' part ----

// The stop of a native script: its frames, and the tasks other threads hand to its thread.
struct TNativeRunnerDebug::TStop {
    const TNSPasStackFrames* Stack;
    TNSVirtMachine* VM;
    pid_t Tid;
    std::vector<TFrame> Frames;
    struct TTask {
        std::function<void()> Run;
        bool Done = false;
        std::exception_ptr Error;
    };
    std::mutex Lock;
    // Shared by the script's thread, waiting for work, and by callers waiting for their task to be
    // done, so every signal is a notify_all; waking just one could pick the wrong waiter.
    std::condition_variable Wake;
    std::deque<std::shared_ptr<TTask>> Tasks;
    bool Resumed = false;
    TNSBreakResumeKind Kind = TNSBreakResumeKind::rkContinue;
};

// The thread that handles a stop while the script's thread serves its tasks.
class TNativeBreakpointThread {
public:
    explicit TNativeBreakpointThread(std::function<void()> body) : thread_(std::move(body)) {}

private:
    // Destroying a jthread joins it, so destroying this object waits for the handler to return.
    std::jthread thread_;
};

TNativeRunnerDebug::TNativeRunnerDebug(TNSScriptDebugger& debugger) : FDebugger(debugger) {}

TNativeRunnerDebug::~TNativeRunnerDebug() = default;

void TNativeRunnerDebug::Attach(TNSVirtMachine* vm, TNSDebuggedControl* control) {
    std::lock_guard<std::mutex> lock(FLock);
    FMachines.emplace_back(vm, control);
}

void TNativeRunnerDebug::Detach(TNSVirtMachine* vm) {
    std::lock_guard<std::mutex> lock(FLock);
    std::erase_if(FMachines, [vm](auto& p) { return p.first == vm; });
}

// Gives the current stop or throws when no script is stopped. FLock is released on return, so the
// reference relies on the stop still lasting.
TNativeRunnerDebug::TStop& TNativeRunnerDebug::stop() {
    std::lock_guard<std::mutex> lock(FLock);
    if (!FStop) throw ENSScriptControl(kNotInBreak);
    return *FStop;
}

// Runs f on the stopped script's thread and waits for it, passing on what f throws. f may refer to
// the caller's locals, because the caller does not return before the task is done.
void TNativeRunnerDebug::onScriptThread(const std::function<void()>& f) {
    auto task = std::make_shared<TStop::TTask>();
    TStop* s = nullptr;
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (!FStop) throw ENSScriptControl(kNotInBreak);
        s = FStop;
        // Already on the script's thread, as in a synchronous break or a condition check: f must
        // run directly, since a queued task would wait for the very thread that is waiting.
        if (s->Tid == gettid()) {
            s = nullptr;
        } else {
            task->Run = f;
            // Queued while FLock is still held. endStop takes FLock first as well, so a task is
            // either in the queue when it fails the leftovers, or the caller finds FStop null and
            // throws; none is left waiting. Both places take FLock before the stop's Lock, an
            // order to keep against deadlock.
            std::lock_guard<std::mutex> tasks(s->Lock);
            s->Tasks.push_back(task);
            s->Wake.notify_all();
        }
    }
    if (!s) {
        f();
        return;
    }
    std::unique_lock<std::mutex> tasks(s->Lock);
    s->Wake.wait(tasks, [&] { return task->Done; });
    if (task->Error) std::rethrow_exception(task->Error);
}

// The script's thread, stopped: runs what others hand it until a resume comes.
TLMVMDResumeKind TNativeRunnerDebug::serve(TStop& s) {
    std::unique_lock<std::mutex> lock(s.Lock);
    for (;;) {
        s.Wake.wait(lock, [&] { return s.Resumed || !s.Tasks.empty(); });
        while (!s.Tasks.empty()) {
            std::shared_ptr<TStop::TTask> t = s.Tasks.front();
            s.Tasks.pop_front();
            // The task runs without the lock, so other threads can queue more work or post a
            // resume meanwhile.
            lock.unlock();
            try {
                t->Run();
            } catch (...) {
                t->Error = std::current_exception();
            }
            lock.lock();
            t->Done = true;
            s.Wake.notify_all();
        }
        // Checked only when the queue is empty, so tasks that were queued before the resume still
        // run.
        if (s.Resumed) break;
    }
    // Translates between two enums whose values share names: the unqualified ones returned are the
    // machine's TLMVMDResumeKind.
    switch (s.Kind) {
        case TNSBreakResumeKind::rkStepOver: return rkStepOver;
        case TNSBreakResumeKind::rkStepInto: return rkStepInto;
        case TNSBreakResumeKind::rkAbort: return rkAbort;
        case TNSBreakResumeKind::rkContinue: break;
    }
    return rkContinue;
}

// Entered by the machine on the script's thread, which stays in this call for the whole stop; the
// returned kind tells the machine how to go on. Each way out after FStop is set must clear it,
// because it points to the local s.
TLMVMDResumeKind TNativeRunnerDebug::TMachineDebugger::Break(TNSVMBreakKind kind, TNSVirtMachine& vm, int line,
                                                             const TNSPasStackFrames& stack) {
    TNativeRunnerDebug& o = owner_;
    TStop s;
    s.Stack = &stack;
    s.VM = &vm;
    s.Tid = gettid();
    TNSDebuggedControl* control = nullptr;
    {
        std::lock_guard<std::mutex> lock(o.FLock);
        if (o.FStop) return rkContinue;  // another thread is stopped already: this one passes
        auto controlOf = [&](TNSVirtMachine* m) -> TNSDebuggedControl* {
            for (auto& [vmOf, c] : o.FMachines)
                if (vmOf == m) return c;
            return nullptr;
        };
        // A machine that was not attached has no control here, so the frame or the stop goes on
        // with a null one. Each frame also keeps its index i in the machine's stack, which later
        // evaluations use to find it again.
        control = controlOf(&vm);
        for (int i = 0; i < stack.GetCount(); ++i)
            s.Frames.push_back({controlOf(stack.GetItems(i).FVM), stack.GetItems(i).FLine, i});
        // Published before the condition is checked, because evaluating it goes through stop() and
        // onScriptThread, which need FStop.
        o.FStop = &s;
    }
    // A kind other than a step or a caused break counts as a breakpoint, and only that one has its
    // condition checked below.
    const TNSBreakKind k = kind == bkStep          ? TNSBreakKind::bkStep
                           : kind == bkCausedBreak ? TNSBreakKind::bkCausedBreak
                                                   : TNSBreakKind::bkBreakpoint;
    // A breakpoint's condition is evaluated here, on the script's thread, before anything else: an
    // unmet one lets the script go on at once, without a break thread.
    bool holds = true;
    if (k == TNSBreakKind::bkBreakpoint) {
        try {
            holds = o.FDebugger.ConditionHolds(control, line);
        } catch (...) {
            holds = true;  // cannot be evaluated: holds
        }
    }
    if (!holds) {
        std::lock_guard<std::mutex> lock(o.FLock);
        o.FStop = nullptr;
        return rkContinue;
    }
    // Ends the stop itself when HandleStop returns false or throws, for instance for a breakpoint
    // that only logs. Otherwise the script stays stopped until ResumeFromBreak.
    auto handle = [&o, &s, control, line, k] {
        bool stopped = false;
        try {
            stopped = o.FDebugger.HandleStop(control, line, k, true);
        } catch (...) {
            // A failing handler lets the script go on.
        }
        if (!stopped) {
            std::lock_guard<std::mutex> lock(s.Lock);
            s.Resumed = true;
            s.Kind = TNSBreakResumeKind::rkContinue;
            s.Wake.notify_all();
        }
    };
    // Whoever asks once the stop is over hears that the script is no longer stopped.
    auto endStop = [&o, &s] {
        std::lock_guard<std::mutex> lock(o.FLock);
        std::lock_guard<std::mutex> tasks(s.Lock);
        for (auto& t : s.Tasks) {
            t->Error = std::make_exception_ptr(ENSScriptControl(kNotInBreak));
            t->Done = true;
        }
        s.Tasks.clear();
        s.Wake.notify_all();
        o.FStop = nullptr;
    };
    TLMVMDResumeKind resume;
    // In synchronous mode the handler runs on the script's thread before any task is served. If it
    // has already resumed, serve returns at once; if not, serve waits for another thread to
    // resume.
    if (o.FDebugger.IsSynchBreaks) {
        handle();
        resume = o.serve(s);
        endStop();
    } else {
        std::optional<TNativeBreakpointThread> thread;
        // The handler works on its own thread while this one serves it, so its evaluations can be
        // carried out here.
        thread.emplace(handle);
        resume = o.serve(s);
        // Must come before the join: a handler that queued a task after serve had returned would
        // wait for it for ever, and this thread for the handler. The join in turn must precede the
        // return, as the handler refers to s.
        endStop();
        thread.reset();  // joins: the handler has said its last
    }
    return resume;
}

std::vector<TRunnerDebugBase::TFrame> TNativeRunnerDebug::GetStackFrames() { return stop().Frames; }

// The frame's own machine evaluates, as the frames of one stack name their machine separately. r
// is written on the script's thread and read here only after the task is marked done.
TNSPasDebugVar TNativeRunnerDebug::Eval(int runnerFrame, const std::string& expr) {
    TNSPasDebugVar r;
    TStop& s = stop();
    onScriptThread([&] {
        const TNSPasStackFrame& f = s.Stack->GetItems(runnerFrame);
        r = f.FVM->EvalInFrame(*s.Stack, runnerFrame, WideString::FromUtf8(expr));
    });
    return r;
}

// The result tells whether the expression gave a value at all, which ConditionHolds must tell
// apart from a value of False.
bool TNativeRunnerDebug::EvalValue(int runnerFrame, const std::string& expr, Variant& value) {
    bool ok = false;
    TStop& s = stop();
    onScriptThread([&] {
        const TNSPasStackFrame& f = s.Stack->GetItems(runnerFrame);
        ok = f.FVM->EvalInFrame(*s.Stack, runnerFrame, WideString::FromUtf8(expr), value);
    });
    return ok;
}

TNSPasDebugVar TNativeRunnerDebug::GetVars(int runnerFrame) {
    TNSPasDebugVar r;
    TStop& s = stop();
    onScriptThread([&] { r = s.Stack->GetItems(runnerFrame).FVM->GetVariables(*s.Stack, runnerFrame); });
    return r;
}

std::string TNativeRunnerDebug::GetShortDescription(int runnerFrame) {
    return stop().Stack->GetItems(runnerFrame).FDescription.ToUtf8();
}

std::string TNativeRunnerDebug::GetLongDescription(int runnerFrame) {
    const TNSPasStackFrame& f = stop().Stack->GetItems(runnerFrame);
    return fmt::sprintf("%s, line %d", f.FDescription.ToUtf8(), f.FLine);
}

// Only posts the request; the script's thread picks it up in serve after finishing the tasks still
// queued. Throws when no script is stopped.
void TNativeRunnerDebug::ResumeFromBreak(TNSBreakResumeKind kind) {
    TStop& s = stop();
    std::lock_guard<std::mutex> lock(s.Lock);
    s.Resumed = true;
    s.Kind = kind;
    s.Wake.notify_all();
}

// ---- frames ----

void TNSStackFrame::Eval(const std::string& expression, TNSVariables& result) {
    FDebugger.CheckBreak();
    result.SetRoot(FDebugger.RunnerDebug()->Eval(FRunnerFrame, expression));
}

std::string TNSStackFrame::Eval(const std::string& expression) {
    FDebugger.CheckBreak();
    return FDebugger.RunnerDebug()->Eval(FRunnerFrame, expression).Value.ToUtf8();
}

void TNSStackFrame::GetVariables(TNSVariables& result) {
    FDebugger.CheckBreak();
    result.SetRoot(FDebugger.RunnerDebug()->GetVars(FRunnerFrame));
}

std::string TNSStackFrame::GetLongDescription() {
    FDebugger.CheckBreak();
    return FDebugger.RunnerDebug()->GetLongDescription(FRunnerFrame);
}

std::string TNSStackFrame::GetShortDescription() {
    FDebugger.CheckBreak();
    return FDebugger.RunnerDebug()->GetShortDescription(FRunnerFrame);
}

// ---- the debugger ----

TNSScriptDebugger::~TNSScriptDebugger() {
    TListsLock lock(listsLock_);
    // LeaveDebugger must not add or remove scripts here: the list is being walked, and the
    // recursive lock would let a call from the same thread through.
    for (TNSDebuggedControl* c : scripts_) c->LeaveDebugger();
    scripts_.clear();
}

// The helpers with a small first letter, this one, isModule and findBreakpoint, take no lock and
// expect the caller to hold listsLock_.
TNSDebugModule* TNSScriptDebugger::findModule(const std::string& name) const {
    for (auto& m : modules_)
        if (SameText(m->Name, name)) return m.get();
    return nullptr;
}

// Compares addresses only and never reads through the pointer, so it can be asked about a module
// that has since been deleted.
bool TNSScriptDebugger::isModule(const TNSDebugModule* module) const {
    return std::any_of(modules_.begin(), modules_.end(), [module](auto& m) { return m.get() == module; });
}

TNSBreakpoint* TNSScriptDebugger::findBreakpoint(const TNSDebugModule* module, int line) const {
    for (auto& bp : breakpoints_)
        if (bp->FModule == module && bp->FLine == line) return bp.get();
    return nullptr;
}

TNSDebugModule* TNSScriptDebugger::FindModule(const std::string& name) const {
    TListsLock lock(listsLock_);
    return findModule(name);
}

// Finds the module or creates it, so naming one is enough to make it exist. It stays at the same
// address until DeleteModule, because the list holds pointers and not the modules themselves.
TNSDebugModule* TNSScriptDebugger::ModuleByName(const std::string& name) {
    TListsLock lock(listsLock_);
    if (TNSDebugModule* m = findModule(name)) return m;
    modules_.push_back(std::make_unique<TNSDebugModule>(TNSDebugModule{name}));
    return modules_.back().get();
}

void TNSScriptDebugger::DeleteModule(TNSDebugModule* module) {
    {
        TListsLock lock(listsLock_);
        // Scripts and breakpoints refer to the module by plain pointer, so both let go of it
        // before the module itself is destroyed.
        for (TNSDebuggedControl* c : scripts_)
            if (c->DebugModule() == module) c->ForgetDebugModule();
        std::erase_if(breakpoints_, [module](auto& bp) { return bp->FModule == module; });
        std::erase_if(modules_, [module](auto& m) { return m.get() == module; });
    }
    NotifyBreakpointsChanged();
}

// Looks at the first script only, as CheckScriptKind keeps the kinds from mixing. The runner is
// made on the first call with a native script, and dropped when no script is left or the first one
// is of another kind.
TRunnerDebugBase* TNSScriptDebugger::RunnerDebug() {
    TListsLock lock(listsLock_);
    if (scripts_.empty() || scripts_.front()->LangKind() != slkNative) {
        runnerDebug_.reset();
        return nullptr;
    }
    if (!runnerDebug_) runnerDebug_ = std::make_unique<TNativeRunnerDebug>(*this);
    return runnerDebug_.get();
}

// The control itself is left out of the comparison, so the only script of a debugger may change
// its kind freely.
void TNSScriptDebugger::CheckScriptKind(const TNSDebuggedControl& control, TNSScriptLangKind kind) {
    TListsLock lock(listsLock_);
    for (TNSDebuggedControl* other : scripts_)
        if (other != &control && other->LangKind() != kind)
            throw ENSScriptControl("Cannot connect ActiveX and Pascal scripts to single debugger.");
}

// An empty name leaves the caller's module pointer as it was. Breakpoints are not sent to the
// script here; that is the work of ApplyBreakpoints.
void TNSScriptDebugger::AttachScript(TNSDebuggedControl& control, const std::string& moduleName,
                                     TNSDebugModule*& module) {
    TListsLock lock(listsLock_);
    scripts_.push_back(&control);
    if (!moduleName.empty()) module = ModuleByName(moduleName);
}

// Only the script's link is cut. The module and its breakpoints stay, ready for a script attached
// later under the same name.
void TNSScriptDebugger::DetachScript(TNSDebuggedControl& control, TNSDebugModule*& module) {
    TListsLock lock(listsLock_);
    std::erase(scripts_, &control);
    module = nullptr;
}

void TNSScriptDebugger::RenameScript(const std::string& moduleName, TNSDebugModule*& module) {
    TListsLock lock(listsLock_);
    module = moduleName.empty() ? nullptr : ModuleByName(moduleName);
}

void TNSScriptDebugger::reportInvalid(const std::vector<TNSBreakpoint*>& invalid) {
    if (!OnInvalidBreakpoint) return;
    for (TNSBreakpoint* bp : invalid) OnInvalidBreakpoint(*this, *bp);
}

void TNSScriptDebugger::ApplyBreakpoints(TNSDebuggedControl& control, TRunnerBreakpoints& runner) {
    std::vector<TNSBreakpoint*> invalid;
    {
        TListsLock lock(listsLock_);
        for (auto& bp : breakpoints_) {
            // The null check matters for a script without a module: null would otherwise equal
            // null and match breakpoints that belong to no module.
            if (bp->FModule != control.DebugModule() || !bp->FModule) continue;
            bool valid = false;
            runner.AdjustBreakpoint(bp->FLine, bp->FEnabled, false, valid);
            bp->FValid = valid;
            // A refused breakpoint that is disabled is marked invalid but not reported, since it
            // would not stop the script anyway.
            if (!valid && bp->FEnabled) invalid.push_back(bp.get());
        }
    }
    // Reported after the lock's block, so that the host's handler does not run under this
    // function's hold on listsLock_.
    reportInvalid(invalid);
}

// Sends one breakpoint to the scripts of its module; the caller holds listsLock_. It is valid only
// if at least one script took part and all of those accepted the line: two scripts answering yes
// and no make it invalid. With no script taking part FValid is false too, but null is returned, so
// nothing is reported for a module that is not loaded.
TNSBreakpoint* TNSScriptDebugger::applyLocked(TNSBreakpoint& bp, bool reportInvalid) {
    bool valid = true, any = false;
    for (TNSDebuggedControl* c : scripts_) {
        if (c->DebugModule() != bp.FModule || !c->RunnerBreakpoints()) continue;
        bool v = false;
        c->RunnerBreakpoints()->AdjustBreakpoint(bp.FLine, bp.FEnabled, false, v);
        any = true;
        valid = valid && v;
    }
    bp.FValid = any && valid;
    return any && !valid && reportInvalid ? &bp : nullptr;
}

void TNSScriptDebugger::ApplyBreakpoint(TNSBreakpoint& bp, bool reportInvalid) {
    std::vector<TNSBreakpoint*> invalid;
    {
        TListsLock lock(listsLock_);
        if (TNSBreakpoint* i = applyLocked(bp, reportInvalid)) invalid.push_back(i);
    }
    this->reportInvalid(invalid);
}

// The line is passed separately because MoveBreakpoints has already written the new line into the
// breakpoint and needs the old one removed.
void TNSScriptDebugger::removeFromScripts(TNSBreakpoint& bp, int line) {
    TListsLock lock(listsLock_);
    for (TNSDebuggedControl* c : scripts_) {
        if (c->DebugModule() != bp.FModule || !c->RunnerBreakpoints()) continue;
        bool v = false;
        c->RunnerBreakpoints()->AdjustBreakpoint(line, false, true, v);
    }
}

TNSBreakpoint* TNSScriptDebugger::FindBreakpoint(const std::string& module, int line) const {
    TListsLock lock(listsLock_);
    TNSDebugModule* m = findModule(module);
    return m ? findBreakpoint(m, line) : nullptr;
}

int TNSScriptDebugger::BreakpointCount() const {
    TListsLock lock(listsLock_);
    return int(breakpoints_.size());
}

TNSBreakpoint* TNSScriptDebugger::GetBreakpoints(int index) const {
    TListsLock lock(listsLock_);
    return breakpoints_[size_t(index)].get();
}

TNSBreakpoint* TNSScriptDebugger::SetBreakpoint(const std::string& module, int line) {
    TNSBreakpoint* bp = nullptr;
    std::vector<TNSBreakpoint*> invalid;
    {
        TListsLock lock(listsLock_);
        // Setting the same line twice gives back the same breakpoint, with no new application to
        // the scripts and no notification.
        if (TNSBreakpoint* existing = FindBreakpoint(module, line)) return existing;
        breakpoints_.push_back(std::make_unique<TNSBreakpoint>(*this, ModuleByName(module), line));
        bp = breakpoints_.back().get();
        if (TNSBreakpoint* i = applyLocked(*bp, true)) invalid.push_back(i);
    }
    reportInvalid(invalid);
    NotifyBreakpointsChanged();
    return bp;
}

void TNSScriptDebugger::DeleteBreakpoint(TNSBreakpoint* bp) {
    {
        TListsLock lock(listsLock_);
        // Goes first, as it reads the breakpoint that the next statement destroys.
        removeFromScripts(*bp, bp->FLine);
        std::erase_if(breakpoints_, [bp](auto& b) { return b.get() == bp; });
    }
    NotifyBreakpointsChanged();
}

void TNSScriptDebugger::MoveBreakpoints(const std::vector<TNSBreakpoint*>& breakpoints, const std::vector<int>& newLines) {
    if (breakpoints.size() != newLines.size()) throw ENSScriptControl("Invalid argument");
    std::vector<TNSBreakpoint*> invalid;
    {
        TListsLock lock(listsLock_);
        std::vector<int> oldLines;
        for (size_t i = 0; i < breakpoints.size(); ++i) {
            oldLines.push_back(breakpoints[i]->FLine);
            breakpoints[i]->FLine = newLines[i];
        }
        // Compares all breakpoints after the new lines are written, so moved ones are checked
        // against unmoved ones too. On a clash the old lines are put back and the call throws
        // before any script has been touched.
        for (size_t i = 0; i < breakpoints_.size(); ++i)
            for (size_t j = i + 1; j < breakpoints_.size(); ++j)
                if (breakpoints_[i]->FModule == breakpoints_[j]->FModule &&
                    breakpoints_[i]->FLine == breakpoints_[j]->FLine) {
                    for (size_t k = 0; k < breakpoints.size(); ++k) breakpoints[k]->FLine = oldLines[k];
                    throw ENSScriptControl("Duplicate breakpoint lines found.");
                }
        for (size_t i = 0; i < breakpoints.size(); ++i) {
            removeFromScripts(*breakpoints[i], oldLines[i]);
            if (TNSBreakpoint* bad = applyLocked(*breakpoints[i], true)) invalid.push_back(bad);
        }
    }
    reportInvalid(invalid);
    NotifyBreakpointsChanged();
}

// Sets all breakpoints of a group and notifies once for each member, including those already in
// the wanted state. An empty name does nothing; otherwise it would match every breakpoint without
// a group.
void TNSScriptDebugger::setGroup(const std::string& group, bool enabled) {
    if (group.empty()) return;
    int changed = 0;
    {
        TListsLock lock(listsLock_);
        for (auto& bp : breakpoints_)
            if (SameText(bp->FGroup, group)) {
                bp->FEnabled = enabled;
                applyLocked(*bp, false);
                ++changed;
            }
    }
    for (int i = 0; i < changed; ++i) NotifyBreakpointsChanged();
}

void TNSScriptDebugger::EnableGroup(const std::string& group) { setGroup(group, true); }
void TNSScriptDebugger::DisableGroup(const std::string& group) { setGroup(group, false); }

void TNSScriptDebugger::ClearBreakpoints() {
    {
        TListsLock lock(listsLock_);
        for (auto& bp : breakpoints_) removeFromScripts(*bp, bp->FLine);
        breakpoints_.clear();
    }
    NotifyBreakpointsChanged();
}

void TNSScriptDebugger::ClearBreakpoints(const std::string& module) {
    {
        TListsLock lock(listsLock_);
        TNSDebugModule* m = findModule(module);
        // An unknown module returns without a notification, while a known one notifies even if it
        // had no breakpoints.
        if (!m) return;
        for (auto& bp : breakpoints_)
            if (bp->FModule == m) removeFromScripts(*bp, bp->FLine);
        std::erase_if(breakpoints_, [m](auto& bp) { return bp->FModule == m; });
    }
    NotifyBreakpointsChanged();
}

// Starts pass counting afresh: with a pass count of 3 and 2 passes made, the next stop then needs
// three more hits, not one.
void TNSScriptDebugger::ResetBreakpointsState() {
    TListsLock lock(listsLock_);
    for (auto& bp : breakpoints_) bp->FCurrentPassCount = 0;
}

void TNSScriptDebugger::CauseBreak() {
    if (TRunnerDebugBase* r = RunnerDebug()) r->CauseBreak();
}

// Lets a call through during a real break and also while HandleStop logs the stack, when
// breakKind_ is not set yet.
void TNSScriptDebugger::CheckBreak() const {
    if (breakKind_.load() == TNSBreakKind::bkNone && !loggingStack_) throw ENSScriptControl(kNotInBreak);
}

// Destroys the frame objects, so TNSStackFrame pointers handed out earlier end here. The next
// StackFrameCount fetches the frames anew.
void TNSScriptDebugger::dropFrames() {
    std::lock_guard<std::recursive_mutex> lock(framesLock_);
    stackFrames_.clear();
    framesFetched_ = false;
}

void TNSScriptDebugger::ResumeFromBreak(TNSBreakResumeKind kind) {
    if (breakKind_.load() == TNSBreakKind::bkNone) throw ENSScriptControl(kNotInBreak);
    // The state is cleared before the script is let go. In the other order the script could reach
    // its next stop at once and have that stop's state wiped.
    breakKind_ = TNSBreakKind::bkNone;
    dropFrames();
    runnerDebug_->ResumeFromBreak(kind);
    // The script's thread has been told to go on by now, so it may already be running when the
    // listeners hear of it.
    for (INSScriptDebuggerNotifier* n : notifiers_) n->Resumed(*this);
    if (OnResume) OnResume(*this);
}

// Fetches the frames from the runner once and keeps them until dropFrames. Outside a break, and
// when no stack is being logged, the count is 0 rather than an error.
int TNSScriptDebugger::StackFrameCount() {
    if (breakKind_.load() == TNSBreakKind::bkNone && !loggingStack_) return 0;
    std::lock_guard<std::recursive_mutex> lock(framesLock_);
    if (!framesFetched_ && runnerDebug_) {
        for (const TRunnerDebugBase::TFrame& f : runnerDebug_->GetStackFrames())
            stackFrames_.push_back(std::make_unique<TNSStackFrame>(*this, f.Control, f.Line, f.RunnerFrame));
        framesFetched_ = true;
    }
    return int(stackFrames_.size());
}

TNSStackFrame* TNSScriptDebugger::StackFrame(int index) {
    // Held across the nested StackFrameCount, which takes it again; the lock is recursive for
    // this.
    std::lock_guard<std::recursive_mutex> lock(framesLock_);
    if (index < 0 || index >= StackFrameCount()) return nullptr;
    return stackFrames_[size_t(index)].get();
}

void TNSScriptDebugger::AddNotifier(INSScriptDebuggerNotifier* n) {
    // A notifier added twice is kept once, so it hears each event once.
    if (std::find(notifiers_.begin(), notifiers_.end(), n) == notifiers_.end()) notifiers_.push_back(n);
}

void TNSScriptDebugger::RemoveNotifier(INSScriptDebuggerNotifier* n) { std::erase(notifiers_, n); }

void TNSScriptDebugger::NotifyBreakpointsChanged() {
    for (INSScriptDebuggerNotifier* n : notifiers_) n->BreakpointsChanged(*this);
    if (OnBreakpointsChanged) OnBreakpointsChanged(*this);
}

void TNSScriptDebugger::NotifyDebugNameChanged(TNSDebuggedControl& control) {
    for (INSScriptDebuggerNotifier* n : notifiers_) n->DebugNameChanged(*this, control.Control());
    if (OnDebugNameChanged) OnDebugNameChanged(*this, control.Control());
}

void TNSScriptDebugger::logMessage(TNSDebugMsgKind kind, TNSBreakpoint* bp, const std::string& text,
                                   TNSStackFrame* frame) {
    std::string msg = text;
    // The handler gets msg already filled with the text and may rewrite it; the listeners below
    // receive whatever it leaves there.
    if (OnFormatDebugMsg) OnFormatDebugMsg(*this, kind, bp, text, frame, msg);
    for (INSScriptDebuggerNotifier* n : notifiers_) n->LogMessage(*this, msg, kind);
    if (OnLogMessage) OnLogMessage(*this, kind, msg);
}

// True as well when there is no runner, control, breakpoint or condition. The condition is copied
// under the lock and evaluated after its release, so a long evaluation does not block changes to
// the lists.
bool TNSScriptDebugger::ConditionHolds(TNSDebuggedControl* control, int line) {
    TRunnerDebugBase* runner = runnerDebug_.get();
    if (!runner || !control) return true;
    std::string condition;
    {
        TListsLock lock(listsLock_);
        const TNSDebugModule* m = control->DebugModule();
        const TNSBreakpoint* bp = m && isModule(m) ? findBreakpoint(m, line) : nullptr;
        if (!bp) return true;
        condition = bp->FCondition;
    }
    if (condition.empty()) return true;
    Variant value;
    // Holds unless it gives a value other than True; one that cannot be evaluated holds.
    const bool evaluated = runner->EvalValue(0, condition, value);
    const Variant& v = value.Deref();
    // Only a Boolean True holds: a condition that gives the Integer 1 is evaluated but has another
    // type, so the script goes on.
    return !evaluated || (v.VType == VT_BOOL && v.VBoolean);
}

// Decides whether the script really stops; false lets it go on. Steps, caused breaks and lines
// without a known breakpoint skip the actions and stop at once. conditionChecked is true when
// Break has already evaluated the condition, which keeps it from running twice.
bool TNSScriptDebugger::HandleStop(TNSDebuggedControl* control, int line, TNSBreakKind kind, bool conditionChecked) {
    TRunnerDebugBase* runner = runnerDebug_.get();
    if (!runner) return false;
    if (kind == TNSBreakKind::bkBreakpoint && control) {
        if (!conditionChecked && !ConditionHolds(control, line)) return false;
        // What the stop needs of its breakpoint, taken at once: the host may change it meanwhile.
        TNSBreakpoint* bp = nullptr;
        std::string module, logText, evalExpression, enableGroup, disableGroup;
        int pass = 0, passCount = 0, logStackFrames = 0;
        bool breaks = true;
        {
            TListsLock lock(listsLock_);
            const TNSDebugModule* m = control->DebugModule();
            bp = m && isModule(m) ? findBreakpoint(m, line) : nullptr;
            if (bp) {
                module = m->Name;
                passCount = bp->FPassCount;
                // Counts 1 to passCount and starts over. With a pass count of 3 successive hits
                // give 1, 2, 3, 1, 2, 3, and the third and sixth go on to the actions. If the host
                // lowers the count from 5 to 2 when 4 passes were made, the next hit gives 1.
                if (passCount > 0) bp->FCurrentPassCount = bp->FCurrentPassCount >= passCount ? 1 : bp->FCurrentPassCount + 1;
                pass = bp->FCurrentPassCount;
                const TNSBreakpointAction& a = bp->FAction;
                logText = a.FLogMessage;
                evalExpression = a.FEvalExpression;
                enableGroup = a.FEnableGroup;
                disableGroup = a.FDisableGroup;
                logStackFrames = a.FLogStackFrames;
                breaks = a.FBreak;
            }
        }
        if (bp) {
            logMessage(dmBreakpointReached, bp,
                       passCount > 0 ? fmt::sprintf("Breakpoint at %s, line: %d. Pass %d of %d", module, line, pass, passCount)
                                     : fmt::sprintf("Breakpoint at %s, line: %d", module, line),
                       nullptr);
            // Passes before the last one are logged as reached, but none of the breakpoint's
            // actions are carried out.
            if (passCount > 0 && pass != passCount) return false;
            if (!logText.empty()) logMessage(dmLogMessage, bp, fmt::sprintf("Breakpoint message: %s", logText), nullptr);
            if (!evalExpression.empty()) {
                TNSPasDebugVar r = runner->Eval(0, evalExpression);
                logMessage(dmEvalExpr, bp, fmt::sprintf("Breakpoint expression %s: %s", evalExpression, r.Value.ToUtf8()),
                           nullptr);
            }
            if (logStackFrames > 0) {
                logMessage(dmLogStackHeader, bp,
                           logStackFrames == TNSBreakpointAction::kAllFrames
                               ? std::string("Breakpoint Call Stack: log all stack frames")
                               : fmt::sprintf("Breakpoint Call Stack: log %d stack frame(s)", logStackFrames),
                           nullptr);
                // Opens StackFrameCount and CheckBreak for the calls below before the break is
                // declared. It must be reset on every way out, or frames would seem available
                // while the script runs.
                loggingStack_ = true;
                try {
                    // Never more than the stack has: 10 asked for with 3 frames present logs 3.
                    const int n = std::min(StackFrameCount(), logStackFrames);
                    for (int i = 0; i < n; ++i) {
                        TNSStackFrame* f = StackFrame(i);
                        const std::string name = f->ScriptControl() ? f->ScriptControl()->DebugName() : std::string();
                        logMessage(dmLogStackFrame, bp, fmt::sprintf("    %s: %s", name, f->GetLongDescription()), f);
                    }
                } catch (...) {
                    loggingStack_ = false;
                    dropFrames();
                    throw;
                }
                loggingStack_ = false;
                // Frames fetched for the log are discarded, so a stop that follows, or the next
                // logging, fetches its own.
                dropFrames();
            }
            // Groups are switched even if the breakpoint does not break, so one that only logs can
            // arm others. Disabling comes second, so a group named in both ends up disabled.
            EnableGroup(enableGroup);
            DisableGroup(disableGroup);
            if (!breaks) return false;
        }
    }
    // Set before the listeners are called, so that they can already ask for frames, evaluate and
    // resume from within the notification.
    breakKind_ = kind;
    for (INSScriptDebuggerNotifier* n : notifiers_) n->Breaked(*this);
    if (OnBreak) OnBreak(*this, control ? &control->Control() : nullptr, line);
    return true;
}

}  // namespace nc
