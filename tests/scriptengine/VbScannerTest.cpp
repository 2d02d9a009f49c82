/*
 * Checks the scanner that splits VB source text into tokens: their kinds, positions and values,
 * and the errors for malformed text. Scan runs a fresh scanner over a whole text up to ptEOf,
 * Tokens reduces that result to the kinds, and ErrorOf runs the same scan for its exception. Tests
 * of values drive TVBScanner directly: Start makes the first token current, Token gives its kind,
 * and SData, IData, FData or DData then reads its value. The current date is injected as a fixed
 * one, so date constants without a year give the same result on any day.
 */
#include <gtest/gtest.h>

#include <vector>

#include "scriptengine/NSVbScanner.h"
#include "tests/scriptengine/ScannerSupport.h"

namespace nc {
namespace {

using namespace vb;

using TTok = test::TScannedToken<TNSVbToken>;

// The current date of date constants without a year (made when asked: the date routines have
// tables of their own to set up first).
TDateTime Today() { return EncodeDate(2031, 6, 15); }

std::vector<TTok> Scan(std::u16string_view text, bool skipComments = true) {
    TVBScanner s(skipComments, Today);
    return test::ScanAll(s, text, ptEOf);
}

std::vector<TNSVbToken> Tokens(std::u16string_view text, bool skipComments = true) {
    return test::TokensOf(Scan(text, skipComments));
}

// The error text and position of what scanning the whole text raises.
std::pair<std::string, int> ErrorOf(std::u16string_view text) {
    // The tokens are dropped; what counts is the exception that stops the scan, so the text must
    // contain an error.
    return test::CompileErrorOf<ENSVbCompiler>([&] { Scan(text); });
}

TEST(VbScanner, TableOfSeventyFiveTokensAndFortySevenKeywords) {
    int keywords = 0;
    for (const auto& d : kNSVbTokens) keywords += d.IsKeyword;
    EXPECT_EQ(keywords, 47);
    EXPECT_EQ(TVBScanner::TokenToStr(ptThen), "'Then'");
    EXPECT_EQ(TVBScanner::TokenToStr(prSelect), "'Select'");
    EXPECT_EQ(TVBScanner::TokenToStr(ptEOl), "'end of line'");
    // The C++ escape stands for one backslash between the quotes.
    EXPECT_EQ(TVBScanner::TokenToStr(ptIntDivide), "'\\'");
    EXPECT_EQ(TVBScanner::TokenToStr(ptNew), "'New'");
}

TEST(VbScanner, TokensOfLinesKeywordsAndOperators) {
    // The end of the text yields a ptEOl of its own before ptEOf, even after a line break, so
    // "x\r\n" gives two. An underscore at the end of a line suppresses the line end, and a blank
    // line after it is swallowed too: "a _\n\nb" has no ptEOl between a and b.
    struct {
        // An ampersand directly before a hex digit starts an integer, so "a &b" is a name and a
        // number, while "a & b" is a concatenation. H is no hex digit, so "&H1F" is the operator
        // and a name.
        std::u16string_view Text;
        std::vector<TNSVbToken> Want;
    } cases[] = {
        {u"", {ptEOl, ptEOf}},
        {u"x", {ptIdentifier, ptEOl, ptEOf}},
        {u"x\r\n", {ptIdentifier, ptEOl, ptEOl, ptEOf}},
        {u"a\rb\nc", {ptIdentifier, ptEOl, ptIdentifier, ptEOl, ptIdentifier, ptEOl, ptEOf}},
        {u"dim DIM Dim [Dim]", {ptDim, ptDim, ptDim, ptIdentifier, ptEOl, ptEOf}},
        {u"x = 5 ' note", {ptIdentifier, ptEqual, ptCInteger, ptEOl, ptEOf}},
        {u"a = 1 + _\r\n  2", {ptIdentifier, ptEqual, ptCInteger, ptPlus, ptCInteger, ptEOl, ptEOf}},
        {u"a _\n\nb", {ptIdentifier, ptIdentifier, ptEOl, ptEOf}},
        {u"a _", {ptIdentifier, ptEOl, ptEOf}},
        {u"<= <> < >= > = & \\ ^ Mod", {ptLessEqual, ptNotEqual, ptLess, ptGreaterEqual, ptGreater, ptEqual,
                                         ptStrConcat, ptIntDivide, ptExp, ptMod, ptEOl, ptEOf}},
        {u"&FF &G", {ptCInteger, ptStrConcat, ptIdentifier, ptEOl, ptEOf}},
        {u"a &b", {ptIdentifier, ptCInteger, ptEOl, ptEOf}},
        {u"a & b", {ptIdentifier, ptStrConcat, ptIdentifier, ptEOl, ptEOf}},
        {u"&H1F", {ptStrConcat, ptIdentifier, ptEOl, ptEOf}},
        {u".5", {ptDot, ptCInteger, ptEOl, ptEOf}},
        {u"1. 1e3 1.5E-2", {ptCFloat, ptCFloat, ptCFloat, ptEOl, ptEOf}},
        {u"If Then ElseIf Else End Select Case TypeOf Is Not", {ptIf, ptThen, ptElseIf, ptElse, ptEnd, prSelect, ptCase,
                                                              ptTypeOf, ptIs, ptNot, ptEOl, ptEOf}},
        {u"x\u0100y \u4E2D", {ptIdentifier, ptIdentifier, ptEOl, ptEOf}},  // above U+00FF: blanks
        {u"a:b", {ptIdentifier, ptColon, ptIdentifier, ptEOl, ptEOf}},
    };
    for (const auto& c : cases) EXPECT_EQ(Tokens(c.Text), c.Want) << WideString(c.Text).ToUtf8();
    // A comment kept as a token does not take the line end with it.
    EXPECT_EQ(Tokens(u"x ' note", false), (std::vector<TNSVbToken>{ptIdentifier, ptComment, ptEOl, ptEOf}));
}

TEST(VbScanner, PositionsCountUtf16UnitsFromOne) {
    // Seven tokens: ab, =, "x", the line end, the date, then the final ptEOl and ptEOf. End is
    // inclusive, so ab spans 1 to 2.
    auto t = Scan(u"ab = \"x\"\r\n#1:00#");
    // Must stop the test on failure, since the lines below index into the vector.
    ASSERT_EQ(t.size(), 7u);
    EXPECT_EQ(t[0].Start, 1);
    EXPECT_EQ(t[0].End, 2);
    EXPECT_EQ(t[2].Start, 6);
    EXPECT_EQ(t[2].End, 8);
    EXPECT_EQ(t[3].Start, 9);  // CR LF is one line end
    EXPECT_EQ(t[3].End, 10);
    EXPECT_EQ(t[4].Start, 11);
    EXPECT_EQ(t[4].End, 16);
    EXPECT_EQ(t[5].Start, 17);  // the end of the text
    EXPECT_EQ(t[5].Token, ptEOl);
}

TEST(VbScanner, ValuesOfConstantsAndNames) {
    // One scanner serves several texts here; each Start begins afresh.
    TVBScanner s(true, Today);
    auto first = [&](std::u16string_view text) {
        s.Start(WideString(text));
        return s.Token();
    };
    // A doubled quote inside a string stands for one quote, and the outer quotes are not part of
    // the value.
    EXPECT_EQ(first(u"\"a \"\"b\"\"\""), ptCString);
    EXPECT_EQ(s.SData(), u"a \"b\"");
    // Brackets allow blanks and punctuation in a name and are stripped from it.
    EXPECT_EQ(first(u"[a b!]"), ptIdentifier);
    EXPECT_EQ(s.SData(), u"a b!");
    EXPECT_EQ(first(u"2147483647"), ptCInteger);
    EXPECT_EQ(s.IData(), 2147483647);
    // Hex constants fill all 32 bits and are read as two's complement, so &FFFFFFFF is -1, whereas
    // a decimal constant must not exceed 2147483647.
    const std::pair<std::u16string_view, int32_t> hex[] = {{u"&FF", 255}, {u"&ff", 255}, {u"&7FFFFFFF", INT32_MAX},
                                                            {u"&FFFFFFFF", -1}, {u"&80000000", INT32_MIN}};
    for (auto [text, value] : hex) {
        EXPECT_EQ(first(text), ptCInteger);
        EXPECT_EQ(s.IData(), value);
    }
    EXPECT_EQ(first(u"1e3"), ptCFloat);
    EXPECT_EQ(s.FData(), 1000);
    // The comment is skipped, which leaves the line end as the first token.
    EXPECT_EQ(first(u"' note"), ptEOl);
}

TEST(VbScanner, DateConstants) {
    auto day = [](int y, int m, int d) { return EncodeDate(y, m, d).Value; };
    auto time = [](int h, int n, int s) { return EncodeTime(h, n, s, 0).Value; };
    // Three numbers are year, month, day. Years 0 to 29 would be ambiguous without a pivot: 29
    // becomes 2029, 30 becomes 1930, and 100 is taken literally. Date and time may come in either
    // order.
    const struct {
        std::u16string_view Text;
        // Whole days plus a fraction of a day. Before day zero the fraction still counts as a
        // magnitude: 1899-12-29 is -1 and 6:00 is 0.25, giving -1.25, not the plain sum -0.75.
        double Value;
    } cases[] = {
        {u"#2024-05-17#", day(2024, 5, 17)},
        {u"#24-1-2#", day(2024, 1, 2)},
        {u"#29/12/31#", day(2029, 12, 31)},
        {u"#30,1,1#", day(1930, 1, 1)},
        {u"#99 2 3#", day(1999, 2, 3)},
        {u"#100-1-1#", day(100, 1, 1)},
        {u"#5/17#", day(2031, 5, 17)},  // month and day of the current year
        {u"#17:30#", time(17, 30, 0)},
        {u"#17.30.15#", time(17, 30, 15)},
        {u"# 5:30 PM #", time(17, 30, 0)},
        {u"#12:00 PM#", time(12, 0, 0)},
        {u"#12:00 AM#", 0},
        {u"#12:30 pm#", time(12, 30, 0)},
        {u"#1:15 PM#", time(13, 15, 0)},
        {u"#11:59:59 am#", time(11, 59, 59)},
        {u"#2024-05-17 17:30:15#", day(2024, 5, 17) + time(17, 30, 15)},
        {u"#5/17 17:30#", day(2031, 5, 17) + time(17, 30, 0)},
        {u"#17:30 2024-5-17#", day(2024, 5, 17) + time(17, 30, 0)},
        {u"#2024-05-17 5:30:15 PM#", day(2024, 5, 17) + time(17, 30, 15)},
        {u"#1899-12-29 6:00#", -1.25},  // the time counts forward from the day's midnight
    };
    for (const auto& c : cases) {
        TVBScanner s(true, Today);
        s.Start(WideString(c.Text));
        EXPECT_EQ(s.Token(), ptCDate) << WideString(c.Text).ToUtf8();
        EXPECT_DOUBLE_EQ(s.DData(), c.Value) << WideString(c.Text).ToUtf8();
    }
}

TEST(VbScanner, ErrorsAndTheirPositions) {
    const struct {
        std::u16string_view Text;
        const char* Message;
        // Counted from 1, and usually where scanning gave up, not where the token began:
        // 2147483648 fails at 10, its last digit. For an illegal character it is that character.
        int Pos;
    } cases[] = {
        {u"x = \"abc", "Unterminated string", 8},
        {u"x = \"ab\ncd\"", "Unterminated string", 7},
        {u"[abc", "Unterminated identifier", 4},
        {u"[ab\r]", "Unterminated identifier", 3},
        {u"x = []", "Identifiers with empty name not supported", 6},
        {u"2147483648", "Syntax error in integer constant", 10},
        {u"99999999999999999999", "Syntax error in integer constant", 20},
        {u"&100000000", "Syntax error in integer constant", 10},
        {u"1.2.3", "Syntax error in float constant", 5},
        {u"1e", "Syntax error in float constant", 2},
        {u"1e999", "Syntax error in float constant", 5},
        {u"_ x", "Illegal character: 'x' ($78)", 3},
        {u"x = \u00E9", "Illegal character: '\u00E9' ($e9)", 5},
        {u"a ! b", "Illegal character: '!' ($21)", 3},
        {u"#2024-02-30#", "Syntax error in date constant", 12},
        {u"#13/1#", "Syntax error in date constant", 6},
        {u"#10:60#", "Syntax error in date constant", 7},
        {u"#13:00 PM#", "Syntax error in date constant", 10},
        {u"#2024-05-17", "Syntax error in date constant", 11},
        {u"#17:30 x#", "Syntax error in date constant", 7},
        {u"#5#", "Syntax error in date constant", 3},
        {u"#1/2/3/4#", "Syntax error in date constant", 9},
        {u"#1 2 3 4 5 6 7 8 9 10 11 12#", "Syntax error in date constant", 27},
        {u"#:30#", "Syntax error in date constant", 5},
    };
    for (const auto& c : cases) {
        auto [message, pos] = ErrorOf(c.Text);
        EXPECT_EQ(message, c.Message) << WideString(c.Text).ToUtf8();
        EXPECT_EQ(pos, c.Pos) << WideString(c.Text).ToUtf8();
    }
}

// A NUL is a character like any other that begins no token: the text goes on after it.
TEST(VbScanner, ANulInsideTheTextIsAnIllegalCharacter) {
    // The explicit lengths are needed because a view built from a bare literal pointer would end
    // at the first NUL. The four texts place it in plain code, a string, a skipped comment and a
    // bracketed name.
    const std::u16string_view texts[] = {std::u16string_view(u"x = 1\0y = 2", 11), std::u16string_view(u"\"a\0b\"", 5),
                                         std::u16string_view(u"' note\0more", 11), std::u16string_view(u"[a\0]", 4)};
    for (std::u16string_view text : texts) {
        auto [message, pos] = ErrorOf(text);
        EXPECT_EQ(message, "Illegal character: '' ($0)");
        // find counts from 0 and positions from 1: in the first text the NUL has index 5 and is
        // reported at 6.
        EXPECT_EQ(pos, int(text.find(u'\0')) + 1);
    }
}

TEST(VbScanner, RollbackMakesTheSavedTokenCurrentAgain) {
    TVBScanner s(true);
    s.Start(u"Catch e");
    s.SkipToken();
    // Taken while e is current; the next two skips pass the final line end and reach ptEOf.
    auto save = s.GetSavepoint();
    s.SkipToken();
    s.SkipToken();
    EXPECT_EQ(s.Token(), ptEOf);
    // Restores the token's value along with its kind, as the SData check shows.
    s.Rollback(save);
    EXPECT_EQ(s.Token(), ptIdentifier);
    EXPECT_EQ(s.SData(), u"e");
    s.SkipToken();
    EXPECT_EQ(s.Token(), ptEOl);  // the final line end comes again
}

}  // namespace
}  // namespace nc
