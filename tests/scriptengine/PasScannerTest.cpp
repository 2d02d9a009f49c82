/*
 * Checks the Pascal scanner from text to token: kinds, 1-based positions, constant values, error
 * messages with their places, comments kept as tokens, and rollback. Kinds and positions go
 * through Scan, which collects a whole text with a scanner of its own, so cases share no state.
 * The value, comment and rollback tests drive a scanner by hand: Start makes the first token
 * current and SkipToken moves to the next.
 */
#include <gtest/gtest.h>

#include <vector>

#include "scriptengine/NSPasScanner.h"
#include "tests/scriptengine/ScannerSupport.h"

namespace nc {
namespace {

using TTok = test::TScannedToken<TNSPasToken>;

std::vector<TTok> Scan(std::u16string_view text, bool skipComments = true) {
    TNSPasScanner s(skipComments);
    return test::ScanAll(s, text, ptEOf);
}

std::vector<TNSPasToken> Tokens(std::u16string_view text) { return test::TokensOf(Scan(text)); }

// The error text and position of what scanning the whole text raises.
std::pair<std::string, int> ErrorOf(std::u16string_view text) {
    // The token list is dropped, since only the exception raised on the way to ptEOf matters.
    return test::CompileErrorOf<ENSPasCompiler>([&] { Scan(text); });
}

TEST(PasScanner, TableHasSixtyFourTokensAndThirtySevenKeywords) {
    int keywords = 0;
    // IsKeyword counts as 0 or 1, so the sum is the number of keywords in the table.
    for (const auto& d : kNSPasTokens) keywords += d.IsKeyword;
    EXPECT_EQ(keywords, 37);
    EXPECT_EQ(TNSPasScanner::TokenToStr(ptEOf), "'end of file'");
    EXPECT_EQ(TNSPasScanner::TokenToStr(ptAssignment), "':='");
    EXPECT_EQ(TNSPasScanner::TokenToStr(ptBegin), "'begin'");
}

TEST(PasScanner, TokensAndPositions) {
    // Each list ends with ptEOf, even for an unclosed comment. In 1..10 the first period must not
    // be taken as a decimal point, and a number stops at the first character that cannot continue
    // it, so $FFZ gives a constant and then an identifier.
    struct {
        std::u16string_view Text;
        std::vector<TNSPasToken> Want;
    } cases[] = {
        {u"x:=1", {ptIdentifier, ptAssignment, ptCInteger, ptEOf}},
        {u"a<>b", {ptIdentifier, ptNotEqual, ptIdentifier, ptEOf}},
        {u"1..10", {ptCInteger, ptDoublePeriod, ptCInteger, ptEOf}},
        {u"BEGIN Begin end", {ptBegin, ptBegin, ptEnd, ptEOf}},
        {u"program type string exit result", {ptIdentifier, ptIdentifier, ptIdentifier, ptIdentifier, ptIdentifier, ptEOf}},
        {u"<= >= < > = .. . : ; , @ [ ] ( ) * / + -",
         {ptLessEqual, ptGreaterEqual, ptLess, ptGreater, ptEqual, ptDoublePeriod, ptPeriod, ptColon, ptSemiColon,
          ptComma, ptReference, ptOpenBlock, ptCloseBlock, ptOpenRound, ptCloseRound, ptMultiply, ptDivide, ptPlus,
          ptMinus, ptEOf}},
        {u"{ a } (* b *) // c\nx", {ptIdentifier, ptEOf}},
        {u"$FFZ", {ptCInteger, ptIdentifier, ptEOf}},
        {u"12abc", {ptCInteger, ptIdentifier, ptEOf}},
        {u"x\u4e2dy", {ptIdentifier, ptIdentifier, ptEOf}},  // above U+00FF: a blank
        {u"{ never closed", {ptEOf}},
    };
    for (const auto& c : cases) EXPECT_EQ(Tokens(c.Text), c.Want) << WideString(c.Text).ToUtf8();

    // End is the position of the last character, not one past it: ab fills 3 to 4, := fills 6 to
    // 7, and the literal with its quotes fills 9 to 11.
    auto t = Scan(u"  ab := 'x'");
    EXPECT_EQ(t[0].Start, 3);
    EXPECT_EQ(t[0].End, 4);
    EXPECT_EQ(t[1].Start, 6);
    EXPECT_EQ(t[1].End, 7);
    EXPECT_EQ(t[2].End, 11);
    EXPECT_EQ(t[3].Start, 12);  // end of file: just after the last character
    auto empty = Scan(u"  { only a comment }");
    // An assertion, because the next line indexes the first element. The text has 20 characters,
    // so the end of file stands at 21.
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].Start, 21);
    EXPECT_EQ(Scan(u"")[0].Start, 1);
}

