// Texts that scripts build by appending: a variable whose value goes back into it grows in place,
// and every copy taken before keeps its value. (The forms both languages share with Free Pascal run
// beside it in tests/scriptengine/pascal/string_appends.pas.)
#include <gtest/gtest.h>

#include <string>

#include "tests/scriptengine/VbSupport.h"

namespace nc::test {
namespace {

template <class TScript>
std::string Output(const std::string& source) {
    TScript s;
    if (!s.Run(source)) return s.Console->Output + s.ErrorLine;
    return s.Console->Output;
}

std::u16string Digits(int count) {
    std::u16string r;
    for (int i = 1; i <= count; ++i) r += char16_t(u'0' + i % 10);
    return r;
}

// The script's S after 100 000 appends of a digit, and Half, a copy taken after 50 000.
template <class TScript>
void ExpectDigits(const char* language, const std::string& source) {
    TScript s;
    ASSERT_TRUE(s.Run(source)) << language << ": " << s.ErrorLine;
    Variant text = s.VM->ReadVar(u"S"), half = s.VM->ReadVar(u"Half");
    ASSERT_EQ(text.VType, VT_BSTR) << language;
    EXPECT_TRUE(text.StrView() == Digits(100000)) << language;
    EXPECT_TRUE(half.StrView() == Digits(50000)) << language << ": the copy taken halfway changed";
}

TEST(StringAppend, AHundredThousandAppendsMakeTheText) {
    ExpectDigits<TPasScript>("Pascal-like",
                             "var S, Half, I;\nbegin\n  S := '';\n  for I := 1 to 100000 do begin\n"
                             "    S := S + Chr(48 + I mod 10);\n    if I = 50000 then Half := S;\n  end;\nend;\n");
    ExpectDigits<TVbScript>("VB-like", "Dim S, Half, I\nS = \"\"\nFor I = 1 To 100000\n  S = S & Chr(48 + I Mod 10)\n"
                                       "  If I = 50000 Then Half = S\nNext\n");
}

// Procedures run one at a time from outside: a global that each run appends to keeps its buffer
// (it moves a number of times that grows with the logarithm of the length), unless something else
// holds the value; a copy held outside never changes.
TEST(StringAppend, AGlobalKeepsItsBufferAcrossRuns) {
    TPasScript s;
    ASSERT_TRUE(s.Run("var S = '';\nprocedure Add; begin S := S + 'x'; end;\n"
                      "procedure AddTwo; begin S := S + 'y' + 'z'; end;")) << s.ErrorLine;
    int moves = 0;
    uintptr_t last = 0;
    Variant held;
    for (int i = 1; i <= 20000; ++i) {
        s.VM->RunProc(i % 3 ? u"Add" : u"AddTwo");
        if (i == 10000) held = s.VM->ReadVar(u"S");
        const uintptr_t at = uintptr_t(s.VM->ReadVar(u"S").VOleStr);
        if (at != last) ++moves;
        last = at;
    }
    EXPECT_LE(moves, 60);
    EXPECT_EQ(s.VM->ReadVar(u"S").StrView().size(), 20000u + 20000u / 3);
    EXPECT_EQ(held.StrView().size(), 10000u + 10000u / 3);
    EXPECT_EQ(held.StrView().substr(0, 4), u"xxyz");
}

TEST(StringAppend, ValuesStayValues) {
    struct {
        const char* Source;
        const char* Output;
    } pascal[] = {
        // A simple parameter is the procedure's own copy; the caller's variable stays.
        {"var G; procedure P(X); begin X := X + 'z'; X := X + 'z'; WriteLn(X); end; "
         "begin G := 'g'; P(G); WriteLn(G); end;",
         "gzz\ng\n"},
        // Appending to a constant or a const parameter fails, and takes nothing from it.
        {"const C = 'c'; begin try C := C + 'x'; except on E: Exception do WriteLn(E.Message); end; WriteLn(C); end;",
         "Invalid assignment\nc\n"},
        {"procedure P(const X); begin try X := X + 'x'; except on E: Exception do WriteLn(E.Message); end; "
         "WriteLn(X); end; var G; begin G := 'g'; P(G); WriteLn(G); end;",
         "Invalid assignment\ng\ng\n"},
        // An element of an array the script made, with a copy of the element and of the array.
        {"var A, B, E, I; begin A := array[0..2]; A[1] := 'a'; for I := 1 to 3 do begin E := A[1]; "
         "A[1] := A[1] + IntToStr(I); end; B := A; A[1] := A[1] + '!'; WriteLn(A[1], ' ', B[1], ' ', E); end;",
         "a123! a123 a12\n"},
        {"var A, I; begin A := array[0..1, 0..1] of String; for I := 1 to 3 do A[1, 0] := A[1, 0] + 's'; "
         "WriteLn(A[1, 0], '|', A[0, 1], '|'); end;",
         "sss||\n"},
        // An index out of the bounds still fails at the store.
        {"var A; begin A := array[0..1]; A[0] := 'a'; A[5] := A[0] + 'b'; end;",
         "Line: 1, Char: 51: Variant or safe array index out of bounds"},
        // `+` of a string and a number adds, as before.
        {"var S; begin S := '1'; S := S + 2; WriteLn(S); S := '1.5'; S := S + '2' + 3; WriteLn(S); end;",
         "3\n4.52\n"},
        // The variable read again in the same expression sees its old value.
        {"var S; begin S := 'ab'; S := S + '-' + S; S := S + S; WriteLn(S); end;", "ab-abab-ab\n"},
        {"var S; function F; begin S := 'changed'; Result := '!'; end; "
         "begin S := 'a'; S := S + F; WriteLn(S); end;",
         "a!\n"},
    };
    for (const auto& c : pascal) EXPECT_EQ(Output<TPasScript>(c.Source), c.Output) << c.Source;

    struct {
        const char* Source;
        const char* Output;
    } vb[] = {
        // & turns what it joins into text; ByRef and ByVal parameters; an element; a copy.
        {"Dim S, T, I\nS = \"\"\nFor I = 1 To 3 : T = S : S = S & I & Null & \",\" : Next\n"
         "Console.WriteLn S : Console.WriteLn T",
         "1,2,3,\n1,2,\n"},
        {"Sub AddTo(X, ByVal Y)\n  X = X & \"x\" : Y = Y & \"y\"\nEnd Sub\nDim G, H\nG = \"g\" : H = \"h\"\n"
         "AddTo G, H : AddTo G, H\nConsole.WriteLn G & \" \" & H",
         "gxx h\n"},
        {"Dim A(2), C, I\nA(1) = \"a\"\nFor I = 1 To 3 : C = A(1) : A(1) = A(1) & I : Next\n"
         "Console.WriteLn A(1) & \" \" & C",
         "a123 a12\n"},
        {"Function Build(N)\n  Dim I\n  For I = 1 To N : Build = Build & \"b\" : Next\nEnd Function\n"
         "Console.WriteLn Build(4)",
         "bbbb\n"},
    };
    for (const auto& c : vb) EXPECT_EQ(Output<TVbScript>(c.Source), c.Output) << c.Source;
}

}  // namespace
}  // namespace nc::test
