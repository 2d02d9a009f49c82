#pragma once
// The scanner of the Pascal-like language: turns the script text (UTF-16) into tokens with their
// positions, 1-based indexes of UTF-16 code units. Keywords are matched ignoring case; characters
// above U+00FF are blanks between tokens and kept inside strings and comments.
#include <cstdint>
#include <string>

#include "platform/automation/WideString.h"
#include "scriptengine/NSByteCode.h"
#include "scriptengine/NSScannerCore.h"

namespace nc {

enum TNSPasToken : uint8_t {
    ptIdentifier, ptCString, ptCInteger, ptCFloat, ptArray, ptBegin, ptCase, ptConst, ptDo, ptDownto,
    ptElse, ptEnd, ptExcept, ptFinally, ptFor, ptFunction, ptIf, ptNil, ptOf, ptOn, ptOut, ptProcedure,
    ptRaise, ptRepeat, ptThen, ptTo, ptTry, ptUntil, ptUses, ptVar, ptWhile, ptAnd, ptDiv, ptDivide,
    ptEqual, ptGreater, ptGreaterEqual, ptIn, ptIs, ptLess, ptLessEqual, ptMinus, ptMod, ptMultiply,
    ptNot, ptNotEqual, ptOr, ptPlus, ptShl, ptShr, ptXor, ptAssignment, ptCloseBlock, ptCloseRound,
    ptColon, ptComma, ptOpenBlock, ptOpenRound, ptPeriod, ptDoublePeriod, ptSemiColon, ptReference,
    ptComment, ptEOf,
};
constexpr int kNSPasTokenCount = 64;
static_assert(ptEOf == kNSPasTokenCount - 1);

struct TNSPasTokenDescription {
    const char16_t* S;
    bool IsKeyword;
};
extern const TNSPasTokenDescription kNSPasTokens[kNSPasTokenCount];

// Every compile error of the language, at a source position.
class ENSPasCompiler : public ENSCompileBase {
public:
    using ENSCompileBase::ENSCompileBase;
    std::string ClassName() const override { return "ENSPasCompiler"; }
};

class TNSPasScanner : public TNSScannerCore<TNSPasScanner, TNSPasToken> {
public:
    explicit TNSPasScanner(bool skipComments) : TNSScannerCore(skipComments, ptEOf) { size_ = 1; }

    void Start(const WideString& source);
    // The token's description between single quotes, for messages.
    static std::string TokenToStr(TNSPasToken token);
    // Where the current token starts; Rollback makes the token starting there current again.
    size_t GetSavepoint() const { return size_t(FTokenStartPos - 1); }
    void Rollback(size_t savepoint) {
        cur_ = savepoint;
        NextToken();
    }

private:
    friend TNSScannerCore;
    // The text ends with a NUL (size_ counts it), which stops the scan.
    char16_t Cur() const { return src_[cur_]; }
    char16_t Peek(size_t k = 1) const { return cur_ + k < size_ ? src_[cur_ + k] : u'\0'; }
    void NextToken();
    void SkipBlanks();
    void ScanToken();
    TNSPasToken ScanNumber(bool allowFloat);
    void ScanString();
    [[noreturn]] void Error(const std::string& message, int pos) const;
};

}  // namespace nc
