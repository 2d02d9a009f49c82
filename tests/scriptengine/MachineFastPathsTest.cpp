// The machine's short cuts (runs of instructions taken as one, the loop's step and test together,
// calls of script procedures within one native call) give what the instructions one by one give.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/automation/DispatchTable.h"
#include "platform/automation/Variants.h"
#include "scriptengine/NSCompiler.h"
#include "tests/scriptengine/MachineSupport.h"
#include "tests/scriptengine/VbSupport.h"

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
std::string Outcome(TNSVirtMachine& vm, const WideString& proc, const std::vector<Variant>& args) {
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

// Values of every kind the operators meet: Integers at their limits, Doubles finite and not, one
// of each kind besides, and what no run takes (strings, Empty, Null).
std::vector<Variant> MixedValues() {
    return {Variant::Int32(7),
            Variant::Int32(-3),
            Variant::Int32(2147483647),
            Variant::Int32(-2147483647 - 1),
            Variant::Int32(46341),
            Variant::Double(2.5),
            Variant::Double(-0.0),
            Variant::Double(1e308),
            Variant::Double(std::numeric_limits<double>::infinity()),
            Variant::Double(std::nan("")),
            Variant::Int64(int64_t(1) << 40),
            Variant::Single(1.25f),
            Variant::Bool(true),
            Variant(),
            Variant::FromUtf8("4")};
}

std::string Describe(const Variant& v) { return std::to_string(v.VType) + ":" + VarToUtf8(v); }

// Statements on globals and Integers with Doubles, in every shape the machine runs as one (a global
// as either operand and as the target, one variable updated by a product or sum of two more), each
// beside the same computation on values that come from calls, which none of those runs takes.
// Ops[i] and Cmp[j] stand for the operators, A, B and C for the arguments.
struct TShape {
    const char* Fast;
    const char* Slow;
};
const TShape kBinaryShapes[] = {
    {"GX := A; GY := B; GX := GX @ GY; Result := GX;", "Result := Id(A) @ Id(B);"},
    {"GX := A; GX := GX @ B; Result := GX;", "Result := Id(A) @ Id(B);"},
    {"var Y; begin Y := B; GX := A; GX := GX @ Y; Result := GX; end;", "Result := Id(A) @ Id(B);"},
    {"GX := A; GY := B; GR := GX @ GY; Result := GR;", "Result := Id(A) @ Id(B);"},
    {"var R; begin GY := B; R := A @ GY; Result := R; end;", "Result := Id(A) @ Id(B);"},
    {"var X; begin X := A; GR := X @ B; Result := GR; end;", "Result := Id(A) @ Id(B);"},
    {"GX := A; Put(Result, GX @ B);", "Result := Id(A) @ Id(B);"},
    {"var X; begin X := A; X := X @ B; Result := X; end;", "Result := Id(A) @ Id(B);"},
};
const TShape kCompareShapes[] = {
    {"GX := A; GY := B; if GX @ GY then Result := 1 else Result := 0;",
     "if Id(A) @ Id(B) then Result := 1 else Result := 0;"},
    {"GX := A; if GX @ B then Result := 1 else Result := 0;", "if Id(A) @ Id(B) then Result := 1 else Result := 0;"},
    {"GY := B; while A @ GY do begin Result := 1; Exit; end; Result := 0;",
     "if Id(A) @ Id(B) then Result := 1 else Result := 0;"},
};
// Two operators: @ the outer one, # the inner one.
const TShape kAccumulateShapes[] = {
    {"var X, Y, Z; begin X := A; Y := B; Z := C; X := X @ (Y # Z); Result := X; end;",
     "Result := Id(A) @ (Id(B) # Id(C));"},
    {"GX := A; GY := B; GX := GX @ (GY # C); Result := GX;", "Result := Id(A) @ (Id(B) # Id(C));"},
    {"GX := A; GX := GX @ (B # C); Result := GX;", "Result := Id(A) @ (Id(B) # Id(C));"},
    {"var X; begin X := A; GY := B; GZ := C; X := X @ (GY # GZ); Result := X; end;",
     "Result := Id(A) @ (Id(B) # Id(C));"},
    {"var Z; begin GX := A; Z := C; GX := GX @ (B # Z); Result := GX; end;", "Result := Id(A) @ (Id(B) # Id(C));"},
    {"var X; begin X := A; X := X @ (B # 0.5); Result := X; end;", "Result := Id(A) @ (Id(B) # Id(0.5));"},
};

std::string Body(const char* text, char mark, const char* op) {
    std::string r = text;
    for (size_t at; (at = r.find(mark)) != std::string::npos;) r.replace(at, 1, op);
    return r;
}

// A function of the body, which is a block of its own (var ... begin ... end;) or statements.
std::string Function(const std::string& name, const char* params, const std::string& body) {
    const bool block = body.rfind("var ", 0) == 0;
    return "function " + name + "(" + params + "); " + (block ? body : "begin " + body + " end;") + "\n";
}

// A function per binary shape and operator, Fk with its statements as written and Uk one by one.
std::string ShapeFunctions(std::vector<std::pair<std::string, std::string>>& names) {
    std::string text = "var GX, GY, GZ, GR;\nprocedure Put(var R; V); begin R := V; end;\n"
                       "function Id(V); begin Put(Result, V); end;\n";
    auto add = [&](const std::string& fast, const std::string& slow) {
        const std::string n = std::to_string(names.size());
        text += Function("F" + n, "A; B", fast) + Function("U" + n, "A; B", slow);
        names.emplace_back("F" + n, "U" + n);
    };
    for (const char* op : {"+", "-", "*"})
        for (const TShape& s : kBinaryShapes) add(Body(s.Fast, '@', op), Body(s.Slow, '@', op));
    for (const char* op : {"<", "<=", ">", ">=", "=", "<>"})
        for (const TShape& s : kCompareShapes) add(Body(s.Fast, '@', op), Body(s.Slow, '@', op));
    return text;
}

TEST(MachineFastPaths, GlobalsAndMixedNumbersGiveWhatTheirInstructionsGive) {
    std::vector<std::pair<std::string, std::string>> binary, ternary;
    std::string text = ShapeFunctions(binary);
    for (const char* outer : {"+", "-", "*"})
        for (const char* inner : {"+", "-", "*"})
            for (const TShape& s : kAccumulateShapes) {
                const std::string n = std::to_string(ternary.size());
                text += Function("T" + n, "A; B; C", Body(Body(s.Fast, '@', outer).c_str(), '#', inner));
                text += Function("S" + n, "A; B; C", Body(Body(s.Slow, '@', outer).c_str(), '#', inner));
                ternary.emplace_back("T" + n, "S" + n);
            }
    TPasScript s;
    ASSERT_TRUE(s.Run(text)) << s.ErrorLine;
    const std::vector<Variant> values = MixedValues();
    auto run = [&](const std::string& proc, const std::vector<Variant>& args) {
        return Outcome(*s.VM, WideString::FromUtf8(proc), args);
    };
    for (const Variant& a : values)
        for (const Variant& b : values)
            for (const auto& [fast, slow] : binary)
                EXPECT_EQ(run(fast, {a, b}), run(slow, {a, b})) << fast << " of " << Describe(a) << ", " << Describe(b);
    const std::vector<Variant> some = {Variant::Int32(7),     Variant::Int32(2147483647), Variant::Int32(-2147483647 - 1),
                                       Variant::Double(2.5),  Variant::Double(-0.0),      Variant::Double(1e308),
                                       Variant::Double(std::nan("")), Variant::Int64(int64_t(1) << 40),
                                       Variant::FromUtf8("4")};
    for (const Variant& a : some)
        for (const Variant& b : some)
            for (const Variant& c : {Variant::Int32(3), Variant::Double(0.5), Variant::Int32(2147483647),
                                     Variant::Double(-1e308), Variant::FromUtf8("x")})
                for (const auto& [fast, slow] : ternary)
                    EXPECT_EQ(run(fast, {a, b, c}), run(slow, {a, b, c}))
                        << fast << " of " << Describe(a) << ", " << Describe(b) << ", " << Describe(c);
    // The runs' own answers for an Integer with a Double, beside the general path's.
    EXPECT_EQ(run(binary[0].first, {Variant::Int32(3), Variant::Double(0.25)}), "5:3.25");
    const size_t plusTimes = 2 * std::size(kAccumulateShapes);  // outer +, inner *
    EXPECT_EQ(run(ternary[plusTimes + 1].first, {Variant::Double(1.5), Variant::Int32(3), Variant::Double(0.5)}), "5:3");
    EXPECT_EQ(run(ternary[plusTimes].first, {Variant::Int32(2147483647), Variant::Int32(2), Variant::Int32(3)}),
              "20:2147483653");
}

// Many numbers from a seeded generator, near the Integers' limits and across the Doubles, through
// the same shapes: the runs against the instructions one by one.
TEST(MachineFastPaths, GeneratedNumbersGiveWhatTheirInstructionsGive) {
    std::vector<std::pair<std::string, std::string>> binary;
    TPasScript s;
    ASSERT_TRUE(s.Run(ShapeFunctions(binary))) << s.ErrorLine;
    std::mt19937_64 rng(78);
    auto number = [&]() -> Variant {
        switch (rng() % 6) {
            case 0: return Variant::Int32(int32_t(rng()));
            case 1: return Variant::Int32(int32_t(2147483647 - int32_t(rng() % 100)) * (rng() % 2 ? 1 : -1));
            case 2: return Variant::Int32(int32_t(rng() % 200) - 100);
            case 3: return Variant::Int32(int32_t(46340 + rng() % 3) * (rng() % 2 ? 1 : -1));
            case 4: {
                const uint64_t bits = rng();
                double d;
                std::memcpy(&d, &bits, 8);
                return Variant::Double(d);
            }
            default: return Variant::Double(double(int64_t(rng() % 2000000) - 1000000) / 8);
        }
    };
    for (int k = 0; k < 4000; ++k) {
        const Variant a = number(), b = number();
        const auto& [fast, slow] = binary[size_t(rng() % binary.size())];
        ASSERT_EQ(Outcome(*s.VM, WideString::FromUtf8(fast), {a, b}),
                  Outcome(*s.VM, WideString::FromUtf8(slow), {a, b}))
            << fast << " of " << Describe(a) << ", " << Describe(b);
    }
}

// The same statements in the VB-like language, on its module's variables.
TEST(MachineFastPaths, VbModuleVariablesTakeTheRunsAlike) {
    TVbScript s;
    ASSERT_TRUE(s.Run(R"(
Dim GX, GY
Function Id(V)
  Id = V
End Function
Function Acc(A, B, C)
  GX = A : GY = B
  GX = GX + GY * C
  Acc = GX
End Function
Function AccU(A, B, C)
  AccU = Id(A) + Id(B) * Id(C)
End Function
Function Sub2(A, B)
  GX = A
  GX = GX - B
  Sub2 = GX
End Function
Function Sub2U(A, B)
  Sub2U = Id(A) - Id(B)
End Function
)")) << s.ErrorLine;
    const std::vector<Variant> values = MixedValues();
    for (const Variant& a : values)
        for (const Variant& b : values) {
            EXPECT_EQ(Outcome(*s.VM, u"Sub2", {a, b}), Outcome(*s.VM, u"Sub2U", {a, b}))
                << Describe(a) << ", " << Describe(b);
            for (const Variant& c : {Variant::Int32(3), Variant::Double(0.5)})
                EXPECT_EQ(Outcome(*s.VM, u"Acc", {a, b, c}), Outcome(*s.VM, u"AccU", {a, b, c}))
                    << Describe(a) << ", " << Describe(b) << ", " << Describe(c);
        }
}

inline constexpr GUID kIID_ICounter{0x5E1F3A20, 0x2B4C, 0x4D6E, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8}};

// A host object whose members scripts see as global names: Count, counting its own reads.
class TCounter : public TDispatchObject {
public:
    TCounter() : TDispatchObject(Table()) {}
    int32_t Value = 0;
    int Reads = 0;
    int32_t Count() {
        ++Reads;
        return Value;
    }
    void SetCount(int32_t v) { Value = v; }
    static const TDispatchTable& Table() {
        static const TDispatchTable t(kIID_ICounter, {
                                                         DispGet<&TCounter::Count>("Count", 1),
                                                         DispPut<&TCounter::SetCount>("Count", 1),
                                                     });
        return t;
    }
};

inline constexpr GUID kIID_ILater{0x5E1F3A21, 0x2B4C, 0x4D6E, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8}};

