// TNSVirtMachine under a debugger: expressions evaluated in a stopped frame, the variables a
// frame shows, breakpoints and the steps placed after a stop.
#include "scriptengine/NSVirtMachine.h"

#include <unistd.h>

#include <cstdio>

#include "platform/automation/SafeArray.h"
#include "platform/automation/Variants.h"
#include "scriptengine/NSCodeObject.h"

namespace nc {

namespace {

// The scope of an evaluation in a stopped frame: the frame's own names become debugger variables
// that designate the frame's cells, so the expression reads and writes them.
class TDebuggerNamespace : public TNSAbstractNamespace {
public:
    // Holds the frame by reference, so it must not outlive the stop; its users below create it as
    // a local.
    explicit TDebuggerNamespace(const TNSCallStackFrame& f) : f_(f) {}
    // The frame's own namespace does the search. Slots that belong to the frame are then exchanged
    // for the address of their cell, and results of other kinds pass through unchanged.
    TNSNameSearchRes Find(TNSThread* thread, int name, const WideString* strName) override {
        TNSNameSearchRes r = f_.CurNS->Find(thread, name, strName);
        Variant* cell = nullptr;
        switch (r.ObjKind) {
            case srLocalVar:
                if (r.LocalVarIndex >= 0 && r.LocalVarIndex < f_.Ctx->Code->LocalVarCount())
                    cell = &f_.Stack[r.LocalVarIndex];
                break;
            case srLocalConst: cell = const_cast<Variant*>(r.LocalConst); break;
            case srParam:
                // A declared parameter that was not passed has no cell: with one argument given,
                // index 1 fails the test.
                if (int i = TNSParamInfo::Unpack(r.ParamInfo).Index; i < f_.Ctx->ArgCount) cell = &f_.Ctx->Args[i];
                break;
            case srResult: cell = f_.Ctx->Result; break;
            default: return r;
        }
        TNSNameSearchRes d;
        // Without a cell the answer is a default result, not the slot that was found.
        if (!cell) return d;
        d.ObjKind = srDebugVar;
        d.DebugVar = cell;
        return d;
    }
    void EnumDebugVars(bool localsOnly, TNSNamespaceEnumVarsProc proc, void* data) override {
        f_.CurNS->EnumDebugVars(localsOnly, proc, data);
    }

private:
    const TNSCallStackFrame& f_;
};

WideString TypeName(VARTYPE vt) {
    static const char16_t* const names[] = {u"Unassigned", u"Null",    u"Smallint", u"Integer",  u"Single",
                                            u"Double",     u"Currency", u"Date",     u"String",   u"Object",
                                            u"Error",      u"Boolean",  u"Variant",  u"Unknown",  u"Decimal",
                                            u"$0F",        u"ShortInt", u"Byte",     u"Word",     u"LongWord",
                                            u"Int64"};
    // Tested first because the array flag lifts the number past the end of the table. The rest is
    // the element type, so an array of VT_I4 reads "array of Integer".
    if (vt & VT_ARRAY) return u"array of " + TypeName(vt & VT_TYPEMASK).View();
    // The type number is the index, which is why 15 has a placeholder entry. 21 lies just past the
    // end and gives "Unknown type $15".
    if (vt < std::size(names)) return names[vt];
    if (vt == 256) return u"String";
    if (vt == 257) return u"Any";
    char buf[32];
    std::snprintf(buf, sizeof buf, "Unknown type $%x", unsigned(vt));
    return WideString::FromUtf8(buf);
}

}  // namespace

// The stack record points at live frames of the stopped thread, so it is good only on that thread
// and only while NotifyBreak is waiting for the debugger. Index 0 is the innermost frame listed.
const TNSCallStackFrame& TNSVirtMachine::StoppedFrame(const TNSPasStackFrames& stack, int index) {
    if (stack.FBreakedThreadId != gettid() || index < 0 || index >= stack.GetCount())
        throw ENSVirtMachine("Debug evaluation is only allowed from the breaked thread.");
    return *stack.GetItems(index).FFrame;
}

Variant TNSVirtMachine::EvalIn(const TNSCallStackFrame& f, const WideString& expr) {
    TDebuggerNamespace ns(f);
    const bool global = f.Ctx->Code == globalByteCode_.get();  // the global scope is the frame's own
    // Prepared anew for each evaluation, since the names are tied to the cells of this one frame.
    std::unique_ptr<TPreparedDynCode> p = Prepare(expr, true, global ? nullptr : &ns);
    return Eval(*p);
}

// A failing expression gives false and leaves value alone. A wrong thread or index still throws,
// because the frame is fetched outside the try.
bool TNSVirtMachine::EvalInFrame(const TNSPasStackFrames& stack, int index, const WideString& expr, Variant& value) {
    const TNSCallStackFrame& f = StoppedFrame(stack, index);
    try {
        value = EvalIn(f, expr);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Here a failing expression comes back as a variable of type "Error" with the message as its
// value, so the debugger has something to show in its place.
TNSPasDebugVar TNSVirtMachine::EvalInFrame(const TNSPasStackFrames& stack, int index, const WideString& expr) {
    const TNSCallStackFrame& f = StoppedFrame(stack, index);
    try {
        return DescribeValue(expr, EvalIn(f, expr));
    } catch (const std::exception& e) {
        return {expr, u"Error", WideString::FromUtf8(e.what()), {}};
    }
}

TNSPasDebugVar TNSVirtMachine::GetVariables(const TNSPasStackFrames& stack, int index) {
    const TNSCallStackFrame& f = StoppedFrame(stack, index);
    const bool global = f.Ctx->Code == globalByteCode_.get();
    TNSPasDebugVar root{global ? u"Globals" : u"Locals", u"object", u"{...}", {}};
    TDebuggerNamespace ns(f);
    // The enumeration takes a plain function and a data pointer, so the lambda captures nothing
    // and gets its context through this struct.
    struct TCollect {
        TNSVirtMachine* vm;
        TNSPasDebugVar* root;
        TDebuggerNamespace* ns;
        TNSThread* th;
    } collect{this, &root, &ns, TNSThread::ForSlot(id_.Index)};
    f.CurNS->EnumDebugVars(
        !global,
        [](void* data, const WideString& name, const Variant* value) {
            auto* c = static_cast<TCollect*>(data);
            if (!value) {  // found by name among the frame's cells
                TNSNameSearchRes r = c->ns->Find(c->th, NameTable().GetNameIndex(name, false), &name);
                // A name that has no cell in the frame, such as a parameter that was not passed,
                // is left out of the list.
                if (r.ObjKind != srDebugVar) return;
                value = r.DebugVar;
            }
            c->root->Children.push_back(c->vm->DescribeValue(name, value->Deref()));
        },
        &collect);
    return root;
}

// Calls itself for array elements, so arrays held in arrays unfold as well.
TNSPasDebugVar TNSVirtMachine::DescribeValue(const WideString& name, const Variant& value) {
    const Variant& v = value.Deref();
    TNSPasDebugVar d{name, TypeName(v.VType), {}, {}};
    if (v.IsArray()) {
        d.Value = u"{...}";
        // A by-reference array holds the address of the array pointer and needs one more step.
        const SafeArray* a = (v.VType & VT_BYREF) ? *static_cast<SafeArray* const*>(v.VByRef) : v.VArray;
        // Arrays of several dimensions show as {...} without children.
        if (a && a->DimCount() == 1) {
            for (uint32_t i = 0; i < a->ElementCount(1); ++i) {
                // Labels follow the script's own indices: an array from 1 to 3 lists [1], [2] and
                // [3].
                int32_t index = a->LowBound(1) + int32_t(i);
                char buf[16];
                std::snprintf(buf, sizeof buf, "[%d]", index);
                d.Children.push_back(DescribeValue(WideString::FromUtf8(buf), a->GetElement({&index, 1})));
            }
        }
        return d;
    }
    try {
        switch (v.VType) {
            case VT_EMPTY: d.Value = language_->GetUnassignedText(); break;
            case VT_NULL: d.Value = language_->GetNullText(); break;
            case VT_BSTR: d.Value = language_->QuoteString(v.Str()); break;
            case VT_BOOL: d.Value = v.VBoolean ? u"True" : u"False"; break;
            case VT_DISPATCH:
            // An object is not asked for its text, so looking at a variable does not run the
            // object's code.
            case VT_UNKNOWN: d.Value = v.VUnknown ? WideString(u"{...}") : language_->GetNilText(); break;
            default: d.Value = VarToStr(v);
        }
    } catch (const std::exception& e) {
        // A value that cannot be turned into text shows the error message, and the variables
        // around it are still listed.
        d.Value = WideString::FromUtf8(e.what());
    }
    return d;
}

// Returns the instruction code that the break took the place of, or -1 on the outcomes that have
// none to run. Does not return if the machine is closing, if the debugger chooses to abort, or if
// nothing is known about the break.
int TNSVirtMachine::OnBreakInstr(TNSThread* th, TNSCallStackFrame& f, const TNSInstr* ip) {
    terminateFlag_ = 255;
    if (TVMIndexes::Instance().IsInactiveOrClosing(id_)) {
        terminateFlag_ = 0;
        ENSVMRuntime::RaiseError(retAborted);
    }
    TNSThreadVM* tvm = th->VM(id_.Index);
    TNSInstrCode origin = icBreak;
    TNSVMBreakKind kind = bkBreakpoint;
    switch (breakpoints_.GetInfo(ip, th, Qualifies(tvm, f), origin, kind)) {
        case bpirOk: NotifyBreak(th, f, ip, kind); return origin;
        case bpirGoThrough: return origin;
        case bpirCausedBreak:
        case bpirBPRemoved:
            if (debugger_ && debugger_->TakeBreakRequest()) NotifyBreak(th, f, ip, bkCausedBreak);
            return -1;
        case bpirNoBPInfo: break;
    }
    // Clears the thread's stepping state before the error leaves, so it does not stay in step
    // mode.
    RemoveSteps(th);
    ENSVMRuntime::RaiseError(retIENoBreakpointInfo);
}

// Turns the line into a range of source positions and takes the first match, global code before
// the procedures. A line therefore maps to one instruction even if several pieces of code touch
// it. Null if the line is not in the source or has nothing to stop at.
const TNSInstr* TNSVirtMachine::FindBreakInstr(int line) {
    int pos, length;
    source_.LineToPos(line, pos, length);
    if (pos < 0) return nullptr;
    if (globalByteCode_)
        if (const TNSInstr* i = globalByteCode_->GetFirstBreakInstr(pos, length)) return i;
    for (TNSProcObject* p : procedures_)
        if (const TNSInstr* i = p->FByteCode->GetFirstBreakInstr(pos, length)) return i;
    return nullptr;
}

// Covers the global code and the procedures, under the same lock that the breakpoint calls take.
void TNSVirtMachine::TakeRunsOneByOne() {
    std::lock_guard<std::recursive_mutex> lock(section_);
    if (state_ == msUninitialized) throw ENSVirtMachine(kVMShouldBeInitialized);
    if (globalByteCode_) globalByteCode_->TakeRunsOneByOne();
    for (TNSProcObject* p : procedures_) p->FByteCode->TakeRunsOneByOne();
}

// False means the line has no instruction to stop at, and nothing was set.
bool TNSVirtMachine::SetBreakpoint(int line) {
    std::lock_guard<std::recursive_mutex> lock(section_);
    if (state_ == msUninitialized) throw ENSVirtMachine(kVMShouldBeInitialized);
    const TNSInstr* i = FindBreakInstr(line);
    if (i) breakpoints_.SetUser(i, true);
    return i != nullptr;
}

// Finds the instruction by the same search as SetBreakpoint, so the same line leads to the same
// breakpoint.
void TNSVirtMachine::RemoveBreakpoint(int line) {
    std::lock_guard<std::recursive_mutex> lock(section_);
    if (state_ == msUninitialized) throw ENSVirtMachine(kVMShouldBeInitialized);
    if (const TNSInstr* i = FindBreakInstr(line)) breakpoints_.SetUser(i, false);
}

// In frame mode the base and the frames that called it qualify. If A calls B and B is the base, A
// and B pass while C, called from B, does not, which is what lets a step over run through C.
bool TNSVirtMachine::Qualifies(const TNSThreadVM* tvm, const TNSCallStackFrame& f) const {
    if (tvm->stepMode_ == TNSThreadVM::smAnyFrame) return true;
    if (tvm->stepMode_ == TNSThreadVM::smFrame)
        for (const TNSCallStackFrame* b = tvm->FSteppingBase; b; b = b->Next)
            if (b == &f) return true;
    return false;
}

void TNSVirtMachine::RemoveSteps(TNSThread* th) {
    breakpoints_.RemoveSteps(th);
    TNSThreadVM* tvm = th->VM(id_.Index);
    // steppingCount_ counts the machines stepping on this thread, so it goes down only if this one
    // was; PlaceSteps raises it under the matching condition.
    if (tvm->stepMode_ != TNSThreadVM::smNone) --th->steppingCount_;
    tvm->stepMode_ = TNSThreadVM::smNone;
    tvm->FSteppingBase = nullptr;
}

// Step breakpoints on every next statement the thread can reach from start in this frame's code.
void TNSVirtMachine::PlaceSteps(TNSThread* th, const TNSCallStackFrame& f, const TNSInstr* start,
                                bool skipStartLine, const TNSCallStackFrame* base) {
    const TNSByteCode& code = *f.Ctx->Code;
    const TNSVMSource& src = f.Ctx->Source ? *f.Ctx->Source : source_;
    // -2 means that no line is skipped; -1 is kept apart because it is used for a position without
    // a line.
    const int startLine = skipStartLine ? src.PosToLine(start->SourcePos()) : -2;
    // Marks visited instructions, so a loop in the code ends the walk instead of repeating it.
    std::vector<char> seen(size_t(code.Count()), 0);
    std::vector<int> work{code.IndexOf(start)};
    auto follow = [&](const TNSLabel* l) {
        if (l && l->FTarget) work.push_back(code.IndexOf(l->FTarget));
    };
    while (!work.empty()) {
        int i = work.back();
        work.pop_back();
        for (; i >= 0 && i < code.Count() && !seen[size_t(i)]; ++i) {
            seen[size_t(i)] = 1;
            const TNSInstr& in = code.Instr(i);
            // A breakpoint already set hides the real instruction, and the walk needs the original
            // code to know where control goes.
            const TNSInstrCode op = breakpoints_.OriginOf(&in);
            if (op == icBreak) ENSVMRuntime::RaiseError(retIEInvalidInstr);
            if (op != icCallFinally && op != icFinallyRet && in.Breakable() &&
                (startLine == -2 || src.PosToLine(in.SourcePos()) != startLine)) {
                breakpoints_.AddStep(&in, th);
                // This path is done: statements further along get their steps after the next stop.
                break;
            }
            bool ends = false;
            switch (NSOperandKindOf(op)) {
                case TNSOperandKind::Label:
                    follow(in.Label());
                    // Only the unconditional jump ends the straight run; after a conditional one
                    // the walk goes on at the target and at the next instruction.
                    ends = op == icJump;
                    break;
                case TNSOperandKind::For: follow(op >= icForJmpIfLE ? in.For()->FJmpLabel : nullptr); break;
                case TNSOperandKind::ExcJump: follow(in.ExcJump()->FLabel); break;
                case TNSOperandKind::Call:
                    // Such a call can also leave through its exit, break or continue label, so
                    // those targets count as next statements too.
                    if (op == icGlobCall)
                        for (const TNSLabel* l : {in.Call()->FExitLabel, in.Call()->FBreakLabel, in.Call()->FContinueLabel})
                            follow(l);
                    break;
                case TNSOperandKind::Try:
                    if (op == icCallFinally)
                        follow(in.Try()->FFinallyLabel);
                    else
                        for (int k = 0; k < in.Try()->KnownFinallyRetCount(); ++k) follow(in.Try()->GetKnownFinallyRets(k));
                    ends = true;
                    break;
                // These leave the straight run with no label to follow. Stepping on in the caller
                // is the work of OnFrameLeave and AfterCall.
                default: ends = op == icRet || op == icRaise || op == icReraise || op == icRaiseEBCFromFinally ||
                                op == icBreakpointJmp;
            }
            if (ends) break;
        }
    }
    TNSThreadVM* tvm = th->VM(id_.Index);
    // Counted only on the change from not stepping, as this method may run several times within
    // one step.
    if (tvm->stepMode_ == TNSThreadVM::smNone) ++th->steppingCount_;
    tvm->stepMode_ = base ? TNSThreadVM::smFrame : TNSThreadVM::smAnyFrame;
    tvm->FSteppingBase = base;
}

// After a step into, any frame qualifies, so a newly called procedure gets steps from its first
// statement, with no line skipped. It then becomes the base, which narrows the mode to that frame.
void TNSVirtMachine::OnRunStart(TNSThread* th, const TNSCallStackFrame& f) {
    if (debugger_ && Qualifies(th->VM(id_.Index), f)) PlaceSteps(th, f, f.Ctx->Code->Code(), false, &f);
}

// The line of the call is skipped, so the rest of that line runs on and the stop comes at the next
// one.
void TNSVirtMachine::AfterCall(TNSThread* th, const TNSCallStackFrame& f, const TNSInstr* ip) {
    if (debugger_ && Qualifies(th->VM(id_.Index), f)) PlaceSteps(th, f, ip, true, &f);
}

void TNSVirtMachine::OnFrameLeave(TNSThread* th, const TNSCallStackFrame& f) {
    TNSThreadVM* tvm = th->VM(id_.Index);
    // The base is about to disappear, so the pointer to it must not stay behind.
    if (tvm->stepMode_ == TNSThreadVM::smFrame && tvm->FSteppingBase == &f) {
        tvm->stepMode_ = TNSThreadVM::smAnyFrame;  // the caller stops at its next statement
        tvm->FSteppingBase = nullptr;
    }
}

// An exception bypasses the steps already placed. Handlers of the enclosing try blocks get them as
// well as the nearest, since control may end up in an outer one.
void TNSVirtMachine::OnHandler(TNSThread* th, const TNSCallStackFrame& f, const TNSTry* h) {
    if (!debugger_ || !Qualifies(th->VM(id_.Index), f)) return;
    for (; h; h = h->FParent)
        if (h->FHandlerLabel) PlaceSteps(th, f, h->FHandlerLabel->FTarget, false, &f);
}

void TNSVirtMachine::NotifyBreak(TNSThread* th, const TNSCallStackFrame& f, const TNSInstr* ip, TNSVMBreakKind kind) {
    TNSThreadVM* tvm = th->VM(id_.Index);
    // Code the debugger evaluates during a stop can reach breakpoints itself; this keeps it from
    // starting a second stop inside the first.
    if (tvm->FInBreak) return;
    if (!debugger_) {
        RemoveSteps(th);
        return;
    }
    const int line = source_.PosToLine(ip->SourcePos());
    TNSPasStackFrames stack;
    // StoppedFrame compares this with the calling thread.
    stack.FBreakedThreadId = gettid();
    // Only the machines flagged by this call, so that the reset below leaves alone a flag set by
    // an outer stop.
    std::vector<TNSThreadVM*> stopped;
    for (const TNSCallStackFrame* fr = th->FCallStack; fr; fr = fr->Next) {
        if (!debugger_->IsAttached(fr->VM)) continue;
        const TNSInstr* at = fr == &f ? ip : fr->IP;
        const TNSVMSource& src = fr->Ctx->Source ? *fr->Ctx->Source : fr->VM->source_;
        stack.FItems.push_back({fr->VM, fr, at ? src.PosToLine(at->SourcePos()) : -1, fr->Ctx->Code->Description()});
        TNSThreadVM* v = th->VM(fr->VM->id_.Index);
        // A machine can own several frames on the stack but is flagged and listed once.
        if (!v->FInBreak) {
            v->FInBreak = true;
            stopped.push_back(v);
        }
    }
    TLMVMDResumeKind resume;
    try {
        resume = debugger_->Break(kind, *this, line, stack);
    } catch (...) {
        // The flag is reset on this path too; left set, it would make the machine ignore later
        // breaks on this thread.
        for (TNSThreadVM* v : stopped) v->FInBreak = false;
        throw;
    }
    for (TNSThreadVM* v : stopped) v->FInBreak = false;
    switch (resume) {
        case rkStepOver:
        case rkStepInto:
            // PlaceSteps only adds, so the steps of the previous stop must go first.
            RemoveSteps(th);
            // With f as base, calls made from it run through; with no base, the next statement in
            // a called procedure stops as well.
            PlaceSteps(th, f, ip, true, resume == rkStepOver ? &f : nullptr);
            break;
        case rkContinue: RemoveSteps(th); break;
        // Unlike continue, this leaves the steps in place, so a step under way goes on.
        case rkIgnore: break;
        case rkAbort:
            RemoveSteps(th);
            tvm->aborting_ = true;  // unwinds every frame of this machine on the thread, as closing does
            ENSVMRuntime::RaiseError(retAborted);
    }
}

}  // namespace nc
