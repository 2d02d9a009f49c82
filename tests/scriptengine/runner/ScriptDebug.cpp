// nc_scriptdebug [--synch]: loads scripts as modules of one script debugger and drives it from JSON
// lines on standard input, answering with JSON events on standard output, one per line. A test tool
// (the script debugger's client in the tests), not a product.
//
// Commands ("cmd"):
//   load {module, file}               a .pas (or .vb) script, prepared at once          -> loaded
//   break {module, line, enabled, condition, passCount, group, break, log, eval, stack ("all" or n),
//          enableGroup, disableGroup}                                                -> breakpoint {valid}
//   enable {module, line, enabled}; enableGroup {group}; disableGroup {group}        -> ok
//   move {moves: [{module, line, to}]}                                                -> ok | error
//   clear [{module}]; reset                                                           -> ok
//   run {module, proc}   opens every module in load order, then runs proc on the script thread;
//                        when it ends                                                 -> finished {error}
//   stack                                                          -> stack {frames: [{module, line, short, long}]}
//   variables {frame}                                              -> variables {root: var}
//   children {id}                                                  -> children {id, items: [var]}
//   eval {frame, expr}                                             -> eval {name, type, value}
//   resume {kind: over | into | continue | abort}                  -> resumed | error
//   causeBreak                                                     -> ok
//   quit
// A var is {id, name, type, value, expandable}. Lines are 0-based, as the debugger counts them.
// Events of their own: break {module, line, kind}, log {kind, text}, invalidBreakpoint {module, line},
// output {text} (what a script writes with Host.WriteLn), error {message}.
//
// Scripts get the object Host: Host.WriteLn(...) and Host.Where ("script" on the thread that runs the
// scripts, "other" elsewhere), by which the tests see on which thread an evaluation ran.
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/automation/DispatchTable.h"
#include "platform/automation/Variants.h"
#include "scriptengine/NSEngine.h"
#include "scriptengine/NSScriptDebugger.h"
#include "scriptengine/NSSctScripter.h"
#include "scriptengine/NSVirtMachine.h"

