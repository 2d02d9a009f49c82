/*
 * Drives the script virtual machine with scripts assembled by hand, so that no source language
 * takes part. A TScript names the variables, constants, procedures, global code and snippets, with
 * callbacks that emit the instructions, and MakeMachine builds a machine from it. The usual path
 * is Initialize, which builds the code, then Open, which runs the global code, then RunProc, Eval
 * or ReadVar; a call out of that order raises an error naming the state it needs. The last tests
 * turn to machine identities and the pool of stack cells.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "platform/automation/DispatchTable.h"
#include "platform/automation/SafeArray.h"
#include "scriptengine/NSCodeObject.h"
#include "tests/scriptengine/MachineSupport.h"

namespace nc {
namespace {

using namespace nc::test;

// Walks one machine from uninitialized through initialized to active and back. At each stop the
// calls that need another state must raise and leave the state as it was, which the next
// successful step confirms.
TEST(Machine, StatesAndTheirMessages) {
    TScript s;
    s.Var(u"X").Proc(u"Get", 0, true, [](TAsm& a) {
        a.Get(u"X");
        a.SetResult();
    });
    // Runs at Open, so a 7 read from X shows that the global code has been executed.
    s.Global([](TAsm& a) {
        a.Int(7);
        a.Set(u"X");
    });
    auto vm = MakeMachine(s);
    const std::string notInit = "Virtual machine should be not initialized.";
    const std::string init = "Virtual machine should be initialized.";
    const std::string active = "Virtual machine should be active.";

    EXPECT_EQ(vm->State(), msUninitialized);
    EXPECT_EQ(raised([&] { vm->RunProc(u"Get"); }), active);
    EXPECT_EQ(raised([&] { vm->Open(); }), init);
    EXPECT_EQ(raised([&] { vm->AddExternObject(nullptr, u"O", false); }), init);
    EXPECT_EQ(raised([&] { vm->GetCodeObject(); }), init);
    vm->Close();  // nothing to do
    vm->Initialize(u"");
    EXPECT_EQ(vm->State(), msInitialized);
    EXPECT_EQ(raised([&] { vm->Initialize(u""); }), notInit);
    EXPECT_EQ(raised([&] { vm->RunProc(u"Get"); }), active);
    vm->Open();  // runs the global code
    EXPECT_EQ(vm->State(), msActive);
    // An active machine is past the initialized state, so a second Open is refused with the same
    // text as one that comes too early.
    EXPECT_EQ(raised([&] { vm->Open(); }), init);
    EXPECT_EQ(VarToInt32(vm->RunProc(u"Get")), 7);
    // Written as x and read as X: names are found without regard to case, and so is the procedure
    // called as GET.
    vm->WriteVar(u"x", Variant::Int32(9));
    EXPECT_EQ(VarToInt32(vm->ReadVar(u"X")), 9);
    EXPECT_EQ(VarToInt32(vm->RunProc(u"GET")), 9);
    vm->Close();
    EXPECT_EQ(vm->State(), msUninitialized);
    EXPECT_EQ(raised([&] { vm->RunProc(u"Get"); }), active);
    // A closed machine starts again from scratch.
    vm->Initialize(u"");
    vm->Open();
    // X was 9 when the machine closed; 7 shows that the old value is gone and the global code ran
    // again.
    EXPECT_EQ(VarToInt32(vm->RunProc(u"Get")), 7);
}

TEST(Machine, RunProcRefusesWhatItCannotCall) {
    TScript s;
    s.Var(u"V").Const(u"C", Variant::Int32(1)).Proc(u"Two", 2, false, [](TAsm&) {});
    auto vm = MakeMachine(s);
    vm->Initialize(u"");
    vm->Open();
    EXPECT_EQ(raised([&] { vm->RunProc(u"V"); }), "Procedural type required.");
    EXPECT_EQ(raised([&] { vm->RunProc(u"Nothing"); }), "Undeclared identifier: 'Nothing'");
    // Two declares two parameters, so a single argument is refused before its body runs.
    EXPECT_EQ(raised([&] { vm->RunProc(u"Two", {Variant::Int32(1)}); }), "Invalid argument count");
    EXPECT_EQ(raised([&] { vm->ReadVar(u"Two"); }), "Variable or constant required.");
    EXPECT_EQ(raised([&] { vm->WriteVar(u"C", Variant::Int32(2)); }), "Invalid assignment");
    // A procedure without a result still hands back a Variant, an empty one.
    EXPECT_EQ(vm->RunProc(u"Two", {Variant::Int32(1), Variant::Int32(2)}).VType, VT_EMPTY);
}

TEST(Machine, RecursiveCallsComputeFib) {
    TScript s;
    s.Proc(u"Fib", 1, true, EmitFib);
    auto vm = MakeMachine(s);
    vm->Initialize(u"");
    vm->Open();
    // The number comes out right only if each nested call keeps its own argument and returns its
    // result into the caller's expression.
    EXPECT_EQ(VarToInt32(vm->RunProc(u"Fib", {Variant::Int32(20)})), 6765);
}

// A compile error is positioned and leaves nothing defined.
TEST(Machine, ACodeThatCannotRunIsRefusedAtInitialize) {
    TScript s;
    s.Text = u"line0\n  bad";
    s.Var(u"X").Proc(u"P", 0, false, [](TAsm& a) {
        a.At(1, 3);
        // icPlus takes two operands. The shortage is found while the code is built, so Initialize
        // throws and no call is needed to bring it out.
        a.Op(icPlus);  // nothing on the stack
    });
    std::vector<TErrorAt> errors;
    auto vm = MakeMachine(s, &errors);
    EXPECT_THROW(vm->Initialize(s.Text), ENSCompileBase);
    EXPECT_EQ(vm->State(), msUninitialized);
    ASSERT_EQ(errors.size(), 1u);
    // The position is the one set by At(1, 3) before the instruction: the b of "bad".
    EXPECT_EQ(errors[0].Line, 1);
    EXPECT_EQ(errors[0].Col, 3);
    EXPECT_EQ(raised([&] { vm->ReadVar(u"X"); }), "Virtual machine should be active.");
}

// Errors carry their position in every frame they pass, innermost first: 0-based lines, 1-based
// columns.
TEST(Machine, RunTimeErrorsArePositionedInEveryFrame) {
    TScript s;
    s.Text = u"procedure Inner;\nbegin\n  Missing;\nend;\nprocedure Outer;\nbegin\n    Inner;\nend;";
    s.Proc(u"Inner", 0, false, [](TAsm& a) {
        a.At(2, 3);
        // Missing is looked up when the call is executed, so Initialize and Open succeed and the
        // error comes out of RunProc.
        a.Call(u"Missing", 0, {}, false);
    });
    s.Proc(u"Outer", 0, false, [](TAsm& a) {
        a.At(6, 5);
        a.Call(u"Inner", 0, {}, false);
    });
    std::vector<TErrorAt> errors;
    auto vm = MakeMachine(s, &errors);
    vm->Initialize(s.Text);
    vm->Open();
    EXPECT_EQ(raised([&] { vm->RunProc(u"Outer"); }), "Undeclared identifier: 'Missing'");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].Line, 2);
    EXPECT_EQ(errors[0].Col, 3);
    EXPECT_EQ(errors[1].Line, 6);
    EXPECT_EQ(errors[1].Col, 5);
}

TEST(Machine, SourcePositionsAndLines) {
    // Positions count from 1 and line breaks take part: a is 1, CR LF are 3 and 4, c is 5, the
    // lone CR is 7, e is 8, the lone LF is 10 and g is 11. Each of the three kinds of break ends
    // one line.
    TNSVMSource src(u"ab\r\ncd\ref\ngh");
    const struct {
        int pos, line, col;
    } cases[] = {{1, 0, 1}, {2, 0, 2}, {5, 1, 1}, {8, 2, 1}, {11, 3, 1}, {12, 3, 2}, {13, 3, 3}, {0, -1, -1}, {14, -1, -1}};
    for (const auto& c : cases) {
        int line, col;
        src.PosToLine(c.pos, line, col);
        EXPECT_EQ(line, c.line) << c.pos;
        EXPECT_EQ(col, c.col) << c.pos;
    }
    int pos, len;
    src.LineToPos(1, pos, len);
    EXPECT_EQ(pos, 5);
    EXPECT_EQ(len, 2);
    src.LineToPos(9, pos, len);
    EXPECT_EQ(pos, -1);
    EXPECT_EQ(len, 0);
}

TEST(Machine, SnippetsRunAgainstTheGlobals) {
    TScript s;
    s.Var(u"G");
    s.Snippet(u"G + 1", [](TAsm& a) {
        a.Get(u"G");
        a.Int(1);
        a.Op(icPlus);
    });
    s.Snippet(u"G := 7", [](TAsm& a) {
        a.Int(7);
        a.Set(u"G");
    });
    s.Snippet(u"\n  Nope", [&](TAsm& a) {
        int old;
        a.bc.BeginSourcePos(4, old);  // line 1, column 3 of the snippet
        a.Get(u"Nope");
        a.Pop();
    });
    std::vector<TErrorAt> errors;
    auto vm = MakeMachine(s, &errors);
    EXPECT_EQ(raised([&] { vm->Eval(u"G + 1"); }), "Virtual machine should be initialized.");
    vm->Initialize(u"");
    // Preparing needs only an initialized machine; running the prepared code needs an open one.
    auto prepared = vm->PrepareExpr(u"G + 1");
    EXPECT_EQ(raised([&] { vm->Eval(*prepared); }), "Virtual machine should be active.");
    vm->Open();
    vm->WriteVar(u"G", Variant::Int32(41));
    // G was written after the expression was prepared, so 42 shows that the code reads the
    // variable when it runs.
    EXPECT_EQ(VarToInt32(vm->Eval(*prepared)), 42);
    vm->ExecStmt(u"G := 7");
    EXPECT_EQ(VarToInt32(vm->ReadVar(u"G")), 7);
    EXPECT_EQ(raised([&] { vm->ExecStmt(u"\n  Nope"); }), "Undeclared identifier: 'Nope'");
    // The refusals for a wrong state added no entry; the one here comes from the snippet and is
    // positioned in the snippet's own text.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].Line, 1);
    EXPECT_EQ(errors[0].Col, 3);
    EXPECT_EQ(raised([&] { vm->Eval(u"what"); }), "Syntax error");
}

// A machine made in the storage of a freed one has its address, not its identity: the old
// machine's prepared code is not taken for its own.
TEST(Machine, PreparedCodeBelongsToTheMachineNotToItsAddress) {
    TScript s;
    s.Var(u"G");
    s.Snippet(u"G", [](TAsm& a) { a.Get(u"G"); });
    // The optional keeps its value in fixed storage, so emplace after reset builds the second
    // machine at the address of the first.
    std::optional<TNSVirtMachine> vm;
    vm.emplace(std::make_shared<TTestLanguage>(s));
    vm->Initialize(u"");
    auto prepared = vm->PrepareExpr(u"G");
    EXPECT_TRUE(vm->PreparedHere(*prepared));
    const TNSVirtMachine* first = &*vm;
    vm.reset();
    vm.emplace(std::make_shared<TTestLanguage>(s));
    // With different addresses the refusal below would prove nothing, so the test stops here if
    // they differ.
    ASSERT_EQ(&*vm, first);
    vm->Initialize(u"");
    EXPECT_FALSE(vm->PreparedHere(*prepared));
    EXPECT_TRUE(vm->PreparedHere(*vm->PrepareExpr(u"G")));
}

// Calls, results and parameters.

TEST(Machine, AResultThatIsNeverSetIsUnassigned) {
    TScript s;
    s.Proc(u"Seven", 0, true, [](TAsm& a) {
        a.Int(7);
        a.SetResult();
    });
    s.Proc(u"Nothing", 0, true, [](TAsm&) {});
    // Result := Seven; Result := Nothing  -- the second call's cell once held 7
    s.Proc(u"Both", 0, true, [](TAsm& a) {
        a.Call(u"Seven");
        // The pop gives the result's cell back, so the next call lands on it; a result not cleared
        // at the start of a call would show up as 7.
        a.Pop();
        a.Call(u"Nothing");
        a.SetResult();
    });
    auto vm = MakeMachine(s);
    vm->Initialize(u"");
    vm->Open();
    EXPECT_EQ(vm->RunProc(u"Both").VType, VT_EMPTY);
}

// procedure Bump(X)      : X := X + 1     (a value parameter)
// procedure BumpVar(var X): X := X + 1
// procedure Swap(var A, var B)
TEST(Machine, ValueParametersAreCopiesAndVarParametersAlias) {
    TScript s;
    s.Var(u"G").Var(u"A").Var(u"T");
    // Both procedures share one body and differ only in the parameter kind, so that kind alone
    // accounts for what happens to G.
    auto bump = [](TNSParamKind k) {
        return [k](TAsm& a) {
            a.Arg(0, k);
            a.Int(1);
            a.Op(icPlus);
            a.SetArg(0, k);
        };
    };
    s.Proc(u"Bump", 1, false, bump(pkSimple));
    s.Proc(u"BumpVar", 1, false, bump(pkByRef));
    s.Proc(u"Swap", 2, false, [](TAsm& a) {
        // The first value has to be kept aside, because storing into argument 0 changes the
        // caller's variable at once.
        int t = a.bc.AddLocalVar();
        a.Arg(0, pkByRef);
        a.SetLocal(t);
        a.Arg(1, pkByRef);
        a.SetArg(0, pkByRef);
        a.Local(t);
        a.SetArg(1, pkByRef);
    });
    s.Proc(u"Run", 0, false, [](TAsm& a) {
        a.Int(1);
        a.Set(u"G");
        // Bump(G) gets a reference to G and must not change it; BumpVar(G) must.
        a.Call(u"Bump", 1, [&] { a.Ref(u"G"); }, false);
        a.Call(u"BumpVar", 1, [&] { a.Ref(u"G"); }, false);
        // A := [10, 20]; Swap(A[1], A[2])
        a.NewArray({{1, 2}});
        a.Set(u"A");
        a.SetElement(u"A", 1, [&] { a.Int(1); }, [&] { a.Int(10); });
        a.SetElement(u"A", 1, [&] { a.Int(2); }, [&] { a.Int(20); });
        a.Call(u"Swap", 2, [&] {
            // The trailing true asks for a reference to the element instead of its value, so that
            // Swap can store into the array.
            a.Element(u"A", 1, [&] { a.Int(1); }, true);
            a.Element(u"A", 1, [&] { a.Int(2); }, true);
        }, false);
        // the same with an array of Integers, whose elements are no cells: T := [30, 40]
        a.NewArray({{1, 2}}, VT_I4);
        a.Set(u"T");
        a.SetElement(u"T", 1, [&] { a.Int(1); }, [&] { a.Int(30); });
        a.SetElement(u"T", 1, [&] { a.Int(2); }, [&] { a.Int(40); });
        a.Call(u"Swap", 2, [&] {
            a.Element(u"T", 1, [&] { a.Int(1); }, true);
            a.Element(u"T", 1, [&] { a.Int(2); }, true);
        }, false);
    });
    auto vm = MakeMachine(s);
    vm->Initialize(u"");
    vm->Open();
    vm->RunProc(u"Run");
    // G starts at 1. Bump leaves it there and BumpVar makes it 2; a 3 would mean that both wrote
    // through the reference.
    EXPECT_EQ(VarToInt32(vm->ReadVar(u"G")), 2);  // once, by BumpVar
    Variant arr = vm->ReadVar(u"A");
    ASSERT_TRUE(arr.IsArray());
    int32_t i1 = 1, i2 = 2;
    EXPECT_EQ(VarToInt32(arr.VArray->GetElement({&i1, 1})), 20);
    EXPECT_EQ(VarToInt32(arr.VArray->GetElement({&i2, 1})), 10);
    Variant ints = vm->ReadVar(u"T");
    // The swap must not turn the typed array into one of Variants, so the element type is checked
    // before the values.
    ASSERT_EQ(ints.VType, VT_ARRAY | VT_I4);
    EXPECT_EQ(VarToInt32(ints.VArray->GetElement({&i1, 1})), 40);
    EXPECT_EQ(VarToInt32(ints.VArray->GetElement({&i2, 1})), 30);
}

TEST(Machine, ArraysAreCreatedIndexedStoredAndRedimensioned) {
    TScript s;
    s.Var(u"M");
    s.Proc(u"Make", 0, false, [](TAsm& a) {
        // Each pair is a lower and an upper bound, both inclusive.
        a.NewArray({{0, 1}, {0, 2}});  // 2 x 3
        a.Set(u"M");
        // Element (i, j) holds 10 * i + j, so a value tells where it was stored: 12 belongs to (1,
        // 2).
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 3; ++j)
                a.SetElement(u"M", 2, [&] { a.Int(i); a.Int(j); }, [&] { a.Int(10 * i + j); });
    });
    // ReDim Preserve M(0 to 2, 0 to 1)
    s.Proc(u"Reshape", 0, false, [](TAsm& a) {
        a.Ref(u"M");
        // After the reference to M, the bounds go on the stack dimension by dimension, lower
        // before upper.
        for (auto [lo, hi] : {std::pair{0, 2}, std::pair{0, 1}}) {
            a.Int(lo);
            a.Int(hi);
        }
        a.bc.Emit(icArrayRedimLValue, a.bc.AddArrayRedim(2, VT_VARIANT, true));
    });
    s.Proc(u"At", 2, true, [](TAsm& a) {
        a.Element(u"M", 2, [&] { a.Arg(0); a.Arg(1); });
        a.SetResult();
    });
    s.Proc(u"Short", 0, true, [](TAsm& a) {
        // One index for a two-dimensional array is refused when the instruction runs, not when the
        // code is built.
        a.Element(u"M", 1, [&] { a.Int(0); });
        a.SetResult();
    });
    auto vm = MakeMachine(s);
    vm->Initialize(u"");
    vm->Open();
    vm->RunProc(u"Make");
    EXPECT_EQ(VarToInt32(vm->RunProc(u"At", {Variant::Int32(1), Variant::Int32(2)})), 12);
    EXPECT_EQ(raised([&] { vm->RunProc(u"Short"); }), "Invalid argument count");
    vm->RunProc(u"Reshape");
    // The array went from 2 x 3 to 3 x 2, so kept elements must be found by their indexes and not
    // by their old place in memory. (1, 1) is still 11, row 2 is new and empty, and (0, 2), which
    // existed before, is now out of bounds.
    EXPECT_EQ(VarToInt32(vm->RunProc(u"At", {Variant::Int32(1), Variant::Int32(1)})), 11);
    EXPECT_EQ(VarToInt32(vm->RunProc(u"At", {Variant::Int32(0), Variant::Int32(0)})), 0);
    EXPECT_EQ(vm->RunProc(u"At", {Variant::Int32(2), Variant::Int32(0)}).VType, VT_EMPTY);  // new
    EXPECT_EQ(raised([&] { vm->RunProc(u"At", {Variant::Int32(0), Variant::Int32(2)}); }),
              "Variant or safe array index out of bounds");
}

}  // namespace
}  // namespace nc

namespace nc {
namespace {

using namespace nc::test;

TEST(MachineRegistry, SlotsAreReusedIdentitiesAreNot) {
    auto a = MakeMachine(TScript());
    auto b = MakeMachine(TScript());
    EXPECT_NE(a->Id().Id, b->Id().Id);
    EXPECT_NE(a->Id().Index, b->Id().Index);
    const int slot = a->Id().Index, id = a->Id().Id;
    // Frees the slot before the third machine is made; that machine takes the slot over but gets a
    // higher Id, so a stale Id cannot match it.
    a.reset();
    auto c = MakeMachine(TScript());
    EXPECT_EQ(c->Id().Index, slot);
    EXPECT_GT(c->Id().Id, id);
}

TEST(MachineRegistry, StackPoolBlocks) {
    TNSStackPool fresh;
    // A request above the usual 256 cells gets a block of exactly the size asked for, even as the
    // first block.
    Variant* big = fresh.AsquireStack(300);
    EXPECT_EQ(fresh.BlockCount(), 1u);
    EXPECT_EQ(fresh.BlockSize(0), 300);
    fresh.ReleaseStack(big, 300);

    TNSStackPool pool;
    Variant* first = pool.AsquireStack(10);
    Variant* second = pool.AsquireStack(10);
    EXPECT_EQ(second, first + 10);
    EXPECT_EQ(pool.BlockSize(0), 256);
    second[0] = Variant(u"held");
    // 20 of 256 cells are taken and 250 more would make 270.
    Variant* third = pool.AsquireStack(250);  // does not fit: a block of its own
    EXPECT_EQ(pool.BlockCount(), 2u);
    // Cells go back in the reverse order of their taking. The extra block is dropped as soon as it
    // is empty.
    pool.ReleaseStack(third, 250);
    EXPECT_EQ(pool.BlockCount(), 1u);
    pool.ReleaseStack(second, 10);
    EXPECT_TRUE(second[0].IsEmpty());  // cells go back cleared
    pool.ReleaseStack(first, 10);
    EXPECT_EQ(pool.BlockCount(), 1u);  // the first block stays
}

}  // namespace
}  // namespace nc