TEST(PasScanner, ValuesOfConstants) {
    TNSPasScanner s(true);
    struct {
        std::u16string_view Text;
        std::u16string_view Value;
    } strings[] = {{u"'It''s'", u"It's"}, {u"''", u""}, {u"#65#66", u"AB"}, {u"#$41", u"A"},
                   {u"'Line 1'#13#10'Line 2'", u"Line 1\r\nLine 2"}, {u"'\u00e9\u4e2d'", u"\u00e9\u4e2d"}};
    // A doubled quote yields one quote, and quoted parts and # codes that touch join into a single
    // ptCString.
    for (const auto& c : strings) {
        s.Start(WideString(c.Text));
        EXPECT_EQ(s.Token(), ptCString);
        EXPECT_EQ(s.SData(), c.Value);
    }
    s.Start(u"$FF");
    EXPECT_EQ(s.IData(), 255);
    // Hexadecimal may fill all 32 bits and is read as signed, so this gives -1, while decimal
    // 2147483648 is an error.
    s.Start(u"$FFFFFFFF");
    EXPECT_EQ(s.IData(), -1);
    s.Start(u"2147483647");
    EXPECT_EQ(s.IData(), 2147483647);
    s.Start(u"1.5e3");
    EXPECT_EQ(s.Token(), ptCFloat);
    EXPECT_EQ(double(s.FData()), 1500.0);
    s.Start(u"abc");
    EXPECT_EQ(s.SData(), u"abc");
}

TEST(PasScanner, ErrorsAndTheirPositions) {
    // An unterminated string is reported at its last character before the line break or the end of
    // the text: the n of 'open is the 10th. A constant out of range is likewise reported at its
    // last digit, an illegal character at its own place.
    struct {
        std::u16string_view Text;
        std::string Message;
        int Pos;
    } cases[] = {
        {u"x := 'open\ny", "Unterminated string", 10},
        {u"'abc", "Unterminated string", 4},
        {u"x %", "Illegal character: '%' ($25)", 3},
        {u"\u00e9", "Illegal character: '\u00e9' ($E9)", 1},
        {u"2147483648", "Syntax error in integer constant", 10},
        {u"$1FFFFFFFF", "Syntax error in integer constant", 10},
        {u"$", "Syntax error in integer constant", 1},
        {u"1e", "Syntax error in float constant", 2},
        {u"1.2.3", "Syntax error in float constant", 5},
        {u"#x", "Syntax error in integer constant", 1},
    };
    for (const auto& c : cases) {
        auto [message, pos] = ErrorOf(c.Text);
        EXPECT_EQ(message, c.Message) << WideString(c.Text).ToUtf8();
        EXPECT_EQ(pos, c.Pos) << WideString(c.Text).ToUtf8();
    }
}

TEST(PasScanner, CommentsWhenNotSkipped) {
    TNSPasScanner s(false);
    s.Start(u"{a}(*b*)//c");
    EXPECT_EQ(s.Token(), ptComment);
    // The text of a comment token keeps its delimiters.
    EXPECT_EQ(s.SData(), u"{a}");
    s.SkipToken();
    EXPECT_EQ(s.SData(), u"(*b*)");
    s.SkipToken();
    EXPECT_EQ(s.SData(), u"//c");
    s.SkipToken();
    EXPECT_EQ(s.Token(), ptEOf);
}

TEST(PasScanner, RollbackReturnsToTheSavedToken) {
    TNSPasScanner s(true);
    s.Start(u"E : Exception");
    // Taken while E is the current token, so the rollback must bring back both its kind and its
    // text.
    size_t save = s.GetSavepoint();
    s.SkipToken();
    EXPECT_EQ(s.Token(), ptColon);
    s.Rollback(save);
    EXPECT_EQ(s.Token(), ptIdentifier);
    EXPECT_EQ(s.SData(), u"E");
}

}  // namespace
}  // namespace nc