namespace {

using nlohmann::json;
using namespace nc;

// Events come from the command thread and from the script thread; this keeps their lines whole.
std::mutex outLock;

// Writes one event as one line and flushes it, since the reader at the other end of the pipe waits
// for complete lines.
void emit(const json& j) {
    std::lock_guard<std::mutex> lock(outLock);
    std::cout << j.dump() << "\n" << std::flush;
}

constexpr GUID kIID_IOut{0x7D3C4E11, 0x2A6B, 0x4C8D, {0x91, 0x0E, 0x5F, 0x66, 0x3A, 0x21, 0xB7, 0x04}};

// The object scripts see as Host. One instance serves all modules and remembers the script
// thread's id for Where.
class TOut : public TDispatchObject {
public:
    explicit TOut(pid_t scriptThread) : TDispatchObject(Table()), scriptThread_(scriptThread) {}
    // Takes the raw call so that a script may pass any number of arguments. They are joined
    // without separators: ('a', 1) gives "a1".
    void WriteLn(TDispCall& call) {
        std::string text;
        for (uint32_t i = 0; i < call.ArgCount(); ++i) text += VarToUtf8(call.Arg(i));
        emit({{"event", "output"}, {"text", text}});
    }
    WideString Where() { return gettid() == scriptThread_ ? u"script" : u"other"; }
    // Built on first use and then shared. The base class gets it before the members exist, so it
    // has to be static.
    static const TDispatchTable& Table() {
        static const TDispatchTable t(kIID_IOut, {
                                                     DispMethod<&TOut::WriteLn>("WriteLn", 1),
                                                     DispGet<&TOut::Where>("Where", 2),
                                                 });
        return t;
    }

private:
    pid_t scriptThread_;
};

// Runs jobs on one thread: the thread the scripts run on.
class TScriptThread {
public:
    // Returns only once the thread has stored its id, so Tid() can be read afterwards without the
    // lock.
    TScriptThread() {
        thread_ = std::jthread([this](std::stop_token stop) {
            {
                std::lock_guard<std::mutex> lock(lock_);
                tid_ = gettid();
            }
            ready_.notify_all();
            for (;;) {
                std::function<void()> job;
                {
                    std::unique_lock<std::mutex> lock(lock_);
                    ready_.wait(lock, [&] { return stop.stop_requested() || !jobs_.empty(); });
                    // Reached with an empty queue only when a stop was requested. Jobs posted
                    // before the stop are still run first.
                    if (jobs_.empty()) return;
                    job = std::move(jobs_.front());
                    jobs_.pop_front();
                }
                // Runs outside the lock, so Post works while a script is running. An exception
                // that left the job would end the process, so jobs catch their own.
                job();
            }
        });
        // The same condition variable announces the id here and new jobs later; each waiter checks
        // its own predicate.
        std::unique_lock<std::mutex> lock(lock_);
        ready_.wait(lock, [&] { return tid_ != 0; });
    }
    // The wait does not watch the stop token, so it needs the explicit notify to see the request.
    // The join follows when thread_ is destroyed.
    ~TScriptThread() {
        thread_.request_stop();
        ready_.notify_all();
    }
    pid_t Tid() const { return tid_; }
    void Post(std::function<void()> job) {
        std::lock_guard<std::mutex> lock(lock_);
        jobs_.push_back(std::move(job));
        ready_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable_any ready_;
    std::deque<std::function<void()>> jobs_;
    // Zero means the thread has not reported yet.
    pid_t tid_ = 0;
    // Declared last, so it is destroyed and joined first, while the lock and the queue it uses
    // still exist.
    std::jthread thread_;
};

const char* kindName(TNSBreakKind k) {
    switch (k) {
        case TNSBreakKind::bkBreakpoint: return "breakpoint";
        case TNSBreakKind::bkStep: return "step";
        case TNSBreakKind::bkCausedBreak: return "caused";
        case TNSBreakKind::bkNone: break;
    }
    return "none";
}

const char* msgKindName(TNSDebugMsgKind k) {
    // Indexed by the enumeration's value, so the names must stay in the order of TNSDebugMsgKind.
    static const char* const names[] = {"dmDebuggerOutput", "dmBreakpointReached", "dmLogMessage",
                                        "dmEvalExpr",       "dmLogStackHeader",    "dmLogStackFrame"};
    return names[k];
}

// Commands are handled on the caller's thread while scripts run on thread_. The debugger links the
// two: its callbacks emit events, and the handlers below inspect or resume the stopped script.
class TTool {
public:
    explicit TTool(bool synch) {
        debugger_.IsSynchBreaks = synch;
        // The control can be null, and the module is then sent as an empty name.
        debugger_.OnBreak = [](TNSScriptDebugger& d, TNSScriptControl* c, int line) {
            emit({{"event", "break"},
                  {"module", c ? c->DebugName() : ""},
                  {"line", line},
                  {"kind", kindName(d.BreakKind())}});
        };
        debugger_.OnLogMessage = [](TNSScriptDebugger&, TNSDebugMsgKind kind, const std::string& msg) {
            emit({{"event", "log"}, {"kind", msgKindName(kind)}, {"text", msg}});
        };
        debugger_.OnInvalidBreakpoint = [](TNSScriptDebugger&, TNSBreakpoint& bp) {
            emit({{"event", "invalidBreakpoint"}, {"module", bp.Module()->Name}, {"line", bp.Line()}});
        };
        // thread_ has its initializer in the class, so it is already running here and its id is
        // known.
        out_ = MakeCom<TOut>(thread_->Tid());
    }
    ~TTool() {
        // A script still running or stopped ends, so that its thread can be joined.
        if (running_) TNSVirtMachine::AbortAll();
        try {
            // thread_.reset() below waits for the current job, so a script held at a break has to
            // be let go first.
            if (debugger_.BreakKind() != TNSBreakKind::bkNone) debugger_.ResumeFromBreak(TNSBreakResumeKind::rkAbort);
        } catch (...) {
            // Not stopped after all.
        }
        // Joined here explicitly: left to member destruction, controls_ and variables_ would go
        // before thread_, while a job might still use them.
        thread_.reset();
    }

