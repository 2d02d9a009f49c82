// The machine's short cuts (runs of instructions taken as one, the loop's step and test together,
// calls of script procedures within one native call) give what the instructions one by one give.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/automation/Variants.h"
#include "tests/scriptengine/PasSupport.h"

namespace nc::test {
namespace {

// Each operator twice: on locals and parameters, as the short cuts take them, and on values that
// come from calls, which no short cut takes (Id goes through a var parameter for the same reason).
const char* const kOperators = R"(
procedure Put(var R; V); begin R := V; end;
function Id(V); begin Put(Result, V); end;
function AddL(A; B); var X, Y, R; begin X := A; Y := B; R := X + Y; Result := R; end;
function AddU(A; B); begin Result := Id(A) + Id(B); end;
function SubP(A; B); begin Result := A - B; end;
function SubU(A; B); begin Result := Id(A) - Id(B); end;
function MulL(A; B); var X, R; begin X := A; R := X * B; Result := R; end;
function MulU(A; B); begin Result := Id(A) * Id(B); end;
function HalfL(A); var X; begin X := A; X := X + 0.5; Result := X; end;
function IncL(A); var X; begin X := A; X := X + 1; Result := X; end;
function IncU(A); begin Result := Id(A) + Id(1); end;
function SqL(A); var X; begin X := A; X := X * X; Result := X; end;
function SqU(A); begin Result := Id(A) * Id(A); end;
function HalfU(A); begin Result := Id(A) + Id(0.5); end;
function CopyL(A); var X; begin X := A; Result := X; end;
function CopyU(A); begin Result := Id(A); end;
function LtL(A; B); var X; begin X := A; if X < B then Result := 1 else Result := 0; end;
function LtU(A; B); begin if Id(A) < Id(B) then Result := 1 else Result := 0; end;
function LeL(A; B); begin if A <= B then Result := 1 else Result := 0; end;
function LeU(A; B); begin if Id(A) <= Id(B) then Result := 1 else Result := 0; end;
function GtL(A; B); begin if A > B then Result := 1 else Result := 0; end;
function GtU(A; B); begin if Id(A) > Id(B) then Result := 1 else Result := 0; end;
function GeL(A; B); begin if A >= B then Result := 1 else Result := 0; end;
function GeU(A; B); begin if Id(A) >= Id(B) then Result := 1 else Result := 0; end;
function EqL(A; B); begin if A = B then Result := 1 else Result := 0; end;
function EqU(A; B); begin if Id(A) = Id(B) then Result := 1 else Result := 0; end;
function NeL(A; B); begin if A <> B then Result := 1 else Result := 0; end;
function NeU(A; B); begin if Id(A) <> Id(B) then Result := 1 else Result := 0; end;
function NotLtL(A; B); begin if not (A < B) then Result := 1 else Result := 0; end;
function NotLtU(A; B); begin if not (Id(A) < Id(B)) then Result := 1 else Result := 0; end;
)";

// The value's type and text, or the error it raised.
std::string Outcome(TNSVirtMachine& vm, const char16_t* proc, const std::vector<Variant>& args) {
    try {
        Variant r = vm.RunProc(proc, args);
        return std::to_string(r.VType) + ":" + VarToUtf8(r);
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what();
    }
}

TEST(MachineFastPaths, NumericRunsGiveWhatTheirInstructionsGive) {
    TPasScript s;
    ASSERT_TRUE(s.Run(kOperators)) << s.ErrorLine;
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Variant> values = {
        Variant::Int32(7),           Variant::Int32(-3),          Variant::Int32(2147483647),
        Variant::Int32(-2147483647 - 1), Variant::Double(2.5),    Variant::Double(-0.0),
        Variant::Double(1e308),      Variant::Double(inf),        Variant::Double(std::nan("")),
        Variant::Int16(5),           Variant::Bool(true),         Variant::Int64(int64_t(1) << 40),
        Variant::Currency(12345),    Variant::Single(1.25f),      Variant::Date(1.5),
        Variant(),                   Variant::Null(),             Variant::FromUtf8("4"),
        Variant::FromUtf8("x"),
    };
    const std::pair<const char16_t*, const char16_t*> binary[] = {
        {u"AddL", u"AddU"}, {u"SubP", u"SubU"}, {u"MulL", u"MulU"}, {u"LtL", u"LtU"},
        {u"LeL", u"LeU"},   {u"GtL", u"GtU"},   {u"GeL", u"GeU"},   {u"EqL", u"EqU"},
        {u"NeL", u"NeU"},   {u"NotLtL", u"NotLtU"},
    };
    for (const Variant& a : values) {
        for (const auto& [fast, slow] : {std::pair{u"HalfL", u"HalfU"}, std::pair{u"IncL", u"IncU"},
                                         std::pair{u"SqL", u"SqU"}, std::pair{u"CopyL", u"CopyU"}})
            EXPECT_EQ(Outcome(*s.VM, fast, {a}), Outcome(*s.VM, slow, {a}))
                << WideString(fast).ToUtf8() << " of " << a.VType << ":" << VarToUtf8(a);
        for (const Variant& b : values)
            for (const auto& [fast, slow] : binary)
                EXPECT_EQ(Outcome(*s.VM, fast, {a, b}), Outcome(*s.VM, slow, {a, b}))
                    << WideString(fast).ToUtf8() << " of " << a.VType << ":" << VarToUtf8(a) << " and " << b.VType
                    << ":" << VarToUtf8(b);
    }
    // The short cut's own answers, beside the general path's.
    EXPECT_EQ(Outcome(*s.VM, u"AddL", {Variant::Int32(2147483647), Variant::Int32(1)}),
              Outcome(*s.VM, u"AddU", {Variant::Int32(2147483647), Variant::Int32(1)}));
    EXPECT_EQ(Outcome(*s.VM, u"AddL", {Variant::Int32(2), Variant::Double(0.25)}), "5:2.25");
    EXPECT_EQ(Outcome(*s.VM, u"HalfL", {Variant::Int32(1)}), "5:1.5");
    EXPECT_EQ(Outcome(*s.VM, u"MulL", {Variant::Double(1e308), Variant::Int32(10)}),
              "error: Floating point overflow");
}

// A loop whose variable leaves the Integers, and one whose bound is not an Integer.
TEST(MachineFastPaths, LoopsStepAndTestAsTheirInstructions) {
    TPasScript s;
    ASSERT_TRUE(s.Run(R"(
function Count(A; B); var I, N; begin N := 0; for I := A to B do N := N + 1; Result := N; end;
function Last(A; B); var I, L; begin for I := A to B do L := I; Result := L; end;
)")) << s.ErrorLine;
    EXPECT_EQ(Outcome(*s.VM, u"Count", {Variant::Int32(1), Variant::Int32(10)}), "3:10");
    EXPECT_EQ(Outcome(*s.VM, u"Count", {Variant::Int32(2147483645), Variant::Int32(2147483647)}), "3:3");
    EXPECT_EQ(Outcome(*s.VM, u"Count", {Variant::Int32(1), Variant::Double(3.5)}), "3:3");
    EXPECT_EQ(Outcome(*s.VM, u"Last", {Variant::Int32(1), Variant::Double(3.5)}), "3:3");
    EXPECT_EQ(Outcome(*s.VM, u"Count", {Variant::Int32(5), Variant::Int32(4)}), "3:0");
}

// Errors pass the frames of script calls innermost first: each frame's finally blocks run, the
// first handler takes it, the innermost position is the one reported, and the frames it left are
// given back (the depth a run may reach is the same afterwards).
TEST(MachineFastPaths, ErrorsLeaveScriptCallsFrameByFrame) {
    TPasScript s;
    ASSERT_TRUE(s.Run(R"(var Log;
procedure C(N);
begin
  if N = 0 then raise Exception.Create('deep');
  C(N - 1);
end;
procedure B(N);
begin
  try C(N); finally Log := Log + 'f'; end;
end;
function A(N);
begin
  Log := '';
  try B(N); except on E: Exception do Result := E.Message + ' ' + Log; end;
  Log := Log + 'a';
end;
function Down(N);
begin
  if N = 0 then Result := 0 else Result := Down(N - 1) + 1;
end;
)")) << s.ErrorLine;
    for (int n : {0, 3, 200}) {
        EXPECT_EQ(VarToUtf8(s.VM->RunProc(u"A", {Variant::Int32(n)})), "deep f") << n;
        EXPECT_EQ(VarToUtf8(s.VM->ReadVar(u"Log")), "fa") << n;
    }
    EXPECT_THROW(s.VM->RunProc(u"B", {Variant::Int32(4)}), std::exception);
    EXPECT_EQ(s.Line, 4);
    EXPECT_EQ(s.Col, 21);
    // As deep as before the errors, and no deeper.
    int deepest = 0;
    for (int n = 64; n < (1 << 22); n *= 2) {
        try {
            s.VM->RunProc(u"Down", {Variant::Int32(n)});
            deepest = n;
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "stack overflow");
            break;
        }
    }
    ASSERT_GT(deepest, 64);
    for (int k = 0; k < 50; ++k) EXPECT_EQ(VarToUtf8(s.VM->RunProc(u"A", {Variant::Int32(deepest / 2)})), "deep f");
    EXPECT_EQ(VarToInt32(s.VM->RunProc(u"Down", {Variant::Int32(deepest)})), deepest);
}

// A frame's cells go back to the thread's pool when it returns, strings in any of them released:
// the next frame that takes those cells finds its locals and its result Empty, and a call's result
// cell over a popped string starts Empty too. Odd and even cell counts; a procedure that needs no
// cells at all among the calls.
TEST(MachineFastPaths, CellsComeBackEmptyAfterStrings) {
    TPasScript s;
    ASSERT_TRUE(s.Run(R"(
procedure Nothing; begin end;
function NoResult; begin end;
function Strs(A; B); var X, Y, Z; begin X := A + 'x'; Y := B; Z := X + Y + '1'; Result := Z + X; end;
function Strs2(A); var X, Y; begin X := A; Y := X + A; Result := Y + Y + A; end;
function Fresh(K);
var A1, A2, A3, A4, A5, A6, A7;
begin
  case K of 1: Result := A1; 2: Result := A2; 3: Result := A3; 4: Result := A4; 5: Result := A5;
    6: Result := A6; else Result := A7 end;
end;
function Churn(S);
begin
  Strs(S, S); Nothing; Strs2(S); Strs2(S); Nothing; Result := Strs(S, '2') + Strs(S, S);
end;
function Run(S; K);
begin
  Churn(S); Nothing;
  if K = 0 then Result := NoResult else Result := Fresh(K);
end;
)")) << s.ErrorLine;
    for (int k = 0; k <= 7; ++k) {
        EXPECT_EQ(Outcome(*s.VM, u"Run", {Variant(u"ab"), Variant::Int32(k)}), "0:") << k;
        EXPECT_EQ(Outcome(*s.VM, u"Churn", {Variant(u"ab")}), "8:abx21abxabxab1abx") << k;
        EXPECT_EQ(Outcome(*s.VM, u"Fresh", {Variant::Int32(k)}), "0:") << k;
        EXPECT_EQ(Outcome(*s.VM, u"NoResult", {}), "0:") << k;
    }
}

}  // namespace
}  // namespace nc::test
