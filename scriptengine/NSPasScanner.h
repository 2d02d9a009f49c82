#pragma once
// The scanner of the Pascal-like language: turns the script text (UTF-16) into tokens with their
// positions, 1-based indexes of UTF-16 code units. Keywords are matched ignoring case; characters
// above U+00FF are blanks between tokens and kept inside strings and comments.
#include <cstdint>
#include <string>

#include "platform/automation/WideString.h"
#include "scriptengine/NSByteCode.h"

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

class TNSPasScanner {
public:
    explicit TNSPasScanner(bool skipComments) : FSkipComments(skipComments) {}

    void Start(const WideString& source);
    void SkipToken() { NextToken(); }
    // The token's description between single quotes, for messages.
    static std::string TokenToStr(TNSPasToken token);
    // Where the current token starts; Rollback makes the token starting there current again.
    size_t GetSavepoint() const { return size_t(FTokenStartPos - 1); }
    void Rollback(size_t savepoint) {
        cur_ = savepoint;
        NextToken();
    }

    TNSPasToken Token() const { return FToken; }
    int TokenStartPos() const { return FTokenStartPos; }
    int TokenEndPos() const { return FTokenEndPos; }
    const std::u16string& SData() const { return FSData; }
    int32_t IData() const { return FIData; }
    long double FData() const { return FFData; }

private:
    char16_t Cur() const { return src_[cur_]; }
    char16_t Peek(size_t k = 1) const { return cur_ + k < size_ ? src_[cur_ + k] : u'\0'; }
    int CurrentPos() const { return int(cur_) + 1; }
    void NextToken();
    void SkipBlanks();
    void ScanToken();
    TNSPasToken ScanNumber(bool allowFloat);
    void ScanString();
    [[noreturn]] void Error(const std::string& message, int pos) const;

    // The text, shared rather than copied: a string's buffer ends with a NUL, which stops the scan.
    WideString text_;
    const char16_t* src_ = u"";
    size_t size_ = 1;  // with the NUL
    size_t cur_ = 0;
    bool FSkipComments;
    TNSPasToken FToken = ptEOf;
    int FTokenStartPos = 0, FTokenEndPos = 0;
    std::u16string FSData;
    int32_t FIData = 0;
    long double FFData = 0;
};

}  // namespace nc