    // Runs one command. Failures are thrown, and main turns them into an error event. Most
    // commands answer before returning, but run answers only when its script ends.
    void Handle(const json& c) {
        const std::string cmd = c.value("cmd", "");
        if (cmd == "load") return load(c);
        if (cmd == "break") return setBreakpoint(c);
        if (cmd == "enable") {
            breakpoint(c)->SetEnabled(c.value("enabled", true));
            return ok();
        }
        // The comma runs the debugger call first and then returns the void result of ok(). If the
        // call throws, no ok is sent.
        if (cmd == "enableGroup") return debugger_.EnableGroup(c.value("group", "")), ok();
        if (cmd == "disableGroup") return debugger_.DisableGroup(c.value("group", "")), ok();
        if (cmd == "move") {
            // All breakpoints are looked up by their old lines before one is moved. So 3 to 4 and
            // 4 to 5 work in one command, and a missing breakpoint fails the command with nothing
            // moved.
            std::vector<TNSBreakpoint*> bps;
            std::vector<int> lines;
            for (const json& m : c.at("moves")) {
                bps.push_back(breakpoint(m));
                lines.push_back(m.at("to").get<int>());
            }
            debugger_.MoveBreakpoints(bps, lines);
            // Reports the lines read back from the breakpoints after the move, not the ones asked
            // for.
            json lines_now = json::array();
            for (TNSBreakpoint* bp : bps) lines_now.push_back(bp->Line());
            return emit({{"event", "ok"}, {"lines", lines_now}});
        }
        if (cmd == "clear") {
            if (c.contains("module"))
                debugger_.ClearBreakpoints(c["module"].get<std::string>());
            else
                debugger_.ClearBreakpoints();
            return ok();
        }
        if (cmd == "reset") return debugger_.ResetBreakpointsState(), ok();
        if (cmd == "run") return run(c);
        if (cmd == "stack") return stack();
        if (cmd == "variables") return variables(c);
        if (cmd == "children") return children(c);
        if (cmd == "eval") {
            TNSStackFrame* f = frame(c);
            TNSVariables result;
            f->Eval(c.at("expr").get<std::string>(), result);
            // The root is reached through result, so its fields are copied into the event before
            // result goes out of scope.
            TNSVariable* r = result.Root();
            return emit({{"event", "eval"}, {"name", r->Name()}, {"type", r->Type()}, {"value", r->Value()}});
        }
        if (cmd == "resume") {
            static const std::map<std::string, TNSBreakResumeKind> kinds = {
                {"over", TNSBreakResumeKind::rkStepOver},
                {"into", TNSBreakResumeKind::rkStepInto},
                {"continue", TNSBreakResumeKind::rkContinue},
                {"abort", TNSBreakResumeKind::rkAbort}};
            // The variables belong to the break being left. They go before the script runs on, and
            // their old ids then answer "no such variable". The id map points into them, so both
            // are cleared together.
            variables_.clear();
            byId_.clear();
            debugger_.ResumeFromBreak(kinds.at(c.value("kind", "continue")));
            // Sent after the script has been let go, so an event from the script thread, such as
            // the next break, may come out before this one.
            return emit({{"event", "resumed"}});
        }
        if (cmd == "causeBreak") return debugger_.CauseBreak(), ok();
        throw std::runtime_error("unknown command " + cmd);
    }

private:
    static void ok() { emit({{"event", "ok"}}); }

