/*
 * Runs Pascal source through the compiler and the virtual machine and compares what the script
 * wrote, or its error line, with the expected text. TPasScript holds the machine and the console;
 * its Run compiles the source, opens the machine and returns false on an error, leaving the text
 * in ErrorLine. Most tests are tables of source and result, each row with a fresh script. Others
 * look at the emitted instructions, at calls to automation objects and between machines, and at
 * what the debugger sees when a script stops.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/scriptengine/PasSupport.h"

namespace nc::test {
namespace {

// Runs a script; what it wrote, or its error line.
std::string Out(const std::string& source) {
    TPasScript s;
    // Text written before the failure comes first, and the error line follows it without a line
    // break.
    if (!s.Run(source)) return s.Console->Output + s.ErrorLine;
    return s.Console->Output;
}

TEST(PasCompile, ErrorsWithTheirLineAndColumn) {
    // Lines count from 1 here (as the runner prints them), columns from 1.
    struct {
        const char* Source;
        const char* Message;
        // The column is that of the last character of the token at fault: in "  try x := 1 except
        // end" the word except fills columns 14 to 19, so 19 is reported. A missing end is placed
        // at the last character of the text. A procedure declared twice is reported at the
        // semicolon that closes its second body, not at its name.
        int Line, Col;
    } cases[] = {
        {"var i: Integer;", "Invalid token: ':'.", 1, 6},
        {"begin\nend.", "Invalid token: '.'.", 2, 4},
        {"x := 1;", "Invalid token: 'identifier'.", 1, 1},
        {"begin\n  try x := 1 except end\nend;", "Invalid token: 'except'.", 2, 19},
        {"begin\n  case x of 1: a end;\nend;", "Invalid token: 'end'.", 2, 20},
        {"function F(a, b);\nbegin end;", "Invalid token: ','.", 1, 13},
        {"function F(result);\nbegin end;", "Object or value named 'result' already exists.", 1, 17},
        {"function F;\nvar Result;\nbegin end;", "Object or value named 'Result' already exists.", 2, 10},
        {"procedure P(var a; var A);\nbegin end;", "Object or value named 'A' already exists.", 1, 24},
        {"var a;\nvar a;", "Object or value named 'a' already exists.", 2, 5},
        {"procedure P; begin end;\nprocedure p; begin end;", "Object or value named 'p' already exists.", 2, 23},
        {"begin\n  raise;\nend;", "Re-raising an exception only allowed in exception handler", 2, 7},
        {"begin\n  try except raise; end; raise;\nend;", "Re-raising an exception only allowed in exception handler", 2, 30},
        {"begin x := 'abc\nend;", "Unterminated string", 1, 15},
        {"begin x := 2147483648; end;", "Syntax error in integer constant", 1, 21},
        {"begin x := 1e; end;", "Syntax error in float constant", 1, 13},
        {"begin x := % end;", "Illegal character: '%' ($25)", 1, 12},
        {"begin x := array[1] of Foo; end;", "Type identifier expected", 1, 26},
        {"begin x := ; end;", "Invalid token: ';'.", 1, 12},
        {"begin x := 1 end", "Invalid token: 'end of file'.", 1, 16},
        {"begin\n  x := 1\nend\n", "Invalid token: 'end of file'.", 3, 4},
        {"begin x := (1 + 2; end;", "Invalid token: ';'.", 1, 18},
        {"begin f(1 2); end;", "Invalid token: 'number'.", 1, 11},
        {"procedure P; const K = Y; begin end;", "Constant expression expected", 1, 24},
        {"procedure P begin end;", "Invalid token: 'begin'.", 1, 17},
    };
    for (const auto& c : cases) {
        TPasScript s;
        EXPECT_FALSE(s.Run(c.Source)) << c.Source;
        EXPECT_EQ(s.ErrorLine, "Line: " + std::to_string(c.Line) + ", Char: " + std::to_string(c.Col) + ": " + c.Message)
            << c.Source;
    }
}

TEST(PasCompile, AcceptedForms) {
    const char* accepted[] = {
        "",
        "BEGIN End;",
        "uses A, B;\nvar x = 5, y;\nbegin x := x + 1; end;",
        "begin try x := 1; except end; end;",
        "var x; begin case x of 1: x := 2; 2, 3..5: x := 3; else x := 4 end; end;",
        "function F(a; var b; const c; out d); begin end;",
        "begin try except on E: Exception do raise; end; end;",
        "begin try except on Exception do ; else x := 1; end; end;",
        "begin ; ; end;",
        "procedure P; begin if 1 = 1 then else ; end; begin P; end;",
    };
    for (const char* source : accepted) {
        TPasScript s;
        // The result is ignored, since an accepted form may still fail when it runs; what counts
        // is that neither the grammar nor the declarations are refused.
        s.Run(source);
        EXPECT_EQ(s.ErrorLine.find("Invalid token"), std::string::npos) << source << ": " << s.ErrorLine;
        EXPECT_EQ(s.ErrorLine.find("already exists"), std::string::npos) << source << ": " << s.ErrorLine;
    }
}

TEST(PasCompile, DeepNestingIsACompileErrorNotACrash) {
    const int n = 100000;
    struct {
        std::string Source;
    } cases[] = {
        {"begin " + std::string(size_t(n) * 6, ' ') + "end;"},  // filled below
    };
    std::string begins, ends;
    for (int i = 0; i < n; ++i) begins += "begin ";
    for (int i = 0; i < n; ++i) ends += "end ";
    std::string sources[] = {
        "begin " + begins + ends + "end;",
        "begin x := " + std::string(size_t(n), '(') + "1" + std::string(size_t(n), ')') + "; end;",
        "begin x := " + [&] {
            std::string s = "1";
            // A flat chain of additions is refused like real nesting, although its text has no
            // brackets.
            for (int i = 0; i < n; ++i) s += "+1";
            return s;
        }() + "; end;",
        "begin x := " + std::string(size_t(n), '-') + "1; end;",
        "begin " + [&] {
            std::string s;
            for (int i = 0; i < n; ++i) s += "if x then ";
            return s;
        }() + "x := 1; end;",
        "begin x := " + [&] {
            std::string s;
            for (int i = 0; i < n; ++i) s += "f(";
            return s + "1" + std::string(size_t(n), ')');
        }() + "; end;",
    };
    (void)cases;
    for (const std::string& source : sources) {
        TPasScript s;
        EXPECT_FALSE(s.Run(source));
        EXPECT_NE(s.ErrorLine.find("nested too deeply"), std::string::npos) << s.ErrorLine.substr(0, 200);
        // The sources hold no line break, so the column alone tells how far the parser came.
        EXPECT_EQ(s.Line, 1);
        EXPECT_GT(s.Col, 1000);  // where the bound was passed, not at the start
        EXPECT_EQ(s.VM->State(), msUninitialized);
    }
    // Nesting well inside the bound compiles and runs.
    std::string fine = "var x; begin x := " + std::string(200, '(') + "7" + std::string(200, ')') + "; WriteLn(x); end;";
    EXPECT_EQ(Out(fine), "7\n");
}

TEST(PasCompile, AFailedCompileLeavesNothingBehind) {
    TPasScript s;
    // The error comes at the second a, when the first a and P have already been read.
    EXPECT_FALSE(s.Run("var a;\nprocedure P; begin end;\nvar a;"));
    EXPECT_EQ(s.VM->State(), msUninitialized);
    // The same machine takes the same names again; a leftover from the failed run would be
    // reported as already existing.
    EXPECT_TRUE(s.Run("var a = 2;\nprocedure P; begin WriteLn(a); end;\nbegin P; end;")) << s.ErrorLine;
    EXPECT_EQ(s.Console->Output, "2\n");
}

// Procedures are emitted while the text is still being parsed: an error in a procedure's code still
// comes after every syntax error, the first procedure's error comes first, and nothing stays behind.
TEST(PasCompile, ProcedureErrorsComeAfterTheWholeTextHasParsed) {
    const char* badConst = "procedure P; const K = Y; begin end;\n";
    struct {
        // Each source adds a second error on a later line. A syntax error or a duplicate variable
        // there wins over the constant in P; another bad constant in Q does not, because P comes
        // first.
        std::string Source, Error;
    } cases[] = {
        {std::string(badConst) + "procedure Q begin end;", "Line: 2, Char: 17: Invalid token: 'begin'."},
        {std::string(badConst) + "procedure Q; const L = Z; begin end;", "Line: 1, Char: 24: Constant expression expected"},
        {std::string(badConst) + "var a;\nvar a;", "Line: 3, Char: 5: Object or value named 'a' already exists."},
    };
    for (const auto& c : cases) {
        TPasScript s;
        EXPECT_FALSE(s.Run(c.Source)) << c.Source;
        EXPECT_EQ(s.ErrorLine, c.Error) << c.Source;
        EXPECT_EQ(s.VM->State(), msUninitialized);
        // The declarations read before the error must be gone from the globals, or the next Run on
        // this machine would meet its own P again.
        EXPECT_EQ(s.VM->ScriptGlobals().Count(), 0);
        EXPECT_TRUE(s.Run("procedure P; const K = 1; begin WriteLn(K); end;\nbegin P; end;")) << s.ErrorLine;
        EXPECT_EQ(s.Console->Output, "1\n");
    }
}

// Names the code looks up when it runs (an indexed local, a handler's variable) find the nearest
// scope's own, in a procedure's scope and in a handler's scope inside it, after the procedure's
// statements have gone.
TEST(PasRun, RunTimeNamesFindTheNearestScope) {
    // P and the main block both fill an A. P must read its own 'local', also from within the
    // handler, and the last line must still find 'global'. P is called twice to show that the
    // second call finds the names as well as the first.
    EXPECT_EQ(Out(R"(var A;
procedure P;
var A;
begin
  A := array[0..2];
  A[1] := 'local';
  try
    raise Exception.Create('boom');
  except
    on E: Exception do WriteLn(A[1], ' ', E.Message);
  end;
  WriteLn(A[1]);
end;
begin
  A := array[0..2];
  A[1] := 'global';
  P;
  P;
  WriteLn(A[1]);
end;)"),
              "local boom\nlocal\nlocal boom\nlocal\nglobal\n");
}

TEST(PasCodeGen, InstructionsOfTheConstructs) {
    TPasScript s;
    // The script holds declarations only, so nothing is executed; the test reads the code that was
    // built for each procedure.
    ASSERT_TRUE(s.Run(R"(
var G;
procedure IfEq(a; b); var x; begin if a = b then x := 1; end;
procedure WhileEq(a; b); begin while a = b do a := 1; end;
procedure NotAnd(a; b); var x; begin if not (a and b) then x := 1; end;
procedure ForLocal(N); var i; begin for i := 1 to N do ; end;
procedure ForGlobal(N); begin for G := 1 to N do ; end;
function Five; begin Result := 5; end;
procedure IncLocal; var x; begin Inc(x); end;
procedure CaseNoMatch; begin case 1 of 2: ; end; end;
)")) << s.ErrorLine;
    // An if on an equality compares with icEqual and then jumps on the result, whereas the while
    // loop compares and jumps in one instruction.
    auto ifEq = Codes(CodeOf(*s.VM, u"IfEq"));
    EXPECT_TRUE(Has(ifEq, icEqual) && Has(ifEq, icPopJmpIfFalse));
    auto whileEq = Codes(CodeOf(*s.VM, u"WhileEq"));
    EXPECT_TRUE(Has(whileEq, icPopJmpIfEqual));
    EXPECT_FALSE(Has(whileEq, icEqual));
    // The condition turns into jumps: neither the and nor the not leaves an instruction of its
    // own.
    auto notAnd = Codes(CodeOf(*s.VM, u"NotAnd"));
    EXPECT_FALSE(Has(notAnd, icUnaryNot));
    EXPECT_FALSE(Has(notAnd, icAnd));
    // A local counter has a loop instruction of its own. A global one is reached through a
    // reference, which icGlobCallRef puts on the stack for icForInitLValue.
    EXPECT_TRUE(Has(Codes(CodeOf(*s.VM, u"ForLocal")), icForInitLocal));
    auto forGlobal = Codes(CodeOf(*s.VM, u"ForGlobal"));
    EXPECT_TRUE(Has(forGlobal, icForInitLValue) && Has(forGlobal, icGlobCallRef));
    EXPECT_TRUE(Has(Codes(CodeOf(*s.VM, u"Five")), icAssignResult));
    // Inc has to change x itself, so the local is passed as a reference and not as a value.
    EXPECT_TRUE(Has(Codes(CodeOf(*s.VM, u"IncLocal")), icPushLocalVarRef));
    auto caseNoMatch = Codes(CodeOf(*s.VM, u"CaseNoMatch"));
    // The case value stays on the stack while the labels are compared; if none matches, icPop has
    // to take it off.
    EXPECT_TRUE(Has(caseNoMatch, icCaseJmpIfEqual) && Has(caseNoMatch, icPop));
}

TEST(PasRun, LanguageRules) {
    struct {
        // Some results worked out: with i = 5, "for i := 1 to i + 1" sets i to 1 first, so the end
        // value is 2 and the body runs twice. In "ff2" the finally part runs for i = 1 and again
        // on the way out with Break, and WriteLn(i) stands after the loop. For array[1..2, 0..3],
        // High(a, 2) is 3, Low(a) is 1 and Length(a, 2) is 4, hence "314".
        const char* Source;
        const char* Output;
    } cases[] = {
        // or and and short-circuit and give the operand that decided.
        {"function F; begin WriteLn('F'); Result := 9; end; var a; begin a := 3; WriteLn(a or F()); end;", "3\n"},
        {"function F; begin WriteLn('F'); Result := 9; end; begin WriteLn(0 or F()); end;", "F\n9\n"},
        // The end value is read once, after the counter is set.
        {"var i, n; begin n := 0; i := 5; for i := 1 to i + 1 do n := n + 1; WriteLn(n); end;", "2\n"},
        {"var n, k; begin n := 3; k := 0; for n := 1 to n do k := k + 1; WriteLn(k); end;", "1\n"},
        // Value parameters are copies; var parameters alias, also array elements.
        {"procedure P(a); begin a := 7; end; var x; begin x := 1; P(x); WriteLn(x); end;", "1\n"},
        {"procedure P(var a); begin a := 7; end; var x; begin x := array[2]; P(x[1]); WriteLn(x[1]); end;", "7\n"},
        {"procedure P(a); begin a[0] := 7; end; var x; begin x := array[2]; x[0] := 1; P(x); WriteLn(x[0]); end;",
         "1\n"},
        // A var parameter reached only by an indexed store still writes to the caller's array.
        {"procedure P(var a); begin a[0] := 7; end; var x; begin x := array[2]; x[0] := 1; P(x); WriteLn(x[0]); end;",
         "7\n"},
        // A function that never sets Result returns Unassigned.
        {"function F; begin end; begin WriteLn(VarToStr(F) = ''); end;", "TRUE\n"},
        // Local constants, initialized locals, case on strings, nested exceptions in loops.
        {"procedure P; const K = 2 * 3; var v = K + 1; begin WriteLn(K, v); end; begin P; end;", "67\n"},
        {"var i; begin for i := 1 to 3 do try if i = 2 then raise Exception.Create('x'); Write(i); "
         "except on E: Exception do begin Write(E.Message); Continue; end; end; WriteLn; end;",
         "1x3\n"},
        {"procedure P; begin try Exit; finally WriteLn('f'); end; end; begin P; WriteLn('after'); end;", "f\nafter\n"},
        {"begin try try raise Exception.Create('a'); finally WriteLn('f'); end; except on E: Exception do "
         "WriteLn(E.Message); end; end;",
         "f\na\n"},
        {"var e; begin try raise Exception.Create('m'); except on X: Exception do e := X; end; "
         "WriteLn(e is Exception, ' ', e.Message); end;",
         "TRUE m\n"},
        {"var i; begin for i := 1 to 3 do try if i = 2 then Break; finally Write('f'); end; WriteLn(i); end;",
         "ff2\n"},
        {"begin try Break; except on E: Exception do WriteLn(E.Message); end; end;",
         "BREAK or CONTINUE outside of loop\n"},
        {"var i; begin for i := 1 to 2 do try finally Break; end; end;", "Line: 1, Char: 35: Cannot BREAK, CONTINUE or EXIT out of a FINALLY clause\n"},
        {"var a; begin a := array[1..2, 0..3] of Integer; WriteLn(High(a, 2), Low(a), Length(a, 2)); end;", "314\n"},
        {"begin WriteLn(High(5)); end;", "Line: 1, Char: 21: High can be applied only to an array\n"},
    };
    for (const auto& c : cases) {
        TPasScript s;
        // A line break is added to the error line too, so that failing and succeeding rows are
        // written alike in the table.
        std::string out = s.Run(c.Source) ? s.Console->Output : s.Console->Output + s.ErrorLine + "\n";
        EXPECT_EQ(out, c.Output) << c.Source;
    }
}

// Every Exit leaves its own routine and nothing on the thread: runs on and on stay at depth zero
// (a level left behind per Exit would end in "stack overflow" after some ten thousand).
TEST(PasRun, EarlyExitsLeaveNothingOnTheThread) {
    TPasScript s;
    // Exit is used in several settings: in a plain procedure, on the way back from recursion,
    // inside a try block, inside a handler, and in a routine called from a finally part.
    ASSERT_TRUE(s.Run(R"(
procedure Early(Flag);
begin
  if Flag then Exit;
  WriteLn('not reached');
end;
function Down(N);
begin
  Result := 0;
  if N = 0 then Exit;
  Result := Down(N - 1) + 1;
end;
function Guarded(N);
begin
  Result := -1;
  try
    if N > 2 then Exit;
    raise Exception.Create('x');
  except
    Result := N;
    Exit;
  end;
end;
function Run(N);
begin
  Early(True);
  try
    Result := Down(N) * 10 + Guarded(N);
  finally
    Early(N >= 0);
  end;
end;
)")) << s.ErrorLine;
    // The thread record is found through the machine's slot. It must start at depth zero, or the
    // final comparison would say nothing about the runs.
    TNSThread* th = TNSThread::ForSlot(s.VM->Id().Index);
    ASSERT_EQ(th->depth_, 0);
    int wrong = 0;
    std::string error;
    // Stops at the first error, so that the message names the run in which it happened.
    for (int k = 0; k < 20000 && error.empty(); ++k) {
        const int n = k % 5;
        try {
            // Down(n) gives n. Guarded(n) leaves through Exit with -1 when n is above 2; otherwise
            // it raises and the handler returns n. So n = 4 gives 40 - 1 = 39 and n = 2 gives 20 +
            // 2 = 22.
            if (VarToInt32(s.VM->RunProc(u"Run", {Variant::Int32(n)})) != n * 10 + (n > 2 ? -1 : n)) ++wrong;
        } catch (const std::exception& e) {
            error = "run " + std::to_string(k) + ": " + e.what();
        }
    }
    EXPECT_EQ(error, "");
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(th->depth_, 0);
    EXPECT_EQ(th->FCallStack, nullptr);
    // Nothing may be written, since Early returns before its WriteLn. The cut to 40 characters
    // keeps a failure report short.
    EXPECT_EQ(s.Console->Output.substr(0, 40), "");
}

TEST(PasRun, BuiltInCallForms) {
    struct {
        // Now may be called with or without empty brackets, but Date() is refused. Errors stand at
        // the end of the call: in "begin IntToStr(1, 2); end;" the closing bracket is column 20,
        // and without brackets the last letter of the name, column 14, is used. Dec changes x and
        // yields a value whose text is empty. IncMonth from January 31 stops at the last day of
        // February.
        const char* Source;
        const char* Output;
    } cases[] = {
        {"var x; begin x := Now; x := Now(); x := Time; x := Date; WriteLn('ok'); end;", "ok\n"},
        {"var x; begin x := Date(); end;", "Line: 1, Char: 24: Invalid type cast or type mismatch"},
        {"begin IntToStr; end;", "Line: 1, Char: 14: Invalid argument count"},
        {"begin IntToStr(1, 2); end;", "Line: 1, Char: 20: Invalid argument count"},
        {"var x, y; begin y := Inc(x); end;", "Line: 1, Char: 27: Invalid type cast or type mismatch"},
        {"var x, y; begin x := 1; y := Dec(x); WriteLn(x, VarToStr(y)); end;", "0\n"},
        {"var x; begin x := Random(1, 2); end;", "Line: 1, Char: 30: Invalid argument count"},
        {"var x; begin x := Length('abc', 1); end;", "Line: 1, Char: 34: Invalid argument count"},
        {"var x; begin x := Random(10); WriteLn((x >= 0) and (x < 10), ' ', Random < 1); end;", "TRUE TRUE\n"},
        {"var y, m, d; begin DecodeDate(EncodeDate(2024, 2, 29), y, m, d); WriteLn(y, '-', m, '-', d); end;",
         "2024-2-29\n"},
        {"begin WriteLn(FormatDateTime('yyyy-mm-dd', IncMonth(EncodeDate(2024, 1, 31)))); end;", "2024-02-29\n"},
        {"begin WriteLn(FormatFloat('#,##0.00', 1234.5), ' ', FormatFloat('0.###', 2.5), ' ', FormatFloat('000', 7)); end;",
         "1,234.50 2.5 007\n"},
        {"begin WriteLn(Format('%5d|%-4s|%.3f|%x|%%', 42, 'ab', 2.5, 255)); end;", "   42|ab  |2.500|FF|%\n"},
        {"begin WriteLn(StrToInt('$1F'), ' ', Trunc(StrToFloat('2.75')), ' ', DayOfWeek(EncodeDate(2024, 6, 2))); end;",
         "31 2 1\n"},
        {"begin StrToInt('zz'); end;", "Line: 1, Char: 20: 'zz' is not a valid integer value"},
        {"begin WriteLn(Sqrt(-1)); end;", "Line: 1, Char: 22: Invalid floating point operation"},
    };
    // Out adds no line break after an error line, so the error rows of this table end without one.
    for (const auto& c : cases) EXPECT_EQ(Out(c.Source), c.Output) << c.Source;
}

// Format fills its text only when it has something to fill it with.
TEST(PasRun, FormatWithAndWithoutArguments) {
    struct {
        // With no further argument the text comes back untouched, even '%%'; one argument is
        // enough to turn '%%' into '%'. The error column follows from the source built below: 68
        // characters stand before the call and its closing bracket is the 25th of its own, which
        // makes 93.
        const char* Call;
        const char* Output;
    } cases[] = {
        {"Format('50%%')", "50%%"},
        {"Format('no args 100%')", "no args 100%"},
        {"Format('%d %s')", "%d %s"},
        {"Format('')", ""},
        {"Format('50%%', 1)", "50%"},
        {"Format('%d%% of %s', 5, 'x')", "5% of x"},
        {"Format('%s-%d', A)", "a-2"},      // an array's elements
        {"Format('%d items', [5])", "32 items"},  // a set: the mask with bit 5 set
        {"Format('no args 100%', 1)", "Line: 1, Char: 93: Format 'no args 100%' invalid or incompatible with argument"},
    };
    for (const auto& c : cases) {
        // The brackets mark where the formatted text begins and ends, so that an empty result can
        // be told from missing output.
        std::string source = "var A; begin A := array[0..1]; A[0] := 'a'; A[1] := 2; WriteLn('[', " +
                             std::string(c.Call) + ", ']'); end;";
        std::string out = Out(source);
        // The output is "[", the text, "]" and a line break, so one character goes at the front
        // and two at the back: "[50%]" with its break has 6 characters and 3 remain. An error line
        // has no brackets and is compared whole.
        if (out.rfind("Line: ", 0) != 0) out = out.substr(1, out.size() - 3);  // inside [ ]
        EXPECT_EQ(out, c.Output) << c.Call;
    }
}

// An assignment that cannot store its value fails at the end of its `:=`, wherever the target
// lies (the instruction that stores is the assignment's own).
TEST(PasRun, AFailedAssignmentStandsAtItsOperator) {
    struct {
        const char* Source;
        // The column is that of the equals sign: in "  Square := 3;" it stands at 11, and without
        // the blank in "  Square:=Square(2);" at 10. Blanks after the operator and the length of
        // the value do not matter.
        int Line, Col;
    } cases[] = {
        {"function Square(X);\nbegin\n  Result := X * X;\nend;\nbegin\n  Square := 3;\nend;", 6, 11},
        {"function Square(X);\nbegin\n  Result := X * X;\nend;\nbegin\n  Square:=Square(2);\nend;", 6, 10},
        {"function F; begin end;\nbegin\n  F() := 1;\nend;", 3, 8},
        {"procedure P; begin end;\nbegin\n  P   :=   1;\nend;", 3, 8},
        {"const K = 1;\nbegin\n  K := K + 1;\nend;", 3, 6},
        {"procedure P;\nconst K = 1;\nbegin\n  K := 2;\nend;\nbegin P; end;", 4, 6},
        {"procedure P(const C);\nbegin\n  C := C + 'x';\nend;\nbegin\n  P('c');\nend;", 3, 6},
        {"begin\n  True := False;\nend;", 2, 9},
    };
    for (const auto& c : cases) {
        TPasScript s;
        EXPECT_FALSE(s.Run(c.Source)) << c.Source;
        EXPECT_EQ(s.ErrorLine, "Line: " + std::to_string(c.Line) + ", Char: " + std::to_string(c.Col) +
                                   ": Invalid assignment")
            << c.Source;
    }
}

TEST(PasLanguage, Texts) {
    TNSPasLanguage lang;
    // A quote inside the text is doubled, as Pascal source requires, so the result can be read
    // back as a literal.
    EXPECT_EQ(lang.QuoteString(u"It's").View(), std::u16string_view(u"'It''s'"));
    EXPECT_EQ(lang.QuoteString(u"").View(), std::u16string_view(u"''"));
    EXPECT_EQ(lang.GetUnassignedText().View(), std::u16string_view(u"Unassigned"));
    EXPECT_EQ(lang.GetNilText().View(), std::u16string_view(u"nil"));
    EXPECT_EQ(lang.GetNullText().View(), std::u16string_view(u"Null"));
    int count = 0;
    // Each object arrives in a unique_ptr that the callback does not keep, so it is destroyed at
    // once; the counter travels through the untyped data pointer.
    lang.EnumIntrinsics([](void* data, std::unique_ptr<TNSGlobalObject>) { ++*static_cast<int*>(data); }, &count);
    // Pins the number of intrinsics at 79: adding or removing one means changing it here.
    EXPECT_EQ(count, 3 + 76);
}

// An automation object scripts call late bound: a property, a method with a by-reference argument.
inline constexpr GUID kIID_IThermo{0x7A1B2C3D, 0x4E5F, 0x4061, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};
// Gives late-bound calls something to reach: the table maps names and numbers to ordinary member
// functions, while the object's state stays in plain C++ where the test can look at it.
class TThermo : public TDispatchObject {
public:
    // Table is static, so it can be called here before the members of this object exist.
    TThermo() : TDispatchObject(Table()) {}
    double Temp = 20.5;
    double GetTemp() { return Temp; }
    void SetTemp(double t) { Temp = t; }
    int32_t Add(int32_t a, int32_t b) { return a + b; }
    // Takes the call itself instead of typed parameters, because it has to write back: SetOut
    // stores the doubled value in the caller's variable, so 21 becomes 42 in the script.
    void Twice(TDispCall& call) { call.SetOut(0, Variant::Int32(VarToInt32(call.Arg(0)) * 2)); }
    // The message must reach the script's own handler as E.Message.
    void Fail() { throw Exception("sensor offline"); }
    static const TDispatchTable& Table() {
        // Reading and writing Temp are two entries with the same name and number; the methods have
        // numbers of their own. The table is built on the first call and shared by all objects of
        // the class.
        static const TDispatchTable t(kIID_IThermo, {
                                                        DispGet<&TThermo::GetTemp>("Temp", 1),
                                                        DispPut<&TThermo::SetTemp>("Temp", 1),
                                                        DispMethod<&TThermo::Add>("Add", 2),
                                                        DispMethod<&TThermo::Twice>("Twice", 3),
                                                        DispMethod<&TThermo::Fail>("Fail", 4),
                                                    });
        return t;
    }
};

TEST(PasRun, AutomationObjectsLateBound) {
    auto host = std::make_shared<TNSPasHost>();
    auto thermo = MakeCom<TThermo>();
    // Hands out the same object for the known name, so the test can inspect it after the script
    // has run. A null pointer stands for an unknown name and ends in "Invalid class string". The
    // lambda refers to thermo, which must therefore outlive the scripts that use the host.
    host->CreateObject = [&](const WideString& id, bool) {
        return id.View() == u"Home.Thermo" ? ComPtr<IDispatch>(static_cast<IDispatch*>(thermo.Get())) : ComPtr<IDispatch>();
    };
    TPasScript s(false, host);
    ASSERT_TRUE(s.Run(R"(var T, n;
begin
  T := CreateOleObject('Home.Thermo');
  WriteLn(T.Temp, ' ', T.Add(2, 3));
  T.Temp := 18;
  n := 21;
  T.Twice(n);
  WriteLn(n);
  try
    T.Fail;
  except
    on E: Exception do WriteLn(E.Message);
  end;
end;)")) << s.ErrorLine;
    // The script's assignment went through the put entry into the C++ object.
    EXPECT_EQ(thermo->Temp, 18.0);
    EXPECT_EQ(s.Console->Output, "20.5 5\n42\nsensor offline\n");

    TPasScript bad(false, host);
    EXPECT_FALSE(bad.Run("var T;\nbegin\n  T := CreateOleObject('Home.Thermo');\n  T.Missing(1);\nend;"));
    EXPECT_EQ(bad.ErrorLine, "Line: 4, Char: 14: Undeclared identifier: 'Missing'");
    TPasScript none(false, host);
    EXPECT_FALSE(none.Run("var T;\nbegin\n  T := CreateOleObject('No.Such');\nend;"));
    EXPECT_EQ(none.ErrorLine, "Line: 3, Char: 33: Invalid class string");
}

TEST(PasRun, ScriptsCallEachOtherThroughCodeObjects) {
    // Declares no main block, so running it only sets up the globals that the second script will
    // use.
    TPasScript lib;
    ASSERT_TRUE(lib.Run(R"(var Calls = 0;
function Fib(N); begin Inc(Calls); if N < 2 then Result := N else Result := Fib(N - 1) + Fib(N - 2); end;
procedure Swap(var A; var B); var T; begin T := A; A := B; B := T; end;
)")) << lib.ErrorLine;
    TPasScript app;
    // Lib is not known yet. The script still compiles and runs, because Main is only declared here
    // and its names are looked up when it is called.
    ASSERT_TRUE(app.Run("var x, y; procedure Main; begin x := 1; y := 2; Lib.Swap(x, y); "
                        "WriteLn(Lib.Fib(10), ' ', Lib.Calls, ' ', x, y); Lib.Calls := 0; end;"))
        << app.ErrorLine;
    // Has to come before Main is called, since this makes the other machine's globals reachable
    // under the name Lib.
    ASSERT_TRUE(app.VM->AddExternObject(lib.VM->GetCodeObject().Get(), u"Lib", false));
    app.VM->RunProc(u"Main");
    // Fib(10) is 55 and takes 177 calls, each of which adds one to Calls; the count is complete
    // because the arguments are evaluated from left to right. The final 21 is x and y after Swap,
    // whose var parameters reached across the machines.
    EXPECT_EQ(app.Console->Output, "55 177 21\n");
    // The assignment to Lib.Calls changed the variable in the library's machine, not a copy held
    // by the caller.
    EXPECT_EQ(VarToInt32(lib.VM->ReadVar(u"Calls")), 0);
}

}  // namespace
}  // namespace nc::test

namespace nc::test {
namespace {

TEST(PasRun, ExpressionsAndStatementsTypedIn) {
    TPasScript s;
    ASSERT_TRUE(s.Run("var Total = 40; function Twice(X); begin Result := X * 2; end;")) << s.ErrorLine;
    // Total is 40, so Twice gives 80 and the sum is 82; typed-in text sees the script's functions
    // as well as its variables.
    EXPECT_EQ(VarToInt32(s.VM->Eval(u"Twice(Total) + 2")), 82);
    s.VM->ExecStmt(u"Total := Total + 2");
    EXPECT_EQ(VarToInt32(s.VM->ReadVar(u"Total")), 42);
    // An unfinished expression is refused by the compiler, and the error reaches the caller as an
    // exception.
    EXPECT_THROW(s.VM->Eval(u"Total +"), ENSCompileBase);
}

}  // namespace
}  // namespace nc::test

namespace nc::test {
namespace {

TEST(PasDebug, AStoppedFunctionShowsItsParametersConstantsLocalsAndResult) {
    TNSVMDebugger dbg;  // outlives the machine it is attached to
    TPasScript s;
    // Filled while the script is stopped and compared after it has ended, when the frames no
    // longer exist.
    TNSPasDebugVar vars, sum, handler;
    std::vector<int> lines;
    dbg.FOnBreak = [&](TNSVMDebugger&, TNSVMBreakKind, TNSVirtMachine& m, int line, const TNSPasStackFrames& st,
                       TLMVMDResumeKind&) {
        lines.push_back(line);
        if (line == 5) {
            vars = m.GetVariables(st, 0);
            // A is 2, K is 10 and Result is 7, so the sum is 19; parameters, constants and the
            // result can all be named in an expression.
            sum = m.EvalInFrame(st, 0, u"A + K + Result");
        } else {
            handler = m.GetVariables(st, 0);
        }
    };
    // Breakpoints need the compiled code, to know which lines hold statements, and must be set
    // before Open, which runs the main block and with it F.
    s.BeforeOpen = [&] {
        EXPECT_TRUE(s.VM->SetBreakpoint(5));
        EXPECT_FALSE(s.VM->SetBreakpoint(3));  // `begin` is no statement
        EXPECT_TRUE(s.VM->SetBreakpoint(7));
    };
    ASSERT_TRUE(s.Run("function F(A);\nconst K = 10;\nvar L = 5;\nbegin\n  Result := A + L;\n  WriteLn(Result);\n"
                      "  try raise Exception.Create('x'); except on E: Exception do\n    WriteLn(E.Message);\n  end;\n"
                      "end;\nbegin\n  F(2);\nend;",
                      &dbg))
        << s.ErrorLine;
    EXPECT_EQ(s.Console->Output, "7\nx\n");
    EXPECT_EQ(lines, (std::vector<int>{5, 7}));
    EXPECT_EQ(sum.Value.ToUtf8(), "19");
    // The order is fixed: parameters, constants, locals, and Result last.
    ASSERT_EQ(vars.Children.size(), 4u);
    const char* names[] = {"A", "K", "L", "Result"};
    const char* values[] = {"2", "10", "5", "7"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(vars.Children[i].Name.ToUtf8(), names[i]);
        EXPECT_EQ(vars.Children[i].Value.ToUtf8(), values[i]);
    }
    ASSERT_EQ(handler.Children.size(), 5u);  // the handler's variable comes last, inside it only
    EXPECT_EQ(handler.Children[4].Name.ToUtf8(), "E");
}

// However a handler with a variable is left, the code after it names what the code around the
// handler names (the debugger sees the same) and holds only the exceptions still being handled.
TEST(PasDebug, LeavingANamedHandlerTakesBackItsScope) {
    // Stops at the outer handler, after the loop and in the finally part (0-based lines 23, 25, 27).
    const std::string procedure = R"(var E;
procedure P(K);
var I;
begin
  E := 'global';
  try
    for I := 1 to 2 do
      try
        try
          raise Exception.Create('x');
        except
          on E: Exception do
            case K of
              0: Break;
              1: Continue;
              2: Exit;
              3: raise Exception.Create('y');
              4: raise;
              5: try raise Exception.Create('z'); except on E: Exception do Break; end;
              6: WriteLn(E.Message);
            end;
        end;
      except
        WriteLn('outer ', E);
      end;
    WriteLn('after ', E);
  finally
    WriteLn('finally ', E);
  end;
end;
)";
    const int kOuter = 23, kAfter = 25, kFinally = 27;
    const struct {
        int K;
        // The stops expected, in order. K = 0 leaves the loop at once and K = 1 goes through both
        // turns, yet neither reaches the outer handler. K = 2 leaves P, so the line after the loop
        // is skipped but the finally part still runs. K = 3 and K = 4 raise out of the handler in
        // both turns, hence two stops in the outer one. K = 5 breaks out of two nested handlers
        // that both name an E.
        std::vector<int> Lines;
        const char* Output;
    } cases[] = {
        {0, {kAfter, kFinally}, "after global\nfinally global\n"},
        {1, {kAfter, kFinally}, "after global\nfinally global\n"},
        {2, {kFinally}, "finally global\n"},
        {3, {kOuter, kOuter, kAfter, kFinally}, "outer global\nouter global\nafter global\nfinally global\n"},
        {4, {kOuter, kOuter, kAfter, kFinally}, "outer global\nouter global\nafter global\nfinally global\n"},
        {5, {kAfter, kFinally}, "after global\nfinally global\n"},
        {6, {kAfter, kFinally}, "x\nx\nafter global\nfinally global\n"},
    };
    for (const auto& c : cases) {
        TNSVMDebugger dbg;  // outlives the machine it is attached to
        TPasScript s;
        std::vector<int> lines;
        dbg.FOnBreak = [&](TNSVMDebugger&, TNSVMBreakKind, TNSVirtMachine& m, int line, const TNSPasStackFrames& st,
                           TLMVMDResumeKind&) {
            lines.push_back(line);
            std::string names;
            // The handler's E must be gone from the list at each of these stops; the parameter and
            // the local remain.
            for (const auto& v : m.GetVariables(st, 0).Children) names += v.Name.ToUtf8() + " ";
            EXPECT_EQ(names, "K I ") << "case " << c.K << ", line " << line;
            // With the handler's scope taken back, E means the global again; the debugger shows
            // its text quoted.
            EXPECT_EQ(m.EvalInFrame(st, 0, u"E").Value.ToUtf8(), "'global'") << "case " << c.K << ", line " << line;
            const TNSCallStackFrame* f = TNSThread::ForSlot(m.Id().Index)->FCallStack;
            // Counts the exceptions being handled in the current frame: one inside the outer
            // handler, none after the loop or in the finally part. A frame without the record X
            // counts as zero.
            EXPECT_EQ(f->X ? f->X->ExcSt.size() : 0u, line == kOuter ? 1u : 0u) << "case " << c.K << ", line " << line;
        };
        s.BeforeOpen = [&] {
            for (int line : {kOuter, kAfter, kFinally}) EXPECT_TRUE(s.VM->SetBreakpoint(line)) << line;
        };
        // The call is added after the procedure, so the line numbers of the breakpoints hold for
        // each K.
        const std::string source = procedure + "begin\n  P(" + std::to_string(c.K) + ");\nend;";
        EXPECT_TRUE(s.Run(source.c_str(), &dbg)) << "case " << c.K << ": " << s.ErrorLine;
        // The run must succeed with each K: no exception may leave P.
        EXPECT_EQ(s.Console->Output, c.Output) << "case " << c.K;
        EXPECT_EQ(lines, c.Lines) << "case " << c.K;
    }
}

}  // namespace
}  // namespace nc::test
