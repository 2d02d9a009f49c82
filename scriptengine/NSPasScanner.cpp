/*
 * Start loads the text and makes its first token current. After that NextToken skips blanks,
 * ScanToken chooses the kind of token from its first character, and the result stays in the
 * scanner's fields: text in FSData for identifiers, strings and comments, integers in FIData,
 * reals in FFData. All routines share cur_, the read position, and leave it just past what they
 * took. The NUL that ends the text matches no character class, so the scanning loops stop there
 * without checking a length.
 */
#include "scriptengine/NSPasScanner.h"

#include <cerrno>
#include <cstdlib>
#include <fmt/printf.h>

#include "scriptengine/NSCompiler.h"

namespace nc {

// Row n describes the token whose enum value is n, so a token added to TNSPasToken needs its row
// at the same place: ptDivide is 33 and row 33 is "/". The flag is true for the reserved words,
// which are spelled like identifiers and must be told apart from them.
const TNSPasTokenDescription kNSPasTokens[kNSPasTokenCount] = {
    {u"identifier", false}, {u"string constant", false}, {u"number", false}, {u"real constant", false},
    {u"array", true}, {u"begin", true}, {u"case", true}, {u"const", true}, {u"do", true}, {u"downto", true},
    {u"else", true}, {u"end", true}, {u"except", true}, {u"finally", true}, {u"for", true},
    {u"function", true}, {u"if", true}, {u"nil", true}, {u"of", true}, {u"on", true}, {u"out", true},
    {u"procedure", true}, {u"raise", true}, {u"repeat", true}, {u"then", true}, {u"to", true},
    {u"try", true}, {u"until", true}, {u"uses", true}, {u"var", true}, {u"while", true}, {u"and", true},
    {u"div", true}, {u"/", false}, {u"=", false}, {u">", false}, {u">=", false}, {u"in", true},
    {u"is", true}, {u"<", false}, {u"<=", false}, {u"-", false}, {u"mod", true}, {u"*", false},
    {u"not", true}, {u"<>", false}, {u"or", true}, {u"+", false}, {u"shl", true}, {u"shr", true},
    {u"xor", true}, {u":=", false}, {u"]", false}, {u")", false}, {u":", false}, {u",", false},
    {u"[", false}, {u"(", false}, {u".", false}, {u"..", false}, {u";", false}, {u"@", false},
    {u"comment", false}, {u"end of file", false},
};

namespace {

constexpr auto IsDigit = NSIsDigit;
constexpr auto IsHexDigit = NSIsHexDigit;
// ASCII letters only. An accented letter such as U+00E9 is neither a blank nor the start of an
// identifier, so outside strings and comments it ends in the illegal character error.
bool IsIdentStart(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; }
bool IsIdentChar(char16_t c) { return IsIdentStart(c) || IsDigit(c); }
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

}  // namespace

std::string TNSPasScanner::TokenToStr(TNSPasToken token) { return NSTokenToStr(kNSPasTokens, token); }

void TNSPasScanner::Error(const std::string& message, int pos) const { throw ENSPasCompiler(message, pos); }

void TNSPasScanner::Start(const WideString& source) {
    SetText(source);
    // Counts the closing NUL, so size_ - 1 is the index of that NUL. It has to be set before
    // NextToken, because Peek and the block comments use it as their limit.
    size_ = text_.Length() + 1;
    NextToken();
}

void TNSPasScanner::SkipBlanks() {
    // A character above U+00FF also ends the identifier before it: two words with such a character
    // between them scan as two identifiers.
    for (char16_t c = Cur(); c != 0 && (c <= 0x20 || c > 0xFF); c = Cur()) ++cur_;
}

void TNSPasScanner::NextToken() {
    // Repeats only when comments are to be skipped; otherwise a comment is handed out as a
    // ptComment token like any other.
    do {
        SkipBlanks();
        if (Cur() == 0) {
            SetEndToken(ptEOf);
        } else {
            ScanToken();
        }
    } while (FSkipComments && FToken == ptComment);
}

void TNSPasScanner::ScanToken() {
    const size_t start = cur_;
    const char16_t c = Cur();
    auto one = [&](TNSPasToken t) {
        ++cur_;
        return t;
    };
    // A comment from start up to and including the closing text (or to the end of the text).
    auto blockComment = [&](std::u16string_view close) {
        // The search begins at cur_, already past the opening text, so the star in "(*)" can't
        // serve as the start of the closing "*)". Without a closing text cur_ lands on the NUL,
        // and the next token is the end of file.
        const std::u16string_view src(src_, size_);
        size_t end = src.find(close, cur_);
        cur_ = end == std::u16string_view::npos || end >= size_ - 1 ? size_ - 1 : end + close.size();
        FSData.assign(src_ + start, cur_ - start);
        return ptComment;
    };
    TNSPasToken t;
    switch (c) {
        case u'\'':
        case u'#': ScanString(); t = ptCString; break;
        case u'(':
            ++cur_;
            if (Cur() == u'*') {
                ++cur_;
                t = blockComment(u"*)");
            } else {
                t = ptOpenRound;
            }
            break;
        case u')': t = one(ptCloseRound); break;
        case u'*': t = one(ptMultiply); break;
        case u'+': t = one(ptPlus); break;
        case u',': t = one(ptComma); break;
        case u'-': t = one(ptMinus); break;
        case u'.':
            ++cur_;
            // One more character decides: ".." is taken whole as a range, while a single period
            // leaves cur_ on the character after it.
            t = Cur() == u'.' ? one(ptDoublePeriod) : ptPeriod;
            break;
        case u'/':
            ++cur_;
            if (Cur() == u'/') {
                while (Cur() != 0 && Cur() != u'\r' && Cur() != u'\n') ++cur_;
                FSData.assign(src_ + start, cur_ - start);
                t = ptComment;
            } else {
                t = ptDivide;
            }
            break;
        case u':':
            ++cur_;
            t = Cur() == u'=' ? one(ptAssignment) : ptColon;
            break;
        case u';': t = one(ptSemiColon); break;
        case u'<':
            ++cur_;
            t = Cur() == u'=' ? one(ptLessEqual) : Cur() == u'>' ? one(ptNotEqual) : ptLess;
            break;
        case u'=': t = one(ptEqual); break;
        case u'>':
            ++cur_;
            t = Cur() == u'=' ? one(ptGreaterEqual) : ptGreater;
            break;
        case u'@': t = one(ptReference); break;
        case u'[': t = one(ptOpenBlock); break;
        case u']': t = one(ptCloseBlock); break;
        case u'{':
            ++cur_;
            t = blockComment(u"}");
            break;
        default:
            if (c == u'$' || IsDigit(c)) {
                t = ScanNumber(true);
            } else if (IsIdentStart(c)) {
                while (IsIdentChar(Cur())) ++cur_;
                // FSData keeps the spelling as written in the script, also when the lookup turns
                // the word into a keyword.
                FSData.assign(src_ + start, cur_ - start);
                t = NSLookupKeyword(kNSPasTokens, FSData, ptIdentifier);
            } else {
                Error(fmt::sprintf("Illegal character: '%s' ($%X)", WideString(std::u16string_view(&c, 1)).ToUtf8(),
                                   unsigned(c)),
                      CurrentPos());
            }
    }
    SetToken(t, start);
}

void TNSPasScanner::ScanString() {
    std::u16string value;
    // Quoted parts and # codes that touch form one constant: 'a'#$41'b' gives aAb. A blank between
    // two parts ends the token.
    while (Cur() == u'#' || Cur() == u'\'') {
        if (Cur() == u'#') {
            ++cur_;
            ScanNumber(false);
            // Keeps the low 16 bits, one UTF-16 code unit: #65601 is $10041 and becomes $0041, the
            // letter A.
            value.push_back(char16_t(uint32_t(FIData) & 0xFFFF));
            continue;
        }
        ++cur_;
        for (;;) {
            char16_t c = Cur();
            // A string can't run over a line end; a break has to be written as #13#10 between
            // quoted parts.
            if (c == 0 || c == u'\r' || c == u'\n') Error("Unterminated string", CurrentPos() - 1);
            ++cur_;
            if (c == u'\'') {
                // A doubled quote stands for one: in 'it''s' the second quote is skipped and the
                // first is stored, giving it's. A quote followed by anything else closes the part.
                if (Cur() != u'\'') break;
                ++cur_;
            }
            value.push_back(c);
        }
    }
    FSData = std::move(value);
}

TNSPasToken TNSPasScanner::ScanNumber(bool allowFloat) {
    const size_t start = cur_;
    auto intError = [&] { Error("Syntax error in integer constant", CurrentPos() - 1); };
    if (Cur() == u'$') {
        ++cur_;
        uint64_t v = 0;
        bool any = false;
        while (IsHexDigit(Cur())) {
            char16_t c = Cur();
            v = v * 16 + (IsDigit(c) ? c - u'0' : Lower(c) - u'a' + 10);
            // Pinning v just above the limit also keeps the 64-bit sum from wrapping back into
            // range on a long run of digits.
            if (v > 0xFFFFFFFFull) v = 0x100000000ull;  // stays out of range however long
            any = true;
            ++cur_;
        }
        if (!any || v > 0xFFFFFFFFull) intError();
        // The 32 bits are taken as they are, so $FFFFFFFF gives -1 and $7FFFFFFF the largest
        // positive value.
        FIData = int32_t(uint32_t(v));
        return ptCInteger;
    }
    if (!IsDigit(Cur())) intError();
    bool isFloat = false;
    while (IsDigit(Cur())) {
        ++cur_;
        if (allowFloat && Cur() == u'.') {
            // For 1..5 the loop stops after the 1 with both periods unread, so the integer 1 comes
            // first and ptDoublePeriod next.
            if (Peek() == u'.') break;  // 1..5 is a range
            isFloat = true;
            ++cur_;
        }
    }
    if (allowFloat && (Cur() == u'E' || Cur() == u'e')) {
        isFloat = true;
        ++cur_;
        if (Cur() == u'+' || Cur() == u'-') ++cur_;
        while (IsDigit(Cur())) ++cur_;
    }
    const std::string text = Ascii(start);
    if (isFloat) {
        // The conversion takes digits with one point and an exponent with digits, nothing else.
        size_t dots = 0, e = text.find_first_of("eE");
        for (char ch : text) dots += ch == '.';
        // The loop above accepts further points, so 1.2.3 arrives here whole and fails on its two
        // dots. 1E and 1E+ fail because no digit ends the exponent.
        bool ok = dots <= 1 && (e == std::string::npos || (e + 1 < text.size() && IsDigit(text.back())));
        char* end = nullptr;
        // strtold sets errno only on failure, so an old ERANGE would otherwise reject a good
        // number. A value out of range, such as 1E9999, is refused rather than stored as infinity.
        errno = 0;
        long double v = ok ? std::strtold(text.c_str(), &end) : 0;
        if (!ok || end != text.c_str() + text.size() || errno == ERANGE)
            Error("Syntax error in float constant", CurrentPos() - 1);
        FFData = v;
        return ptCFloat;
    }
    if (!NSDecimalInteger(text, FIData)) intError();
    return ptCInteger;
}

}  // namespace nc