    void load(const json& c) {
        const std::string file = c.at("file").get<std::string>();
        std::ifstream in(file, std::ios::binary);
        if (!in) throw std::runtime_error("cannot read " + file);
        std::stringstream text;
        text << in.rdbuf();
        auto control = std::make_unique<TNSScriptControl>();
        // The comparison is case-sensitive and needs a name before the ending: "a.vb" is VB, while
        // "a.VB" and a bare ".vb" are taken as Pascal.
        const bool vb = file.size() > 3 && file.substr(file.size() - 3) == ".vb";
        control->SetLanguage(vb ? slNativeVb : slPascal);
        control->SetSource(WideString::FromUtf8(text.str()));
        control->SetDebugName(c.at("module").get<std::string>());
        // Host and the debugger are set before Prepare. The control is kept only after Prepare
        // succeeds, so a script that fails there is reported and leaves no module behind.
        control->AddObject(u"Host", Variant(static_cast<IDispatch*>(out_.Get())), false);
        control->SetDebugger(&debugger_);
        control->Prepare();
        controls_.push_back(std::move(control));
        link();
        emit({{"event", "loaded"}, {"module", c["module"]}});
    }

    // Every module sees every other by its name.
    void link() {
        // Runs after each load over all ordered pairs. When a third module joins two, six links
        // are tried, and the two between the older modules are repeats.
        for (auto& a : controls_)
            for (auto& b : controls_)
                if (a != b) {
                    // Caught per pair, so one refused link does not stop the rest.
                    try {
                        a->AddObject(WideString::FromUtf8(b->DebugName()), b->GetScript(), false);
                    } catch (const std::exception&) {
                        // Already linked.
                    }
                }
    }

    TNSScriptControl& control(const std::string& module) {
        // The first match wins, so of two modules loaded under one name the earlier is found.
        for (auto& c : controls_)
            if (c->DebugName() == module) return *c;
        throw std::runtime_error("no module " + module);
    }

    TNSBreakpoint* breakpoint(const json& c) {
        TNSBreakpoint* bp = debugger_.FindBreakpoint(c.at("module").get<std::string>(), c.at("line").get<int>());
        if (!bp) throw std::runtime_error("no breakpoint there");
        return bp;
    }

    // Sets only the fields that are present and leaves the others as the breakpoint has them. The
    // answer carries the line and validity the breakpoint itself reports.
    void setBreakpoint(const json& c) {
        TNSBreakpoint* bp = debugger_.SetBreakpoint(c.at("module").get<std::string>(), c.at("line").get<int>());
        if (c.contains("condition")) bp->SetCondition(c["condition"].get<std::string>());
        if (c.contains("passCount")) bp->SetPassCount(c["passCount"].get<int>());
        if (c.contains("group")) bp->SetGroup(c["group"].get<std::string>());
        TNSBreakpointAction& a = bp->Action();
        if (c.contains("break")) a.SetBreak(c["break"].get<bool>());
        if (c.contains("log")) a.SetLogMessage(c["log"].get<std::string>());
        if (c.contains("eval")) a.SetEvalExpression(c["eval"].get<std::string>());
        // Any string counts as "all"; a number is passed on as the count of frames.
        if (c.contains("stack"))
            a.SetLogStackFrames(c["stack"].is_string() ? TNSBreakpointAction::kAllFrames : c["stack"].get<int>());
        if (c.contains("enableGroup")) a.SetEnableGroup(c["enableGroup"].get<std::string>());
        if (c.contains("disableGroup")) a.SetDisableGroup(c["disableGroup"].get<std::string>());
        if (c.contains("enabled")) bp->SetEnabled(c["enabled"].get<bool>());
        emit({{"event", "breakpoint"}, {"module", bp->Module()->Name}, {"line", bp->Line()}, {"valid", bp->Valid()}});
    }

    void run(const json& c) {
        // Looked up on the command thread, so an unknown module is answered at once. The pointer
        // stays good when more modules load, because the vector holds unique_ptrs and not the
        // controls themselves.
        TNSScriptControl* main = &control(c.at("module").get<std::string>());
        const WideString proc = WideString::FromUtf8(c.value("proc", "Main"));
        // Set before posting, so the destructor also counts a job that is queued but has not
        // started.
        running_ = true;
        thread_->Post([this, main, proc] {
            // error stays JSON null when the run succeeds.
            json done = {{"event", "finished"}, {"error", nullptr}};
            try {
                // Modules opened by an earlier run are skipped, so a second run opens just those
                // loaded since.
                for (auto& ctl : controls_)
                    if (!ctl->Active()) ctl->Open(false);
                main->RunProc(proc);
            } catch (const std::exception& e) {
                done["error"] = e.what();
            }
            // Cleared before the event goes out: a client that quits on "finished" then finds
            // nothing to abort.
            running_ = false;
            emit(done);
        });
    }