class TLater : public TDispatchObject {
public:
    TLater() : TDispatchObject(Table()) {}
    int32_t Later() { return 40; }
    static const TDispatchTable& Table() {
        static const TDispatchTable t(kIID_ILater, {DispGet<&TLater::Later>("Later", 1)});
        return t;
    }
};

// Only the script's own globals are read and stored in place: a host's member under a global name
// is asked and put every time, a routine without parameters is called, a name the host publishes
// later is found then, and a host object under the name of a script's global does not hide it.
TEST(MachineFastPaths, RunsTakeOnlyTheScriptsOwnGlobals) {
    TPasScript s;
    auto counter = MakeCom<TCounter>();
    auto later = MakeCom<TLater>();
    s.BeforeOpen = [&] { s.VM->AddExternObject(counter.Get(), u"Counter", true); };
    ASSERT_TRUE(s.Run(R"(var Total, Other;
function Seven; begin Result := 7; end;
procedure Loop(N);
var I;
begin
  for I := 1 to N do begin
    Count := Count + 1;
    Total := Total + Count * 2;
    Total := Total + Seven;
    Other := Count - Seven;
  end;
end;
function Late; begin Result := 0; Result := Result + Later; end;
)")) << s.ErrorLine;
    s.VM->WriteVar(u"Total", Variant::Int32(0));
    s.VM->RunProc(u"Loop", {Variant::Int32(3)});
    EXPECT_EQ(counter->Value, 3);
    EXPECT_EQ(counter->Reads, 9);
    EXPECT_EQ(VarToUtf8(s.VM->ReadVar(u"Total")), "33");  // (1 + 2 + 3) * 2 + 3 * 7
    counter->Value = 100;  // the host's own change is seen
    s.VM->RunProc(u"Loop", {Variant::Int32(1)});
    EXPECT_EQ(counter->Value, 101);
    EXPECT_EQ(VarToUtf8(s.VM->ReadVar(u"Total")), "242");
    EXPECT_EQ(VarToUtf8(s.VM->ReadVar(u"Other")), "94");
    // A name nobody answers, then a host's member.
    EXPECT_EQ(Outcome(*s.VM, u"Late", {}), "error: Undeclared identifier: 'Later'");
    s.VM->AddExternObject(later.Get(), u"LaterHost", true);
    EXPECT_EQ(Outcome(*s.VM, u"Late", {}), "3:40");
    // A host object named as the script's global: the script's own stays in place.
    s.VM->AddExternObject(MakeCom<TCounter>().Get(), u"Total", false);
    s.VM->RunProc(u"Loop", {Variant::Int32(1)});
    EXPECT_EQ(VarToUtf8(s.VM->ReadVar(u"Total")), "453");  // 242 + 102 * 2 + 7
}

// A call site that once read the script's global from one scope reads, from a scope with a name
// of its own (an exception's variable), that name: the same instructions, run under both.
TEST(MachineFastPaths, AGlobalReadInPlaceFromOneScopeIsNotTakenFromAnother) {
    TScript s;
    s.Text = u"G := G + 1";
    s.Var(u"G");
    s.Proc(u"Twice", 0, true, [](TAsm& a) {
        const int pass = a.bc.AddLocalVar(), own = a.bc.AddLocalVar();
        TNSAbstractNamespace* global = a.bc.InitialNamespace();
        TNSAbstractNamespace* handler =
            a.bc.AddNamespace(std::make_unique<TNSExcSubBlockNamespace>(global, own, Name(u"G"), u"G"));
        TNSLabel* top = a.Label();
        TNSLabel* done = a.Label();
        a.Int(0);
        a.SetLocal(pass);
        a.Bind(top);
        a.At(0, 1);
        a.Get(u"G");  // G := G + 1, the global's the first time, the handler's own the second
        a.Int(1);
        a.Op(icPlus);
        a.Set(u"G");
        a.Local(pass);
        a.Int(1);
        a.Op(icPlus);
        a.SetLocal(pass);
        a.Local(pass);
        a.Int(2);
        a.Op(icGreaterEqual);
        a.Jump(icPopJmpIfTrue, done);
        a.bc.Emit(icSetNamespace, handler);
        a.Jump(icJump, top);
        a.Bind(done);
        a.bc.Emit(icSetNamespace, global);
        a.Local(own);
        a.SetResult();
    });
    auto vm = MakeMachine(s);
    vm->Initialize(s.Text);
    vm->Open();
    for (int k = 1; k <= 3; ++k) {
        vm->WriteVar(u"G", Variant::Int32(10));
        EXPECT_EQ(VarToUtf8(vm->RunProc(u"Twice")), "1") << k;  // Empty + 1
        EXPECT_EQ(VarToUtf8(vm->ReadVar(u"G")), "11") << k;
    }
}

// Code prepared for a script runs after the machine was closed and given another script: the
// names it read and called in place are looked up again, in the new one.
TEST(MachineFastPaths, PreparedCodeForgetsTheGlobalsOfAClosedScript) {
    TPasScript s;
    ASSERT_TRUE(s.Run("var G; function F(A); begin Result := A + 1; end;")) << s.ErrorLine;
    auto expr = s.VM->PrepareExpr(u"F(G) + G * 0.5");
    auto stmt = s.VM->PrepareStmt(u"G := G + 2");
    s.VM->WriteVar(u"G", Variant::Int32(4));
    s.VM->ExecStmt(*stmt);
    EXPECT_EQ(VarToUtf8(s.VM->Eval(*expr)), "10");
    s.VM->Close();
    s.VM->Initialize(u"var H, G, K; function F(A); begin Result := A * 10; end;");
    s.VM->Open();
    s.VM->WriteVar(u"G", Variant::Int32(3));
    s.VM->ExecStmt(*stmt);
    EXPECT_EQ(VarToUtf8(s.VM->Eval(*expr)), "52.5");
    EXPECT_EQ(VarToUtf8(s.VM->ReadVar(u"H")), "");
}

// A breakpoint on a statement taken as one run stops there every time, and a global the host
// changes while it is stopped is read afresh.
TEST(MachineFastPaths, BreakpointsStopOnRunsOfGlobals) {
    TNSVMDebugger dbg;
    TPasScript s;
    std::vector<std::string> seen;
    dbg.FOnBreak = [&](TNSVMDebugger&, TNSVMBreakKind, TNSVirtMachine& m, int line, const TNSPasStackFrames& st,
                       TLMVMDResumeKind&) {
        Variant v;
        EXPECT_TRUE(m.EvalInFrame(st, 0, u"GS", v));
        seen.push_back(std::to_string(line) + ":" + VarToUtf8(v));
        if (seen.size() == 2) m.WriteVar(u"GS", Variant::Double(100));
    };
    s.BeforeOpen = [&] { ASSERT_TRUE(s.VM->SetBreakpoint(4)); };
    ASSERT_TRUE(s.Run(R"(var GS, GI;
procedure Sum(N);
begin
  for GI := 1 to N do
    GS := GS + GI * 0.5;
  GS := GS * 2;
end;
)", &dbg)) << s.ErrorLine;
    s.VM->WriteVar(u"GS", Variant::Int32(0));
    s.VM->RunProc(u"Sum", {Variant::Int32(3)});
    EXPECT_EQ(seen, (std::vector<std::string>{"4:0", "4:0.5", "4:101"}));
    EXPECT_EQ(VarToUtf8(s.VM->ReadVar(u"GS")), "205");
    s.VM->RemoveBreakpoint(4);
    s.VM->WriteVar(u"GS", Variant::Int32(0));
    s.VM->RunProc(u"Sum", {Variant::Int32(3)});
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(VarToUtf8(s.VM->ReadVar(u"GS")), "6");
}

// Stepping over statements that are runs on globals and locals stops at each of them, and a global
// the host stores while stopped is what the next run reads.
TEST(MachineFastPaths, SteppingStopsOnEveryRunAndReadsWhatTheHostStored) {
    TNSVMDebugger dbg;
    TPasScript s;
    std::vector<std::string> seen;
    dbg.FOnBreak = [&](TNSVMDebugger&, TNSVMBreakKind, TNSVirtMachine& m, int line, const TNSPasStackFrames& st,
                       TLMVMDResumeKind& resume) {
        Variant gs, x;
        EXPECT_TRUE(m.EvalInFrame(st, 0, u"GS", gs));
        EXPECT_TRUE(m.EvalInFrame(st, 0, u"X", x));
        seen.push_back(std::to_string(line) + ":" + VarToUtf8(gs) + "," + VarToUtf8(x));
        if (line == 5) m.WriteVar(u"GS", Variant::Int32(10));
        resume = rkStepOver;
    };
    s.BeforeOpen = [&] { ASSERT_TRUE(s.VM->SetBreakpoint(4)); };
    ASSERT_TRUE(s.Run(R"(var GS, GT;
procedure Steps;
var X;
begin
  X := 2; GS := 1;
  GS := GS + X * 0.5;
  GT := GS * X;
  X := X + (GT - GS);
end;
)", &dbg)) << s.ErrorLine;
    s.VM->RunProc(u"Steps");
    EXPECT_EQ(seen, (std::vector<std::string>{"4:,", "5:1,2", "6:11,2", "7:11,2", "8:11,13"}));
    EXPECT_EQ(VarToUtf8(s.VM->ReadVar(u"GT")), "22");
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
