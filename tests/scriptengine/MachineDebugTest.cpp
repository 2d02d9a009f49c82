// Breakpoints, stepping and the break notification.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>

#include "platform/automation/SafeArray.h"
#include "tests/scriptengine/MachineSupport.h"

namespace nc {
namespace {

using namespace nc::test;

// procedure Inner: G := 1; G := 2.  procedure Outer: Inner; G := 5.  Spin: loops for ever.
TScript Debuggee() {
    TScript s;
    s.Text = u"procedure Inner;\n  G := 1;\n  G := 2;\nprocedure Outer;\n  Inner;\n  G := 5;\n\nprocedure Spin;";
    s.Var(u"G");
    // The position set by At belongs to the instructions emitted after it, so it has to come
    // first; breakpoints and steps find the statement by it.
    auto set = [](TAsm& a, int line, int value) {
        a.At(line, 3);
        a.Int(value);
        a.Set(u"G");
    };
    s.Proc(u"Inner", 0, false, [set](TAsm& a) {
        set(a, 1, 1);
        set(a, 2, 2);
    });
    s.Proc(u"Outer", 0, false, [set](TAsm& a) {
        a.At(4, 3);
        a.Call(u"Inner", 0, {}, false);
        set(a, 5, 5);
    });
    s.Proc(u"Spin", 0, false, [](TAsm& a) {  // an abort is not caught by the script's handlers
        a.TryExcept(
            [&] {
                a.At(7, 1);
                a.While([&] { a.Val(Variant(true)); }, [] {});
            },
            [&](int) {
                // Leaves a mark in G, so a test can tell from the variable whether the handler
                // ran.
                a.Int(-1);
                a.Set(u"G");
            });
    });
    return s;
}

// Holds plain copies of what the notification showed, so that stops can be compared after the run
// has gone on.
struct TStop {
    TNSVMBreakKind Kind;
    int Line;
    std::vector<std::pair<int, std::string>> Stack;  // line and description, innermost first
};

// A debugger that records every stop and answers with the next resume kind of its list (then
// rkContinue).
struct TRecordingDebugger : TNSVMDebugger {
    std::vector<TStop> Stops;
    std::deque<TLMVMDResumeKind> Answers;
    TRecordingDebugger() {
        // The function captures this, so the debugger must stay where it is as long as a machine
        // may call it. It runs on the stopped thread, and when no answers are left it does not
        // touch resume.
        FOnBreak = [this](TNSVMDebugger&, TNSVMBreakKind kind, TNSVirtMachine&, int line, const TNSPasStackFrames& st,
                          TLMVMDResumeKind& resume) {
            TStop stop{kind, line, {}};
            for (int i = 0; i < st.GetCount(); ++i)
                stop.Stack.emplace_back(st.GetItems(i).FLine, st.GetItems(i).FDescription.ToUtf8());
            Stops.push_back(stop);
            if (!Answers.empty()) {
                resume = Answers.front();
                Answers.pop_front();
            }
        };
    }
};

std::vector<int> Lines(const std::vector<TStop>& stops) {
    std::vector<int> r;
    for (const auto& s : stops) r.push_back(s.Line);
    return r;
}

TEST(MachineDebug, BreakpointsStopWithTheCallStack) {
    TRecordingDebugger dbg;
    auto vm = MakeMachine(Debuggee());
    vm->Initialize(Debuggee().Text);
    vm->Open(&dbg);
    EXPECT_FALSE(vm->SetBreakpoint(6));  // an empty line
    EXPECT_TRUE(vm->SetBreakpoint(2));
    vm->RunProc(u"Outer");
    ASSERT_EQ(dbg.Stops.size(), 1u);
    EXPECT_EQ(dbg.Stops[0].Kind, bkBreakpoint);
    EXPECT_EQ(dbg.Stops[0].Line, 2);
    // The caller's entry shows the line of its pending call, 4, and not the line it will go on
    // with.
    std::vector<std::pair<int, std::string>> stack{{2, "Inner"}, {4, "Outer"}};
    EXPECT_EQ(dbg.Stops[0].Stack, stack);
    EXPECT_EQ(VarToInt32(vm->ReadVar(u"G")), 5);  // the stopped instruction ran afterwards
    vm->RemoveBreakpoint(2);
    vm->RunProc(u"Outer");
    EXPECT_EQ(dbg.Stops.size(), 1u);
}

TEST(MachineDebug, SteppingOverIntoAndOut) {
    const struct {
        const char* what;
        int breakLine;
        std::vector<TLMVMDResumeKind> answers;
        std::vector<int> lines;
    } cases[] = {
        {"over a call", 4, {rkStepOver, rkStepOver}, {4, 5}},
        {"into a call", 4, {rkStepInto, rkStepOver, rkStepOver}, {4, 1, 2, 5}},
        {"out at the end of a procedure", 2, {rkStepOver}, {2, 5}},
        {"continue", 4, {rkContinue}, {4}},
    };
    for (const auto& c : cases) {
        TRecordingDebugger dbg;
        dbg.Answers.assign(c.answers.begin(), c.answers.end());
        // A new machine for each case, so no breakpoint or pending step is carried over.
        auto vm = MakeMachine(Debuggee());
        vm->Initialize(Debuggee().Text);
        vm->Open(&dbg);
        ASSERT_TRUE(vm->SetBreakpoint(c.breakLine));
        vm->RunProc(u"Outer");
        EXPECT_EQ(Lines(dbg.Stops), c.lines) << c.what;
        // Starts at 1 because the first stop comes from the breakpoint and only the later ones
        // from stepping.
        for (size_t i = 1; i < dbg.Stops.size(); ++i) EXPECT_EQ(dbg.Stops[i].Kind, bkStep) << c.what;
        // Stepping ended with the run: the next run stops only at the breakpoint.
        dbg.Stops.clear();
        // The answers are used up by now, so the debugger only continues. In the first case the
        // last answer was a step on Outer's final line; had it survived the run, this one would
        // stop before its breakpoint.
        vm->RunProc(u"Outer");
        EXPECT_EQ(Lines(dbg.Stops), std::vector<int>{c.breakLine}) << c.what;
    }
}

TEST(MachineDebug, AbortAndBreakRequests) {
    TRecordingDebugger dbg;
    auto vm = MakeMachine(Debuggee());
    vm->Initialize(Debuggee().Text);
    vm->Open(&dbg);
    vm->SetBreakpoint(1);
    dbg.Answers = {rkAbort};
    // The abort is given inside Inner, yet it ends the whole run and reaches the caller of RunProc
    // as an error.
    EXPECT_EQ(raised([&] { vm->RunProc(u"Outer"); }), "Script execution has been aborted.");
    vm->RemoveBreakpoint(1);

    // A break requested from another thread stops the spinning one at its next instruction.
    dbg.Stops.clear();
    dbg.Answers = {rkAbort};
    std::string outcome;
    std::atomic<bool> done{false};
    std::thread spin([&] {
        outcome = raised([&] { vm->RunProc(u"Spin"); });
        done = true;
    });
    // The request is repeated until the run has ended, so it does not matter if the first ones
    // come before Spin has started.
    while (!done) {
        dbg.CauseBreak();
        std::this_thread::yield();
    }
    spin.join();
    EXPECT_EQ(outcome, "Script execution has been aborted.");
    // Still Empty for two reasons: the aborted run of Outer stopped before G := 1 took effect, and
    // Spin's handler would have stored -1.
    EXPECT_TRUE(vm->ReadVar(u"G").IsEmpty());  // the handler did not run
    ASSERT_FALSE(dbg.Stops.empty());
    EXPECT_EQ(dbg.Stops[0].Kind, bkCausedBreak);
    EXPECT_EQ(dbg.Stops[0].Stack.at(0).second, "Spin");
}

TEST(MachineDebug, WithoutADebuggerBreakpointsDoNotStop) {
    auto vm = MakeMachine(Debuggee());
    vm->Initialize(Debuggee().Text);
    vm->Open();
    EXPECT_TRUE(vm->SetBreakpoint(1));
    vm->RunProc(u"Outer");
    EXPECT_EQ(VarToInt32(vm->ReadVar(u"G")), 5);
    // An empty text means that nothing was raised: an open machine accepts breakpoints without a
    // debugger, while a closed one refuses them.
    EXPECT_EQ(raised([&] { vm->SetBreakpoint(1); }), "");
    vm->Close();
    EXPECT_EQ(raised([&] { vm->SetBreakpoint(1); }), "Virtual machine should be initialized.");
}

}  // namespace
}  // namespace nc

