/*
 * Drives the VB language of the script engine from source text to result. Most tests are tables: a
 * script goes through a fresh TVbScript, and its console output or its error line is compared with
 * the expected text, including line and column. Others look below that level, at the instruction
 * lists the compiler produces, at what a debugger sees in a stopped procedure, and at expressions
 * evaluated on a machine that has already run. Tests that need a host build a TNSVbHost, set its
 * hooks, and pass it to the script's constructor.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "scriptengine/NSVbParser.h"
#include "tests/scriptengine/VbSupport.h"

namespace nc::test {
namespace {

// Runs a script; what it wrote, and its error line after it.
std::string Out(const std::string& source) {
    // A new script object for each call, so variables and procedures of one case are not there for
    // the next.
    TVbScript s;
    if (!s.Run(source)) return s.Console->Output + s.ErrorLine;
    return s.Console->Output;
}

// For scripts that must fail: one that runs is itself reported as a test failure. The message
// shows only the first 200 characters, since some callers pass sources of ten megabytes. Pass line
// and col only where the position is wanted as numbers.
std::string Error(const std::string& source, int* line = nullptr, int* col = nullptr) {
    TVbScript s;
    EXPECT_FALSE(s.Run(source)) << source.substr(0, 200);
    if (line) *line = s.Line;
    if (col) *col = s.Col;
    return s.ErrorLine;
}

// Builds the same text as the runner's error line, so a row can be compared as one string.
std::string At(int line, int col, const std::string& message) {
    return "Line: " + std::to_string(line) + ", Char: " + std::to_string(col) + ": " + message;
}

TEST(VbCompile, ErrorsWithTheirLineAndColumn) {
    // Lines count from 1 here (as the runner prints them), columns from 1; an error at the end of
    // the text stands just after the last character of its last line.
    const struct {
        const char* Source;
        const char* Message;
        int Line, Col;
    } cases[] = {
        {"MsgBox(\"a\", 1)", "Invalid use of parentheses in procedure call.", 1, 15},
        {"a.b(1, 2)\n", "Invalid use of parentheses in procedure call.", 1, 10},
        {"Foo(1)(2, 3) : x = 1", "Invalid use of parentheses in procedure call.", 1, 14},
        {"If a Then b = 1 Else d = 3", "Invalid token: 'Else'.", 1, 20},
        {"If a Then\n  b = 1\n", "Invalid token: 'end of file'.", 2, 8},
        {"If a Then\n  b = 1", "Invalid token: 'end of file'.", 2, 8},
        {"If a Then\r\n  b = 1\r\n", "Invalid token: 'end of file'.", 2, 8},
        {"If x Then", "Invalid token: 'end of file'.", 1, 10},
        {"", "", 0, 0},
        {"Function f(a, f)\nEnd Function", "Object or value named 'f' already exists.", 1, 15},
        {"Sub S(a, A)\nEnd Sub", "Object or value named 'A' already exists.", 1, 10},
        {"Sub S(s)\nEnd Sub", "Object or value named 's' already exists.", 1, 7},
        {"Function f\nEnd Function\nFunction F\nEnd Function", "Object or value named 'F' already exists.", 4, 12},
        {"Function f\nEnd Function\nDim f", "Object or value named 'f' already exists.", 3, 5},
        {"Dim a, b, a", "Object or value named 'a' already exists.", 1, 11},
        {"Sub S\n  Dim x, x\nEnd Sub", "Object or value named 'x' already exists.", 2, 10},
        {"Exit For", "Invalid \"exit\" instruction", 1, 8},
        {"Sub S\n  Exit Function\nEnd Sub", "Invalid \"exit\" instruction", 2, 15},
        {"Do\n  Exit For\nLoop", "Invalid \"exit\" instruction", 2, 10},
        {"Exit Loop", "Invalid token: 'Loop'.", 1, 9},
        {"Dim x As Integer", "Invalid token: 'As'.", 1, 8},
        {"Dim a(3) As Foo", "Type identifier expected", 1, 15},
        {"ReDim a(1) As 5", "Type identifier expected", 1, 13},
        {"Try\n  Throw\nCatch\nEnd Try", "Re-raising an exception only allowed in exception handler", 2, 7},
        {"Try\nFinally\n  Throw\nEnd Try", "Re-raising an exception only allowed in exception handler", 3, 7},
        {"Throw", "Re-raising an exception only allowed in exception handler", 1, 5},
        {"Try\nEnd Try", "Invalid token: 'End'.", 2, 3},
        {"Try\nCatch e\nEnd Try", "Invalid token: 'identifier'.", 2, 7},
        {"Try\nCatch\nCatch e As Exception\nEnd Try", "Invalid token: 'Catch'.", 3, 5},
        {"Return 1", "Invalid token: 'number'.", 1, 8},
        {"Sub S\n  Return 1\nEnd Sub", "Invalid token: 'number'.", 2, 10},
        {"For i = 1 To 3\nNext i", "Invalid token: 'identifier'.", 2, 6},
        {"Select Case x\n Case 1 To 3\nEnd Select", "Invalid token: 'To'.", 2, 10},
        {"Select Case x\n Case Else\n Case 1\nEnd Select", "Invalid token: 'Case'.", 3, 5},
        {"Do While x\nLoop While y", "Invalid token: 'While'.", 2, 10},
        {"x = 1 +", "Invalid token: 'end of line'.", 1, 8},
        {"x = (1 + 2", "Invalid token: 'end of line'.", 1, 11},
        {"x = 1 + _", "Invalid token: 'end of line'.", 1, 10},
        {"x = 1 2", "Invalid token: 'number'.", 1, 7},
        {"x = a &b", "Invalid token: 'number'.", 1, 8},
        {"x = (1).y", "Invalid token: '.'.", 1, 8},
        {"x = 1(2)", "Invalid token: '('.", 1, 6},
        {"End If", "Invalid token: 'End'.", 1, 3},
        {"Sub A\n  Sub B\n  End Sub\nEnd Sub", "Invalid token: 'Sub'.", 2, 5},
        {"Call", "Invalid token: 'end of line'.", 1, 5},
        {"ReDim a", "Invalid token: 'end of line'.", 1, 8},
        {"x = Is", "Invalid token: 'Is'.", 1, 6},
        {"x = TypeOf y", "Invalid token: 'end of line'.", 1, 13},
        {"x = \"abc", "Unterminated string", 1, 8},
        {"x = [a", "Unterminated identifier", 1, 6},
        {"x = 2147483648", "Syntax error in integer constant", 1, 14},
        {"x = #2024-13-01#", "Syntax error in date constant", 1, 16},
        {"x = 1 ! 2", "Illegal character: '!' ($21)", 1, 7},
        {"x = 1\n_ y", "Illegal character: 'y' ($79)", 2, 3},
    };
    for (const auto& c : cases) {
        // The empty row has nothing to fail: an empty script compiles, as AcceptedForms shows, and
        // Error would count that as a test failure.
        if (!*c.Source) continue;
        EXPECT_EQ(Error(c.Source), At(c.Line, c.Col, c.Message)) << c.Source;
    }
}

// These texts need only compile. Running them would be a different matter: "Do Until a : Loop"
// with an unset a would not end. The rows cover separators that may be left out, as in "Case 1 x =
// 2", bare Return inside and outside a procedure, and keywords or names with spaces written in
// square brackets.
TEST(VbCompile, AcceptedForms) {
    const char* accepted[] = {
        "",
        "\n\n' only a comment\n:\n",
        "Dim x = 5 : Dim a(3) As Integer, b(), c(1, 2) As String",
        "Sub F()\nEnd Sub\nFunction G()\nEnd Function\nF()\nCall G()\nCall F\n",
        "Dim x\nSelect Case x\n  Case 1 x = 2\n  Case 2, 3 : x = 3\n  Case Else x = 4\nEnd Select",
        "Dim i\nDo\n  For i = 1 To 2\n    Exit Do\n    Exit For\n  Next\nLoop",
        "Try\nCatch e As Exception\n  Throw\nCatch\n  Throw\nEnd Try",
        "Try\nCatch\nFinally\nEnd Try",
        "Dim x\nx = Not 1 = 2",
        "Dim a, b, c, d\nIf a Then b = 1 : c = 2 : Else d = 3",
        "Dim a\nIf a Then : a = 1 : End If",
        "Dim a\nIf a Then\nElseIf a Then\nElse\nEnd If",
        "Dim a\nDo Until a : Loop\nDo : Loop While a\nDo\nLoop Until a",
        "Function F(ByVal a, ByRef b, c)\n  Return a\nEnd Function",
        "Sub S\n  Return\nEnd Sub\nReturn",
        "Dim [Dim], [a b]\n[Dim] = 1 : [a b] = [Dim]",
        "Dim x\nx = New Exception(\"a\").Message & TypeOf x Is Exception",
    };
    for (const char* source : accepted) {
        // Each source gets its own machine, so names declared by one row cannot collide with those
        // of another.
        TNSVirtMachine vm(std::make_shared<TNSVbLanguage>());
        // Catching here ties the compiler's message to its source and lets the remaining rows run.
        try {
            vm.Initialize(WideString::FromUtf8(source));  // compiled, not run
        } catch (const std::exception& e) {
            ADD_FAILURE() << source << ": " << e.what();
        }
    }
}

// A script nested far beyond the bound fails to compile at the token where the bound was passed,
// and so do very long lines and constructs left open at the end of the text: no crash, a position.
TEST(VbCompile, HostileScriptsAreCompileErrorsWithPositions) {
    // A hundred times the depth at which the rows below are refused, so a parser that recursed
    // without counting would be driven very deep.
    const int n = 100000;
    auto repeat = [](const std::string& s, int times) {
        std::string r;
        r.reserve(s.size() * size_t(times));
        for (int i = 0; i < times; ++i) r += s;
        return r;
    };
    // Positions follow from a bound of about 1000 levels. For "Do" it is the 1001st line, at the
    // last character of the word. For brackets it is the thousandth one, column 4 + 1000 = 1004.
    // For "Not " it is 4 + 4 * 999 + 3 = 4003, the end of the thousandth Not. Chains count too: in
    // "1+1+1..." the thousandth plus stands at 5 + 2 * 999 + 1 = 2004, although no bracket is
    // opened.
    const struct {
        std::string Source;
        int Line, Col;
    } deep[] = {
        {repeat("If x Then\n", n), 1000, 4},  // the condition of the thousandth If is one level deeper
        {repeat("If x Then ", n) + "y = 1", 1, 9994},
        {repeat("Do\n", n), 1001, 2},
        {repeat("Try\n", n), 1001, 3},
        {"x = " + std::string(size_t(n), '(') + "1" + std::string(size_t(n), ')'), 1, 1004},
        {"x = " + std::string(size_t(n), '-') + "1", 1, 1004},
        {"x = " + repeat("Not ", n) + "1", 1, 4003},
        {"x = 1" + repeat("+1", n), 1, 2004},
        {"x = 1" + repeat(" & 1", n), 1, 4003},
        {"x = " + repeat("f(", n) + "1" + std::string(size_t(n), ')'), 1, 2003},
        {"x = 1 Imp " + repeat("2 ^ ", n) + "3", 1, 4009},
    };
    for (const auto& c : deep) {
        int line, col;
        std::string e = Error(c.Source, &line, &col);
        // Only the message text is searched for here; line and column are checked separately
        // below, so a wrong position shows up as a number.
        EXPECT_NE(e.find("Statements or expressions nested too deeply"), std::string::npos) << e.substr(0, 200);
        EXPECT_EQ(line, c.Line) << c.Source.substr(0, 40);
        EXPECT_EQ(col, c.Col) << c.Source.substr(0, 40);
    }
    // Nesting within the bound compiles and runs.
    EXPECT_EQ(Out("Console.WriteLn " + std::string(300, '(') + "7" + std::string(300, ')')), "7\n");
    // A chain of 900 additions stays below the bound that stops the thousandth operator in the
    // rows above, and the sum proves that none of them was lost.
    EXPECT_EQ(Out("Dim x\nx = 0" + repeat(" + 1", 900) + "\nConsole.WriteLn x"), "900\n");

    // Ten megabytes in a single token or comment test length without nesting.
    const std::string big(10 * 1024 * 1024, 'a');
    // Columns are counted from the text before the long run: x = and an opening quote take 5
    // characters, so the last character stands at 5 + big.size(). In the last row the name ends at
    // 4 + big.size(), and the stray number comes two columns later. The comment row shows that the
    // line count is right after a very long line.
    const struct {
        std::string Source, Error;
    } long_lines[] = {
        {"x = \"" + big, At(1, 5 + int(big.size()), "Unterminated string")},
        {"x = [" + big, At(1, 5 + int(big.size()), "Unterminated identifier")},
        {"' " + big + "\nx = )", At(2, 5, "Invalid token: ')'.")},
        {"x = " + big + " 1", At(1, 6 + int(big.size()), "Invalid token: 'number'.")},
    };
    for (const auto& c : long_lines) EXPECT_EQ(Error(c.Source), c.Error);

    // Texts cut off in the middle of a construct. Only a failure with a real position is demanded,
    // not a certain message, so the wording may change without touching this list.
    const char* open[] = {"If x Then",   "For i = 1 To 2", "Do",      "Select Case x", "Try",   "Sub S",
                          "Function F(", "x = (",          "Call F(1,", "Dim a(",       "x = #2024-", "x = \"ab",
                          "[abc",        "x = 1 + _",      "Do While", "Redim Preserve", "Sub S\n  x = 1\n"};
    for (const char* source : open) {
        int line, col;
        // Error itself checks that the script fails; its text is not needed, only the position it
        // stores.
        Error(source, &line, &col);
        EXPECT_GE(line, 1) << source;
        EXPECT_GE(col, 1) << source;
    }
}

// Compares the instructions of small procedures. Short ones are pinned down as complete lists, in
// order; longer ones only by the presence or absence of telling instructions. A change in the code
// generator that adds or reorders an instruction will therefore break the complete lists first,
// even if scripts still behave the same.
TEST(VbCodeGen, ListingsOfTheConstructs) {
    TVbScript s;
    // The whole script is compiled and run once, but its procedures are never called: running only
    // declares G and the procedures, whose code is then looked up by name. That is why Recurse
    // needs no end condition.
    ASSERT_TRUE(s.Run(R"(Dim G
Sub ConstantIf()
  Dim x
  If True Then x = 1
  If False Then x = 2
End Sub
Sub LocalsAndGlobals(P)
  Dim L
  L = G
  G = L
  P = L
End Sub
Sub UntypedCatch()
  Try
    G = 1
  Catch
    G = 2
  End Try
End Sub
Sub TypedCatch()
  Try
  Catch e As Exception
    G = e
  End Try
End Sub
Sub NotCondition()
  If Not G Then G = 1
End Sub
Function Recurse(n)
  Recurse = Recurse(n - 1)
End Function
Sub Loops()
  Dim i
  For i = 1 To 3 : Next
  For G = 1 To 3 Step 2 : Next
  Do While False : Loop
End Sub
Sub Cases()
  Select Case G
    Case 1, 2
  End Select
End Sub
Sub ShortCircuit()
  G = G Or G
  If G And G Then G = 0
End Sub
)")) << s.ErrorLine;
    using V = std::vector<TNSInstrCode>;
    // A constant condition is decided while compiling: no test, and an unreachable branch.
    EXPECT_EQ(Codes(CodeOf(*s.VM, u"ConstantIf")), (V{icPushLiteral, icAssignLocalVar, icJump, icPushLiteral,
                                                       icAssignLocalVar, icRet}));
    // Locals, parameters and results directly; globals by name when the code runs.
    EXPECT_EQ(Codes(CodeOf(*s.VM, u"LocalsAndGlobals")),
              (V{icPush, icGlobCall, icAssignLocalVar, icPushLocalVar, icAssignGlobCall, icPushLocalVar, icAssignArg,
                 icRet}));
    // A Catch for everything tests no class.
    EXPECT_EQ(Codes(CodeOf(*s.VM, u"UntypedCatch")),
              (V{icPushLiteral, icAssignGlobCall, icJump, icSetNamespace, icPushLiteral, icAssignGlobCall, icExceptDone,
                 icJump, icExceptDone, icRet, icRet}));
    // A typed Catch tests the exception's class, stores the object in its variable, and needs a
    // re-raise for an exception that no clause accepts. The untyped form above has no such class
    // test or re-raise.
    auto typed = Codes(CodeOf(*s.VM, u"TypedCatch"));
    EXPECT_TRUE(Has(typed, icExceptJmpIfIs) && Has(typed, icExceptToVar) && Has(typed, icReraise));
    // Not is computed as the value it is, also in a condition.
    EXPECT_EQ(Codes(CodeOf(*s.VM, u"NotCondition")),
              (V{icPush, icGlobCall, icUnaryNot, icPopJmpIfFalse, icPushLiteral, icAssignGlobCall, icRet}));
    // A function naming itself with brackets calls itself, looked up by name.
    auto recurse = Codes(CodeOf(*s.VM, u"Recurse"));
    // The argument is pushed, the call goes through the global name, and what it returns is stored
    // as the function's own result.
    EXPECT_TRUE(Has(recurse, icGlobCall) && Has(recurse, icAssignResult) && Has(recurse, icPushArg));
    // The procedure has one loop over a local variable with the default step and one over a global
    // with Step 2. They need different instructions: the global is reached through a reference,
    // and an explicit step has its own jump.
    auto loops = Codes(CodeOf(*s.VM, u"Loops"));
    EXPECT_TRUE(Has(loops, icForInitLocal) && Has(loops, icForJmpIfLE) && Has(loops, icForInc));
    EXPECT_TRUE(Has(loops, icForInitLValue) && Has(loops, icGlobCallRef) && Has(loops, icForJmpStep));
    EXPECT_FALSE(Has(loops, icPopJmpIfTrue));  // Do While False never loops back
    // The value of G stays on the stack while the literals 1 and 2 are tested against it in turn.
    // When neither is equal, icPop removes it before the jump to the end.
    EXPECT_EQ(Codes(CodeOf(*s.VM, u"Cases")),
              (V{icPush, icGlobCall, icPushLiteral, icCaseJmpIfEqual, icPushLiteral, icCaseJmpIfEqual, icPop, icJump,
                 icJump, icRet}));
    // Or in an assignment must leave its value behind, so it jumps without popping; And in a
    // condition only decides a branch and can pop. With neither icOr nor icAnd in the code, the
    // right operand is skipped when the left one settles the answer.
    auto shortCircuit = Codes(CodeOf(*s.VM, u"ShortCircuit"));
    EXPECT_TRUE(Has(shortCircuit, icJmpIfTrue) && Has(shortCircuit, icPopJmpIfFalse));
    EXPECT_FALSE(Has(shortCircuit, icOr) || Has(shortCircuit, icAnd));
}

// Rules worth tracing: Not binds tighter than "=", so Not 1 = 2 compares -2 with 2 and is False;
// minus binds tighter than "^", so -2 ^ 2 is 4. Or returns the deciding operand, 5 for 0 Or 5. In
// the recursive function, F(3) stores 3 in element 1 and F(2)(1) + 1 = 3 in element 0, giving "3
// 3".
TEST(VbRun, LanguageRules) {
    // Output holds the console text, or the error line when the script fails. Run-time errors
    // point at the operator: in "x = 1 / 0" the slash is column 7.
    const struct {
        const char* Source;
        const char* Output;
    } cases[] = {
        {"Dim a, b\na = 0 : b = 5\nConsole.WriteLn a Or b", "5\n"},
        {"Console.WriteLn Not 1 = 2, \" \", Not 1, \" \", -2 ^ 2", "False -2 4\n"},
        {"Console.WriteLn 7 \\ 2, \" \", 7 Mod 2, \" \", 2 ^ 10, \" \", \"a\" & 1 + 2", "3 1 1024 a3\n"},
        {"Dim x\nx = 1\nIf x Then Console.WriteLn \"x\" : Else Console.WriteLn \"y\"", "x\n"},
        {"Dim i\nFor i = 3 To 1 Step -1 : Console.Write i : Next\nConsole.WriteLn", "321\n"},
        {"Function F(n)\n  F = n\n  F = F + 1\nEnd Function\nConsole.WriteLn F(1)", "2\n"},
        {"Function F()\nEnd Function\nConsole.WriteLn IsEmpty(F())", "True\n"},
        // With brackets a function's own name calls it, except where an element of its result is assigned.
        {"Function F(n)\n  F = Array(0, 0)\n  F(1) = n\n  If n > 0 Then F(0) = F(n - 1)(1) + 1\nEnd Function\n"
         "Console.WriteLn F(3)(0), \" \", F(3)(1)",
         "3 3\n"},
        // A value parameter is a copy; a ByRef one (the default) the caller's variable.
        {"Sub S(ByVal a, b)\n a = 9 : b = 9\nEnd Sub\nDim x, y\nS x, y\nConsole.WriteLn IsEmpty(x), \" \", y", "True 9\n"},
        {"Dim a\na = Array(1, 2)\nSub S(v)\n  v(0) = 7\nEnd Sub\nS a\nConsole.WriteLn a(0)", "7\n"},
        {"Dim x\nx = 2147483647 + 1\nConsole.WriteLn x, \" \", TypeName(x)", "2147483648 Int64\n"},
        {"Console.WriteLn &FFFFFFFF, \" \", TypeName(1.5), \" \", TypeName(#2024-1-1#)", "-1 Double Date\n"},
        {"Dim e\nTry\n  Throw New EConvertError(\"m\")\nCatch x As Exception\n  Set e = x\nEnd Try\n"
         "Console.WriteLn TypeOf e Is EConvertError, \" \", e.Message",
         "True m\n"},
        {"Sub P\n  Dim i\n  For i = 1 To 2\n    Try\n    Finally\n      Exit For\n    End Try\n  Next\nEnd Sub\nP",
         "Line: 4, Char: 7: Cannot BREAK, CONTINUE or EXIT out of a FINALLY clause"},
        {"Throw 5", "Line: 1, Char: 5: Cannot raise nil exception"},
        {"Dim x\nx = 1 / 0", "Line: 2, Char: 7: Floating point division by zero"},
        {"Console.WriteLn y", "Line: 1, Char: 17: Undeclared identifier: 'y'"},
        // An assignment that cannot store fails at its "=".
        {"Function F\nEnd Function\nF = 2", "Line: 3, Char: 3: Invalid assignment"},
        {"Sub P\nEnd Sub\nP   =   2", "Line: 3, Char: 5: Invalid assignment"},
        {"Dim a(2)\na(5)   =   2", "Line: 2, Char: 8: Variant or safe array index out of bounds"},
    };
    // Comparing through Out means that output and error are checked together, so a script that
    // prints something before it fails would need both in its row.
    for (const auto& c : cases) EXPECT_EQ(Out(c.Source), c.Output) << c.Source;
}

// Built-ins: each expression's text as Console writes it, or its error.
TEST(VbBuiltIns, CallsAndResults) {
    // This message covers more than Null arguments: it is also what the built-ins give for numbers
    // out of range, such as a start of 0 in Mid, a negative length in Space, or month 13 in
    // MonthName.
    const char* const kNullOp = "error: Invalid NULL variant operation";
    // String rows with less obvious rules: the Split limit drops the remainder, so "a,b,c" with
    // limit 2 gives a and b, not "b,c". Filter matches whole elements, so "a" does not select
    // "ab". InStrRev wants the match to end by the start position: "bc" at 5 to 6 is found from 6,
    // but from 5 only the one at 2 is.
    const struct {
        // Pasted unchanged after Console.Write, so it must be an expression that can stand as an
        // argument there.
        const char* Expr;
        // Some values worked out: RGB(255, 128, 1) is 255 + 128 * 256 + 65536 = 98559, and a
        // component of 256 keeps its low byte, 0. String(2, 321) uses 321 - 256 = 65, the letter
        // A. VarType of an array is 8192 + 12 = 8204. Month 14 of 2024 is February 2025, and day 0
        // is the last day of the month before. TimeSerial(25, 0, 0) runs into the day after
        // 12/30/1899.
        const char* Want;
    } cases[] = {
        // Strings.
        {"Len(Null)", "Null"},
        {"Len(\"\")", "0"},
        {"Len(12.5)", "4"},
        {"Mid(\"abc\", 0)", kNullOp},
        {"Mid(\"abcdef\", 2, 3)", "bcd"},
        {"Mid(\"abc\", 2)", "bc"},
        {"Mid(\"abc\", 5) & \"|\"", "|"},
        {"Mid(\"abc\", 1, -1)", kNullOp},
        {"Mid(Null, 1)", "Null"},
        {"Right(\"ab\", 5)", "ab"},
        {"Right(\"abc\", 2)", "bc"},
        {"Left(\"abcdef\", 2)", "ab"},
        {"Left(Null, 2)", "Null"},
        {"Left(\"a\", -1)", kNullOp},
        {"InStr(\"abcabc\", \"c\")", "3"},
        {"InStr(4, \"abcabc\", \"c\")", "6"},
        {"InStr(10, \"abc\", \"c\")", "0"},
        {"InStr(-5, \"abc\", \"a\")", "1"},
        {"InStr(1, \"ABC\", \"b\", 1)", "2"},
        {"InStr(1, \"ABC\", \"b\", 0)", "0"},
        {"InStr(\"abc\", \"\")", "1"},
        {"InStrRev(\"abcabc\", \"c\")", "6"},
        {"InStrRev(\"abcabc\", \"c\", 5)", "3"},
        {"InStrRev(\"abcabc\", \"bc\", 6)", "5"},
        {"InStrRev(\"abcabc\", \"bc\", 5)", "2"},
        {"InStrRev(\"abcabc\", \"bc\", 4)", "2"},
        {"InStrRev(\"abc\", \"c\", 0)", "0"},
        {"InStrRev(\"aBc\", \"b\", -1, 1)", "2"},
        {"InStrRev(\"abc\", \"c\", -2)", kNullOp},
        {"Join(Split(\"a,b,c\", \",\", 2), \"|\")", "a|b"},
        {"Join(Split(\"a,b,\", \",\"), \"|\")", "a|b|"},
        {"Join(Split(\"a,b\", \",\", 5), \"|\")", "a|b"},
        {"UBound(Split(\"\", \",\"))", "-1"},
        {"UBound(Split(\"a,b,c\", \",\", 0))", "-1"},
        {"Join(Split(\"a b\"), \"|\")", "a|b"},
        {"Join(Split(\"aXbxc\", \"x\", -1, 1), \"|\")", "a|b|c"},
        {"Join(Split(\"abc\", \"\"), \"|\")", "abc"},
        {"Replace(\"abcabc\", \"b\", \"X\", 2)", "XcaXc"},
        {"Replace(\"aaa\", \"a\", \"b\", 1, 2)", "bba"},
        {"Replace(\"aXa\", \"x\", \"-\", 1, -1, 1)", "a-a"},
        {"Replace(\"aa\", \"a\", \"aa\")", "aaaa"},
        {"Replace(\"abc\", \"\", \"x\")", "abc"},
        {"Replace(\"abc\", \"b\", \"x\", 9) & \"|\"", "|"},
        {"Replace(\"abc\", \"b\", \"x\", 0)", kNullOp},
        {"Join(Filter(Array(\"a\", \"ab\", \"A\"), \"a\", True, 1), \",\")", "a,A"},
        {"Join(Filter(Array(\"a\", \"ab\", \"A\"), \"a\", False), \",\")", "ab,A"},
        {"UBound(Filter(Array(\"a\"), \"b\"))", "-1"},
        {"StrComp(\"a\", \"b\")", "-1"},
        {"StrComp(\"b\", \"a\")", "1"},
        {"StrComp(\"a\", \"A\")", "1"},
        {"StrComp(\"a\", \"A\", vbTextCompare)", "0"},
        {"StrComp(Null, \"a\")", "Null"},
        {"StrReverse(\"abc\")", "cba"},
        {"UCase(\"\u00e4b\") & LCase(\"\u00c4B\")", "\u00c4B\u00e4b"},
        {"UCase(Null)", "Null"},
        {"Trim(\"  a  \") & \"|\" & LTrim(\" a \") & \"|\" & RTrim(\" a \") & \"|\"", "a|a | a|"},
        {"Space(2) & \"|\"", "  |"},
        {"Space(-1)", kNullOp},
        {"String(3, 65)", "AAA"},
        {"String(2, 321)", "AA"},
        {"String(2, Null)", "Null"},
        {"String(-1, 65)", kNullOp},
        {"Chr(65) & Chr(128) & Chr(233)", "A\u20ac\u00e9"},
        {"Chr(256)", kNullOp},
        {"Asc(\"A\") & \" \" & Asc(\"\u20ac\") & \" \" & Asc(\"\u0100\")", "65 128 63"},
        {"Asc(\"\")", kNullOp},
        // Numbers.
        {"Hex(255) & \" \" & Oct(8) & \" \" & Hex(0)", "FF 10 0"},
        {"Hex(65536) & \" \" & Hex(-1)", "10000 FFFFFFFF"},
        {"Hex(2147483647 + 1)", "error: Overflow while converting variant of type (Int64) into type (Integer)"},
        {"Round(2.5) & \" \" & Round(3.5) & \" \" & Round(-2.5) & \" \" & TypeName(Round(1))", "2 4 -2 Int64"},
        {"Round(1.2345, 2)", "1.23"},
        {"Round(1, 17)", kNullOp},
        {"Round(1, -1)", kNullOp},
        {"Sqr(16)", "4"},
        {"Sqr(-1)", kNullOp},
        {"Log(Exp(2))", "2"},
        {"Log(0)", "error: Floating point overflow"},
        {"Log(-1)", "error: Invalid floating point operation"},
        {"Exp(1000)", "error: Floating point overflow"},
        {"Abs(-2.5) & \" \" & Int(-2.5) & \" \" & Fix(-2.5) & \" \" & Sgn(-3) & Sgn(0) & Sgn(2.5)", "2.5 -3 -2 -101"},
        {"IsNull(Abs(Null)) And IsNull(Int(Null)) And IsNull(Fix(Null))", "True"},
        {"Sgn(Null)", kNullOp},
        {"RGB(255, 128, 1) & \" \" & RGB(256, 0, 0)", "98559 0"},
        {"Atn(1) * 4 = 4 * Atn(1) And Cos(0) = 1 And Sin(0) = 0 And Tan(0) = 0", "True"},
        {"Rnd() >= 0 And Rnd < 1", "True"},
        // Conversions.
        {"CBool(\"true\") & \" \" & CBool(0) & \" \" & CInt(2.5) & \" \" & CLng(\"12\") & \" \" & CDbl(\"1.5\")",
         "True False 2 12 1.5"},
        {"CStr(12) & \" \" & CCur(1.23456) & \" \" & CSng(1.5) & \" \" & TypeName(CCur(1))", "12 1.2346 1.5 Currency"},
        {"CByte(255) & \" \" & TypeName(CByte(1))", "255 Byte"},
        {"CByte(256)", "error: Overflow while converting variant of type (Integer) into type (Byte)"},
        {"CByte(-1)", "error: Overflow while converting variant of type (Integer) into type (Byte)"},
        {"CDate(\"5/17/2024\") & \" \" & CDate(2)", "5/17/2024 1/1/1900"},
        {"CDate(\"x\")", "error: 'x' is not a valid date and time"},
        {"CInt(Null)", "error: Could not convert variant of type (Null) into type (Integer)"},
        // Types.
        {"TypeName(1) & TypeName(\"\") & TypeName(Null) & TypeName(Empty) & TypeName(Nothing)",
         "IntegerStringNullEmptyNothing"},
        {"TypeName(Array()) & TypeName(True) & TypeName(CSng(1)) & TypeName(New Exception(\"\"))",
         "Variant()BooleanSingleObject"},
        {"VarType(Array(1)) & \" \" & VarType(\"\") & \" \" & VarType(Null) & \" \" & VarType(Empty)", "8204 8 1 0"},
        {"IsNumeric(\"1.5\") & IsNumeric(\"x\") & IsNumeric(Empty) & IsNumeric(#2024-01-01#) & IsNumeric(True)",
         "TrueFalseTrueFalseTrue"},
        {"IsNumeric(Null) & IsDate(\"5/17/2024\") & IsDate(\"x\") & IsDate(#1/1#) & IsDate(1)",
         "FalseTrueFalseTrueFalse"},
        {"IsEmpty(Empty) & IsNull(Null) & IsObject(Nothing) & IsObject(1) & IsArray(Array())", "TrueTrueTrueFalseTrue"},
        // Arrays.
        {"LBound(Array(1, 2)) & \" \" & UBound(Array(1, 2))", "0 1"},
        {"UBound(5)", "error: Invalid type cast or type mismatch"},
        {"UBound(Array(1), 2)", kNullOp},
        {"Join(Array(1, 2, 3)) & \"|\" & Join(Array(1, Null), \"-\")", "1 2 3|1-"},
        {"Join(5)", "error: Invalid type cast or type mismatch"},
        // Dates.
        {"DateSerial(24, 14, 1) = #2025-02-01# And DateSerial(2024, 1, 0) = #2023-12-31#", "True"},
        {"DateSerial(10000, 1, 1)", "error: Invalid argument to date encode"},
        {"Weekday(#2024-05-17#) & \" \" & Weekday(#2024-05-17#, vbMonday) & \" \" & Weekday(#2024-05-17#, 0)",
         "6 5 6"},
        {"Weekday(Null)", "Null"},
        {"Weekday(#2024-05-17#, 8)", kNullOp},
        {"MonthName(1) & \" \" & MonthName(12, True) & \" \" & WeekdayName(1) & \" \" & WeekdayName(1, True, vbMonday)",
         "January Dec Sunday Mon"},
        {"MonthName(13)", kNullOp},
        {"WeekdayName(0)", kNullOp},
        {"DateAdd(\"m\", 1, #2024-01-31#) & \" \" & DateAdd(\"yyyy\", 1, #2024-02-29#)", "2/29/2024 2/28/2025"},
        {"DateAdd(\"x\", 1, #2024-01-31#)", kNullOp},
        {"DateAdd(\"d\", 1, \"5/17/2024\")", "5/18/2024"},
        {"TimeSerial(1, 30, 0) & \" \" & TimeSerial(25, 0, 0)", "1:30:00 AM 12/31/1899 1:00:00 AM"},
        {"DateValue(\"5/17/2024 5:30 PM\") & \" \" & TimeValue(\"5/17/2024 5:30 PM\")", "5/17/2024 5:30:00 PM"},
        {"IsNull(Year(Null)) And IsNull(Month(Null)) And IsNull(Day(Null)) And IsNull(Hour(Null)) And "
         "IsNull(Minute(Null)) And IsNull(Second(Null))",
         "True"},
        {"Hour(#17:30:15#) & Minute(#17:30:15#) & Second(#17:30:15#)", "173015"},
        // The host.
        {"CreateObject(\"No.Such\")", "error: Invalid class string"},
        {"GetObject(\"No.Such\")", "error: Invalid class string"},
    };
    for (const auto& c : cases) {
        TVbScript s;
        // A failing expression leaves its error line here in place of output; the next step
        // reduces it to the message.
        std::string got = s.Run("Console.Write " + std::string(c.Expr)) ? s.Console->Output : s.ErrorLine;
        // Cuts "Line: 1, Char: 17: text" down to "error: text". The search starts after "Char: "
        // because ": " also occurs earlier in the line; the next ": " then ends the column number.
        // Rows thus need not know the column at which their expression fails.
        if (!s.ErrorLine.empty()) got = "error: " + got.substr(got.find(": ", got.find("Char: ") + 6) + 2);
        EXPECT_EQ(got, c.Want) << c.Expr;
    }
}

// A function without arguments may be written with or without brackets, and its result may be
// dropped when it stands as a statement. A constant such as vbOK cannot be called, not even with
// empty brackets. Inside an expression brackets are required around arguments, so UCase "a" stops
// at the string.
TEST(VbBuiltIns, CallFormsAndArgumentCounts) {
    // A wrong number of arguments is reported at the closing bracket: in "x = Now(1)" that is
    // column 10. Too few and too many arguments give the same message.
    const struct {
        const char* Source;
        const char* Output;
    } cases[] = {
        {"Dim x\nx = Now : x = Now() : x = Date : x = Time() : x = Timer\nConsole.WriteLn \"ok\"", "ok\n"},
        {"Dim x\nx = vbOK()", "Line: 2, Char: 10: Invalid type cast or type mismatch"},
        {"Dim x\nx = vbOK", ""},
        {"Dim x\nx = Left(\"abc\")", "Line: 2, Char: 15: Invalid argument count"},
        {"Dim x\nx = Mid(\"abc\", 1, 2, 3)", "Line: 2, Char: 23: Invalid argument count"},
        {"Dim x\nx = Now(1)", "Line: 2, Char: 10: Invalid argument count"},
        {"Dim x\nx = InStr(\"a\")", "Line: 2, Char: 14: Invalid argument count"},
        {"Rnd\nRandomize\nCall UCase(\"x\")\nConsole.WriteLn \"dropped\"", "dropped\n"},
        {"Console.WriteLn UCase \"a\"", "Line: 1, Char: 25: Invalid token: 'string constant'."},
    };
    for (const auto& c : cases) EXPECT_EQ(Out(c.Source), c.Output) << c.Source;
}

// The flags are a sum of groups. 36 is 32 + 4, a question with Yes and No; 256 + 16 + 3 shows that
// the 256 changes neither the buttons nor the icon. Numbers that name no known buttons, such as 6
// or 7, fall back to OK, and unknown icon values such as 80 or 112 to the information icon.
TEST(VbBuiltIns, MessageBoxButtonsAndIconsAsTheHookGetsThem) {
    const struct {
        int Flags;
        TVbMsgBoxButtons Buttons;
        TVbMsgBoxIcon Icon;
    } cases[] = {
        {0, mbOK, miInformation},           {1, mbOKCancel, miInformation},      {2, mbAbortRetryIgnore, miInformation},
        {3, mbYesNoCancel, miInformation},  {4, mbYesNo, miInformation},         {5, mbRetryCancel, miInformation},
        {6, mbOK, miInformation},           {7, mbOK, miInformation},            {16, mbOK, miError},
        {32, mbOK, miQuestion},             {48, mbOK, miWarning},               {64, mbOK, miInformation},
        {80, mbOK, miInformation},          {112, mbOK, miInformation},          {36, mbYesNo, miQuestion},
        {256 + 1, mbOKCancel, miInformation}, {256 + 16 + 3, mbYesNoCancel, miError}, {8 + 128, mbOK, miInformation},
    };
    for (const auto& c : cases) {
        // The host and the variables its hook writes to are created anew for each row, so a hook
        // that was not called cannot pass on the values of the row before.
        auto host = std::make_shared<TNSVbHost>();
        TVbMsgBoxButtons buttons{};
        TVbMsgBoxIcon icon{};
        std::string prompt, title;
        // The hook captures local variables by reference and is called while Run is active, within
        // their scope. It copies what it receives, and the checks are made after the script has
        // ended.
        host->MsgBox = [&](const WideString& p, TVbMsgBoxButtons b, TVbMsgBoxIcon i, const WideString& t) {
            prompt = p.ToUtf8();
            title = t.ToUtf8();
            buttons = b;
            icon = i;
            // An answer that belongs to a button; the script must get it unchanged and writes it
            // to the console, where it is checked below.
            return 6;
        };
        TVbScript s(false, host);
        ASSERT_TRUE(s.Run("Console.Write MsgBox(\"p\", " + std::to_string(c.Flags) + ", \"t\")")) << s.ErrorLine;
        EXPECT_EQ(buttons, c.Buttons) << c.Flags;
        EXPECT_EQ(icon, c.Icon) << c.Flags;
        EXPECT_EQ(prompt + title, "pt");
        EXPECT_EQ(s.Console->Output, "6");
    }
    // Answers outside the buttons' codes count as a dialog closed otherwise.
    auto host = std::make_shared<TNSVbHost>();
    host->MsgBox = [](const WideString&, TVbMsgBoxButtons, TVbMsgBoxIcon, const WideString&) { return 9; };
    TVbScript s(false, host);
    ASSERT_TRUE(s.Run("Console.Write MsgBox(\"p\")"));
    EXPECT_EQ(s.Console->Output, "0");
}

// The language object is built here without a host. MsgBox then answers 0 and InputBox Empty at
// once, instead of waiting for somebody, which is what a run without a user interface needs.
TEST(VbBuiltIns, WithoutHooksNoDialogBlocks) {
    TPasScript s(false, std::make_shared<TNSVbLanguage>(), TConsoleStyle::Vb);
    ASSERT_TRUE(s.Run("Console.Write MsgBox(\"p\", vbYesNo), \" \", IsEmpty(InputBox(\"q\", \"t\", \"d\"))"))
        << s.ErrorLine;
    EXPECT_EQ(s.Console->Output, "0 True");
    // A second script object, because this one has to fail: without a host no class name can be
    // resolved, and the error stands at the closing bracket of the call, column 35.
    TPasScript bad(false, std::make_shared<TNSVbLanguage>(), TConsoleStyle::Vb);
    EXPECT_FALSE(bad.Run("Dim x\nSet x = CreateObject(\"Home.Thermo\")"));
    EXPECT_EQ(bad.ErrorLine, "Line: 2, Char: 35: Invalid class string");
}

// Fixes the words in which the language writes its special values, and the order in which its
// built-in names are registered. Inserting a name or moving one shifts the positions checked here,
// so such a change must be made in both places.
TEST(VbLanguage, TextsAndBuiltInsInRegistrationOrder) {
    TNSVbLanguage lang;
    // A quote inside the text is doubled, which is how it has to be written in a script's source.
    EXPECT_EQ(lang.QuoteString(u"say \"hi\"").View(), std::u16string_view(u"\"say \"\"hi\"\"\""));
    EXPECT_EQ(lang.GetUnassignedText().View(), std::u16string_view(u"Empty"));
    EXPECT_EQ(lang.GetNilText().View(), std::u16string_view(u"Nothing"));
    EXPECT_EQ(lang.GetNullText().View(), std::u16string_view(u"Null"));
    std::vector<std::string> names;
    // The callback has no captures, so the list travels through the data pointer and is cast back
    // inside. It receives ownership of each object, takes the name, and lets the object go when it
    // returns.
    lang.EnumIntrinsics(
        [](void* data, std::unique_ptr<TNSGlobalObject> obj) {
            static_cast<std::vector<std::string>*>(data)->push_back(obj->FStrName.ToUtf8());
        },
        &names);
    // 47 constants come first and 81 functions after them. ASSERT is needed because the checks
    // below read the first eight entries by position.
    ASSERT_EQ(names.size(), 47u + 81u);
    const std::vector<std::string> head(names.begin(), names.begin() + 8);
    EXPECT_EQ(head, (std::vector<std::string>{"vbEmpty", "vbNull", "vbSmallInt", "LongWord", "ShortInt", "Int64",
                                              "UInt64", "vbInteger"}));
    // Gives the position of a name; one that is missing yields names.size(), 128, which matches
    // none of the numbers expected below.
    auto at = [&](const char* name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
    EXPECT_EQ(at("vbNo"), 46);
    EXPECT_EQ(at("Abs"), 47);
    // The order of registration is checked here, not an alphabetical one: Tan, Sqr and Exp follow
    // each other.
    EXPECT_EQ(at("Sqr"), at("Tan") + 1);
    EXPECT_EQ(at("Exp"), at("Sqr") + 1);
    EXPECT_EQ(names.back(), "GetRef");
}

// Stops inside F just before its last line is executed. At that point N has been assigned, E has
// not, and F has no result yet, so the values shown are 20, Empty, Null and Empty.
TEST(VbDebug, AStoppedProcedureShowsItsValuesInTheLanguagesWords) {
    TNSVMDebugger dbg;  // outlives the machine it is attached to
    TVbScript s;
    // Filled in while the machine is stopped and checked after the run, because the stack frames
    // handed to the break handler describe the procedure only at that moment.
    TNSPasDebugVar vars, empty, nothing, null, text, sum;
    dbg.FOnBreak = [&](TNSVMDebugger&, TNSVMBreakKind, TNSVirtMachine& m, int, const TNSPasStackFrames& st,
                       TLMVMDResumeKind&) {
        // Frame 0 is the procedure that stopped; the expressions below are evaluated in the same
        // frame and so can name its parameter and local variables.
        vars = m.GetVariables(st, 0);
        empty = m.EvalInFrame(st, 0, u"E");
        nothing = m.EvalInFrame(st, 0, u"Nothing");
        null = m.EvalInFrame(st, 0, u"N");
        text = m.EvalInFrame(st, 0, u"\"say \"\"hi\"\"\"");
        // Worked out as 20 + 1 + Empty = 21: Empty counts as 0 in the addition.
        sum = m.EvalInFrame(st, 0, u"A + 1 + F");
    };
    // The breakpoint has to be in place before the script starts, since F is called by the very
    // first run. BeforeOpen is the point at which the machine exists but has not executed
    // anything.
    s.BeforeOpen = [&] { EXPECT_TRUE(s.VM->SetBreakpoint(3)); };  // F = A * 2, 0-based
    ASSERT_TRUE(s.Run("Function F(A)\n  Dim E, N\n  N = Null\n  F = A * 2\nEnd Function\nConsole.Write F(20)", &dbg))
        << s.ErrorLine;
    EXPECT_EQ(s.Console->Output, "40");
    EXPECT_EQ(empty.Value.ToUtf8(), "Empty");
    EXPECT_EQ(nothing.Value.ToUtf8(), "Nothing");
    EXPECT_EQ(null.Value.ToUtf8(), "Null");
    EXPECT_EQ(text.Value.ToUtf8(), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(sum.Value.ToUtf8(), "21");  // the result is still Empty
    // ASSERT because the loop below indexes four children. They come in the order parameter,
    // locals as declared, and the function's result last under the function's name.
    ASSERT_EQ(vars.Children.size(), 4u);
    const char* names[] = {"A", "E", "N", "F"};
    const char* values[] = {"20", "Empty", "Null", "Empty"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(vars.Children[i].Name.ToUtf8(), names[i]);
        EXPECT_EQ(vars.Children[i].Value.ToUtf8(), values[i]);
    }
}

// After Run has ended, the machine still knows the script's variables and functions, so text
// entered later can use them: Twice(40) + 2 gives 82, and the assignment through ExecStmt is seen
// by ReadVar as 42.
TEST(VbRun, ExpressionsAndStatementsTypedIn) {
    TVbScript s;
    ASSERT_TRUE(s.Run("Dim Total = 40\nFunction Twice(X)\n  Twice = X * 2\nEnd Function")) << s.ErrorLine;
    EXPECT_EQ(VarToInt32(s.VM->Eval(u"Twice(Total) + 2")), 82);
    s.VM->ExecStmt(u"Total = Total + 2\n");
    EXPECT_EQ(VarToInt32(s.VM->ReadVar(u"Total")), 42);
    // What is typed in is compiled under tighter rules than a script: an unfinished expression, a
    // declaration, and two statements joined by a colon are each refused with a compile error.
    EXPECT_THROW(s.VM->Eval(u"Total +"), ENSCompileBase);
    EXPECT_THROW(s.VM->ExecStmt(u"Dim y"), ENSCompileBase);
    EXPECT_THROW(s.VM->ExecStmt(u"Total = 1 : Total = 2"), ENSCompileBase);
}

// An automation object from the host, late bound: a property, a method with a ByRef argument.
inline constexpr GUID kIID_IVbThermo{0x7A1B2C3E, 0x4E5F, 0x4061, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};
class TVbThermo : public TDispatchObject {
public:
    // Hands the shared table to the base class. Table is static, so it can be used here before the
    // members of the object exist.
    TVbThermo() : TDispatchObject(Table()) {}
    double Temp = 20.5;
    double GetTemp() { return Temp; }
    void SetTemp(double t) { Temp = t; }
    // Reads argument 0, doubles it and writes it back to the same position, so the caller's
    // variable changes; the script gets nothing as a return value from here.
    void Twice(TDispCall& call) { call.SetOut(0, Variant::Int32(VarToInt32(call.Arg(0)) * 2)); }
    // Built once, on first use, and then shared by the objects of this class. Reading and writing
    // Temp are two entries under the same number, 1, which makes them one property; Twice has its
    // own number.
    static const TDispatchTable& Table() {
        static const TDispatchTable t(kIID_IVbThermo, {
                                                          DispGet<&TVbThermo::GetTemp>("Temp", 1),
                                                          DispPut<&TVbThermo::SetTemp>("Temp", 1),
                                                          DispMethod<&TVbThermo::Twice>("Twice", 2),
                                                      });
        return t;
    }
};

// Follows calls from the script to a C++ object and back: a property read, a property write, and a
// method that changes the variable passed to it. The test keeps its own reference to the object,
// so it can look at Temp after the script has finished.
TEST(VbRun, HostObjectsLateBound) {
    auto host = std::make_shared<TNSVbHost>();
    auto thermo = MakeCom<TVbThermo>();
    bool active = false;
    // One hook serves both ways of obtaining an object. The script calls GetObject, and the flag
    // arrives as true, which is checked after the run; an unknown name gets an empty pointer.
    host->CreateObject = [&](const WideString& id, bool a) {
        active = a;
        return id.View() == u"Home.Thermo" ? ComPtr<IDispatch>(static_cast<IDispatch*>(thermo.Get()))
                                           : ComPtr<IDispatch>();
    };
    TVbScript s(false, host);
    // The script prints 20.5 before it sets Temp to 18, so reading and writing are checked apart.
    // n goes in as 21 and must come back as 42, which shows that the method reached the variable
    // itself and not a copy.
    ASSERT_TRUE(s.Run("Dim T, n\nSet T = GetObject(\"Home.Thermo\")\nConsole.WriteLn T.Temp\nT.Temp = 18\n"
                      "n = 21\nT.Twice n\nConsole.WriteLn n"))
        << s.ErrorLine;
    EXPECT_TRUE(active);
    EXPECT_EQ(thermo->Temp, 18.0);
    EXPECT_EQ(s.Console->Output, "20.5\n42\n");
}

}  // namespace
}  // namespace nc::test
