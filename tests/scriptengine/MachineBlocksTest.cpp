// Protected blocks, host objects, code objects and threads of the byte-code machine.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/automation/AutomationErrors.h"
#include "platform/automation/DispatchTable.h"
#include "scriptengine/NSCodeObject.h"
#include "tests/scriptengine/MachineSupport.h"

namespace nc {
namespace {

using namespace nc::test;

// Assembles small scripts as byte code with TScript and TAsm, runs them on a machine, and checks
// the results, the error texts and what reached the host. A test describes its procedures as
// builder functions, gives the script to MakeMachine, calls Initialize, adds host objects with
// AddExternObject and then calls Open; procedures are run after that. THost is the host's side,
// reached by scripts as NC, and its counters tell a test what script code did on other threads.
// The tests of Close depend on those counters to know that a script is really inside its loop.
constexpr GUID kIID_IHost{0x7A1C2E40, 0x3B2B, 0x4C3D, {0x9E, 0x8F, 0x70, 0x61, 0x52, 0x43, 0x34, 0x26}};

// A host object as the object model's are: members from a dispatch table.
class THost : public TDispatchObject {
public:
    THost() : TDispatchObject(Table()) {}
    int32_t Add(int32_t a, int32_t b) { return a + b; }
    void Fail() { throw Exception("host failure"); }
    // Works on the call itself because it hands values back through arguments 1 and 2: for 'abc'
    // they get 'a' and 'bc'. The text must not be empty, since substr(1) of an empty view throws
    // std::out_of_range.
    void Split(TDispCall& call) {  // (text, out first, out rest)
        std::u16string_view s = call.Arg(0).StrView();
        call.SetOut(1, Variant(s.substr(0, 1)));
        call.SetOut(2, Variant(s.substr(1)));
    }
    WideString Name() { return name_; }
    void SetName(const WideString& v) { name_ = v; }
    void Mark() { ++Marks; }
    // Takes the TDispCall instead of typed parameters, so the number of arguments is not fixed by
    // the signature and the result tells how many arrived.
    int32_t Count(TDispCall& call) { return int32_t(call.ArgCount()); }
    // Carries a code but an empty message, so the machine has only the number to build its error
    // text from.
    void Silent() { throw EOleSysError("", HRESULT(0x80041234u)); }
    // Called by scripts just before an endless loop; a test waits for Starts to leave zero before
    // it closes the machine, otherwise Close could come before the run had begun.
    void Started() { ++Starts; }
    // Calls the script back on the same thread: Script.Twice(n) + 1.
    int32_t Back(int32_t n) {
        // Script must be set before a script calls this. The call enters the machine again while
        // the outer call is still running on the same thread: for n = 5, Twice gives 10 and 11 is
        // returned.
        DISPID id = GetDispIdOfName(Script.Get(), u"Twice");
        return VarToInt32(DispatchInvoke(Script.Get(), id, DISPATCH_METHOD, {Variant::Int32(n)})) + 1;
    }

    // Atomic because script threads increment them while the test's own thread reads them.
    std::atomic<int> Marks{0}, Starts{0};
    ComPtr<IDispatch> Script;