namespace nc {
namespace {

using namespace nc::test;

// function Locals(P): L := P * 2; Result := L   -- stopped on its second line
TEST(MachineDebug, EvaluationInAStoppedFrame) {
    TScript s;
    s.Text = u"function Locals(P);\n  L := P * 2;\n  Result := L;\n";
    s.Var(u"G").Var(u"A");
    s.Proc(u"Locals", 1, true, [](TAsm& a) {
        a.At(1, 3);
        a.Arg(0);
        a.Int(2);
        a.Op(icMultiply);
        // Locals are numbered apart from the parameters: L is local 0 although P comes before it
        // in the list of names.
        a.SetLocal(0);
        a.At(2, 3);
        a.Local(0);
        a.SetResult();
    }, {u"P", u"L"});
    // Gives the code for a text that EvalInFrame is asked for later. It fetches L and P by name,
    // so they have to be found in the scope of the stopped frame.
    s.Snippet(u"L + P", [](TAsm& a) {
        a.Get(u"L");
        a.Get(u"P");
        a.Op(icPlus);
    });
    s.Snippet(u"L := 100", [](TAsm& a) {  // an assignment with a value, as an expression
        a.Int(100);
        a.Set(u"L");
        // The assignment consumes its value, so it is pushed again to give the expression a
        // result.
        a.Int(100);
    });
    s.Snippet(u"Nope", [](TAsm& a) { a.Get(u"Nope"); });
    TNSVMDebugger dbg;
    auto vm = MakeMachine(s);
    vm->Initialize(s.Text);
    vm->Open(&dbg);
    vm->WriteVar(u"G", Variant(u"it's"));
    ASSERT_TRUE(vm->SetBreakpoint(2));
    TNSPasDebugVar sum, missing, locals;
    std::string fromOtherThread;
    dbg.FOnBreak = [&](TNSVMDebugger&, TNSVMBreakKind, TNSVirtMachine& m, int, const TNSPasStackFrames& st,
                       TLMVMDResumeKind&) {
        // At the stop L is already 3 * 2 = 6, so the sum is 9. The variables are read before L :=
        // 100 is evaluated and therefore still show 6.
        sum = m.EvalInFrame(st, 0, u"L + P");
        missing = m.EvalInFrame(st, 0, u"Nope");
        locals = m.GetVariables(st, 0);
        Variant v;
        EXPECT_TRUE(m.EvalInFrame(st, 0, u"L := 100", v));
        // Joined before the notification returns, so the frames and the machine it refers to are
        // still there while the other thread is refused.
        std::thread([&] { fromOtherThread = raised([&] { m.EvalInFrame(st, 0, u"L + P"); }); }).join();
    };
    EXPECT_EQ(VarToInt32(vm->RunProc(u"Locals", {Variant::Int32(3)})), 100);  // the evaluation wrote L
    EXPECT_EQ(sum.Type_.ToUtf8(), "Integer");
    EXPECT_EQ(sum.Value.ToUtf8(), "9");
    // A failed evaluation does not throw here; it comes back as a variable of type 'Error' with
    // the message as its value.
    EXPECT_EQ(missing.Type_.ToUtf8(), "Error");
    EXPECT_EQ(missing.Value.ToUtf8(), "Undeclared identifier: 'Nope'");
    EXPECT_EQ(fromOtherThread, "Debug evaluation is only allowed from the breaked thread.");
    EXPECT_EQ(locals.Name.ToUtf8(), "Locals");
    ASSERT_EQ(locals.Children.size(), 2u);
    EXPECT_EQ(locals.Children[0].Name.ToUtf8(), "P");
    EXPECT_EQ(locals.Children[1].Value.ToUtf8(), "6");

    // How values are shown, in the language's words.
    Variant arr = Variant::Array(SafeArray::CreateVector(VT_I4, 1, 2));
    const struct {
        Variant value;
        const char* type;
        const char* text;
    } shown[] = {
        {Variant(), "Unassigned", "Unassigned"},
        {Variant::Null(), "Null", "Null"},
        {Variant(u"it's"), "String", "'it's'"},
        {Variant(true), "Boolean", "True"},
        {Variant::Int32(-4), "Integer", "-4"},
        {Variant::Dispatch(nullptr), "Object", "nil"},
        {arr, "array of Integer", "{...}"},
    };
    for (const auto& c : shown) {
        TNSPasDebugVar d = vm->DescribeValue(u"X", c.value);
        EXPECT_EQ(d.Type_.ToUtf8(), c.type);
        EXPECT_EQ(d.Value.ToUtf8(), c.text);
    }
    TNSPasDebugVar elements = vm->DescribeValue(u"A", arr);
    ASSERT_EQ(elements.Children.size(), 2u);
    EXPECT_EQ(elements.Children[1].Name.ToUtf8(), "[2]");
}

}  // namespace
}  // namespace nc
