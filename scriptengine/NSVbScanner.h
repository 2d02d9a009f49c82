#pragma once
// The scanner of the VB-like language: turns the script text (UTF-16) into tokens with their
// positions, 1-based indexes of UTF-16 code units. The language is line-oriented, so a line end is a
// token, and the text always ends with one end-of-line token before the end of file; `_` at the end
// of a line continues the line. Keywords are matched ignoring case; characters above U+00FF are
// blanks between tokens and kept inside strings, bracketed names and comments. A NUL inside the text
// is an illegal character, never an early end.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/DateTime.h"
#include "platform/automation/WideString.h"
#include "scriptengine/NSByteCode.h"
#include "scriptengine/NSScannerCore.h"

namespace nc {

namespace vb {

enum TNSVbToken : uint8_t {
    ptIdentifier, ptCString, ptCInteger, ptCFloat, ptCDate, ptImp, ptEqv, ptXor, ptOr, ptAnd, ptNot,
    ptTypeOf, ptIs, ptGreater, ptGreaterEqual, ptLess, ptLessEqual, ptEqual, ptAssignment, ptNotEqual,
    ptStrConcat, ptPlus, ptMinus, ptMultiply, ptDivide, ptIntDivide, ptMod, ptExp, ptOpenRound,
    ptCloseRound, ptComma, ptColon, ptDot, ptTrue, ptFalse, ptNothing, ptEmpty, ptNull, ptDim, ptSet,
    ptRedim, ptPreserve, ptFor, ptTo, ptStep, ptNext, ptIf, ptThen, ptElse, ptElseIf, ptEnd, ptDo,
    ptLoop, ptWhile, ptUntil, ptFunction, ptSub, ptByRef, ptByVal, ptErase, ptCall, prSelect, ptCase,
    ptExit, ptTry, ptCatch, ptAs, ptFinally, ptThrow, ptReturn, ptNew, ptComment, ptHiddenEOl, ptEOl,
    ptEOf,
};
constexpr int kNSVbTokenCount = 75;
static_assert(ptEOf == kNSVbTokenCount - 1);

struct TNSVbTokenDescription {
    const char16_t* S;  // the text in messages; for a keyword, the spelling matched
    bool IsKeyword;
};
extern const TNSVbTokenDescription kNSVbTokens[kNSVbTokenCount];

}  // namespace vb

// Every compile error of the language, at a source position.
class ENSVbCompiler : public ENSCompileBase {
public:
    using ENSCompileBase::ENSCompileBase;
    std::string ClassName() const override { return "ENSVbCompiler"; }
};

class TVBScanner : public TNSScannerCore<TVBScanner, vb::TNSVbToken> {
public:
    // today: the current date, for date constants that leave out the year (the machine's clock
    // when empty).
    explicit TVBScanner(bool skipComments, std::function<TDateTime()> today = {})
        : TNSScannerCore(skipComments, vb::ptEOf), today_(std::move(today)) {}

    void Start(const WideString& source);
    // The token's description between single quotes, for messages.
    static std::string TokenToStr(vb::TNSVbToken token);

    // Where the current token starts; Rollback makes the token starting there current again.
    struct TSavepoint {
        size_t Pos;
        bool LastEOlSkipped;
    };
    TSavepoint GetSavepoint() const { return {size_t(FTokenStartPos - 1), FLastEOlSkipped}; }
    void Rollback(TSavepoint s) {
        cur_ = s.Pos;
        FLastEOlSkipped = s.LastEOlSkipped;
        NextToken();
    }

    double DData() const { return FDData; }
    // The position that stands for the end of the text in messages: just after the last character
    // of its last line (the text's own final line break is no line of its own).
    int EndPos() const;
    // A position past the end of the text becomes EndPos().
    int MessagePos(int pos) const { return pos > int(size_) ? EndPos() : pos; }

private:
    friend TNSScannerCore;
    // The text ends at its length (size_); a NUL inside it is a character like any other.
    char16_t Cur() const { return cur_ < size_ ? src_[cur_] : u'\0'; }
    char16_t Peek() const { return cur_ + 1 < size_ ? src_[cur_ + 1] : u'\0'; }
    bool AtEnd() const { return cur_ >= size_; }
    void NextToken();
    void SkipBlanks();
    void ScanToken();
    vb::TNSVbToken ScanNumber();
    void ScanHexNumber();
    void ScanDate();
    void ScanBracketIdentifier();
    void ScanString();
    void ScanLineContinuation();
    [[noreturn]] void Error(const std::string& message, int pos) const;
    [[noreturn]] void IllegalCharacter() const;

    bool FLastEOlSkipped = false;
    double FDData = 0;
    std::function<TDateTime()> today_;
};

}  // namespace nc