    // Shared by eval and variables. The break is checked before the frame is read, and a command
    // without "frame" gets frame 0.
    TNSStackFrame* frame(const json& c) {
        debugger_.CheckBreak();
        TNSStackFrame* f = debugger_.StackFrame(c.value("frame", 0));
        if (!f) throw std::runtime_error("no such frame");
        return f;
    }

    void stack() {
        debugger_.CheckBreak();
        json frames = json::array();
        for (int i = 0; i < debugger_.StackFrameCount(); ++i) {
            TNSStackFrame* f = debugger_.StackFrame(i);
            // A frame may have no control; its module is then an empty string.
            frames.push_back({{"module", f->ScriptControl() ? f->ScriptControl()->DebugName() : ""},
                              {"line", f->Line()},
                              {"short", f->GetShortDescription()},
                              {"long", f->GetLongDescription()}});
        }
        emit({{"event", "stack"}, {"frames", frames}});
    }

    // Builds the JSON for a variable and files it under its id, which is how a later children
    // command finds it. The map does not own the pointer; the sets in variables_ do.
    json describe(TNSVariable* v) {
        byId_[v->Id()] = v;
        return {{"id", v->Id()}, {"name", v->Name()}, {"type", v->Type()}, {"value", v->Value()},
                {"expandable", v->Expandable()}};
    }

    void variables(const json& c) {
        TNSStackFrame* f = frame(c);
        // Kept until the next resume, because the client may ask for children long after this
        // command. Each set sits behind a unique_ptr, so its address holds when the vector grows.
        variables_.push_back(std::make_unique<TNSVariables>());
        f->GetVariables(*variables_.back());
        emit({{"event", "variables"}, {"root", describe(variables_.back()->Root())}});
    }

    void children(const json& c) {
        auto it = byId_.find(c.at("id").get<int>());
        if (it == byId_.end()) throw std::runtime_error("no such variable");
        json items = json::array();
        // Sends one level only; deeper ones are fetched by further commands with the ids
        // registered here. describe() inserts into byId_ while it is in use, which is sound
        // because inserting into a std::map leaves iterators valid.
        for (int i = 0; i < it->second->Count(); ++i) items.push_back(describe(it->second->Items(i)));
        emit({{"event", "children"}, {"id", it->first}, {"items", items}});
    }

    // Declared first, so it is destroyed last, after the controls that were given its address.
    TNSScriptDebugger debugger_;
    std::unique_ptr<TScriptThread> thread_ = std::make_unique<TScriptThread>();
    ComPtr<TOut> out_;
    std::vector<std::unique_ptr<TNSScriptControl>> controls_;
    std::vector<std::unique_ptr<TNSVariables>> variables_;
    std::map<int, TNSVariable*> byId_;
    // Atomic because the command thread sets it and the script thread clears it.
    std::atomic<bool> running_{false};
};

}  // namespace

int main(int argc, char** argv) {
    // Created before the tool, so it outlives the controls and their machines.
    nc::TNSEngine engine;
    bool synch = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--synch") {
            synch = true;
        } else {
            std::fprintf(stderr, "usage: %s [--synch]\n", argv[0]);
            return 2;
        }
    }
    {
        TTool tool(synch);
        std::string line;
        // End of input ends the loop just as quit does, and the tool's destructor then stops a
        // script that is still running.
        while (std::getline(std::cin, line)) {
            if (line.empty()) continue;
            try {
                json c = json::parse(line);
                if (c.value("cmd", "") == "quit") break;
                // Bad JSON and failed commands both land in the catch below, so the client gets an
                // error event and can send the next command.
                tool.Handle(c);
            } catch (const std::exception& e) {
                emit({{"event", "error"}, {"message", e.what()}});
            }
        }
    }
    return 0;
}
