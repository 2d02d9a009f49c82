// The System unit through Pascal-like scripts: value wrappers at their bounds, the unit's own edge
// cases, var arguments, the folder routines' errors, and what a hostile script tries.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "platform/automation/AutomationErrors.h"
#include "tests/scriptengine/SystemSupport.h"

namespace nc::test {
namespace {

// What the script wrote, then its error with the column left out ("Line: 3, Char: *: ...").
std::string RunSys(const std::string& text, TSysScript* use = nullptr) {
    // With use given, the run happens on the caller's script, so the state of its Control carries
    // over from one run to the next; own is built either way.
    TSysScript own;
    TSysScript& s = use ? *use : own;
    // A script passed in for a second run would otherwise still show the output of the run before.
    s.Console->Output.clear();
    if (s.Run(text)) return s.Console->Output;
    std::string e = s.ErrorLine;
    size_t at = e.find("Char: ");
    // Replaces what stands between "Char: ", six characters long, and the next colon: "Line: 3,
    // Char: 12: Out of memory" becomes "Line: 3, Char: *: Out of memory". Expected texts then
    // depend on the line of a failing statement but not on its column.
    if (at != std::string::npos) e.replace(at + 6, e.find(':', at + 6) - at - 6, "*");
    return s.Console->Output + e;
}

TEST(SystemValues, RoundTripAtEachTypesBounds) {
    struct Case {
        const char* Name;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        Variant (*RoundTrip)(const Variant&);
        Variant In;
        Variant Out;
    };
    // Unsigned 32-bit values come back as the signed number with the same bits: 4294967295 gives
    // -1, and 3000000000 gives 3000000000 - 4294967296 = -1294967296. Narrow types keep their low
    // bits, so 263 becomes 7 as a Byte, 32768 becomes -32768 as a Smallint and 0x1E9 becomes 0xE9
    // as an AnsiChar. A character outside the code page turns into a question mark, and 0.1 comes
    // back as the nearest Single widened to a Double.
    const Case cases[] = {
        {"Boolean", [](const Variant& v) { return Boolean_sw::ToVar(Boolean_sw::FromVar(v)); }, Variant(int32_t(5)), Variant(true)},
        {"WordBool", [](const Variant& v) { return WordBool_sw::ToVar(WordBool_sw::FromVar(v)); }, Variant(false), Variant(false)},
        {"Integer max", [](const Variant& v) { return Integer_sw::ToVar(Integer_sw::FromVar(v)); }, Variant(INT32_MAX), Variant(INT32_MAX)},
        {"Integer min", [](const Variant& v) { return Integer_sw::ToVar(Integer_sw::FromVar(v)); }, Variant(INT32_MIN), Variant(INT32_MIN)},
        {"Cardinal max", [](const Variant& v) { return Cardinal_sw::ToVar(Cardinal_sw::FromVar(v)); }, Variant(int64_t(4294967295)), Variant(int32_t(-1))},
        {"Cardinal negative back", [](const Variant& v) { return Cardinal_sw::ToVar(Cardinal_sw::FromVar(v)); }, Variant(int32_t(-2)), Variant(int32_t(-2))},
        {"Longword 2^31", [](const Variant& v) { return Longword_sw::ToVar(Longword_sw::FromVar(v)); }, Variant(int64_t(2147483648)), Variant(INT32_MIN)},
        {"NativeUInt", [](const Variant& v) { return NativeUInt_sw::ToVar(NativeUInt_sw::FromVar(v)); }, Variant(int64_t(3000000000)), Variant(int32_t(-1294967296))},
        {"Int64 min", [](const Variant& v) { return Int64_sw::ToVar(Int64_sw::FromVar(v)); }, Variant(INT64_MIN), Variant(INT64_MIN)},
        {"UInt64 max", [](const Variant& v) { return UInt64_sw::ToVar(UInt64_sw::FromVar(v)); }, Variant::UInt64(UINT64_MAX), Variant::UInt64(UINT64_MAX)},
        {"Byte 255", [](const Variant& v) { return Byte_sw::ToVar(Byte_sw::FromVar(v)); }, Variant(int32_t(255)), Variant(int32_t(255))},
        {"Byte keeps 8 bits", [](const Variant& v) { return Byte_sw::ToVar(Byte_sw::FromVar(v)); }, Variant(int32_t(256 + 7)), Variant(int32_t(7))},
        {"Smallint min", [](const Variant& v) { return Smallint_sw::ToVar(Smallint_sw::FromVar(v)); }, Variant(int32_t(-32768)), Variant(int32_t(-32768))},
        {"Smallint wraps", [](const Variant& v) { return Smallint_sw::ToVar(Smallint_sw::FromVar(v)); }, Variant(int32_t(32768)), Variant(int32_t(-32768))},
        {"Shortint", [](const Variant& v) { return Shortint_sw::ToVar(Shortint_sw::FromVar(v)); }, Variant(int32_t(-128)), Variant(int32_t(-128))},
        {"Word", [](const Variant& v) { return Word_sw::ToVar(Word_sw::FromVar(v)); }, Variant(int32_t(65535)), Variant(int32_t(65535))},
        {"Char as code", [](const Variant& v) { return Char_sw::ToVar(Char_sw::FromVar(v)); }, Variant(int32_t(0xFFFF)), Variant(int32_t(0xFFFF))},
        {"AnsiChar", [](const Variant& v) { return AnsiChar_sw::ToVar(AnsiChar_sw::FromVar(v)); }, Variant(int32_t(0x1E9)), Variant(int32_t(0xE9))},
        {"Single narrows", [](const Variant& v) { return Single_sw::ToVar(Single_sw::FromVar(v)); }, Variant(0.1), Variant(double(0.1f))},
        {"Double", [](const Variant& v) { return Double_sw::ToVar(Double_sw::FromVar(v)); }, Variant(1.7976931348623157e308), Variant(1.7976931348623157e308)},
        {"Currency", [](const Variant& v) { return Currency_sw::ToVar(Currency_sw::FromVar(v)); }, Variant::Currency(INT64_MAX), Variant::Currency(INT64_MAX)},
        {"AnsiString", [](const Variant& v) { return AnsiString_sw::ToVar(AnsiString_sw::FromVar(v)); }, Variant(u"caf\u00e9 \u20ac"), Variant(u"caf\u00e9 \u20ac")},
        {"AnsiString outside the code page", [](const Variant& v) { return AnsiString_sw::ToVar(AnsiString_sw::FromVar(v)); }, Variant(u"\u0416"), Variant(u"?")},
        {"String", [](const Variant& v) { return String_sw::ToVar(String_sw::FromVar(v)); }, Variant(int32_t(12)), Variant(u"12")},
        {"TDateTime", [](const Variant& v) { return TDateTime_sw::ToVar(TDateTime_sw::FromVar(v)); }, Variant::Date(45000.5), Variant::Date(45000.5)},
    };
    for (const Case& c : cases) {
        Variant r = c.RoundTrip(c.In);
        EXPECT_TRUE(VarIdentical(r, c.Out)) << c.Name << ": " << VarToUtf8(r) << " type " << r.VType;
    }
    Variant cell(int32_t(3));
    // The argument only points at cell. The result must be a plain VT_I4, without the by-reference
    // flag, so that it does not depend on cell's lifetime.
    Variant copied = Variant_sw::FromVar(Variant::Ref(&cell));
    EXPECT_EQ(copied.VType, VT_I4) << "a reference is followed";
    EXPECT_THROW(Integer_sw::FromVar(Variant::FromUtf8("x")), EVariantTypeCastError);
    // 2^40 does not fit 32 bits and is refused as an overflow, not cut to its low bits as 263 is
    // for a Byte. Text that is no number raises a different type, so callers can tell the two
    // apart.
    EXPECT_THROW(Integer_sw::FromVar(Variant(int64_t(1) << 40)), EVariantOverflowError);

    struct Code {
        const TNSPredTypeWrapperClass& Class;
        const char16_t* Name;
        VARTYPE Type;
    };
    // The numbers are automation type codes: 19 is VT_UI4, 8 VT_BSTR, 5 VT_R8, 12 VT_VARIANT, 16
    // VT_I1 and 11 VT_BOOL. The declared code can differ from what ToVar returns: Cardinal
    // declares VT_UI4 but hands back a signed 32-bit value.
    const Code codes[] = {{Cardinal_sw::Class(), u"Cardinal", 19}, {Char_sw::Class(), u"Char", 8},
                          {Extended_sw::Class(), u"Extended", 5},  {OleVariant_sw::Class(), u"OleVariant", 12},
                          {Shortint_sw::Class(), u"Shortint", 16}, {WordBool_sw::Class(), u"WordBool", 11}};
    for (const Code& c : codes) {
        EXPECT_EQ(c.Class.GetTypeName().View(), c.Name);
        EXPECT_EQ(c.Class.GetVarType(), c.Type);
    }
}

// Several results come from values wrapping to their field's width. D2 keeps 16 bits, so 65543
// reads back as 7, and Chr(321) keeps 321 - 256 = 65, the letter A. Set members count modulo 32:
// 35 falls on bit 3, and SetMake(0, 31) sets the lowest and highest bits, which reads as
// -2147483647.
TEST(SystemUnit, EdgeCases) {
    // Halves round to the even neighbour, so 2.5 gives 2, -3.5 gives -4 and Round(-2.5) gives -2,
    // while Trunc(-2.7) just drops the fraction. Str pads 3.50 to 8 places with 4 spaces. An empty
    // text is found nowhere, so Pos gives 0; one accented letter takes 2 bytes in UTF-8; and a
    // failed Assert neither stops the script nor writes anything.
    EXPECT_EQ(RunSys("var S, G;\nbegin\n"
                  "  Str(3.5, 8, 2, S); WriteLn('[', S, ']');\n"
                  "  G := TGUID.Create; WriteLn(G.D1, ' ', G.D2, ' ', G.D3);\n"
                  "  G.D2 := 65536 + 7; G.D1 := -1; WriteLn(G.D2, ' ', G.D1);\n"
                  "  WriteLn(tlbsLF, ' ', tlbsCRLF, ' ', TObject.Create.ClassNameIs('tobject'));\n"
                  "  WriteLn(MaxInt, ' ', MaxLongint, ' ', Odd(-3), ' ', Chr(321) = 'A', ' ', Pos('', 'abc'));\n"
                  "  WriteLn(SetIn(3, SetMake(1, 3, 35)), ' ', SetIn(2, SetMake(1, 3)), ' ', SetMake(0, 31), ' ', SetEmpty);\n"
                  "  WriteLn(Concat, '|', Concat('a', 1, 'b'), ' ', Length(AnsiToUtf8('\xc3\xa9')));\n"
                  "  WriteLn(CompToDouble(2.5), ' ', CompToCurrency(-3.5), ' ', Round(-2.5), ' ', Trunc(-2.7));\n"
                  "  Assert(False); Assert(False, 'ignored');\n"
                  "end;\n"),
              "[    3.50]\n0 0 0\n7 -1\n0 1 TRUE\n2147483647 2147483647 TRUE TRUE 0\nTRUE FALSE -2147483647 0\n|a1b 2\n2 -4 -2 -2\n");
    struct Count {
        const char* Call;
        const char* Name;
    };
    // These counts lie just outside what is accepted: Random takes none or one argument, Str two
    // to four and Assert one or two. A constructor is reported as Create, without its class.
    const Count counts[] = {{"Random(1, 2)", "Random"}, {"Str(1)", "Str"}, {"Str(1, 2, 3, 4, S)", "Str"},
                            {"Assert", "Assert"},       {"Assert(1, 2, 3)", "Assert"},
                            {"X := TPtrWrapper.Create(0, 0)", "Create"}};
    // Each call gets a script of its own, since the first error ends a run, and it always stands
    // on the script's third line.
    for (const Count& c : counts)
        EXPECT_EQ(RunSys(std::string("var S, X;\nbegin\n  ") + c.Call + ";\nend;\n"),
                  std::string("Line: 3, Char: *: Wrong argument count. Method or property called: ") + c.Name)
            << c.Call;
}

// Seeding twice with 1234 must give the same 20 draws. Random(6) yields 0 to 5, one digit each, so
// the text is 20 characters long. Reading RandSeed afterwards shows a changed value, because
// drawing moves the seed itself on.
TEST(SystemUnit, RandomSharesOneSeededGenerator) {
    const char* text = "var I, A, B;\nbegin\n  RandSeed := 1234;\n  A := '';\n"
                       "  for I := 1 to 20 do A := A + IntToStr(Random(6));\n"
                       "  RandSeed := 1234;\n  B := '';\n  for I := 1 to 20 do B := B + IntToStr(Random(6));\n"
                       "  WriteLn(A = B, ' ', Length(A), ' ', RandSeed <> 1234);\n"
                       "  I := Random; WriteLn((I >= 0) and (I < 1));\nend;\n";
    EXPECT_EQ(RunSys(text), "TRUE 20 TRUE\nTRUE\n");
    TSysScript s;
    // The fixed seed makes the 500 draws repeatable, so the check below that every digit from 0 to
    // 5 turns up cannot fail by chance.
    ASSERT_TRUE(s.Run("var I, D;\nbegin\n  RandSeed := 7;\n  D := '';\n  for I := 1 to 500 do D := D + IntToStr(Random(6));\nend;\n"));
    std::string digits = VarToUtf8(s.VM->ReadVar(u"D"));
    // The argument decides the kind of result: without one Random gives a fraction as a Double,
    // with one a 32-bit integer.
    EXPECT_EQ(s.VM->Eval(u"Random").VType, VT_R8);
    EXPECT_EQ(s.VM->Eval(u"Random(6)").VType, VT_I4);
    // First no digit may lie outside the range, then each one inside it must occur. Together they
    // catch both an overrun and a bound that is never reached.
    EXPECT_EQ(digits.find_first_not_of("012345"), std::string::npos);
    for (char d : std::string("012345")) EXPECT_NE(digits.find(d), std::string::npos) << d;
}

// Literals in the place of a var argument are accepted and the result is dropped, with no error.
// With a variable, Delete turns hello into hlo, and Insert at position 99, past the end, appends
// and gives hloXY.
TEST(SystemUnit, VarArgumentsAreWrittenOnlyIntoVariables) {
    // SetLength fills the added places with #0. The conversions to Comp round halves to even, so
    // 2.5 gives 2 and 12.5 gives 12. For the set, Include(N, 3) gives 8, 36 falls on bit 4 and
    // makes it 24, excluding the absent 0 changes nothing, and excluding 3 leaves 16.
    EXPECT_EQ(RunSys("var S, C, N;\nbegin\n"
                  "  S := 'hello'; Delete(S, 2, 2); Insert('XY', S, 99); WriteLn(S);\n"
                  "  Delete('literal', 1, 1); Insert('a', 'b', 1); Str(1, 'c'); SetLength('abc', 1);\n"
                  "  S := 'abc'; SetLength(S, 5); WriteLn(Length(S), ' ', Copy(S, 4, 2) = #0#0);\n"
                  "  DoubleToComp(2.5, C); CurrencyToComp(12.5, N); WriteLn(C, ' ', N);\n"
                  "  N := 0; Include(N, 3); Include(N, 36); Exclude(N, 0); Exclude(N, 3); WriteLn(N);\n"
                  "  Str(42, S); WriteLn('[', S, ']'); Str(42, 5, S); WriteLn('[', S, ']');\n"
                  "  GetDir(0, S); WriteLn(Length(S) > 0);\n"
                  "end;\n"),
              "hloXY\n5 TRUE\n2 12\n16\n[42]\n[   42]\nTRUE\n");
}

// A huge length has to surface as an ordinary script error on the calling line. The script stops
// there, so 'after' is not written, and the test process carries on to the next call.
TEST(SystemUnit, OverlongStringsAreOutOfMemoryNotTheEnd) {
    for (const char* call : {"SetLength(S, MaxInt)", "Str(1.5, 2000000000, 2, S)", "Str(1, MaxInt, S)"})
        EXPECT_EQ(RunSys(std::string("var S;\nbegin\n  S := 'x';\n  ") + call + ";\n  WriteLn('after');\nend;\n"),
                  "Line: 4, Char: *: Out of memory")
            << call;
}

TEST(SystemUnit, FolderRoutinesUnderATemporaryFolder) {
    // mkdtemp writes the name it chose into this buffer, so it must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/nc_sysdir_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path root(pattern);
    const std::filesystem::path processDir = std::filesystem::current_path();
    {
        // The inner block destroys the script, and with it its use of the folder, before the
        // folder is removed at the end.
        TSysScript s;
        // The script gets a file system that starts at root and keeps its own current folder.
        // ChDir in a script moves that one and leaves the process's folder alone.
        s.Control->FileSystem = std::make_shared<TNSFileSystem>(root);
        std::filesystem::create_directory(root / "full");
        std::ofstream(root / "full" / "f") << "x";
        std::ofstream(root / "file") << "x";
        auto attempt = [&](const std::string& stmt) {
            // The same script object is used for each attempt, so the last run is closed first.
            // Its Control stays, and the current folder with it, which means that attempts build
            // on each other and their order matters.
            s.VM->Close();
            return RunSys("var S;\nbegin\n  " + stmt + ";\n  GetDir(0, S); WriteLn(S);\nend;\n", &s);
        };
        const std::string base = root.string();
        // MkDir takes a path as well as a name, and ChDir works from the current folder, so two
        // steps lead down to a/b.
        EXPECT_EQ(attempt("MkDir('a'); MkDir('a/b'); ChDir('a'); ChDir('b')"), base + "/a/b\n");
        // Moves up to a first and then removes b from there. The cases below start from a, which
        // is why they reach their targets through '..'.
        EXPECT_EQ(attempt("ChDir('..'); RmDir('b')"), base + "/a\n");
        EXPECT_FALSE(std::filesystem::exists(root / "a" / "b"));
        struct Case {
            const char* Stmt;
            const char* Error;
        };
        // MkDir('..') names a folder that exists, full still holds the file f, and file is not a
        // folder; each gives its own I/O error number. A path with a missing part gives "Invalid
        // filename" instead.
        const Case cases[] = {
            {"MkDir('" "/nonexistent_nc/x')", "Invalid filename"},
            {"MkDir('..')", "I/O error 183"},
            {"RmDir('missing')", "Invalid filename"},
            {"RmDir('../full')", "I/O error 145"},
            {"ChDir('../file')", "I/O error 267"},
            {"ChDir('nowhere')", "Invalid filename"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(attempt(c.Stmt), std::string("Line: 3, Char: *: ") + c.Error) << c.Stmt;
        // An absolute path is accepted as well, and the failed attempts have left the script's
        // file system usable.
        EXPECT_EQ(attempt("ChDir('" + base + "')"), base + "\n");
    }
    EXPECT_EQ(std::filesystem::current_path(), processDir) << "the process's folder never changes";
    std::filesystem::remove_all(root);
}

// TPtrWrapper can be made empty or from 0, but 4096 is refused as a type mismatch, so a script
// cannot turn a number into a pointer. A TMethod record can be created and recognised, yet its
// Code field is not declared to scripts at all.
TEST(SystemHostile, NoAddressFromAScript) {
    EXPECT_EQ(RunSys("var P;\nbegin\n  P := TPtrWrapper.Create;\n  WriteLn(P.ToInteger, ' ', TPtrWrapper.NilValue.ToInteger);\n"
                  "  P := TPtrWrapper.Create(0);\n  P := TPtrWrapper.Create(4096);\nend;\n"),
              "0 0\nLine: 6, Char: *: Invalid type cast or type mismatch");
    EXPECT_EQ(RunSys("var M;\nbegin\n  M := RecNew(TMethod);\n  WriteLn(RecIs(M, TMethod));\n  M.Code := 1;\nend;\n"),
              "TRUE\nLine: 5, Char: *: Undeclared identifier: 'Code'");
}

TEST(SystemHostile, RandomWritesToEveryVarDataFieldStayInItsBytes) {
    const char* fields[] = {"VType",   "Reserved1", "Reserved2", "Reserved3", "VSmallInt", "VInteger", "VSingle",
                            "VDouble", "VCurrency", "VDate",     "VError",    "VBoolean",  "VShortInt", "VByte",
                            "VWord",   "VLongWord", "VInt64",    "VUInt64"};
    // A fixed seed makes the generated script the same on every run, so a failure can be repeated.
    std::mt19937 rng(2024);
    std::string text = "var V, W, R;\nbegin\n  V := TVarData.Create;\n";
    for (int round = 0; round < 40; ++round) {
        const char* f = fields[rng() % std::size(fields)];
        // Values of every size, some beyond the field's own range (those raise, and are caught).
        const int32_t value = int32_t(rng());
        // About a third of the values are multiplied by 2^32 to go past 32-bit fields, a third are
        // divided by 7 to get a fraction, and the rest stay as they are. The second draw happens
        // only if the first did not pick the large scale.
        const char* scale = rng() % 3 == 0 ? " * 65536.0 * 65536.0" : rng() % 2 ? " / 7" : "";
        // Each write has its own try, so one that is out of range is skipped and the remaining
        // ones still run.
        text += std::string("  try V.") + f + " := " + std::to_string(value) + scale + "; except end;\n";
    }
    text += "  V.VType := 8; V.VInt64 := 4096;\n";  // a string type over a pointer-sized number
    // R is fresh and therefore zero. Writing it through VRecord covers the bytes of VInt64,
    // replacing 4096 with 0, but not VType, which stays 8. The two checks at the end rest on this
    // order.
    text += "  R := TVarRecord.Create; V.VRecord := R; R := V.VRecord;\n";
    // All fields are read from the copy, so the checks cover Copy as well as the writes.
    text += "  W := V.Copy;\n";
    for (const char* f : fields) text += std::string("  WriteLn('") + f + " ', W." + f + ");\n";
    text += "end;\n";
    TSysScript s;
    // For the other fields it is enough that the script reads them and reaches its end; their
    // values depend on the random writes and are only printed.
    ASSERT_TRUE(s.Run(text)) << s.ErrorLine;
    EXPECT_NE(s.Console->Output.find("VType 8\n"), std::string::npos);
    EXPECT_NE(s.Console->Output.find("VInt64 0\n"), std::string::npos) << "VRecord's bytes went over it";
}

// GetItem counts from 1, hence i + 1. The first five entries are fixed exactly: four classes, then
// the routine Abs.
TEST(SystemUnit, MemberTableInTheUnitsOrder) {
    const TNSDispInfo& info = System_sw::Class().UnitData().FDispInfo;
    const char16_t* order[] = {u"TObject", u"TInterfacedObject", u"TAggregatedObject", u"TContainedObject", u"Abs"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(info.GetItem(i + 1).Name.View(), order[i]);
    // Further down only the relative order is checked, by comparing the numbers FindName returns:
    // Trunc before Boolean, TMethod before Include, EventMake before tlbsLF. Members can be added
    // within a block without breaking the test, but moving one of these past its partner does.
    EXPECT_LT(info.FindName(u"Trunc", false), info.FindName(u"Boolean", false));
    EXPECT_LT(info.FindName(u"TMethod", false), info.FindName(u"Include", false));
    EXPECT_LT(info.FindName(u"EventMake", false), info.FindName(u"tlbsLF", false));
    EXPECT_EQ(System_sw::Class().GetUnitName().View(), u"System");
}

}  // namespace
}  // namespace nc::test
