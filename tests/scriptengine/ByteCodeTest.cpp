/*
 * Builds small instruction sequences by hand and checks what the byte code builder makes of them.
 * A test creates labels, locals and records on a TNSByteCode, emits instructions that point to
 * them, binds the labels and closes the code with EndEmit. EndEmit resolves the jumps, follows the
 * possible paths to find the stack depth and refuses code that breaks the rules, so stack sizes
 * and final jump targets are read after it. Offsets in call records count cells down from the top
 * of the stack, which is why the order of the pushes matters.
 */
#include "scriptengine/NSByteCode.h"

#include <gtest/gtest.h>

namespace nc {
namespace {

// X := F(1, 2) with X a local and F a function.
TEST(ByteCode, StackDepthOfAFunctionCallAssignment) {
    TNSByteCode bc;
    bc.BeginEmit(u"Global code", nullptr, 0);
    int x = bc.AddLocalVar();
    Variant one = Variant::Int32(1), two = Variant::Int32(2);
    // The cell for the result is reserved first, so that it lies below the arguments and is left
    // on top once they are gone.
    bc.EmitInt(icPush, 1);
    bc.Emit(icPushLiteral, &one);
    bc.Emit(icPushLiteral, &two);
    TNSCall* f = bc.AddCall(NameTable().GetNameIndex(u"F", true), u"F", bkRound, 2, false, false, true);
    // Counted from the top: the second argument is at 0, the first at 1, the result cell at 2.
    EXPECT_EQ(f->FArgsOffset, 1);
    EXPECT_EQ(f->FResOffset, 2);
    bc.Emit(icGlobCall, f);
    bc.EmitInt(icAssignLocalVar, x);
    bc.Emit(icRet);
    bc.EndEmit();
    EXPECT_EQ(bc.StackSize(), 3 + 1);  // depth 3 above one local
    // With a single local the offset is 0; the try/finally test below has three locals and gets 2.
    EXPECT_EQ(bc.StackLocalsOffset(), 0);
}

TEST(ByteCode, CallRecordOffsets) {
    TNSByteCode bc;
    const struct {
        int args;
        bool object, value;
        // From the top down lie the value, the arguments, the object and the result cell. With two
        // arguments, object and value: value 0, arguments 1 and 2, object 3, result 4. FArgsOffset
        // names the first argument, the deepest one, and is -1 without arguments or value. Without
        // an object FObjectOffset equals FResOffset.
        int argsOffset, resOffset, objectOffset;
    } cases[] = {
        {0, false, false, -1, 0, 0}, {2, false, false, 1, 2, 2}, {2, true, false, 1, 3, 2},
        {2, false, true, 2, 3, 3},   {2, true, true, 2, 4, 3},
    };
    for (const auto& c : cases) {
        TNSCall* call = bc.AddCall(0, u"M", bkNon, c.args, c.object, c.value, false);
        EXPECT_EQ(call->FArgsOffset, c.argsOffset);
        EXPECT_EQ(call->FResOffset, c.resOffset);
        EXPECT_EQ(call->FObjectOffset, c.objectOffset);
        EXPECT_EQ(call->FResMask, 0u);
    }
    // The last argument of AddCall decides the mask: all bits set for true, none for false as in
    // the loop above.
    EXPECT_EQ(bc.AddCall(0, u"M", bkNon, 0, false, false, true)->FResMask, ~0u);
    // The helper variables of a loop are locals of the code, taken in turn from the next free
    // index.
    TNSFor* f = bc.AddFor(bc.CreateLabel(), true);
    EXPECT_EQ(f->FStepVar, 0);
    EXPECT_EQ(f->FToVar, 1);
    EXPECT_EQ(f->FLoopVarRef, 2);
    // This form gets the loop variable as the index of a local and keeps it as given. There is no
    // step, so FStepVar is -1 and FToVar takes the next free local, 3.
    TNSFor* g = bc.AddFor(bc.CreateLabel(), 7, false);
    EXPECT_EQ(g->FStepVar, -1);
    EXPECT_EQ(g->FToVar, 3);
    EXPECT_EQ(g->FLoopLocalVar, 7);
    TNSArrayRedim* r = bc.AddArrayRedim(3, VT_VARIANT, true, 5);
    EXPECT_EQ(r->FArgsOffset, 5);
    EXPECT_EQ(r->FArrayOffset, 6);
    EXPECT_TRUE(r->FPreserve);
    // Locals 0 to 4 are in use by now. The pair takes 5 and 6, the first index is returned, and
    // the count becomes 7.
    EXPECT_EQ(bc.AddLocalVarArray(2), 5);
    EXPECT_EQ(bc.LocalVarCount(), 7);
}

TEST(ByteCode, JumpsToJumpsAreThreaded) {
    TNSByteCode bc;
    TNSLabel* l1 = bc.CreateLabel();
    TNSLabel* l2 = bc.CreateLabel();
    TNSLabel* l3 = bc.CreateLabel();
    bc.Emit(icJump, l1);  // 0
    bc.BindLabel(l1);
    bc.Emit(icJump, l2);  // 1
    // No path leads to either icPop, so popping from an empty stack is no error here: the depth is
    // checked along paths, not line by line.
    bc.Emit(icPop);       // 2
    bc.BindLabel(l2);
    bc.Emit(icJump, l3);  // 3
    bc.Emit(icPop);       // 4
    bc.BindLabel(l3);
    bc.Emit(icRet);  // 5
    // Ending the code follows each chain to its last stop: l1 is bound to 1, which jumps to 3,
    // which jumps to 5, so the three labels end at 5.
    bc.EndEmit();
    EXPECT_EQ(bc.IndexOf(l1->FTarget), 5);
    EXPECT_EQ(bc.IndexOf(l2->FTarget), 5);
    EXPECT_EQ(bc.IndexOf(l3->FTarget), 5);
}

TEST(ByteCode, ACycleOfJumpsEndsAndStaysInTheCycle) {
    TNSByteCode bc;
    TNSLabel* a = bc.CreateLabel();
    TNSLabel* b = bc.CreateLabel();
    TNSLabel* self = bc.CreateLabel();
    bc.BindLabel(a);
    bc.Emit(icJump, b);  // 0
    bc.BindLabel(b);
    bc.Emit(icJump, a);  // 1
    bc.BindLabel(self);
    bc.Emit(icJump, self);  // 2
    bc.EndEmit();
    // A cycle has no last stop, so the search must give up somewhere inside it and leave the
    // target on a jump. For a and b either of the two jumps will do, hence the upper bounds below
    // instead of exact indexes.
    for (TNSLabel* l : {a, b, self}) EXPECT_EQ(l->FTarget->Code(), icJump);
    EXPECT_EQ(bc.IndexOf(self->FTarget), 2);
    EXPECT_LE(bc.IndexOf(a->FTarget), 1);
    EXPECT_LE(bc.IndexOf(b->FTarget), 1);
}

TEST(ByteCode, BreakableFlagAndSourcePositions) {
    TNSByteCode bc;
    bc.BeginEmit(u"P", nullptr, -1);
    bc.Emit(icPush0);
    // The low 31 bits hold the position and the top bit the breakable flag. With the position bits
    // all set SourcePos gives -1.
    EXPECT_EQ(bc.Instr(0).SourceInfo(), 0x7FFFFFFFu);  // no position yet
    EXPECT_EQ(bc.Instr(0).SourcePos(), -1);
    int outer, inner;
    // The position in force before is saved in the variable and put back by EndSourcePos, so the
    // calls must be paired from the inside out.
    bc.BeginSourcePos(10, outer);
    // The flag is used up by the next instruction: icPush0 gets it, the icPlus after it does not.
    bc.SetNextInstrBreakable();
    bc.Emit(icPush0);
    bc.BeginSourcePos(14, inner);
    bc.Emit(icPlus);
    bc.EndSourcePos(inner);
    bc.Emit(icPop);
    bc.SetNextInstrBreakable();
    // Taken back before an instruction was emitted, the request leaves no trace on icRet.
    bc.ManualResetNextInstrBreakable();
    bc.Emit(icRet);
    bc.EndSourcePos(outer);
    bc.EndEmit();
    // Position 10 is 0x0000000A, and the breakable flag adds 0x80000000.
    EXPECT_EQ(bc.Instr(1).SourceInfo(), 0x8000000Au);
    EXPECT_TRUE(bc.Instr(1).Breakable());
    EXPECT_FALSE(bc.Instr(2).Breakable());
    EXPECT_EQ(bc.Instr(2).SourcePos(), 14);
    EXPECT_EQ(bc.Instr(3).SourcePos(), 10);
    EXPECT_FALSE(bc.Instr(4).Breakable());
    EXPECT_EQ(bc.MinSourcePos(), 10);
    EXPECT_EQ(bc.MaxSourcePos(), 14);
    // The arguments are a start and a length: 5 and 10 cover positions 5 to 14, which include the
    // breakable instruction at 10.
    EXPECT_EQ(bc.GetFirstBreakInstr(5, 10), &bc.Instr(1));
    EXPECT_EQ(bc.GetFirstBreakInstr(11, 4), nullptr);  // nothing breakable on 11..14
    EXPECT_EQ(bc.GetFirstBreakInstr(15, 100), nullptr);
}

TEST(ByteCode, TryIndexesNestAndGoBeyondASignedByte) {
    TNSByteCode bc;
    bc.Emit(icPush0);
    TNSTry* outer = bc.BeginProtectedBlock();
    bc.Emit(icPush0);
    TNSTry* inner = bc.BeginProtectedBlock();
    bc.Emit(icPush0);
    bc.EndProtectedBlock();
    bc.Emit(icPush0);
    bc.EndProtectedBlock();
    bc.Emit(icPush0);
    // An instruction carries the index of the innermost block open when it is emitted. After the
    // inner block ends, the outer one applies again, and outside of both the index is -1.
    EXPECT_EQ(inner->FParent, outer);
    EXPECT_EQ(bc.Instr(0).TryIndex(), -1);
    EXPECT_EQ(bc.Instr(1).TryIndex(), outer->FIndex);
    EXPECT_EQ(bc.Instr(2).TryIndex(), inner->FIndex);
    EXPECT_EQ(bc.Instr(3).TryIndex(), outer->FIndex);
    EXPECT_EQ(bc.Instr(4).TryIndex(), -1);
    // Two hundred blocks: indexes 128 and above select their own block.
    TNSTry* last = nullptr;
    for (int i = 0; i < 200; ++i) {
        last = bc.BeginProtectedBlock();
        bc.Emit(icPush0);
        bc.EndProtectedBlock();
    }
    bc.Emit(icRet);
    bc.EndEmit();
    // Two blocks came before, with indexes 0 and 1, so the two hundredth of the loop has 2 + 199 =
    // 201.
    EXPECT_EQ(last->FIndex, 201);
    // The last instruction is icRet, outside any block; the one before it was emitted in the last
    // block.
    EXPECT_EQ(bc.Instr(bc.Count() - 2).TryIndex(), 201);
    ASSERT_EQ(bc.TryCount(), 202);
    for (int i = 0; i < bc.TryCount(); ++i) EXPECT_EQ(bc.Try(i)->FIndex, i);
    EXPECT_EQ(bc.Try(201), last);
}

TEST(ByteCode, HandlerRangesNest) {
    TNSByteCode bc;
    TNSTry* outer = bc.BeginProtectedBlock();
    bc.EndProtectedBlock();
    // The handler is opened after its protected block has been closed. The block made inside it
    // therefore belongs to the handler's code, which the ranges below have to show.
    bc.BeginExcHdrCode(outer);
    TNSTry* inner = bc.BeginProtectedBlock();
    bc.EndProtectedBlock();
    bc.BeginExcHdrCode(inner);
    bc.EndExcHdrCode(inner);
    bc.EndExcHdrCode(outer);
    TNSTry* after = bc.BeginProtectedBlock();
    bc.EndProtectedBlock();
    bc.BeginExcHdrCode(after);
    bc.EndExcHdrCode(after);
    // The numbers rise in the order of the calls: BeginExcHdrCode sets the low end, EndExcHdrCode
    // the high one. One handler lies within another exactly when its range does.
    EXPECT_LT(outer->FHdrHierLow, inner->FHdrHierLow);
    EXPECT_LT(inner->FHdrHierLow, inner->FHdrHierHigh);
    EXPECT_LT(inner->FHdrHierHigh, outer->FHdrHierHigh);
    EXPECT_GT(after->FHdrHierLow, outer->FHdrHierHigh);  // a sibling handler does not nest
    TNSLabel* l = bc.CreateLabel();
    inner->AddKnownFinallyRet(l);
    EXPECT_EQ(inner->KnownFinallyRetCount(), 1);
    EXPECT_EQ(inner->GetKnownFinallyRets(0), l);
}

// try <body> finally <handler> end; then G(1, 2, 3)
TEST(ByteCode, CodeAfterATryFinallyCountsTowardsTheStack) {
    TNSByteCode bc;
    Variant lit = Variant::Int32(1);
    TNSTry* t = bc.BeginProtectedBlock();
    t->FFinallyRetVar = bc.AddLocalVar();
    // Two locals in a row, of which the first index is kept; with the one above this makes three.
    t->FExceptionVar = bc.AddLocalVarArray(2);
    t->FFinallyLabel = bc.CreateLabel();
    t->FHandlerLabel = bc.CreateLabel();
    TNSLabel* done = bc.CreateLabel();
    bc.Emit(icPush0);
    bc.Emit(icPop);
    bc.EndProtectedBlock();
    // The finally code is shared: the normal path calls it here and goes on to done, the exception
    // path calls it below and raises again. icFinallyRet leads back to whichever call was made.
    bc.Emit(icCallFinally, t);
    bc.Emit(icJump, done);
    bc.BindLabel(t->FHandlerLabel);  // exception path: finally, then raise again
    bc.Emit(icCallFinally, t);
    bc.EmitInt(icReraise, t->FExceptionVar);
    bc.BindLabel(t->FFinallyLabel);
    bc.BeginExcHdrCode(t);
    bc.Emit(icPush0);
    bc.Emit(icPop);
    bc.EndExcHdrCode(t);
    bc.Emit(icFinallyRet, t);
    bc.BindLabel(done);
    bc.EmitInt(icPush, 1);
    for (int i = 0; i < 3; ++i) bc.Emit(icPushLiteral, &lit);
    bc.Emit(icGlobCall, bc.AddCall(NameTable().GetNameIndex(u"G", true), u"G", bkRound, 3, false, false, false));
    bc.Emit(icPop);
    bc.Emit(icRet);
    bc.EndEmit();
    // The depth of 4 is reached after done alone. If the search stopped at the call of the finally
    // code, it would see no more than the depth of 1 inside the blocks.
    EXPECT_EQ(bc.StackSize(), 4 + 3);  // result and three arguments above three locals
    EXPECT_EQ(bc.StackLocalsOffset(), 2);
}

TEST(ByteCode, CodeReachedOnlyFromAHandlerCounts) {
    TNSByteCode bc;
    TNSTry* t = bc.BeginProtectedBlock();
    t->FHandlerLabel = bc.CreateLabel();
    // The normal path ends here, and no jump names the handler. The search has to start there as
    // well, with an empty stack, or the five pushes would be missed.
    bc.Emit(icRet);
    bc.EndProtectedBlock();
    bc.BindLabel(t->FHandlerLabel);
    for (int i = 0; i < 5; ++i) bc.Emit(icPushUnassigned);
    bc.Emit(icRet);
    bc.EndEmit();
    EXPECT_EQ(bc.StackSize(), 5);
}

TEST(ByteCode, ArraysSetsAndCaseJumps) {
    TNSByteCode bc;
    TNSLabel* hit = bc.CreateLabel();
    for (int i = 0; i < 4; ++i) bc.Emit(icPush0);       // 4
    bc.Emit(icArrayCreate, bc.AddArray(2, VT_VARIANT));  // 1
    bc.Emit(icPush0);                                    // 2: selector
    bc.Emit(icPush0);
    bc.Emit(icPush0);                                    // 4: lo, hi
    bc.Emit(icCaseJmpIfInRange, hit);                    // 2 on fall-through, 1 on the jump
    bc.Emit(icPush0);
    bc.Emit(icPush0);                                    // 4
    bc.Emit(icAddRangeToSet);                            // 2
    bc.Emit(icPop);
    // Both ways arrive with depth 1: the jump has 4 - 3, the fall-through 4 - 2 + 2 - 2 - 1.
    bc.BindLabel(hit);
    bc.Emit(icPop);
    bc.Emit(icRet);
    bc.EndEmit();
    EXPECT_EQ(bc.StackSize(), 4);
    TNSArray arr;
    arr.FDimCount = 2;
    TNSInstr create(icArrayCreate, &arr);
    EXPECT_EQ(NSStackEffect(create).FallThrough, -3);  // four bounds in, one array out
    TNSInstr range(icCaseJmpIfInRange);
    // Falling through removes the two bounds and keeps the selector for the next comparison; the
    // jump removes the selector as well.
    EXPECT_EQ(NSStackEffect(range).FallThrough, -2);
    EXPECT_EQ(NSStackEffect(range).Jump, -3);
}

TEST(ByteCode, ALoopThatKeepsPushingIsRefused) {
    TNSByteCode balanced;
    TNSLabel* top = balanced.CreateLabel();
    balanced.BindLabel(top);
    balanced.Emit(icPush0);
    // The jump takes its condition off the stack, so each round comes back to the top with depth
    // 0.
    balanced.Emit(icPopJmpIfTrue, top);
    balanced.Emit(icRet);
    balanced.EndEmit();
    EXPECT_EQ(balanced.StackSize(), 1);

    TNSByteCode growing;
    TNSLabel* again = growing.CreateLabel();
    growing.BindLabel(again);
    growing.Emit(icPush0);
    // This jump leaves the condition where it is: the label is reached first with depth 0, then
    // with 1, and no fixed stack size would do.
    growing.Emit(icJmpIfTrue, again);  // leaves a cell on every round
    growing.Emit(icRet);
    EXPECT_THROW(growing.EndEmit(), ENSCompileBase);
}

TEST(ByteCode, EmptyCodeNeedsNoStack) {
    TNSByteCode bc;
    bc.AddLocalVar();
    bc.EndEmit();
    // Without instructions the local is not counted either.
    EXPECT_EQ(bc.StackSize(), 0);
    EXPECT_EQ(bc.StackLocalsOffset(), 0);
    // Once ended, the code takes no further instructions.
    EXPECT_THROW(bc.Emit(icRet), Exception);
}

TEST(ByteCode, ParameterInformationPacksIntoData) {
    TNSParamInfo p{7, pkByRef};
    TNSByteCode bc;
    const TNSInstr& i = bc.EmitInt(icPushArgRef, p.Pack());
    TNSParamInfo back = TNSParamInfo::Unpack(i.ParamInfo());
    EXPECT_EQ(back.Index, 7);
    EXPECT_EQ(back.Kind, pkByRef);
    // The index fills the low 16 bits and the kind stands above them; pkByRef has the value 2.
    EXPECT_EQ(i.ParamInfo(), (2 << 16) | 7);
}


// Code that the machine could not run safely is refused when it is finished, never run.
TEST(ByteCode, HostileCodeIsRefusedAtItsEnd) {
    using Build = void (*)(TNSByteCode&);
    const struct {
        const char* what;
        Build build;
    } cases[] = {
        {"unbound label", [](TNSByteCode& bc) { bc.Emit(icJump, bc.CreateLabel()); }},
        {"label beyond the end",
         [](TNSByteCode& bc) {
             TNSLabel* l = bc.CreateLabel();
             bc.Emit(icJump, l);
             // Bound after the last instruction, the label stands for index 1 in a code of one
             // instruction.
             bc.BindLabel(l);
         }},
        {"label of another code",
         [](TNSByteCode& bc) {
             // Static, because EndEmit runs after this function has returned and still looks at
             // the label.
             static TNSByteCode other;
             TNSLabel* l = other.CreateLabel();
             // Index 0 would be valid in this code too, so the refusal has to come from the
             // label's owner and not from its number.
             l->FIndex = 0;
             bc.Emit(icJump, l);
         }},
        {"runs off the end", [](TNSByteCode& bc) { bc.Emit(icPush0); }},
        {"pops below the bottom",
         [](TNSByteCode& bc) {
             bc.AddLocalVar();
             // The local does not count as a cell that may be popped: the depth is 0 here.
             bc.Emit(icPop);
             bc.Emit(icRet);
         }},
        {"binary operation on one cell",
         [](TNSByteCode& bc) {
             bc.Emit(icPush0);
             bc.Emit(icPlus);
             bc.Emit(icRet);
         }},
        {"local out of range",
         [](TNSByteCode& bc) {
             bc.EmitInt(icPushLocalVar, 0);
             bc.Emit(icRet);
         }},
        {"call without its result cell",
         [](TNSByteCode& bc) {
             // The one cell is the argument. The cell for the result, which icPush 1 reserves in
             // the other cases, is missing below it.
             bc.Emit(icPush0);
             bc.Emit(icGlobCall, bc.AddCall(NameTable().GetNameIndex(u"F", true), u"F", bkRound, 1, false, false, true));
             bc.Emit(icRet);
         }},
        {"forged call offsets",
         [](TNSByteCode& bc) {
             TNSCall* c = bc.AddCall(NameTable().GetNameIndex(u"F", true), u"F", bkRound, 0, false, false, true);
             // Without arguments the offset was 0. It is changed after AddCall filled it in, so
             // EndEmit has to check the record and not rely on how it was made.
             c->FResOffset = 5;
             bc.EmitInt(icPush, 1);
             bc.Emit(icGlobCall, c);
             bc.Emit(icRet);
         }},
        {"name index out of range",
         [](TNSByteCode& bc) {
             bc.EmitInt(icPush, 1);
             bc.Emit(icGlobCall, bc.AddCall(1 << 30, u"F", bkNon, 0, false, false, true));
             bc.Emit(icRet);
         }},
        {"breakpoint instruction",
         [](TNSByteCode& bc) {
             bc.Emit(icBreak);
             bc.Emit(icRet);
         }},
        {"a join reached by a shallower path after a deeper one",
         [](TNSByteCode& bc) {
             // The second path reaches the addition with one cell: it would read below the bottom.
             TNSLabel* second = bc.CreateLabel();
             TNSLabel* join = bc.CreateLabel();
             bc.Emit(icPush0);
             bc.Emit(icPopJmpIfTrue, second);
             bc.Emit(icPush0);
             bc.Emit(icPush0);
             bc.Emit(icJump, join);
             bc.BindLabel(second);
             bc.Emit(icPush0);
             bc.Emit(icJump, join);
             bc.BindLabel(join);
             // Two cells arrive by the first path, enough for the addition, but one by the second.
             // Checking the join on the first arrival alone would let this through.
             bc.Emit(icPlus);
             bc.Emit(icPop);
             bc.Emit(icRet);
         }},
        {"finally call without its local",
         [](TNSByteCode& bc) {
             // FFinallyRetVar is left unset, unlike in the try/finally test above, while the label
             // is valid.
             TNSTry* t = bc.BeginProtectedBlock();
             t->FFinallyLabel = bc.CreateLabel();
             bc.EndProtectedBlock();
             bc.BindLabel(t->FFinallyLabel);
             bc.Emit(icCallFinally, t);
             bc.Emit(icRet);
         }},
    };
    for (const auto& c : cases) {
        TNSByteCode bc;
        bc.BeginEmit(u"Hostile", nullptr, 0);
        // Building must succeed: an exception thrown here fails the test, as the refusal is
        // expected from EndEmit.
        c.build(bc);
        EXPECT_THROW(bc.EndEmit(), ENSCompileBase) << c.what;
    }
}

// A long run of conditional statements: each jump target starts a path that runs on to the end, and
// the stack size is still that of one statement.
TEST(ByteCode, ALongRunOfConditionalsHasTheStackOfOne) {
    TNSByteCode bc;
    bc.BeginEmit(u"Run", nullptr, 0);
    const int x = bc.AddLocalVar();
    for (int k = 0; k < 2000; ++k) {
        TNSLabel* skip = bc.CreateLabel();
        bc.EmitInt(icPushLocalVar, x);
        bc.Emit(icPush0);
        bc.Emit(icLess);
        // Here the depth is back to 0, and the body below ends at 0 too, so both ways meet at skip
        // with equal depth. The highest point is two operands, in the comparison and in the
        // addition.
        bc.Emit(icPopJmpIfFalse, skip);
        bc.EmitInt(icPushLocalVar, x);
        // The Variant is a temporary that ends with this statement, so it goes through AddLiteral
        // instead of being passed by its address.
        bc.Emit(icPushLiteral, bc.AddLiteral(Variant::Int32(k)));
        bc.Emit(icPlus);
        bc.EmitInt(icAssignLocalVar, x);
        bc.BindLabel(skip);
    }
    bc.Emit(icRet);
    bc.EndEmit();
    EXPECT_EQ(bc.StackSize(), 1 + 2);
    EXPECT_EQ(bc.StackLocalsOffset(), 0);
}

TEST(ByteCode, AnOperandOfTheWrongKindIsRefusedAtOnce) {
    TNSByteCode bc;
    EXPECT_THROW(bc.Emit(icJump), Exception);  // a jump needs its label
    EXPECT_THROW(bc.EmitInt(icJump, 3), Exception);
    const TNSInstr& push = bc.EmitInt(icPush, 2);
    EXPECT_EQ(push.Count(), 2);
    EXPECT_THROW(push.Label(), Exception);
    EXPECT_THROW(push.Local(), Exception);
    // The two refused calls left nothing behind; the one instruction is icPush.
    EXPECT_EQ(bc.Count(), 1);
}

TEST(ByteCode, ParametersUsedByReferenceAreKnown) {
    TNSByteCode bc;
    bc.EmitInt(icPushArg, TNSParamInfo{0, pkSimple}.Pack());
    // Takes the value that the line above pushed, so the stack is empty again at icRet.
    bc.EmitInt(icAssignArg, TNSParamInfo{2, pkByRef}.Pack());
    bc.Emit(icRet);
    bc.EndEmit();
    // One more than the highest index in use, 2, although parameter 1 is not touched; for that one
    // ParamByRef answers false.
    EXPECT_EQ(bc.ParamsUsed(), 3);
    EXPECT_FALSE(bc.ParamByRef(0));
    EXPECT_FALSE(bc.ParamByRef(1));
    EXPECT_TRUE(bc.ParamByRef(2));
}

}  // namespace
}  // namespace nc