    static const TDispatchTable& Table() {
        // Built on first use and shared by all THost objects; the initialization of a local static
        // is thread-safe in C++. The getter and the setter of Name share id 4, so reading and
        // assigning reach one member.
        static const TDispatchTable t(kIID_IHost,
                                      {
                                          DispMethod<&THost::Add>("Add", 1),
                                          DispMethod<&THost::Fail>("Fail", 2),
                                          DispMethod<&THost::Split>("Split", 3),
                                          DispGet<&THost::Name>("Name", 4),
                                          DispPut<&THost::SetName>("Name", 4),
                                          DispMethod<&THost::Mark>("Mark", 5),
                                          DispMethod<&THost::Started>("Started", 6),
                                          DispMethod<&THost::Back>("Back", 7),
                                          DispMethod<&THost::Count>("Count", 8),
                                          DispMethod<&THost::Silent>("Silent", 9),
                                      },
                                      {u"Host", E_UNEXPECTED, false});
        return t;
    }

private:
    WideString name_;
};

// Log := Log + text
void Log(TAsm& a, std::u16string_view text) {
    // The old text is pushed before the new one, which makes it the left operand. Entries
    // therefore stand in the order they were written, and a log such as 'bfa' can be read as the
    // order of execution.
    a.Get(u"Log");
    a.Val(Variant(text));
    a.Op(icStrConcat);
    a.Set(u"Log");
}

// The value of the exception a handler holds -> value
void ExceptionValue(TAsm& a, int pair) { a.bc.EmitInt(icExceptToVar, pair); }

TEST(MachineBlocks, ExceptionsAreCaughtAcrossFramesAndFinallyRunsOnEveryWayOut) {
    TScript s;
    s.Var(u"Log");
    s.Proc(u"Inner", 0, false, [](TAsm& a) { a.Raise(u"boom"); });
    // try Inner except Result := <exception> end
    s.Proc(u"CatchAcross", 0, true, [](TAsm& a) {
        // Inner has no handler of its own, so the exception has to leave its frame and be taken by
        // the caller's except block.
        a.TryExcept([&] { a.Call(u"Inner", 0, {}, false); },
                    [&](int pair) {
                        ExceptionValue(a, pair);
                        a.SetResult();
                    });
    });
    // try raise 'a' except try raise 'b' except end; Result := <the first exception> end
    s.Proc(u"StillActive", 0, true, [](TAsm& a) {
        a.TryExcept([&] { a.Raise(u"a"); },
                    [&](int outer) {
                        // The inner handler takes 'b' and drops it. Asking for the exception by
                        // the outer pair must still give 'a', which would fail if the machine
                        // remembered only the latest exception.
                        a.TryExcept([&] { a.Raise(u"b"); }, [](int) {});
                        ExceptionValue(a, outer);
                        a.SetResult();
                    });
    });
    // try try raise 'r' except reraise end except Result := <exception> end
    s.Proc(u"Reraise", 0, true, [](TAsm& a) {
        // The inner handler raises again the exception held under its own pair, and the outer
        // handler must find the same text 'r' in it.
        a.TryExcept([&] { a.TryExcept([&] { a.Raise(u"r"); }, [&](int pair) { a.bc.EmitInt(icReraise, pair); }); },
                    [&](int pair) {
                        ExceptionValue(a, pair);
                        a.SetResult();
                    });
    });
    s.Proc(u"FinNormal", 0, false, [](TAsm& a) {
        a.TryFinally([&] { Log(a, u"b"); }, [&] { Log(a, u"f"); });
        Log(a, u"a");
    });
    s.Proc(u"FinRaise", 0, false, [](TAsm& a) {
        // The finally block lies inside the try of the except block, so 'f' is logged before 'e'.
        a.TryExcept([&] { a.TryFinally([&] { a.Raise(u"x"); }, [&] { Log(a, u"f"); }); },
                    [&](int) { Log(a, u"e"); });
    });
    s.Proc(u"FinExit", 0, false, [](TAsm& a) {
        a.TryFinally(
            [&] {
                Log(a, u"b");
                // Exit leaves through the finally block: 'f' is still logged, while neither
                // 'never' nor 'after' may appear, which leaves 'bf'.
                a.Statement(u"Exit");
                Log(a, u"never");
            },
            [&] { Log(a, u"f"); });
        Log(a, u"after");
    });
    s.Proc(u"FinBreak", 0, false, [](TAsm& a) {
        // The condition is constantly true, so Break is the only way out. It has to run the
        // finally block on its way to the code after the loop, and one pass gives 'bfa'.
        a.While([&] { a.Val(Variant(true)); },
                [&] {
                    a.TryFinally(
                        [&] {
                            Log(a, u"b");
                            a.Statement(u"Break");
                        },
                        [&] { Log(a, u"f"); });
                });
        Log(a, u"a");
    });
    // A Break without a loop does not keep the script from opening; the error comes only when the
    // procedure is run.
    s.Proc(u"BreakOutside", 0, false, [](TAsm& a) { a.Statement(u"Break"); });
    auto vm = MakeMachine(s);
    vm->Initialize(u"");
    vm->Open();
    EXPECT_EQ(VarToUtf8(vm->RunProc(u"CatchAcross")), "boom");
    EXPECT_EQ(VarToUtf8(vm->RunProc(u"StillActive")), "a");
    EXPECT_EQ(VarToUtf8(vm->RunProc(u"Reraise")), "r");
    const struct {
        const char16_t* proc;
        const char* log;
    } finals[] = {{u"FinNormal", "bfa"}, {u"FinRaise", "fe"}, {u"FinExit", "bf"}, {u"FinBreak", "bfa"}};
    for (const auto& f : finals) {
        // Log is a global and keeps its value between runs, so it is emptied before each case;
        // otherwise the second case would see 'bfafe' instead of 'fe'.
        vm->WriteVar(u"Log", Variant(u""));
        vm->RunProc(f.proc);
        EXPECT_EQ(VarToUtf8(vm->ReadVar(u"Log")), f.log) << f.log;
    }
    EXPECT_EQ(raised([&] { vm->RunProc(u"BreakOutside"); }), "BREAK or CONTINUE outside of loop");
}

// At most 63 arguments go to a late-bound call; a failure without a description is named by its code.
TEST(MachineBlocks, LateBoundCallLimitsAndUnnamedFailures) {
    TScript s;
    for (int n : {63, 64})
        s.Proc(n == 63 ? u"With63" : u"With64", 0, true, [n](TAsm& a) {
            // Pushes the integers 0 to n - 1 as arguments. Count returns how many reached the
            // host, so 63 also shows that none was lost on the way.
            a.Member([&] { a.Get(u"NC"); }, u"Count", n, [&] {
                for (int i = 0; i < n; ++i) a.Int(i);
            });
            a.SetResult();
        });
    s.Proc(u"Silent", 0, false, [](TAsm& a) { a.Member([&] { a.Get(u"NC"); }, u"Silent", 0, {}, false); });
    auto vm = MakeMachine(s);
    vm->Initialize(u"");
    auto host = MakeCom<THost>();
    vm->AddExternObject(host.Get(), u"NC", false);
    vm->Open();
    EXPECT_EQ(VarToInt32(vm->RunProc(u"With63")), 63);
    EXPECT_EQ(raised([&] { vm->RunProc(u"With64"); }), "Invalid argument count");
    EXPECT_EQ(raised([&] { vm->RunProc(u"Silent"); }), "OLE error 80041234");
}

TEST(MachineBlocks, LateBoundCallsOnHostObjects) {
    TScript s;
    // Supplies the positions used below. Lines count from 0 and columns from 1: At(1, 3) is the N
    // of 'NC.Nope' on the second line, and At(2, 3) the N of 'NC.Add(1)' on the third.
    s.Text = u"begin\n  NC.Nope;\n  NC.Add(1);\nend";
    s.Var(u"A").Var(u"B");
    // Makes the function that pushes the host object for a member call. It holds the assembler by
    // reference, so it may be used only while that assembler's builder is running.
    auto nc = [](TAsm& a) { return [&a] { a.Get(u"NC"); }; };
    s.Proc(u"Sum", 0, true, [&](TAsm& a) {
        // The name is written in lower case on purpose: the host's members are found without
        // regard to case.
        a.Member(nc(a), u"add", 2, [&] { a.Int(2); a.Int(3); });
        a.SetResult();
    });
    s.Proc(u"SumPublished", 0, true, [](TAsm& a) {  // Add(4, 5) through the published members
        // Needs no object in front, because NC is added below with true as the last argument,
        // which makes its members global names.
        a.Call(u"Add", 2, [&] { a.Int(4); a.Int(5); });
        a.SetResult();
    });
    s.Proc(u"SplitIt", 0, false, [&](TAsm& a) {  // NC.Split('abc', A, B)
        // Ref passes the variables themselves and not their values; that is how the host's SetOut
        // calls reach A and B.
        a.Member(nc(a), u"Split", 3, [&] {
            a.Val(Variant(u"abc"));
            a.Ref(u"A");
            a.Ref(u"B");
        }, false);
    });
    s.Proc(u"Rename", 0, true, [&](TAsm& a) {  // NC.Name := 'x'; Result := NC.Name
        a.SetMember(nc(a), u"Name", [&] { a.Val(Variant(u"x")); });
        a.Member(nc(a), u"Name", 0, {}, true, bkNon);
        a.SetResult();
    });
    s.Proc(u"Missing", 0, false, [&](TAsm& a) {
        a.At(1, 3);
        a.Member(nc(a), u"Nope", 0, {}, false, bkNon);
    });
    s.Proc(u"BadCount", 0, false, [&](TAsm& a) {
        a.At(2, 3);
        a.Member(nc(a), u"Add", 1, [&] { a.Int(1); }, false);
    });
    s.Proc(u"HostFails", 0, true, [&](TAsm& a) {
        // The C++ exception thrown by the host has to arrive as a script exception, which the
        // script's own handler can catch with its message intact.
        a.TryExcept([&] { a.Member(nc(a), u"Fail", 0, {}, false); },
                    [&](int pair) {
                        ExceptionValue(a, pair);
                        a.SetResult();
                    });
    });
    s.Proc(u"OnNil", 0, false, [&](TAsm& a) { a.Member([&] { a.Get(u"A"); }, u"X", 0, {}, false); });
    std::vector<TErrorAt> errors;
    auto vm = MakeMachine(s, &errors);
    vm->Initialize(s.Text);
    auto host = MakeCom<THost>();
    ASSERT_TRUE(vm->AddExternObject(host.Get(), u"NC", true));
    // Names are compared without regard to case, so 'nc' collides with the 'NC' already added.
    EXPECT_FALSE(vm->AddExternObject(host.Get(), u"nc", false));  // the name is taken
    vm->Open();
    EXPECT_EQ(VarToInt32(vm->RunProc(u"Sum")), 5);
    EXPECT_EQ(VarToInt32(vm->RunProc(u"SumPublished")), 9);
    vm->RunProc(u"SplitIt");
    EXPECT_EQ(VarToUtf8(vm->ReadVar(u"A")), "a");
    EXPECT_EQ(VarToUtf8(vm->ReadVar(u"B")), "bc");
    EXPECT_EQ(VarToUtf8(vm->RunProc(u"Rename")), "x");
    EXPECT_EQ(VarToUtf8(vm->RunProc(u"HostFails")), "host failure");
    // Drops whatever earlier runs reported, so that entries 0 and 1 belong to Missing and
    // BadCount.
    errors.clear();
    EXPECT_EQ(raised([&] { vm->RunProc(u"Missing"); }), "Undeclared identifier: 'Nope'");
    EXPECT_EQ(raised([&] { vm->RunProc(u"BadCount"); }), "Invalid argument count");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].Line, 1);
    EXPECT_EQ(errors[0].Col, 3);
    EXPECT_EQ(errors[1].Line, 2);
    EXPECT_EQ(errors[1].Col, 3);
    // SplitIt left 'a' in the variable; it must be Empty again for the member call on it to give
    // the error about nil.
    vm->WriteVar(u"A", Variant());
    EXPECT_EQ(raised([&] { vm->RunProc(u"OnNil"); }), "Object required but nil found");
}

