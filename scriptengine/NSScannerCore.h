#pragma once
// What the two languages' scanners share: the text they read (UTF-16, shared rather than copied),
// the current token with its positions (1-based indexes of UTF-16 code units) and value, and the
// pieces of scanning that are the same in both. Each scanner keeps its own reading of characters:
// the Pascal-like one stops at the NUL that ends the text, the VB-like one at the text's length.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/automation/WideString.h"

namespace nc {

inline bool NSIsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
inline bool NSIsHexDigit(char16_t c) {
    return NSIsDigit(c) || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

// A token's description in a language's token table between single quotes, for messages.
template <class TDescription, size_t N>
std::string NSTokenToStr(const TDescription (&table)[N], size_t token) {
    return "'" + WideString(table[token].S).ToUtf8() + "'";
}

// The value of a decimal integer constant's digits; false when it does not fit an Integer.
bool NSDecimalInteger(const std::string& digits, int32_t& value);

// TScanner reads the next token with NextToken().
template <class TScanner, class TToken>
class TNSScannerCore {
public:
    void SkipToken() { static_cast<TScanner&>(*this).NextToken(); }
    TToken Token() const { return FToken; }
    int TokenStartPos() const { return FTokenStartPos; }
    int TokenEndPos() const { return FTokenEndPos; }
    const std::u16string& SData() const { return FSData; }
    int32_t IData() const { return FIData; }
    long double FData() const { return FFData; }

protected:
    TNSScannerCore(bool skipComments, TToken eof) : FSkipComments(skipComments), FToken(eof) {}

    // The text from its beginning.
    void SetText(const WideString& source) {
        text_ = source;
        src_ = text_.Data();
        cur_ = 0;
    }
    int CurrentPos() const { return int(cur_) + 1; }
    // The token that began at start and ends before the current character.
    void SetToken(TToken t, size_t start) {
        FToken = t;
        FTokenStartPos = int(start) + 1;
        FTokenEndPos = CurrentPos() - 1;
    }
    // The token at the end of the text, which covers no character.
    void SetEndToken(TToken t) {
        FToken = t;
        FTokenStartPos = FTokenEndPos = CurrentPos();
    }
    // The characters from start to the current one, which are ASCII (a number's).
    std::string Ascii(size_t start) const {
        std::string text;
        for (size_t i = start; i < cur_; ++i) text.push_back(char(src_[i]));
        return text;
    }

    WideString text_;
    const char16_t* src_ = u"";
    size_t size_ = 0;
    size_t cur_ = 0;
    bool FSkipComments;
    TToken FToken;
    int FTokenStartPos = 0, FTokenEndPos = 0;
    std::u16string FSData;
    int32_t FIData = 0;
    long double FFData = 0;
};

}  // namespace nc