// function Twice(N) = N * 2; function Ping(N) / Pong(N): N = 0 gives 'done', else the other
// script's Pong / Ping of N - 1, through the code objects.
TScript PingPong(const char16_t* self, const char16_t* other) {
    TScript s;
    s.Var(u"Total");
    s.Proc(u"Twice", 1, true, [](TAsm& a) {
        a.Arg(0);
        a.Int(2);
        a.Op(icMultiply);
        a.SetResult();
    });
    // The name of the other procedure is captured by value, because the script is returned from
    // this function and its builder must not depend on the parameter still being there.
    s.Proc(self, 1, true, [other](TAsm& a) {
        TNSLabel* recurse = a.Label();
        a.Arg(0);
        a.Int(0);
        a.Op(icEqual);
        // Pops the result of N = 0 and jumps when it is false, so only N = 0 falls through to
        // 'done'. The Ret after it keeps that path out of the recursive part.
        a.Jump(icPopJmpIfFalse, recurse);
        a.Val(Variant(u"done"));
        a.SetResult();
        a.Ret();
        a.Bind(recurse);
        // The call goes through the other machine's code object, so both machines must have been
        // given 'Other' before either procedure runs with N above 0.
        a.Member([&] { a.Get(u"Other"); }, other, 1, [&] {
            a.Arg(0);
            a.Int(1);
            a.Op(icMinus);
        });
        a.SetResult();
    });
    s.Proc(u"OtherTotal", 0, true, [](TAsm& a) {
        a.Member([&] { a.Get(u"Other"); }, u"Total", 0, {}, true, bkNon);
        a.SetResult();
    });
    s.Proc(u"CallBack", 1, true, [](TAsm& a) {  // NC.Back(N): the host calls Twice on this thread
        a.Member([&] { a.Get(u"NC"); }, u"Back", 1, [&] { a.Arg(0); });
        a.SetResult();
    });
    return s;
}

TEST(MachineBlocks, MachinesCallEachOtherThroughCodeObjects) {
    auto a = MakeMachine(PingPong(u"Ping", u"Pong"));
    auto b = MakeMachine(PingPong(u"Pong", u"Ping"));
    a->Initialize(u"");
    b->Initialize(u"");
    // Both machines are initialized first and opened only afterwards, so each code object can be
    // handed over before any script runs.
    ASSERT_TRUE(a->AddExternObject(b->GetCodeObject().Get(), u"Other", false));
    ASSERT_TRUE(b->AddExternObject(a->GetCodeObject().Get(), u"Other", false));
    auto host = MakeCom<THost>();
    host->Script = a->GetCodeObject();
    a->AddExternObject(host.Get(), u"NC", false);
    a->Open();
    b->Open();
    // The calls alternate between the machines: a runs Ping(11), b runs Pong(10), and so on down
    // to Pong(0) in b. Its 'done' comes back through twelve nested calls.
    EXPECT_EQ(VarToUtf8(a->RunProc(u"Ping", {Variant::Int32(11)})), "done");
    b->WriteVar(u"Total", Variant::Int32(42));
    EXPECT_EQ(VarToInt32(a->RunProc(u"OtherTotal")), 42);
    // A host object calls back into the script on the thread that called it.
    EXPECT_EQ(VarToInt32(a->RunProc(u"CallBack", {Variant::Int32(5)})), 11);

    // The code object as any automation client sees it.
    ComPtr<IDispatch> code = a->GetCodeObject();
    DISPID twice = GetDispIdOfName(code.Get(), u"tWiCe");
    ASSERT_GT(twice, 0);
    EXPECT_EQ(GetDispIdOfName(code.Get(), u"Nothing"), -1);
    EXPECT_EQ(VarToInt32(DispatchInvoke(code.Get(), twice, DISPATCH_METHOD, {Variant::Int32(21)})), 42);
    // Builds the raw call. DISPPARAMS holds its arguments last first, hence the reversal of the
    // by-value copy, and a property put must name its value argument DISPID_PROPERTYPUT. Without
    // wantResult or info the callee gets null pointers for them.
    auto invoke = [&](DISPID id, uint16_t flags, std::vector<Variant> args, bool wantResult, EXCEPINFO* info = nullptr) {
        std::reverse(args.begin(), args.end());
        DISPID put = DISPID_PROPERTYPUT;
        DISPPARAMS p{args.data(), flags & DISPATCH_PROPERTYPUT ? &put : nullptr, uint32_t(args.size()),
                     flags & DISPATCH_PROPERTYPUT ? 1u : 0u};
        Variant r;
        return code->Invoke(id, IID_NULL, 0, flags, &p, wantResult ? &r : nullptr, info, nullptr);
    };
    DISPID total = GetDispIdOfName(code.Get(), u"Total");
    EXPECT_EQ(invoke(twice, DISPATCH_METHOD, {}, true), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(invoke(0, DISPATCH_METHOD, {}, true), DISP_E_MEMBERNOTFOUND);
    // One past the highest id in use, the nearest id that must be refused.
    EXPECT_EQ(invoke(a->MaxDispId() + 1, DISPATCH_METHOD, {}, true), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(invoke(total, DISPATCH_PROPERTYPUT, {Variant::Int32(3)}, false), S_OK);
    EXPECT_EQ(VarToInt32(a->ReadVar(u"Total")), 3);
    // Twice is a function, so assigning to its id is refused, whereas the same put on the variable
    // Total succeeds.
    EXPECT_EQ(invoke(twice, DISPATCH_PROPERTYPUT, {Variant::Int32(3)}, false), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(invoke(twice, DISPATCH_METHOD, {Variant(u"x")}, true), DISP_E_TYPEMISMATCH);  // 'x' * 2
    // Only b is closed. a still runs, and its call through b's code object must end in an error,
    // first as an exception from RunProc and then as DISP_E_EXCEPTION for an automation client.
    b->Close();
    EXPECT_EQ(raised([&] { a->RunProc(u"OtherTotal"); }), "Virtual machine should be active.");
    EXCEPINFO info;  // a script error inside the call
    EXPECT_EQ(invoke(GetDispIdOfName(code.Get(), u"OtherTotal"), DISPATCH_METHOD, {}, true, &info), DISP_E_EXCEPTION);
    EXPECT_EQ(info.bstrSource.ToUtf8(), "NidoraCore Script Pascal script VM.");
    EXPECT_EQ(info.bstrDescription.ToUtf8(), "Virtual machine should be active.");
    // The next call is expected to give the same description, so without clearing, the check could
    // pass on the old text.
    info.Clear();
    a->Close();
    EXPECT_EQ(invoke(twice, DISPATCH_METHOD, {Variant::Int32(1)}, true, &info), DISP_E_EXCEPTION);
    EXPECT_EQ(info.bstrDescription.ToUtf8(), "Virtual machine should be active.");
}

// function Down(N): if N = 0 then Result := 0 else Result := Down(N - 1) + 1
TScript Deep() {
    TScript s;
    s.Text = u"function Down(N);\n  Result := Down(N - 1) + 1;";
    // Each level adds 1 after its inner call returns, so every level needs its own frame, and
    // Down(500) gives 500 only if all of them return properly.
    s.Proc(u"Down", 1, true, [](TAsm& a) {
        TNSLabel* recurse = a.Label();
        a.Arg(0);
        a.Int(0);
        a.Op(icEqual);
        a.Jump(icPopJmpIfFalse, recurse);
        a.Int(0);
        a.SetResult();
        a.Ret();
        a.Bind(recurse);
        // Points at the D of 'Down' in the second line of the text: lines count from 0, columns
        // from 1, and 'Down' follows twelve characters.
        a.At(1, 13);
        a.Call(u"Down", 1, [&] {
            a.Arg(0);
            a.Int(1);
            a.Op(icMinus);
        });
        a.Int(1);
        a.Op(icPlus);
        a.SetResult();
    });
    return s;
}

TEST(MachineBlocks, DeepRecursionIsAStackOverflowErrorNotACrash) {
    std::vector<TErrorAt> errors;
    auto vm = MakeMachine(Deep(), &errors);
    vm->Initialize(Deep().Text);
    vm->Open();
    EXPECT_EQ(raised([&] { vm->RunProc(u"Down", {Variant::Int32(100000)}); }), "stack overflow");
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0].Line, 1);
    EXPECT_EQ(errors[0].Col, 13);
    EXPECT_EQ(VarToInt32(vm->RunProc(u"Down", {Variant::Int32(500)})), 500);  // and it runs on

    // The stack pool's growth has its own bound, whatever the depth allowed.
    TNSLimits saved = NSLimits();
    TNSLimits small = saved;
    // A depth of 1048576 cannot stop a run of 5000 levels, so the error must come from the cells:
    // 2048 are fewer than one for each level.
    small.MaxCallDepth = 1 << 20;
    small.MaxStackCells = 2048;
    NSSetLimits(small);
    std::string message;
    // Runs on a new thread, which has not already grown its stack through the runs above. The
    // raised call catches the error inside the thread; an exception leaving it would end the
    // process.
    std::thread([&] { message = raised([&] { vm->RunProc(u"Down", {Variant::Int32(5000)}); }); }).join();
    // The limits are not the machine's own, so they are put back before the check and later tests
    // get the usual ones.
    NSSetLimits(saved);
    EXPECT_EQ(message, "stack overflow");
}

// while True do ... with try/finally and try/except around: an aborted run runs neither.
TEST(MachineBlocks, ClosingAbortsRunningThreadsWithoutRunningTheirHandlers) {
    TScript s;
    auto nc = [](TAsm& a) { return [&a] { a.Get(u"NC"); }; };
    s.Proc(u"Spin", 0, false, [&](TAsm& a) {
        a.TryExcept(
            [&] {
                a.TryFinally(
                    [&] {
                        // Called inside both blocks, so once Starts is 1 the finally and the
                        // except are in force and an abort has to pass them.
                        a.Member(nc(a), u"Started", 0, {}, false);
                        a.While([&] { a.Val(Variant(true)); }, [] {});
                    },
                    [&] { a.Member(nc(a), u"Mark", 0, {}, false); });
            },
            [&](int) { a.Member(nc(a), u"Mark", 0, {}, false); });
    });
    s.Proc(u"Fib", 1, true, EmitFib);
    // Work: Fib(12) in a loop of 50
    s.Proc(u"Work", 0, true, [](TAsm& a) {
        // Counts the passes from 0 to 49. Each pass stores Fib(12), which is 144, as the result,
        // so the last one is what RunProc returns.
        int i = a.bc.AddLocalVar();
        a.Int(0);
        a.SetLocal(i);
        a.While(
            [&] {
                a.Local(i);
                a.Int(50);
                a.Op(icLess);
            },
            [&] {
                a.Call(u"Fib", 1, [&] { a.Int(12); });
                a.SetResult();
                a.Local(i);
                a.Int(1);
                a.Op(icPlus);
                a.SetLocal(i);
            });
    });
    auto vm = MakeMachine(s);
    vm->Initialize(u"");
    auto host = MakeCom<THost>();
    vm->AddExternObject(host.Get(), u"NC", false);
    vm->Open();

    constexpr int kWorkers = 8;
    std::atomic<int> runs{0};
    // Sized before the threads start: each thread writes only its own element, slot 0 for Spin and
    // 1 to 8 for the workers, so no lock is needed.
    std::vector<std::string> outcomes(kWorkers + 1);
    std::vector<std::thread> threads;
    threads.emplace_back([&] { outcomes[0] = raised([&] { vm->RunProc(u"Spin"); }); });
    for (int t = 1; t <= kWorkers; ++t)
        threads.emplace_back([&, t] {
            outcomes[size_t(t)] = raised([&] {
                // Ends only when RunProc throws. A wrong result becomes an exception too and then
                // fails the check of the outcome.
                for (;;) {
                    if (VarToInt32(vm->RunProc(u"Work")) != 144) throw Exception("wrong result");
                    ++runs;
                }
            });
        });
    while (host->Starts.load() == 0 || runs.load() < kWorkers) std::this_thread::yield();
    // Spin is in its loop and at least eight Work runs are complete in total by now, though not
    // necessarily one for each worker.
    vm->Close();
    for (auto& t : threads) t.join();
    EXPECT_EQ(outcomes[0], "Script execution has been aborted.");
    // A worker may be caught inside a run, which is aborted, or between two runs, when the next
    // one finds the machine closed. Both are right.
    for (int t = 1; t <= kWorkers; ++t)
        EXPECT_TRUE(outcomes[size_t(t)] == "Script execution has been aborted." ||
                    outcomes[size_t(t)] == "Virtual machine should be active.")
            << outcomes[size_t(t)];
    EXPECT_EQ(host->Marks.load(), 0);  // neither finally nor except ran
}

// The top-level statements loop for ever: Close from another thread still ends Open.
TEST(MachineBlocks, CloseEndsAnOpenWhoseGlobalCodeNeverEnds) {
    TScript s;
    s.Global([](TAsm& a) {
        a.Member([&] { a.Get(u"NC"); }, u"Started", 0, {}, false);
        a.While([&] { a.Val(Variant(true)); }, [] {});
    });
    auto vm = MakeMachine(s);
    vm->Initialize(u"");
    auto host = MakeCom<THost>();
    vm->AddExternObject(host.Get(), u"NC", false);
    std::string outcome;
    // Open runs the global code and would not return here, so it gets a thread of its own and this
    // one is free to call Close.
    std::thread opener([&] { outcome = raised([&] { vm->Open(); }); });
    while (host->Starts.load() == 0) std::this_thread::yield();
    vm->Close();
    opener.join();
    EXPECT_EQ(outcome, "Script execution has been aborted.");
    EXPECT_EQ(vm->State(), msUninitialized);
}

TEST(MachineBlocks, AScriptCannotCloseItsOwnMachine) {
    TScript s;
    s.Proc(u"P", 0, false, [](TAsm& a) { a.Member([&] { a.Get(u"NC"); }, u"Mark", 0, {}, false); });
    auto vm = MakeMachine(s);
    vm->Initialize(u"");
    auto host = MakeCom<THost>();
    vm->AddExternObject(host.Get(), u"NC", false);
    vm->Open();
    // Close is refused to a thread that holds the machine's lock. After Unlock the same thread may
    // close it.
    vm->Lock();  // as a host object running inside the script would hold it
    EXPECT_EQ(raised([&] { vm->Close(); }), "A script cannot close its own machine.");
    vm->Unlock();
    vm->Close();
}

}  // namespace
}  // namespace nc
